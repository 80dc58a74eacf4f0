// libFuzzer target: the reader of every sound format libsndfile reads.
#include <cstddef>
#include <cstdint>

#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tunelark::fuzz::FeedAnyFormat(data, size);
    return 0;
}
