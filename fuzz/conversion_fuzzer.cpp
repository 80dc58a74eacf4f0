// libFuzzer target: a whole conversion of a WAV file with settings.
#include <cstddef>
#include <cstdint>

#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tunelark::fuzz::FeedConversion(data, size);
    return 0;
}
