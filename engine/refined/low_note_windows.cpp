#include "engine/refined/low_note_windows.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "engine/measure/measurement.h"
#include "engine/refined/four_floats.h"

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
    const auto notes = static_cast<std::size_t>(notes_);
    const auto hops = static_cast<std::size_t>(layout.longHops);
    basisReal_.resize(PaddedNotes() * static_cast<std::size_t>(sumsPerBlock_));
    basisImaginary_.resize(basisReal_.size());
    for (auto* table : {&turnsReal_, &turnsImaginary_, &weightedReal_, &weightedImaginary_,
                        &blockReal_, &blockImaginary_})
        table->resize(notes * hops);
    for (int n = 0; n < notes_; ++n) {
        const double omega = 2.0 * std::numbers::pi *
                             static_cast<double>(NoteFrequencyTable[firstNote_ + n]) /
                             layout.sampleRate;
        for (int k = 0; k < layout.longHops; ++k) {
            const std::complex<double> turn = std::polar(1.0, -omega * k * layout.hop);
            const std::complex<double> weighted = weights_[static_cast<std::size_t>(k)] * turn;
            const std::size_t at =
                static_cast<std::size_t>(k) * notes + static_cast<std::size_t>(n);
            turnsReal_[at] = turn.real();
            turnsImaginary_[at] = turn.imag();
            weightedReal_[at] = weighted.real();
            weightedImaginary_[at] = weighted.imag();
        }
        for (int m = 0; m < sumsPerBlock_; ++m) {
            // The centre of the summed samples.
            const double t = m * decimation_ + (decimation_ - 1) / 2.0;
            const std::size_t at =
                static_cast<std::size_t>(m) * PaddedNotes() + static_cast<std::size_t>(n);
            basisReal_[at] = static_cast<float>(std::cos(omega * t));
            basisImaginary_[at] = static_cast<float>(-std::sin(omega * t));
        }
    }
    sums_.resize(static_cast<std::size_t>(sumsPerBlock_));
    for (auto* sum : {&totalReal_, &totalImaginary_, &shortReal_, &shortImaginary_})
        sum->resize(notes);
}

std::size_t LowNoteWindows::PaddedNotes() const {
    return (static_cast<std::size_t>(notes_) + kNotesTogether - 1) / kNotesTogether *
           kNotesTogether;
}

std::size_t LowNoteWindows::Slot(std::int64_t block) const {
    const std::int64_t hops = layout_.longHops;
    return static_cast<std::size_t>(((block % hops) + hops) % hops) *
           static_cast<std::size_t>(notes_);
}

void LowNoteWindows::SumBlock(const std::uint8_t* samples, std::int64_t block,
                              std::int64_t blocksInSound) {
    const auto notes = static_cast<std::size_t>(notes_);
    double* real = &blockReal_[Slot(block)];
    double* imaginary = &blockImaginary_[Slot(block)];
    // Before and after the sound, silence.
    if (block < 0 || block >= blocksInSound) {
        std::fill(real, real + notes, 0.0);
        std::fill(imaginary, imaginary + notes, 0.0);
        return;
    }
    const std::uint8_t* from = samples + block * layout_.hop;
    // Each summed sample: its bytes less 128 each (whole numbers: any order
    // gives the same sum). The counts are held apart from the members, which
    // every store through a byte pointer could otherwise have changed.
    const int decimation = decimation_;
    const std::uint8_t* bytes = from;
    float* summed = sums_.data();
    for (int m = 0; m < sumsPerBlock_; ++m, bytes += decimation) {
        int v = -128 * decimation;
        for (int i = 0; i < decimation; ++i)
            v += bytes[i];
        summed[m] = static_cast<float>(v);
    }
    // Eight notes at a time, their sums held in registers through the hop.
    const std::size_t padded = PaddedNotes();
    for (std::size_t n0 = 0; n0 < padded; n0 += kNotesTogether) {
        FourFloats re[2] = {}, im[2] = {};
        for (std::size_t m = 0; m < static_cast<std::size_t>(sumsPerBlock_); ++m) {
            const float sum = sums_[m];
            const float* basisRe = &basisReal_[m * padded + n0];
            const float* basisIm = &basisImaginary_[m * padded + n0];
            for (int half = 0; half < 2; ++half) {
                re[half] += sum * LoadFour(basisRe + 4 * half);
                im[half] += sum * LoadFour(basisIm + 4 * half);
            }
        }
        for (std::size_t j = 0; j < kNotesTogether && n0 + j < notes; ++j) {
            real[n0 + j] = re[j / 4][j % 4];
            imaginary[n0 + j] = im[j / 4][j % 4];
        }
    }
}

namespace {

// total += turn * block for every note, each product as std::complex
// multiplies two finite values: (a + ib)(c + id) = (ac - bd) + i(ad + bc).
// The tables never overlap: said, the loop needs no check of it at run time.
void AddTurned(std::size_t notes, const double* __restrict turnRe, const double* __restrict turnIm,
               const double* __restrict re, const double* __restrict im, double* __restrict totalRe,
               double* __restrict totalIm) {
    for (std::size_t n = 0; n < notes; ++n) {
        totalRe[n] += turnRe[n] * re[n] - turnIm[n] * im[n];
        totalIm[n] += turnRe[n] * im[n] + turnIm[n] * re[n];
    }
}

}  // namespace

void LowNoteWindows::Replace(const std::uint8_t* samples, std::uint64_t sampleCount,
                             std::uint64_t window, float* magnitudes, float* attacks) {
    if (notes_ == 0) return;
    const std::int64_t half = layout_.longHops / 2;
    const std::int64_t centreBlock = static_cast<std::int64_t>(window) + 2;
    const std::int64_t first = centreBlock - half;
    const std::int64_t last = first + layout_.longHops - 1;
    const auto blocksInSound = static_cast<std::int64_t>(sampleCount / layout_.hop);
    if (!started_ || nextBlock_ < first) nextBlock_ = first;
    started_ = true;
    for (; nextBlock_ <= last; ++nextBlock_)
        SumBlock(samples, nextBlock_, blocksInSound);
    // A steady tone's magnitude grows with the window: scale to the short one's.
    const double scale = static_cast<double>(layout_.windowLength) / (weightSum_ * layout_.hop);
    // The short window: the hops of the long one around its centre.
    const std::int64_t shortHops =
        std::min<std::int64_t>(layout_.windowLength / layout_.hop, layout_.longHops);
    const std::int64_t shortFirst = std::max<std::int64_t>(half - shortHops / 2, 0);
    const double shortScale =
        static_cast<double>(layout_.windowLength) / (static_cast<double>(shortHops) * layout_.hop);
    const auto notes = static_cast<std::size_t>(notes_);
    for (auto* sum : {&totalReal_, &totalImaginary_, &shortReal_, &shortImaginary_})
        std::fill(sum->begin(), sum->end(), 0.0);
    for (std::int64_t k = 0; k < layout_.longHops; ++k) {
        const std::size_t slot = Slot(first + k);
        const std::size_t row = static_cast<std::size_t>(k) * notes;
        AddTurned(notes, &weightedReal_[row], &weightedImaginary_[row], &blockReal_[slot],
                  &blockImaginary_[slot], totalReal_.data(), totalImaginary_.data());
        if (k >= shortFirst && k < shortFirst + shortHops)
            AddTurned(notes, &turnsReal_[row], &turnsImaginary_[row], &blockReal_[slot],
                      &blockImaginary_[slot], shortReal_.data(), shortImaginary_.data());
    }
    // |z| as sqrt(re² + im²): no overflow can happen here, so hypot's care
    // for it would only cost time.
    for (std::size_t n = 0; n < notes; ++n) {
        const double total =
            totalReal_[n] * totalReal_[n] + totalImaginary_[n] * totalImaginary_[n];
        const double shortTotal =
            shortReal_[n] * shortReal_[n] + shortImaginary_[n] * shortImaginary_[n];
        magnitudes[n] = static_cast<float>(std::sqrt(total) * scale);
        attacks[n] = static_cast<float>(std::sqrt(shortTotal) * shortScale);
    }
}

}  // namespace tunelark
