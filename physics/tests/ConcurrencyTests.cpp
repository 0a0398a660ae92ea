// Readers on several threads while the background pool simulates: every
// reader must see exactly the samples of a serial run. Run this file under
// ThreadSanitizer when the locking changes.
#include "physics/CubeCollapse.h"
#include "physics/DominoField.h"
#include "physics/WaterSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace CubePhysics {
namespace concurrencyTests {
namespace {

constexpr int readers = 4;

// Times on and between sample points, in a different order for each reader.
std::vector<double> readingTimes(int reader, double end)
{
    std::vector<double> times;
    // Starts before 0 and runs past the end to cover the clamping too. Steps of 1/90 second are
    // two thirds of a sample, so the fractions vary.
    for (double t = -0.1; t <= end + 0.1; t += 1.0 / 90)
        times.push_back(t);
    // Seeded by the reader's number, so a second call returns the same order and the checks can
    // match results to times by position.
    std::mt19937 order(static_cast<unsigned>(reader));
    std::shuffle(times.begin(), times.end(), order);
    return times;
}

TEST(Concurrency, ReadersDuringTheBackgroundSimulationSeeTheSerialSamples)
{
    // The reference is finished on this thread before the shared world starts.
    auto serial = CubeCollapse::makeWorld(10, 6);
    serial->simulateToEnd();

    auto shared = CubeCollapse::makeWorld(10, 6);
    shared->startSimulating();
    // Sized before the threads start. Each reader appends only to its own row, so the rows need no
    // lock.
    std::vector<std::vector<std::vector<Pose>>> seen(readers);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            for (double t : readingTimes(r, 1.9))
                seen[r].push_back(shared->poses(t));
        });
    }
    // The results may be read only after the joins.
    for (std::thread& thread : threads)
        thread.join();

    for (int r = 0; r < readers; ++r) {
        const std::vector<double> times = readingTimes(r, 1.9);
        // Compared exactly, without tolerance: who simulates a sample must not change a single bit
        // of it.
        for (std::size_t k = 0; k < times.size(); ++k)
            ASSERT_EQ(seen[r][k], serial->poses(times[k])) << "reader " << r << " at " << times[k];
    }
    // Samples 0 … 114 cover 1.9 seconds at 60 a second. A reader and the pool both adding the same
    // sample would raise the count.
    EXPECT_EQ(shared->sampleCount(), 115);
}

TEST(Concurrency, WaterReadersDuringTheBackgroundSimulationSeeTheSerialHeights)
{
    // The stream wanders sideways and stops after one second, so the two seconds cover both
    // pouring and free waves. It depends on the time alone, as both surfaces must get the same
    // pour.
    const auto pour = [](float t) { return WaterSurface::Pour{0.2f + 0.4f * t, 0.05f, t < 1 ? 60.0f : 0.0f}; };
    auto serial = WaterSurface::make(120, 1.78f, 2, pour);
    serial->simulateToEnd();

    auto shared = WaterSurface::make(120, 1.78f, 2, pour);
    shared->startSimulating();
    std::vector<std::vector<std::vector<float>>> seen(readers);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            for (double t : readingTimes(r, 2))
                seen[r].push_back(shared->heights(t));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int r = 0; r < readers; ++r) {
        const std::vector<double> times = readingTimes(r, 2);
        // Reading the finished serial surface adds no samples; it only blends the ones it has.
        for (std::size_t k = 0; k < times.size(); ++k)
            ASSERT_EQ(seen[r][k], serial->heights(times[k])) << "reader " << r << " at " << times[k];
    }
}

TEST(Concurrency, CachesMakeEachEntryOnceForSimultaneousAskers)
{
    std::vector<std::shared_ptr<RigidBodies>> walls(readers);
    std::vector<std::shared_ptr<WaterSurface>> surfaces(readers);
    std::vector<DominoField::Fallen> fields(readers);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            walls[r] = CubeCollapse::simulation(5, 3);
            // All readers use one key and bring their own make function. The cache searches and
            // inserts under one lock, so only the first to arrive builds a surface.
            surfaces[r] = WaterSurface::Cache::shared().surface(
                "concurrent", [] { return WaterSurface::make(32, 1, 1, [](float) { return WaterSurface::Pour{}; }); });
            fields[r] = DominoField::Cache::shared().fallen(4, 3);
            // Reads at 0.5 to 0.8 seconds, a different time for each reader, while others may
            // still be asking the caches.
            walls[r]->poses(0.5 + 0.1 * r);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int r = 1; r < readers; ++r) {
        // Shared pointers compare by address, so this demands the same object and not merely an
        // equal one.
        EXPECT_EQ(walls[r], walls[0]);
        EXPECT_EQ(surfaces[r], surfaces[0]);
        EXPECT_EQ(fields[r], fields[0]);
    }
}

} // namespace
} // namespace concurrencyTests
} // namespace CubePhysics
