// The detection memory: storing replaces near-equal times, recall returns the
// newest unbroken run, smoothing averages nearby findings by age, and each
// key keeps its own records however busy another key is.

#include "core/effects/vision/DetectionMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

namespace detectionMemoryTests {

using namespace ravelmoss;
using Points = DetectionMemory::Points;

namespace {

Points at(double x, double y = 0) { return {Point{x, y}}; }

// Centre and size: what smoothing reads.
Points face(double x, double y, double size) { return {Point{x, y}, Point{size, size}}; }

std::vector<double> xs(const std::vector<Points>& run)
{
    std::vector<double> out;
    for (const auto& p : run)
        out.push_back(p[0]->x);
    return out;
}

} // namespace

TEST(DetectionMemory, StoringReplacesOnlyNearlyEqualTimes)
{
    DetectionMemory memory;
    memory.remember(at(1), "k", 1.0, 1, 1);
    EXPECT_EQ(xs(memory.remember(at(2), "k", 1.0000005, 1, 1)), (std::vector<double>{2}));
    EXPECT_EQ(xs(memory.remember(at(3), "k", 1.0000025, 1, 1)), (std::vector<double>{2, 3}));
    // Recall alone stores nothing.
    EXPECT_EQ(xs(memory.remember(std::nullopt, "k", 1.0000025, 1, 1)), (std::vector<double>{2, 3}));
    EXPECT_TRUE(memory.remember(std::nullopt, "other", 1.0, 1, 1).empty());
}

TEST(DetectionMemory, RecallReturnsTheNewestUnbrokenRun)
{
    struct Case {
        double time, window, gap;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {0.6, 1.0, 0.3, {0.5, 0.6}},
        {0.6, 1.0, 0.5, {0.0, 0.1, 0.5, 0.6}},
        {0.6, 0.15, 0.5, {0.5, 0.6}},   // window leaves the older ones out
        {1.0, 1.0, 0.25, {}},           // the newest (0.6) is too old
        {0.55, 1.0, 0.3, {0.5}},        // nothing from the future
        {0.5999995, 1.0, 0.3, {0.5, 0.6}}, // 0.6 lies within the allowance
        {0.59999, 1.0, 0.3, {0.5}},
    };
    for (const Case& c : cases) {
        DetectionMemory memory;
        for (double t : {0.0, 0.1, 0.5, 0.6})
            memory.remember(at(t), "k", t, 10, 10);
        EXPECT_EQ(xs(memory.remember(std::nullopt, "k", c.time, c.window, c.gap)), c.expected)
            << "time " << c.time << " window " << c.window << " gap " << c.gap;
    }
}

TEST(DetectionMemory, EachKeyKeepsItsOwnRecordsHoweverBusyAnotherIs)
{
    DetectionMemory memory;
    memory.remember(at(7), "face a", 0.0, 1, 1);
    for (int i = 0; i < 1000; ++i)
        memory.remember(at(i), "tracker b", i * 0.01, 1, 1);
    // The quiet key's track survives the busy one.
    EXPECT_EQ(xs(memory.remember(std::nullopt, "face a", 0.0, 1, 1)), (std::vector<double>{7}));
    // The busy key keeps its newest records, up to its own limit.
    const auto busy = memory.remember(std::nullopt, "tracker b", 9.99, 100, 100);
    ASSERT_EQ(busy.size(), DetectionMemory::recordsPerKey);
    EXPECT_EQ(busy.front()[0]->x, 600);
    EXPECT_EQ(busy.back()[0]->x, 999);

    // Past the limit of keys, the key stored into least recently goes.
    for (std::size_t k = 0; k < DetectionMemory::mostKeys; ++k)
        memory.remember(at(1), "key " + std::to_string(k), 0.0, 1, 1);
    EXPECT_TRUE(memory.remember(std::nullopt, "face a", 0.0, 1, 1).empty());
    EXPECT_FALSE(memory.remember(std::nullopt, "key 0", 0.0, 1, 1).empty());
}

TEST(DetectionMemory, SmoothingAveragesNearbyFindingsByAge)
{
    DetectionMemory memory;
    // window 0.3: weight exp(−age / 0.1).
    memory.smoothed(face(100, 100, 20), "f", 0.0, 0.3);
    memory.smoothed(Points{Point{110, 100}, Point{20, 20}, std::nullopt}, "f", 0.1, 0.3);
    // Far away (≥ 1.5 × 20 from the reference's centre): left out.
    memory.remember(face(300, 100, 20), "f", 0.15, 1, 1);

    const auto now = memory.smoothed(Points{Point{120, 100}, Point{20, 20}, std::nullopt}, "f", 0.2, 0.3);
    ASSERT_TRUE(now.has_value());
    const double w0 = std::exp(-2.0), w1 = std::exp(-1.0), w2 = 1;
    const double expected = (w0 * 100 + w1 * 110 + w2 * 120) / (w0 + w1 + w2);
    EXPECT_NEAR((*now)[0]->x, expected, 1e-9);
    EXPECT_NEAR((*now)[0]->y, 100, 1e-9);
    EXPECT_FALSE((*now)[2].has_value()) << "a slot empty in every candidate stays empty";

    // A finding that jumped away from everything comes back unchanged.
    const Points jumped = face(500, 500, 20);
    EXPECT_EQ(memory.smoothed(jumped, "f", 0.25, 0.3), std::optional<Points>(jumped));

    // Recall: the reference is the latest finding strictly earlier; a record
    // exactly at the time is a candidate but not the reference.
    DetectionMemory recall;
    recall.remember(face(10, 10, 4), "r", 0.0, 1, 1);
    recall.remember(face(12, 10, 4), "r", 0.1, 1, 1);
    const auto back = recall.smoothed(std::nullopt, "r", 0.1, 0.3);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR((*back)[0]->x, (std::exp(-1.0) * 10 + 12) / (std::exp(-1.0) + 1), 1e-9);
    EXPECT_FALSE(recall.smoothed(std::nullopt, "r", 0.0, 0.3).has_value()) << "nothing strictly earlier";
    EXPECT_FALSE(recall.smoothed(std::nullopt, "r", 2.0, 0.3).has_value()) << "too old";

    // A reference of size (0, 0) reaches no candidate: the given points come back.
    const Points point = face(10, 10, 0);
    EXPECT_EQ(recall.smoothed(point, "r", 0.2, 0.3), std::optional<Points>(point));
}

TEST(DetectionMemory, SeveralThreadsMayStoreAtOnce)
{
    DetectionMemory memory;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&memory, t] {
            for (int i = 0; i < 300; ++i)
                memory.remember(at(i), "thread " + std::to_string(t), i * 0.01, 0.05, 0.02);
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(memory.remember(std::nullopt, "thread " + std::to_string(t), 2.99, 100, 1).size(), 300u);
    EXPECT_EQ(&DetectionMemory::shared(), &DetectionMemory::shared());
}

} // namespace detectionMemoryTests
