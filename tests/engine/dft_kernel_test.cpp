#include "engine/measure/dft_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace tunelark {
namespace {

// Tables and sound with arbitrary (but table-like) values, so any mix-up of
// rows, lanes or positions shows as a different magnitude.
struct KernelFixture {
    std::vector<std::uint8_t> samples;
    std::vector<float> cosine, sine;
    int windowLength;

    KernelFixture(int length, std::uint64_t windows, std::uint32_t seed) : windowLength(length) {
        std::mt19937 random(seed);
        samples.resize(windows * length + length / 2);  // and a cut-short window
        for (auto& s : samples)
            s = static_cast<std::uint8_t>(random());
        cosine.resize(96 * static_cast<std::size_t>(length));
        sine.resize(cosine.size());
        for (int n = 0; n < 96; ++n) {
            const float step = static_cast<float>(0.001 + n * 0.0371);
            for (int i = 0; i < length; ++i) {
                const double argument = static_cast<float>(i) * step;
                cosine[n * length + i] = static_cast<float>(std::cos(argument));
                sine[n * length + i] = static_cast<float>(std::sin(argument));
            }
        }
    }

    // The tables from the row of tableFirstNote on, as the fast measuring holds them.
    KernelJob Job(std::vector<float>& out, int noteStride, int baseNote, int tableFirstNote) const {
        KernelJob job;
        job.samples = samples.data();
        job.sampleCount = samples.size();
        job.windowLength = windowLength;
        job.tableFirstNote = tableFirstNote;
        const std::size_t row = static_cast<std::size_t>(tableFirstNote) * windowLength;
        job.cosineTable = cosine.data() + row;
        job.sineTable = sine.data() + row;
        job.magnitudes = out.data();
        job.noteStride = noteStride;
        job.baseNote = baseNote;
        return job;
    }

    // One sum after the other, the way a single measurement adds them.
    float Plain(std::uint64_t window, int note) const {
        return PlainAt(window * windowLength, note);
    }
    float PlainAt(std::uint64_t start, int note) const {
        const auto [c, s] = PlainSumsAt(start, note);
        return MagnitudeOfSums(c, s);
    }
    std::pair<float, float> PlainSumsAt(std::uint64_t start, int note) const {
        float c = 0.0f, s = 0.0f;
        for (int i = 0; i < windowLength; ++i) {
            const float x = static_cast<float>(samples[start + i]) - 128.0f;
            c = std::fma(x, cosine[note * windowLength + i], c);
            s = std::fma(x, sine[note * windowLength + i], s);
        }
        return {c, s};
    }
};

class ScopedKernel {
  public:
    explicit ScopedKernel(KernelKind kind) : previous_(ActiveKernel()), ok_(SelectKernel(kind)) {}
    ~ScopedKernel() { SelectKernel(previous_); }
    bool ok() const { return ok_; }

  private:
    KernelKind previous_;
    bool ok_;
};

struct BlockCase {
    int windowLength;
    std::uint64_t windows;
    int noteMin, noteMax;
};

TEST(DftKernel, EveryKernelGivesThePlainSumsBitForBit) {
    // Lengths below, at and across the tile and vector widths; window counts
    // that leave lanes empty; note counts that leave a short group.
    const BlockCase cases[] = {
        {1, 3, 0, 95},      {7, 17, 36, 80},    {8, 16, 40, 41},    {13, 33, 10, 10},
        {511, 5, 0, 4},     {512, 16, 50, 55},  {1025, 20, 36, 80}, {2756, 18, 20, 70},
        {1103, 31, 94, 95}, {600, 150, 30, 60}, {300, 70, 36, 80},
    };
    for (const KernelKind kind : {KernelKind::Portable, KernelKind::Avx2, KernelKind::Avx512}) {
        ScopedKernel scoped(kind);
        if (!scoped.ok()) continue;  // a machine without this instruction set
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "kernel " << static_cast<int>(kind) << " length " << c.windowLength
                         << " notes " << c.noteMin << ".." << c.noteMax);
            const KernelFixture f(c.windowLength, c.windows, 7 + c.windowLength);
            const int notes = c.noteMax - c.noteMin + 1;
            std::vector<float> out(c.windows * notes, -1.0f);
            MeasureBlock(f.Job(out, notes, c.noteMin, c.noteMin / 2), 0, c.windows, c.noteMin,
                         notes);
            for (std::uint64_t w = 0; w < c.windows; ++w) {
                for (int n = c.noteMin; n <= c.noteMax; ++n) {
                    const float got = out[w * notes + (n - c.noteMin)];
                    const float want = f.Plain(w, n);
                    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                        << "window " << w << " note " << n << ": " << got << " vs " << want;
                }
            }
        }
    }
}

TEST(DftKernel, OverlappingWindowsStartEveryHop) {
    struct HopCase {
        int windowLength, hop;
        std::uint64_t windows;
    };
    // Hops of a quarter window, of one sample, and one that does not divide it;
    // more windows than the kernel measures in one go.
    const HopCase cases[] = {
        {1378, 344, 37}, {7, 1, 40}, {600, 150, 21}, {513, 171, 18}, {100, 25, 150},
    };
    for (const KernelKind kind : {KernelKind::Portable, KernelKind::Avx2, KernelKind::Avx512}) {
        ScopedKernel scoped(kind);
        if (!scoped.ok()) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "kernel " << static_cast<int>(kind) << " length "
                                              << c.windowLength << " hop " << c.hop);
            // Room for exactly the windows asked for, so a wrong stride reads past the end.
            const std::uint64_t spanned = (c.windows - 1) * c.hop + c.windowLength;
            KernelFixture f(c.windowLength, spanned / c.windowLength + 1, 11 + c.hop);
            f.samples.resize(spanned);
            const int notes = 12;
            std::vector<float> out(c.windows * notes, -1.0f);
            // Tables from a row below the notes measured, as the refined analysis holds them.
            KernelJob job = f.Job(out, notes, 40, 33);
            job.hop = c.hop;
            MeasureBlock(job, 0, c.windows, 40, notes);
            for (std::uint64_t w = 0; w < c.windows; ++w) {
                for (int n = 40; n < 40 + notes; ++n) {
                    const float got = out[w * notes + (n - 40)];
                    const float want = f.PlainAt(w * c.hop, n);
                    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "window " << w;
                }
            }
        }
    }
}

// Asked for the sums instead of the magnitudes (as the refined analysis asks
// for each hop's), every kernel writes both sums of every pair where its
// magnitude would go, bit for bit the plain ones, and no magnitude.
TEST(DftKernel, EveryKernelHandsOutThePlainSumsWhenAskedForThem) {
    const BlockCase cases[] = {
        {1, 3, 0, 95}, {13, 33, 10, 10}, {344, 70, 30, 80}, {1378, 20, 36, 80}, {600, 150, 30, 60},
    };
    for (const KernelKind kind : {KernelKind::Portable, KernelKind::Avx2, KernelKind::Avx512}) {
        ScopedKernel scoped(kind);
        if (!scoped.ok()) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "kernel " << static_cast<int>(kind) << " length " << c.windowLength
                         << " notes " << c.noteMin << ".." << c.noteMax);
            const KernelFixture f(c.windowLength, c.windows, 5 + c.windowLength);
            const int notes = c.noteMax - c.noteMin + 1;
            std::vector<float> magnitudes(c.windows * notes, -1.0f);
            std::vector<float> sums(2 * magnitudes.size(), -1.0f);
            KernelJob job = f.Job(magnitudes, notes, c.noteMin, c.noteMin / 2);
            job.sums = sums.data();
            MeasureBlock(job, 0, c.windows, c.noteMin, notes);
            for (std::uint64_t w = 0; w < c.windows; ++w) {
                for (int n = c.noteMin; n <= c.noteMax; ++n) {
                    const std::size_t at = w * notes + (n - c.noteMin);
                    const auto [cosineSum, sineSum] = f.PlainSumsAt(w * c.windowLength, n);
                    ASSERT_EQ(std::memcmp(&sums[2 * at], &cosineSum, sizeof cosineSum), 0)
                        << "window " << w << " note " << n;
                    ASSERT_EQ(std::memcmp(&sums[2 * at + 1], &sineSum, sizeof sineSum), 0)
                        << "window " << w << " note " << n;
                    ASSERT_EQ(magnitudes[at], -1.0f);
                }
            }
        }
    }
}

TEST(DftKernel, ABlockWritesOnlyItsOwnWindowsAndNotes) {
    ScopedKernel scoped(BestKernel());
    const KernelFixture f(300, 40, 3);
    const int notes = 20;  // notes 30..49
    std::vector<float> out(40 * notes, -1.0f);
    MeasureBlock(f.Job(out, notes, 30, 30), 5, 19, 34, 7);
    for (std::uint64_t w = 0; w < 40; ++w) {
        for (int n = 30; n < 50; ++n) {
            const bool inside = w >= 5 && w < 24 && n >= 34 && n < 41;
            const float got = out[w * notes + (n - 30)];
            if (inside) {
                EXPECT_EQ(got, f.Plain(w, n)) << w << " " << n;
            } else {
                EXPECT_EQ(got, -1.0f) << w << " " << n;
            }
        }
    }
}

TEST(DftKernel, MagnitudeOfSumsRoundsThePowerToFloatFirst) {
    EXPECT_EQ(MagnitudeOfSums(0.0f, 0.0f), 0.0f);
    EXPECT_FALSE(std::signbit(MagnitudeOfSums(-0.0f, -0.0f)));
    EXPECT_EQ(MagnitudeOfSums(3.0f, -4.0f), 5.0f);
    // 1 + 2^-24 squared is 1 + 2^-23 + 2^-48: the float power drops 2^-48.
    const float a = 1.0f + std::ldexp(1.0f, -23);
    const float power = static_cast<float>(static_cast<double>(a) * a);
    EXPECT_EQ(MagnitudeOfSums(a, 0.0f), static_cast<float>(std::sqrt(static_cast<double>(power))));
}

}  // namespace
}  // namespace tunelark
