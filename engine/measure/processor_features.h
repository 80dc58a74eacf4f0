// What the processor and the operating system let the kernels use: an
// instruction set counts only when the processor has it and the system saves
// its registers across thread switches (XCR0). Any thread.
#pragma once

namespace tunelark {

struct ProcessorFeatures {
    bool avx2Fma = false;  // AVX2 and FMA, ymm state enabled
    bool avx512 = false;   // AVX-512 F, VL, BW and DQ, zmm and mask state enabled
};

// Read once from CPUID and XCR0.
const ProcessorFeatures& MachineFeatures();

}  // namespace tunelark
