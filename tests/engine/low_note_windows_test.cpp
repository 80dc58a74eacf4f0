#include "engine/refined/low_note_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/measure/measurement.h"
#include "tests/support/refined_layout.h"

namespace tunelark {
namespace {

using testing::RefinedLayoutAt;

std::vector<std::uint8_t> Tone(std::int32_t rate, double seconds, int note, double amplitude) {
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(seconds * rate));
    const double hz = NoteFrequencyTable[note];
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint8_t>(
            std::lround(128 + amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
    }
    return samples;
}

struct Measured {
    std::vector<float> magnitudes, attacks;
};

// The low notes of every window, measured in order from window 0.
std::vector<Measured> MeasureAll(const RefinedLayout& layout,
                                 const std::vector<std::uint8_t>& samples) {
    LowNoteWindows low(layout);
    const auto windows = samples.size() / static_cast<std::size_t>(layout.hop);
    std::vector<Measured> all(windows);
    for (std::size_t w = 0; w < windows; ++w) {
        all[w].magnitudes.resize(static_cast<std::size_t>(layout.MeasuredCount()));
        all[w].attacks.resize(static_cast<std::size_t>(low.LowNoteCount()));
        low.Replace(samples.data(), samples.size(), w, all[w].magnitudes.data(),
                    all[w].attacks.data());
    }
    return all;
}

int Loudest(const float* values, int count, int firstNote) {
    return firstNote + static_cast<int>(std::max_element(values, values + count) - values);
}

// Rates whose hops are summed 4, 1 (22050: a hop of 689 samples, a product of
// two primes), 13 and 20 samples at a time; the lowest note measured, one in
// the middle of the bass and the highest of the long windows.
TEST(LowNoteWindows, ASteadyToneIsLoudestAtItsNoteAtItsLevelInEveryWindowAfterTheFirst) {
    for (const std::int32_t rate : {11025, 22050, 44100, 48000}) {
        const RefinedLayout layout = RefinedLayoutAt(rate);
        const int first = layout.MeasuredMin();
        const int lowNotes = std::min(layout.longBelow, layout.noteMax + 1) - first;
        for (const int note : {first, 27, 37}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, note " << note);
            const double amplitude = 100;
            const auto all = MeasureAll(layout, Tone(rate, 4.0, note, amplitude));
            // A sine of amplitude A over a window of N samples: A * N / 2.
            const double expected = amplitude * layout.windowLength / 2;
            // The long window reaches six hops back and five ahead of the
            // short one's start: from then on it lies inside the tone.
            for (std::size_t w = 6; w + 8 < all.size(); ++w) {
                const Measured& m = all[w];
                ASSERT_EQ(Loudest(m.magnitudes.data(), lowNotes, first), note) << "window " << w;
                ASSERT_NEAR(m.magnitudes[static_cast<std::size_t>(note - first)], expected,
                            0.06 * expected)
                    << "window " << w;
                // The short window cannot part semitones down here.
                ASSERT_LE(std::abs(Loudest(m.attacks.data(), lowNotes, first) - note), 1)
                    << "window " << w;
            }
        }
    }
}

// The long and short windows' magnitudes straight from their definition, in
// double: each hop's samples summed a few at a time, each sum turned by the
// note at its centre, the hops of a long window weighted by a Hann taper and
// turned by their starts.
Measured Straightforward(const RefinedLayout& layout, const std::vector<std::uint8_t>& samples,
                         std::size_t window, int lowNotes, int decimation) {
    const int hops = layout.longHops, hop = layout.hop;
    const auto first = static_cast<std::int64_t>(window) + 2 - hops / 2;
    const auto blocksInSound = static_cast<std::int64_t>(samples.size()) / hop;
    const int shortHops = std::min(layout.windowLength / hop, hops);
    const int shortFirst = std::max(hops / 2 - shortHops / 2, 0);
    double weightSum = 0;
    for (int k = 0; k < hops; ++k)
        weightSum += 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (k + 0.5) / hops);
    Measured m;
    for (int n = 0; n < lowNotes; ++n) {
        const double omega =
            2 * std::numbers::pi * NoteFrequencyTable[layout.MeasuredMin() + n] / layout.sampleRate;
        std::complex<double> total = 0, shortTotal = 0;
        for (int k = 0; k < hops; ++k) {
            const std::int64_t block = first + k;
            if (block < 0 || block >= blocksInSound) continue;
            std::complex<double> value = 0;
            for (int at = 0; at < hop; at += decimation) {
                double sum = 0;
                for (int i = 0; i < decimation; ++i)
                    sum += samples[static_cast<std::size_t>(block * hop + at + i)] - 128.0;
                value += sum * std::polar(1.0, -omega * (at + (decimation - 1) / 2.0));
            }
            const std::complex<double> turned = value * std::polar(1.0, -omega * k * hop);
            total += (0.5 - 0.5 * std::cos(2 * std::numbers::pi * (k + 0.5) / hops)) * turned;
            if (k >= shortFirst && k < shortFirst + shortHops) shortTotal += turned;
        }
        m.magnitudes.push_back(
            static_cast<float>(std::abs(total) * layout.windowLength / (weightSum * hop)));
        m.attacks.push_back(static_cast<float>(std::abs(shortTotal) * layout.windowLength /
                                               (static_cast<double>(shortHops) * hop)));
    }
    return m;
}

// Noise with a bass line over it, every window of it, against the
// definition: a sum of the wrong hops, a hop weighted or turned as another,
// or a note's sums mixed with another's would differ.
TEST(LowNoteWindows, EveryWindowIsWhatItsDefinitionGives) {
    struct Case {
        std::int32_t rate;
        int decimation;  // the samples summed into one: rate / 2000 or less, dividing the hop
    };
    for (const Case c : {Case{11025, 4}, Case{22050, 1}, Case{44100, 13}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz");
        const RefinedLayout layout = RefinedLayoutAt(c.rate);
        const int lowNotes = std::min(layout.longBelow, layout.noteMax + 1) - layout.MeasuredMin();
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(c.rate) * 2);
        std::uint32_t state = 12345;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) / c.rate;
            const int note = t < 0.7 ? 20 : t < 1.4 ? 31 : 36;
            const double tone = 60 * std::sin(2 * std::numbers::pi * NoteFrequencyTable[note] * t);
            samples[i] = static_cast<std::uint8_t>(128 + tone + static_cast<int>(state >> 28) - 8);
        }
        const auto all = MeasureAll(layout, samples);
        for (std::size_t w = 0; w < all.size(); ++w) {
            const Measured want = Straightforward(layout, samples, w, lowNotes, c.decimation);
            const float scale =
                std::max(*std::max_element(want.magnitudes.begin(), want.magnitudes.end()), 1.0f);
            for (int n = 0; n < lowNotes; ++n) {
                const auto i = static_cast<std::size_t>(n);
                ASSERT_NEAR(all[w].magnitudes[i], want.magnitudes[i], 1e-4 * scale)
                    << "window " << w << ", note " << layout.MeasuredMin() + n;
                ASSERT_NEAR(all[w].attacks[i], want.attacks[i], 1e-4 * scale)
                    << "window " << w << ", note " << layout.MeasuredMin() + n;
            }
        }
    }
}

TEST(LowNoteWindows, SilenceAndTheEdgesOfTheSoundMeasureNothingFromOutsideIt) {
    const RefinedLayout layout = RefinedLayoutAt(11025);
    const std::vector<std::uint8_t> silence(11025 * 2, 128);
    for (const Measured& m : MeasureAll(layout, silence)) {
        for (const float v : m.magnitudes)
            ASSERT_EQ(v, 0.0f);
        for (const float v : m.attacks)
            ASSERT_EQ(v, 0.0f);
    }
    // A tone that starts halfway: the windows that end before it hear nothing.
    std::vector<std::uint8_t> late = silence;
    const auto tone = Tone(11025, 1.0, 30, 100);
    std::copy(tone.begin(), tone.end(), late.begin() + 11025);
    const auto all = MeasureAll(layout, late);
    const auto hop = static_cast<std::size_t>(layout.hop);
    for (std::size_t w = 0; (w + 8) * hop <= 11025; ++w) {
        for (const float v : all[w].magnitudes)
            ASSERT_EQ(v, 0.0f) << "window " << w;
    }
}

}  // namespace
}  // namespace tunelark
