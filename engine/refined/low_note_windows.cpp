#include "engine/refined/low_note_windows.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/measure/measurement.h"

namespace tunelark {

namespace {

// The low notes need no more than this many summed samples a second.
constexpr int kLowRate = 2000;

// The largest divisor of hop that keeps at least kLowRate sums a second.
int DecimationFor(const RefinedLayout& layout) {
    const int most = std::max(layout.sampleRate / kLowRate, 1);
    for (int d = std::min(most, layout.hop); d > 1; --d) {
        if (layout.hop % d == 0) return d;
    }
    return 1;
}

}  // namespace

LowNoteWindows::LowNoteWindows(const RefinedLayout& layout) : layout_(layout) {
    firstNote_ = layout.MeasuredMin();
    notes_ = layout.longHops > 0
                 ? std::max(std::min(layout.longBelow, layout.noteMax + 1) - firstNote_, 0)
                 : 0;
    if (notes_ == 0 || layout.hop < 1) {
        notes_ = 0;
        return;
    }
    // A Hann taper, one weight a hop: the window of a note at the edge of a
    // semitone hears much less of its neighbours than an untapered one.
    weights_.resize(static_cast<std::size_t>(layout.longHops));
    for (int k = 0; k < layout.longHops; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (k + 0.5) / layout.longHops);
        weights_[static_cast<std::size_t>(k)] = w;
        weightSum_ += w;
    }
    decimation_ = DecimationFor(layout);
    sumsPerBlock_ = layout.hop / decimation_;
    basis_.resize(static_cast<std::size_t>(notes_) * static_cast<std::size_t>(sumsPerBlock_));
    for (int n = 0; n < notes_; ++n) {
        const double omega = 2.0 * std::numbers::pi *
                             static_cast<double>(NoteFrequencyTable[firstNote_ + n]) /
                             layout.sampleRate;
        for (int k = 0; k < layout.longHops; ++k) {
            const std::complex<double> turn = std::polar(1.0, -omega * k * layout.hop);
            turns_.push_back(turn);
            weightedTurns_.push_back(weights_[static_cast<std::size_t>(k)] * turn);
        }
        for (int m = 0; m < sumsPerBlock_; ++m) {
            // The centre of the summed samples.
            const double t = m * decimation_ + (decimation_ - 1) / 2.0;
            basis_[static_cast<std::size_t>(n * sumsPerBlock_ + m)] = {
                static_cast<float>(std::cos(omega * t)), static_cast<float>(-std::sin(omega * t))};
        }
    }
}

void LowNoteWindows::SumBlock(const std::uint8_t* samples, std::int64_t block,
                              std::int64_t blocksInSound) {
    // Before and after the sound, silence.
    if (block < 0 || block >= blocksInSound) {
        blocks_.emplace_back(static_cast<std::size_t>(notes_));
        return;
    }
    const std::uint8_t* from = samples + block * layout_.hop;
    std::vector<float> sums(static_cast<std::size_t>(sumsPerBlock_));
    for (int m = 0; m < sumsPerBlock_; ++m) {
        int v = 0;
        for (int i = 0; i < decimation_; ++i)
            v += int{from[m * decimation_ + i]} - 128;
        sums[static_cast<std::size_t>(m)] = static_cast<float>(v);
    }
    std::vector<std::complex<double>> values(static_cast<std::size_t>(notes_));
    for (int n = 0; n < notes_; ++n) {
        const std::complex<float>* row = &basis_[static_cast<std::size_t>(n * sumsPerBlock_)];
        float re = 0, im = 0;
        for (int m = 0; m < sumsPerBlock_; ++m) {
            re += sums[static_cast<std::size_t>(m)] * row[m].real();
            im += sums[static_cast<std::size_t>(m)] * row[m].imag();
        }
        values[static_cast<std::size_t>(n)] = std::complex<double>(re, im);
    }
    blocks_.push_back(std::move(values));
}

void LowNoteWindows::Replace(const std::uint8_t* samples, std::uint64_t sampleCount,
                             std::uint64_t window, float* magnitudes, float* attacks) {
    if (notes_ == 0) return;
    const std::int64_t half = layout_.longHops / 2;
    const std::int64_t centreBlock = static_cast<std::int64_t>(window) + 2;
    const std::int64_t first = centreBlock - half;
    const std::int64_t last = first + layout_.longHops - 1;
    const auto blocksInSound = static_cast<std::int64_t>(sampleCount / layout_.hop);
    if (blocks_.empty()) firstBlock_ = first;
    while (firstBlock_ + static_cast<std::int64_t>(blocks_.size()) <= last) {
        SumBlock(samples, firstBlock_ + static_cast<std::int64_t>(blocks_.size()), blocksInSound);
    }
    while (firstBlock_ < first) {
        blocks_.pop_front();
        ++firstBlock_;
    }
    // A steady tone's magnitude grows with the window: scale to the short one's.
    const double scale = static_cast<double>(layout_.windowLength) / (weightSum_ * layout_.hop);
    // The short window: the hops of the long one around its centre.
    const std::int64_t shortHops =
        std::min<std::int64_t>(layout_.windowLength / layout_.hop, layout_.longHops);
    const std::int64_t shortFirst = std::max<std::int64_t>(half - shortHops / 2, 0);
    const double shortScale =
        static_cast<double>(layout_.windowLength) / (static_cast<double>(shortHops) * layout_.hop);
    // |z| as sqrt(re² + im²): no overflow can happen here, so hypot's care
    // for it would only cost time.
    const auto magnitude = [](std::complex<double> z) { return std::sqrt(std::norm(z)); };
    for (int n = 0; n < notes_; ++n) {
        const auto row = static_cast<std::size_t>(n) * static_cast<std::size_t>(layout_.longHops);
        std::complex<double> total = 0;
        for (std::int64_t k = 0; k < layout_.longHops; ++k)
            total += weightedTurns_[row + static_cast<std::size_t>(k)] *
                     blocks_[static_cast<std::size_t>(k)][static_cast<std::size_t>(n)];
        magnitudes[n] = static_cast<float>(magnitude(total) * scale);
        std::complex<double> shortTotal = 0;
        for (std::int64_t k = shortFirst; k < shortFirst + shortHops; ++k)
            shortTotal += turns_[row + static_cast<std::size_t>(k)] *
                          blocks_[static_cast<std::size_t>(k)][static_cast<std::size_t>(n)];
        attacks[n] = static_cast<float>(magnitude(shortTotal) * shortScale);
    }
}

}  // namespace tunelark
