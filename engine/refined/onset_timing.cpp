#include "engine/refined/onset_timing.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/measure/measurement.h"
#include "engine/refined/four_floats.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tunelark {

namespace {

// The short windows advance by a quarter of a hop (about 8 ms) and are six of
// those long (about 47 ms, three eighths of an analysis window): long enough
// to hold a note apart from the next but one.
constexpr std::int64_t kStepsPerHop = 4;
constexpr std::int64_t kStepsPerWindow = 6;
// The start is looked for from four hops before the analysis's start to two
// after it: the analysis puts starts late more often than early.
constexpr std::int64_t kHopsBefore = 4;
constexpr std::int64_t kHopsAfter = 2;
static_assert(kHopsBefore + kHopsAfter == kAttackShapeHops);
// The start is where the level first reaches this share of its rise from the
// lowest of the first quarter of the span to its peak.
constexpr double kRiseShare = 0.15;
// ... when the peak is at least this many times that lowest level: a level
// that hardly changes holds no start to find.
constexpr double kLeastRise = 2.0;
// An end is looked for through windows twice as long (about 94 ms), from
// five hops before the analysis's end, not before the note's start, to five
// after it, where the level first falls under this share of what it held as
// the search began.
constexpr std::int64_t kEndStepsPerWindow = 12;
constexpr std::int64_t kEndHopsBefore = 5;
constexpr std::int64_t kEndHopsAfter = 5;
constexpr double kEndShare = 0.6;

}  // namespace

OnsetTiming::OnsetTiming(const RefinedLayout& layout, const std::uint8_t* samples,
                         std::uint64_t sampleCount)
    : layout_(layout),
      samples_(samples),
      sampleCount_(sampleCount),
      step_(std::max<std::int64_t>(layout.hop / kStepsPerHop, 1)),
      rows_(static_cast<std::size_t>(std::max(layout.noteMax + 1, 0))) {}

void OnsetTiming::EndSoundAt(std::uint64_t sampleCount) {
    sampleCount_ = std::min(sampleCount_, sampleCount);
}

std::uint64_t OnsetTiming::Reach() const {
    // An end's windows reach half their length short of where its search begins.
    const std::int64_t endReach = kEndHopsBefore * layout_.hop - kEndStepsPerWindow * step_ / 2;
    return static_cast<std::uint64_t>(
        std::max({kHopsBefore * layout_.hop, endReach, std::int64_t{0}}));
}

// cos and -sin of w t for the first step_ samples of note's frequency, made once.
const OnsetTiming::Row& OnsetTiming::RowOf(int note) {
    Row& row = rows_[static_cast<std::size_t>(note)];
    if (row.cosines.empty()) {
        const std::complex<double> turn = std::polar(1.0, -AngleOf(note));
        std::complex<double> phase = 1.0;
        for (std::int64_t i = 0; i < step_; ++i, phase *= turn) {
            row.cosines.push_back(static_cast<float>(phase.real()));
            row.sines.push_back(static_cast<float>(phase.imag()));
        }
    }
    return row;
}

double OnsetTiming::AngleOf(int note) const {
    return 2.0 * std::numbers::pi * static_cast<double>(NoteFrequencyTable[note]) /
           static_cast<double>(layout_.sampleRate);
}

namespace {

constexpr std::int64_t kLanes = 4;

// Sixteen samples as four vectors of floats, less 128: with SSE2 each byte is
// widened beside zeros in two interleavings (the samples converted one at a
// time took a third of the timing's instructions).
[[gnu::always_inline]] inline void SixteenSamples(const std::uint8_t* x, FourFloats (&values)[4]) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    const __m128i ints[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                             _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
    for (int k = 0; k < 4; ++k)
        values[k] = static_cast<FourFloats>(_mm_cvtepi32_ps(ints[k])) - 128.0f;
#else
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t* v = x + 4 * k;
        values[k] = FourFloats{static_cast<float>(v[0]), static_cast<float>(v[1]),
                               static_cast<float>(v[2]), static_cast<float>(v[3])} -
                    128.0f;
    }
#endif
}

}  // namespace

// The sum of step_ samples from `from` turned by the note's frequency, from
// the phase of the first.
std::complex<double> OnsetTiming::PartSum(const Row& row, std::int64_t from) const {
    FourFloats re = {};
    FourFloats im = {};
    const std::uint8_t* x = samples_ + from;
    const float* c = row.cosines.data();
    const float* sn = row.sines.data();
    std::int64_t i = 0;
    for (; i + 4 * kLanes <= step_; i += 4 * kLanes) {
        FourFloats values[4];
        SixteenSamples(x + i, values);
        for (int k = 0; k < 4; ++k) {
            re += values[k] * LoadFour(c + i + k * kLanes);
            im += values[k] * LoadFour(sn + i + k * kLanes);
        }
    }
    for (; i + kLanes <= step_; i += kLanes) {
        const FourFloats v =
            FourFloats{static_cast<float>(x[i]), static_cast<float>(x[i + 1]),
                       static_cast<float>(x[i + 2]), static_cast<float>(x[i + 3])} -
            128.0f;
        re += v * LoadFour(c + i);
        im += v * LoadFour(sn + i);
    }
    double sumRe = 0;
    double sumIm = 0;
    for (; i < step_; ++i) {
        const double v = static_cast<double>(x[i]) - 128.0;
        sumRe += v * c[i];
        sumIm += v * sn[i];
    }
    for (int k = 0; k < kLanes; ++k) {
        sumRe += re[k];
        sumIm += im[k];
    }
    return {sumRe, sumIm};
}

bool OnsetTiming::CanMeasure(int note) const {
    return samples_ != nullptr && note >= layout_.noteMin && note <= layout_.noteMax &&
           layout_.sampleRate > 0;
}

// The levels of windows `steps` steps long starting every step from first to
// last, into levels_. Each step's sum is turned to the phase of the first
// sample, then summed up step after step: a window's sum is the difference of
// two of those.
void OnsetTiming::MeasureLevels(int note, std::int64_t first, std::int64_t last,
                                std::int64_t steps) {
    const std::int64_t parts = (last - first) / step_ + steps;
    const Row& row = RowOf(note);
    const std::complex<double> partTurn =
        std::polar(1.0, -AngleOf(note) * static_cast<double>(step_));
    std::complex<double> phase = 1.0;
    running_.assign(1, 0.0);
    for (std::int64_t p = 0; p < parts; ++p, phase *= partTurn)
        running_.push_back(running_.back() + phase * PartSum(row, first + p * step_));
    levels_.clear();
    const auto span = static_cast<std::size_t>(steps);
    for (std::size_t w = 0; w + span < running_.size(); ++w)
        levels_.push_back(std::abs(running_[w + span] - running_[w]));
}

OnsetTiming::Start OnsetTiming::Retime(int note, std::uint64_t sampleIndex) {
    if (!CanMeasure(note)) return {};
    const auto at = static_cast<std::int64_t>(sampleIndex);
    const auto count = static_cast<std::int64_t>(sampleCount_);
    const std::int64_t window = kStepsPerWindow * step_;
    // The windows' starts, on a grid of steps, so that their centres span the search.
    const std::int64_t first =
        std::max<std::int64_t>(at - kHopsBefore * layout_.hop - window / 2, 0);
    const std::int64_t last = std::min(at + kHopsAfter * layout_.hop - window / 2, count - window);
    if (last - first < 2 * step_) return {};
    MeasureLevels(note, first, last, kStepsPerWindow);
    Start start = WithPeak(StartOfRise(first, window), first, window, sampleIndex);
    start.shape = ShapeAround(first, window, sampleIndex);
    return start;
}

OnsetTiming::Start OnsetTiming::WithPeak(Start start, std::int64_t first, std::int64_t window,
                                         std::uint64_t sampleIndex) const {
    const auto peakAt = std::max_element(levels_.begin(), levels_.end()) - levels_.begin();
    const double peak = static_cast<double>(first + peakAt * step_ + window / 2);
    const auto from = static_cast<double>(start.sample.value_or(sampleIndex));
    start.peakAfter = static_cast<float>((peak - from) / layout_.sampleRate);
    return start;
}

std::array<float, kAttackShapeHops> OnsetTiming::ShapeAround(std::int64_t first,
                                                             std::int64_t window,
                                                             std::uint64_t sampleIndex) const {
    // One step's worth keeps silence from weighing as a deep fall.
    const double top =
        *std::max_element(levels_.begin(), levels_.end()) + static_cast<double>(step_);
    std::array<double, kAttackShapeHops> sums{};
    std::array<int, kAttackShapeHops> counts{};
    const double at = static_cast<double>(sampleIndex);
    for (std::size_t w = 0; w < levels_.size(); ++w) {
        const double centre =
            static_cast<double>(first + static_cast<std::int64_t>(w) * step_ + window / 2);
        const auto hop = static_cast<int>(std::floor((centre - at) / layout_.hop)) + kHopsBefore;
        if (hop < 0 || hop >= kAttackShapeHops) continue;
        sums[hop] += levels_[w];
        ++counts[hop];
    }
    std::array<float, kAttackShapeHops> shape = AttackShapeNone();
    for (int h = 0; h < kAttackShapeHops; ++h) {
        if (counts[h] == 0) continue;
        const double mean = sums[h] / counts[h] + static_cast<double>(step_);
        shape[h] = static_cast<float>(std::log(mean / top));
    }
    return shape;
}

std::uint64_t OnsetTiming::RetimeEnd(int note, std::uint64_t startIndex, std::uint64_t endIndex) {
    if (!CanMeasure(note) || endIndex <= startIndex) return endIndex;
    const auto at = static_cast<std::int64_t>(endIndex);
    const auto count = static_cast<std::int64_t>(sampleCount_);
    const std::int64_t window = kEndStepsPerWindow * step_;
    const std::int64_t first =
        std::max(at - kEndHopsBefore * layout_.hop, static_cast<std::int64_t>(startIndex));
    const std::int64_t last = std::min(at + kEndHopsAfter * layout_.hop - window, count - window);
    if (last - first < 4 * step_) return endIndex;
    MeasureLevels(note, first, last, kEndStepsPerWindow);
    // What the note held as the search began, and the first window under a share of it.
    const double held = *std::max_element(
        levels_.begin(), levels_.begin() + static_cast<std::ptrdiff_t>(
                                               std::max<std::size_t>(levels_.size() / 4, 1)));
    const auto under = std::find_if(levels_.begin(), levels_.end(),
                                    [&](double level) { return level < kEndShare * held; });
    if (under == levels_.end()) return endIndex;
    const std::int64_t centre = first + (under - levels_.begin()) * step_ + window / 2;
    return static_cast<std::uint64_t>(centre);
}

// Where levels_ first rose a small share of their rise before their peak.
OnsetTiming::Start OnsetTiming::StartOfRise(std::int64_t first, std::int64_t window) const {
    const auto peakAt = static_cast<std::size_t>(std::max_element(levels_.begin(), levels_.end()) -
                                                 levels_.begin());
    const double lowest = *std::min_element(
        levels_.begin(), levels_.begin() + static_cast<std::ptrdiff_t>(
                                               std::max<std::size_t>(levels_.size() / 4, 1)));
    // One step's worth keeps a silent start from weighing as a huge rise.
    const double floor = static_cast<double>(step_);
    const auto rose = static_cast<float>(std::log((levels_[peakAt] + floor) / (lowest + floor)));
    if (levels_[peakAt] < kLeastRise * lowest) return {std::nullopt, true, rose};
    const double rise = lowest + kRiseShare * (levels_[peakAt] - lowest);
    std::size_t u = peakAt;
    while (u > 0 && levels_[u - 1] >= rise)
        --u;
    // Already risen where the search begins: the rise is not in view.
    if (u == 0 || levels_[u] <= levels_[u - 1]) return {std::nullopt, false, rose};
    const double part = (rise - levels_[u - 1]) / (levels_[u] - levels_[u - 1]);
    const double centre =
        static_cast<double>(first) +
        (static_cast<double>(u - 1) + std::clamp(part, 0.0, 1.0)) * static_cast<double>(step_) +
        static_cast<double>(window) / 2.0;
    return {static_cast<std::uint64_t>(std::llround(std::max(centre, 0.0))), false, rose};
}

}  // namespace tunelark
