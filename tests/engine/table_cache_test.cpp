/*
 * Exercises a cache that hands out shared cosine and sine tables by shape. A Take that comes back
 * empty makes the caller the builder, who then settles the shape with an Offer of the tables or
 * with an Abandon. The tests follow that exchange on one thread and on two, and check which shapes
 * are dropped at the byte bound. The last test runs whole analyses instead and compares their
 * results and table addresses with and without an installed cache.
 */
#include "engine/measure/table_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "engine/measure/fast_measurement.h"
#include "engine/measure/measurement.h"
#include "tests/support/scripted_notices.h"

namespace tunelark {
namespace {

// Each call makes two new tables, and the tests tell tables apart by address, not by content. A
// pair takes 2 x entries floats, so 100 entries come to 800 bytes.
SharedTables TablesOf(std::size_t entries, float value) {
    return {std::make_shared<BasisTable::Entries>(entries, value),
            std::make_shared<BasisTable::Entries>(entries, -value)};
}

const TableShape kShape{44100, 11025, 36, 80};

TEST(TableCache, AShapeIsBuiltOnceAndThenShared) {
    TableCache cache(1 << 20);
    EXPECT_FALSE(cache.Take(kShape).cosines);  // the duty to build it
    const SharedTables built = TablesOf(100, 1.0f);
    cache.Offer(kShape, built);
    const SharedTables again = cache.Take(kShape);
    // Shared pointers compare by address, so this asks for the very same tables, not equal copies.
    EXPECT_EQ(again.cosines, built.cosines);
    EXPECT_EQ(again.sines, built.sines);
    // Another rate, window or note range is another shape.
    for (TableShape other : {TableShape{48000, 11025, 36, 80}, TableShape{44100, 11024, 36, 80},
                             TableShape{44100, 11025, 35, 80}, TableShape{44100, 11025, 36, 81}}) {
        EXPECT_FALSE(cache.Take(other).cosines);
        // An empty Take has to be settled even when nothing is built, or a later Take of that
        // shape would wait.
        cache.Abandon(other);
    }
}

TEST(TableCache, ShapesUsedLeastLatelyGoBeyondTheBound) {
    // Room for two shapes of 2 x 100 floats.
    TableCache cache(2 * 2 * 100 * sizeof(float));
    const TableShape a{11025, 100, 0, 0}, b{22050, 100, 0, 0}, c{44100, 100, 0, 0};
    for (const TableShape& shape : {a, b}) {
        cache.Take(shape);
        cache.Offer(shape, TablesOf(100, 1.0f));
    }
    // This Take counts as a use and turns the order of age from a, b to b, a. Without it, a would
    // be the one to go.
    EXPECT_TRUE(cache.Take(a).cosines);  // a used lately, b least lately
    cache.Take(c);
    const SharedTables cTables = TablesOf(100, 3.0f);
    // The bound is 1600 bytes and a and b fill it at 800 each, so keeping c pushes one out.
    cache.Offer(c, cTables);
    EXPECT_TRUE(cache.Take(a).cosines);
    EXPECT_EQ(cache.Take(c).cosines, cTables.cosines);
    EXPECT_FALSE(cache.Take(b).cosines);  // dropped
    cache.Abandon(b);
    // Tables larger than the whole bound are never kept.
    const TableShape big{8000, 1000, 0, 0};
    cache.Take(big);
    cache.Offer(big, TablesOf(1000, 1.0f));
    // The pair takes 8000 bytes against a bound of 1600. The Offer still ended the build, so this
    // Take comes back empty at once instead of waiting.
    EXPECT_FALSE(cache.Take(big).cosines);
    cache.Abandon(big);
}

TEST(TableCache, AnotherThreadWaitsForTheShapeBeingBuilt) {
    for (const bool offered : {true, false}) {
        TableCache cache(1 << 20);
        // Taken before the other thread starts, so that this thread is the builder and the other
        // one has to wait.
        ASSERT_FALSE(cache.Take(kShape).cosines);
        std::atomic<bool> returned{false};
        SharedTables seen;
        std::thread other([&] {
            seen = cache.Take(kShape);
            returned = true;
            // After an Abandon the waiting thread comes back empty and is the builder in its turn,
            // so it must settle the shape too.
            if (!seen.cosines) cache.Abandon(kShape);
        });
        // Gives a Take that fails to wait the time to return. A thread that starts late can only
        // let the check pass, never fail it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(returned.load()) << "it waits while the tables are built";
        const SharedTables built = TablesOf(10, 2.0f);
        if (offered) {
            cache.Offer(kShape, built);
        } else {
            cache.Abandon(kShape);
        }
        // The plain variable seen may be read only after the join.
        other.join();
        // Tables given up: the waiting thread builds its own.
        EXPECT_EQ(seen.cosines, offered ? built.cosines : nullptr);
    }
}

std::unique_ptr<WaveData> Noise(std::uint32_t rate, std::size_t count, std::uint32_t seed) {
    auto wave = std::make_unique<WaveData>();
    wave->format = {1, 1, rate, rate, 1, 8};
    std::mt19937 random(seed);
    wave->samples.resize(count);
    for (auto& s : wave->samples)
        s = static_cast<std::uint8_t>(random());
    wave->dataSize = static_cast<std::uint32_t>(count);
    return wave;
}

// Pass 1's reference level and the tables the analysis measured with.
struct Measured {
    float referenceLevel;
    const float* cosines;
};

Measured Measure(std::unique_ptr<WaveData> wave) {
    ScopedScriptedNotices notices;
    AnalysisSettings settings;
    AnalysisData data;
    data.currentWave = std::move(wave);
    EXPECT_EQ(AcceptWaveForAnalysis(data, *data.currentWave, settings), 1);
    BuildBasisTables(data);
    EXPECT_TRUE(data.tablesReady);
    // The address is taken before the release and serves for comparison only.
    const Measured m{FindReferenceLevel(data, settings).referenceLevel, data.cosineTable.data()};
    ReleaseAnalysisData(data);
    return m;
}

TEST(TableCache, AnalysesOfOneShapeMeasureWithTheSameTablesAndTheSameResults) {
    const Measured alone = Measure(Noise(22050, 22050 * 3, 1));
    const Measured secondAlone = Measure(Noise(22050, 22050 * 4, 2));
    ScopedTableCache installed(64 << 20);
    const Measured first = Measure(Noise(22050, 22050 * 3, 1));
    // Length and seed differ from the first sound, but the rate is the same, and so is the shape.
    const Measured second = Measure(Noise(22050, 22050 * 4, 2));
    const Measured otherRate = Measure(Noise(11025, 11025 * 3, 1));
    EXPECT_EQ(first.referenceLevel, alone.referenceLevel);
    EXPECT_EQ(second.cosines, first.cosines) << "the second took the first one's tables";
    EXPECT_NE(otherRate.cosines, first.cosines);
    EXPECT_EQ(second.referenceLevel, secondAlone.referenceLevel);
}

}  // namespace
}  // namespace tunelark
