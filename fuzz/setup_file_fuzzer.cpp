// libFuzzer target: the setup-file loader.
#include <cstddef>
#include <cstdint>

#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tunelark::fuzz::FeedSetupFile(data, size);
    return 0;
}
