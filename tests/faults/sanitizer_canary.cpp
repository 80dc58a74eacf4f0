// A program with one deliberate fault per argument, built only in the
// sanitizer build: its tests show that each kind of report ends the process
// with a failure, so a report in any test fails the whole run.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Values the compiler cannot see through.
volatile int gIndex = 16;
volatile int gLarge = 0x7FFFFFFF;
volatile double gHuge = 1e300;

int HeapOverflow() {
    char* block = new char[16];
    std::memset(block, 0, 16);
    int value = block[gIndex];
    delete[] block;
    return value;
}

int Leak() {
    char* block = new char[64];
    block[0] = 1;
    block = nullptr;
    return 0;
}

int SignedOverflow() {
    int large = gLarge;
    return large + 1;
}

int FloatToIntOverflow() {
    double huge = gHuge;
    return static_cast<int>(huge);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fault = argc > 1 ? argv[1] : "";
    int value = 0;
    if (fault == "heap-overflow")
        value = HeapOverflow();
    else if (fault == "leak")
        value = Leak();
    else if (fault == "signed-overflow")
        value = SignedOverflow();
    else if (fault == "float-cast-overflow")
        value = FloatToIntOverflow();
    else
        return 2;
    std::printf("%d\n", value);
    return 0;
}
