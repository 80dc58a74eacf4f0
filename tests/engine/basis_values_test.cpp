#include "engine/measure/basis_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/measure/measurement.h"
#include "engine/measure/processor_features.h"

namespace tunelark {
namespace {

using FillRow = void (*)(float, int, int, float*, float*);

struct Way {
    const char* name;
    FillRow fill;
    bool available;
};

std::vector<Way> Ways() {
    return {{"chosen", FillBasisRow, true},
            {"avx512", FillBasisRowAvx512, MachineFeatures().avx512},
            {"avx2", FillBasisRowAvx2, MachineFeatures().avx2Fma}};
}

// Every entry of notes' rows at this rate and window length, each way, bit for
// bit against the library's cos and sin; false at the first difference.
void ExpectLibraryValues(std::int32_t rate, int length, const std::vector<int>& notes) {
    std::vector<float> wantCos(length), wantSin(length), gotCos(length), gotSin(length);
    for (const int note : notes) {
        const float step = AngularStep(note, rate);
        FillBasisRowWithLibrary(step, 0, length, wantCos.data(), wantSin.data());
        for (const Way& way : Ways()) {
            if (!way.available) continue;
            // A row filled in spans that start anywhere, as the threads fill it.
            const int span = 2048 - note;
            for (int first = 0; first < length; first += span)
                way.fill(step, first, std::min(length, first + span), gotCos.data(), gotSin.data());
            ASSERT_EQ(std::memcmp(gotCos.data(), wantCos.data(), length * sizeof(float)), 0)
                << way.name << ": cosines of note " << note << " at " << rate << " Hz, window "
                << length;
            ASSERT_EQ(std::memcmp(gotSin.data(), wantSin.data(), length * sizeof(float)), 0)
                << way.name << ": sines of note " << note << " at " << rate << " Hz, window "
                << length;
        }
    }
}

TEST(BasisValues, EveryEntryIsTheLibrarysValueOverASweepOfRatesAndTempos) {
    std::vector<int> everyNote;
    for (int n = 0; n < kNoteCount; ++n)
        everyNote.push_back(n);
    for (const std::int32_t rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000}) {
        for (const int tempo : {40, 240, 600, 1000}) {
            ExpectLibraryValues(rate, rate * 60 / tempo, everyNote);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(BasisValues, TheLongestTablesToo) {
    // The longest window tables are made for (256 MiB a table at 96 notes)
    // reaches arguments of two million radians at the highest notes.
    const int longest = static_cast<int>(kBasisTableLimitBytes / sizeof(float) / kNoteCount) - 1;
    ExpectLibraryValues(8000, longest, {0, 57, 94, 95});
    // Tempo 1 at 11025 Hz, and an odd rate.
    ExpectLibraryValues(11025, 11025 * 60, {36, 80});
    ExpectLibraryValues(7351, 7351 * 60 / 7, {12, 60, 95});
}

}  // namespace
}  // namespace tunelark
