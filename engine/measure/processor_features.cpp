#include "engine/measure/processor_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdint>

namespace tunelark {

namespace {

#if defined(__x86_64__) || defined(__i386__)

// XCR0 bits: the state the operating system saves for each thread.
constexpr std::uint64_t kSseAndYmmState = 0x6;  // xmm, upper halves of ymm
constexpr std::uint64_t kZmmState = 0xE0;       // opmasks, upper halves of zmm0-15, zmm16-31

std::uint64_t EnabledState() {
    std::uint32_t low = 0, high = 0;
    // xgetbv as bytes: the instruction needs no compiler flag this way.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<std::uint64_t>(high) << 32 | low;
}

ProcessorFeatures Detect() {
    ProcessorFeatures features;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
    const bool osSavesState = (ecx & bit_OSXSAVE) != 0;
    const bool fma = (ecx & bit_FMA) != 0;
    const bool avx = (ecx & bit_AVX) != 0;
    if (!osSavesState || !avx) return features;
    const std::uint64_t state = EnabledState();
    if ((state & kSseAndYmmState) != kSseAndYmmState) return features;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return features;
    features.avx2Fma = fma && (ebx & bit_AVX2) != 0;
    const unsigned avx512Bits = bit_AVX512F | bit_AVX512VL | bit_AVX512BW | bit_AVX512DQ;
    features.avx512 =
        features.avx2Fma && (ebx & avx512Bits) == avx512Bits && (state & kZmmState) == kZmmState;
    return features;
}

#else

ProcessorFeatures Detect() {
    return {};
}

#endif

}  // namespace

const ProcessorFeatures& MachineFeatures() {
    static const ProcessorFeatures features = Detect();
    return features;
}

}  // namespace tunelark
