#include "engine/refined/window_from_hops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine/measure/basis_values.h"
#include "engine/measure/dft_kernel.h"
#include "engine/measure/measurement.h"
#include "tests/support/refined_layout.h"

namespace tunelark {
namespace {

using testing::RefinedLayoutAt;

// Noise under two tones, unsigned 8-bit.
std::vector<std::uint8_t> Sound(std::int32_t rate, std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-20, 20);
    std::vector<std::uint8_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double x = 50 * std::sin(2 * std::numbers::pi * 440 * t) +
                         30 * std::sin(2 * std::numbers::pi * 1244.5 * t + 1) + noise(random);
        samples[i] = static_cast<std::uint8_t>(std::lround(128 + x));
    }
    return samples;
}

// Each hop's two sums for every note, as the analysis takes them: the kernel
// over tables a hop long.
std::vector<float> HopSums(const std::vector<std::uint8_t>& samples, std::int32_t rate, int hop,
                           int hops, int firstNote, int notes) {
    std::vector<float> cosines(static_cast<std::size_t>(notes) * hop);
    std::vector<float> sines(cosines.size());
    for (int n = 0; n < notes; ++n) {
        FillBasisRowWithLibrary(AngularStep(firstNote + n, rate), 0, hop, cosines.data() + n * hop,
                                sines.data() + n * hop);
    }
    std::vector<float> sums(2 * static_cast<std::size_t>(hops) * notes);
    KernelJob job;
    job.samples = samples.data();
    job.sampleCount = samples.size();
    job.windowLength = hop;
    job.tableFirstNote = firstNote;
    job.cosineTable = cosines.data();
    job.sineTable = sines.data();
    job.sums = sums.data();
    job.noteStride = notes;
    job.baseNote = firstNote;
    MeasureBlock(job, 0, static_cast<std::uint64_t>(hops), firstNote, notes);
    return sums;
}

// The magnitude of a window by its definition, in double: the sound times the
// cosine and the sine of whole multiples of the note's step from the window's start.
double Definition(const std::uint8_t* samples, int length, double step) {
    double c = 0, s = 0;
    for (int i = 0; i < length; ++i) {
        c += (samples[i] - 128.0) * std::cos(i * step);
        s += (samples[i] - 128.0) * std::sin(i * step);
    }
    return std::hypot(c, s);
}

// Every window made of its hops' sums is the window measured whole, to within
// the rounding of floats, at the rates whose window is and is not a whole
// eighth of a second; a hop taken out of turn, or a turn the wrong way, is
// off by as much as the magnitude itself.
TEST(WindowFromHops, EveryWindowIsTheWindowMeasuredWhole) {
    for (const std::int32_t rate : {11025, 22050, 44100}) {
        SCOPED_TRACE(rate);
        const RefinedLayout layout = RefinedLayoutAt(rate);
        const int hopsPerWindow = layout.windowLength / layout.hop;
        ASSERT_EQ(hopsPerWindow * layout.hop, layout.windowLength);
        const int firstNote = 40, notes = 45;
        const int windows = 9;
        const auto samples = Sound(rate, (windows + hopsPerWindow - 1) * layout.hop, 3);
        const WindowFromHops fromHops(rate, firstNote, notes, layout.hop, hopsPerWindow);
        const std::vector<float> hopSums =
            HopSums(samples, rate, layout.hop, windows + hopsPerWindow - 1, firstNote, notes);
        // What the rounding of floats may move a magnitude by: a little of the
        // whole sound's size in the window.
        double size = 0;
        for (int i = 0; i < layout.windowLength; ++i)
            size += std::abs(samples[i] - 128.0);
        std::vector<float> magnitudes(notes);
        for (int w = 0; w < windows; ++w) {
            fromHops.Magnitudes(hopSums.data() + w * fromHops.HopFloats(), magnitudes.data());
            for (int n = 0; n < notes; ++n) {
                const double want = Definition(samples.data() + w * layout.hop, layout.windowLength,
                                               AngularStep(firstNote + n, rate));
                ASSERT_NEAR(magnitudes[n], want, 2e-4 * size) << "window " << w << " note " << n;
            }
        }
    }
}

}  // namespace
}  // namespace tunelark
