/*
 * Checks how a simulated world is read back: it keeps samples at 60 per second, and a read between
 * two of them blends their poses. Reading simulates just as far as the time asked, while a cache
 * starts its new worlds in the background, so the tests look at sample counts to see how far a
 * world has got. Both ways must give exactly equal poses. The caches are checked for handing out
 * the same object for the same key and for dropping the oldest.
 */
#include "physics/CubeCollapse.h"
#include "physics/RigidBodies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace CubePhysics {
namespace samplingTests {
namespace {

using Body = RigidBodies::Body;

// A ball thrown up and spinning, and a box dropped onto the floor.
std::vector<Body> tumblingPair()
{
    // The ball flies from the start and the box waits until 0.2 s, so one world offers both a
    // moving and an idle body in its early samples.
    Body thrown;
    thrown.shape = RigidBodies::Ball{0.5f};
    thrown.position = {0, 2, 0};
    thrown.velocity = {1, 5, 0};
    thrown.spin = {0, 0, 6};
    Body dropped;
    dropped.shape = RigidBodies::Box{{0.5f, 0.3f, 0.4f}};
    dropped.position = {3, 4, 0};
    dropped.release = 0.2f;
    dropped.spin = {2, 1, 0};
    return {thrown, dropped};
}

// Waits for a background simulation; the deadline only guards against a hang.
bool becomesComplete(const RigidBodies& world, int samples)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Only the count is polled; calling poses here would itself drive the simulation and hide a
    // background run that never started.
    while (world.sampleCount() < samples) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(RigidBodiesSampling, TimesAtOrBeforeZeroReadTheInitialPoses)
{
    auto world = RigidBodies::make(tumblingPair());
    const std::vector<Pose> initial = {{{0, 2, 0}, Quaternion::identity()}, {{3, 4, 0}, Quaternion::identity()}};
    // NaN compares false with everything, so it needs the same treatment as a time before the
    // start.
    for (double t : {0.0, -1.0, -1e300, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(world->poses(t), initial) << t;
    // Such reads need the initial sample alone and must not simulate further.
    EXPECT_EQ(world->sampleCount(), 1);
}

TEST(RigidBodiesSampling, SimulatesToTheEndAndHoldsTheLastSample)
{
    struct Case {
        float end;
        int samples;
    };
    // The count is end × 60 plus the initial sample: 121, 115 and 1. As a float 1.9 is slightly
    // too small, so its exact product with 60 is just below 114, and plain truncation of that
    // would lose a sample.
    for (const Case c : {Case{2, 121}, Case{1.9f, 115}, Case{0, 1}}) {
        RigidBodies::Settings settings = RigidBodies::Settings::defaults();
        settings.end = c.end;
        auto world = RigidBodies::make(tumblingPair(), settings);
        world->simulateToEnd();
        EXPECT_EQ(world->sampleCount(), c.samples) << c.end;
        const std::vector<Pose> last = world->poses(c.end);
        EXPECT_EQ(world->poses(5), last);
        EXPECT_EQ(world->poses(std::numeric_limits<double>::infinity()), last);
        // Reading past the end holds the last poses and adds no samples.
        EXPECT_EQ(world->sampleCount(), c.samples);
    }
}

TEST(RigidBodiesSampling, ReadingWithoutStartingSimulatesLazilyUpToTheTimeAsked)
{
    auto world = RigidBodies::make(tumblingPair());
    world->poses(1.0);
    // One second takes 60 samples after the initial one. The earlier time read next is already
    // covered, so the count stays.
    EXPECT_EQ(world->sampleCount(), 61);
    world->poses(1.0 / 120);
    EXPECT_EQ(world->sampleCount(), 61);
    EXPECT_NEAR(world->time(), 1.0f, 1e-4f);
}

TEST(RigidBodiesSampling, HalfwayBetweenSamplesBlendsPositionAndOrientation)
{
    auto world = RigidBodies::make(tumblingPair());
    const std::vector<Pose> first = world->poses(0);
    const std::vector<Pose> second = world->poses(1.0 / 60);
    const std::vector<Pose> middle = world->poses(1.0 / 120);
    ASSERT_EQ(middle.size(), 2u);
    const Pose& a = first[0];
    const Pose& b = second[0];
    const Pose& m = middle[0];
    EXPECT_NEAR(m.position.x, (a.position.x + b.position.x) / 2, 1e-6f);
    EXPECT_NEAR(m.position.y, (a.position.y + b.position.y) / 2, 1e-6f);
    // The ball spins about z only: halfway is half the angle about z.
    const double angleB = 2 * std::atan2(b.orientation.z, b.orientation.w);
    // At 6 radians per second the ball turns about 0.1 in one sample, enough to tell a blend from
    // either end.
    EXPECT_GT(angleB, 0.05);
    // The z part is the sine of half the angle. Half of angleB is the blended angle, so a quarter
    // of it appears here.
    EXPECT_NEAR(m.orientation.z, std::sin(angleB / 4), 1e-6);
    EXPECT_NEAR(m.orientation.w, std::cos(angleB / 4), 1e-6);
    EXPECT_EQ(middle[1], first[1]); // the box is not released yet
}

TEST(RigidBodiesBlend, SlerpTakesTheShorterArc)
{
    const auto about = [](Float3 axis, float angle) {
        return Quaternion{axis.x * std::sin(angle / 2), axis.y * std::sin(angle / 2), axis.z * std::sin(angle / 2),
                          std::cos(angle / 2)};
    };
    const float halfPi = 1.5707964f;
    struct Case {
        Quaternion a;
        Quaternion b;
        float fraction;
        Quaternion expected;
    };
    const Quaternion q = normalised({0.3f, -0.2f, 0.5f, 0.8f});
    // q and −q are the same rotation, so a blend between them must not turn at all, and the result
    // keeps the sign of the first. For equal ends the usual slerp formula divides by the sine of a
    // zero angle, so that case needs its own path.
    const Case cases[] = {
        {Quaternion::identity(), about({0, 0, 1}, halfPi), 0.5f, about({0, 0, 1}, halfPi / 2)},
        {Quaternion::identity(), about({1, 0, 0}, halfPi), 0.25f, about({1, 0, 0}, halfPi / 4)},
        // b given as its negative: still the short way.
        {Quaternion::identity(), -about({0, 1, 0}, halfPi), 0.5f, about({0, 1, 0}, halfPi / 2)},
        {q, -q, 0, q},
        {q, -q, 0.3f, q},
        {q, -q, 1, q},
        {q, q, 0.7f, q},
    };
    for (const Case& c : cases) {
        const Pose pose = RigidBodies::blend({{{0, 0, 0}, c.a}}, {{{2, 4, -6}, c.b}}, c.fraction).front();
        EXPECT_NEAR(pose.orientation.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(pose.orientation.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(pose.orientation.z, c.expected.z, 1e-6f);
        EXPECT_NEAR(pose.orientation.w, c.expected.w, 1e-6f);
        EXPECT_NEAR(pose.position.y, 4 * c.fraction, 1e-6f);
    }
    // Lists of unequal length give as many poses as the shorter one.
    EXPECT_EQ(RigidBodies::blend({Pose{}, Pose{}}, {Pose{}}, 0.5f).size(), 1u);
}

TEST(RigidBodiesSampling, TwoRunsGiveBitIdenticalSamples)
{
    // makeWorld gives a fresh world each time; the shared one from simulation would only be
    // compared with itself.
    auto one = CubeCollapse::makeWorld(6, 4);
    auto other = CubeCollapse::makeWorld(6, 4);
    other->simulateToEnd();
    // One read backwards and lazily, the other simulated ahead.
    for (int k = 114; k >= 0; k -= 7)
        EXPECT_EQ(one->poses(k / 60.0), other->poses(k / 60.0)) << k;
    for (int k = 0; k <= 114; ++k)
        ASSERT_EQ(one->poses(k / 60.0), other->poses(k / 60.0)) << k;
}

TEST(RigidBodiesCache, KeepsTheLastSixWorldsAndStartsTheOnesItMakes)
{
    RigidBodies::Cache cache;
    int made = 0;
    // Counts the calls, which shows whether the cache made a world or found one.
    const auto make = [&made] {
        ++made;
        return RigidBodies::make(tumblingPair());
    };
    std::vector<std::shared_ptr<RigidBodies>> worlds;
    // Seven keys for six places push out world 0, while worlds 1 and 6, the oldest and newest
    // left, are still found.
    for (int i = 0; i < 7; ++i)
        worlds.push_back(cache.simulation("world " + std::to_string(i), make));
    EXPECT_EQ(made, 7);
    EXPECT_EQ(cache.simulation("world 6", make), worlds[6]);
    EXPECT_EQ(cache.simulation("world 1", make), worlds[1]);
    EXPECT_EQ(made, 7);

    // The first was dropped: asking again makes and starts a new world.
    const auto again = cache.simulation("world 0", make);
    EXPECT_EQ(made, 8);
    EXPECT_NE(again, worlds[0]);
    // Nothing has read this world, so it can only reach 121 samples if the cache started it.
    EXPECT_TRUE(becomesComplete(*again, 121));
    // A dropped world lives on with those who hold it.
    EXPECT_EQ(worlds[0]->poses(2).size(), 2u);
}

TEST(CubeCollapse, SharedWallIsOneObjectPerGrid)
{
    auto wall = CubeCollapse::simulation(3, 2);
    EXPECT_EQ(CubeCollapse::simulation(3, 2), wall);
    // Swapping the two counts gives the same number of bodies but another grid, so their order
    // must be part of the key.
    EXPECT_NE(CubeCollapse::simulation(2, 3), wall);
    EXPECT_EQ(wall->bodies().size(), 6u);
    // 115 samples correspond to an end of 1.9 s: 1.9 × 60 + 1.
    EXPECT_TRUE(becomesComplete(*wall, 115));
}

} // namespace
} // namespace samplingTests
} // namespace CubePhysics
