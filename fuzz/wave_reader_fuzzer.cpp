// libFuzzer target: the WAV reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tunelark::fuzz::FeedWaveReader(data, size);
    return 0;
}
