/*
 * Checks a simulated water surface whose columns a pour function pushes down. Each test builds a
 * surface from a column count, a width, a length in seconds and a pour asked by time, then drives
 * it by single steps, by running it to the end, or just by reading heights at a time. The expected
 * counts fix 360 steps and 60 samples a second, six steps to a sample. The first step is also
 * compared with a separate calculation in double precision, and the last test shares surfaces by
 * key through a cache.
 */
#include "physics/SeededUnit.h"
#include "physics/WaterSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace CubePhysics {
namespace waterSurfaceTests {
namespace {

WaterSurface::PourFunction steadyPour(float x, float width, float strength)
{
    return [=](float) { return WaterSurface::Pour{x, width, strength}; };
}

TEST(WaterSurface, HasAtLeastEightColumns)
{
    EXPECT_EQ(WaterSurface::make(5, 1, 1, steadyPour(0.5f, 0.1f, 1))->columns(), 8);
    EXPECT_EQ(WaterSurface::make(100, 1, 1, steadyPour(0.5f, 0.1f, 1))->columns(), 100);
    EXPECT_EQ(WaterSurface::make(-7, 1, 1, steadyPour(0.5f, 0.1f, 1))->columns(), 8);
    EXPECT_EQ(WaterSurface::make(100000000, 1, 1, steadyPour(0.5f, 0.1f, 1))->columns(), WaterSurface::mostColumns);
}

TEST(WaterSurface, WithoutPouringItStaysFlat)
{
    // A negative strength must act as none, not pull the water up.
    for (float strength : {0.0f, -3.0f}) {
        auto surface = WaterSurface::make(40, 1.78f, 1, steadyPour(0.5f, 0.1f, strength));
        for (double t : {0.0, 0.1, 0.55, 1.0, 2.0})
            EXPECT_EQ(surface->heights(t), std::vector<float>(40, 0.0f)) << t;
    }
}

TEST(WaterSurface, TimesBeforeZeroReadTheFlatSurfaceAndAfterTheEndTheLast)
{
    auto surface = WaterSurface::make(30, 1, 0.5f, steadyPour(0.5f, 0.1f, 30));
    EXPECT_EQ(surface->heights(-1), std::vector<float>(30, 0.0f));
    EXPECT_EQ(surface->heights(std::numeric_limits<double>::quiet_NaN()), std::vector<float>(30, 0.0f));
    surface->simulateToEnd();
    // 0.5 s at 60 samples a second is 30, plus the flat one at time 0.
    EXPECT_EQ(surface->sampleCount(), 31);
    EXPECT_EQ(surface->heights(7), surface->heights(0.5));
    // Without this, a surface that never moved would pass the comparison above.
    EXPECT_NE(surface->heights(0.5), std::vector<float>(30, 0.0f));
}

TEST(WaterSurface, FourSecondsMake241Samples)
{
    auto surface = WaterSurface::make(64, 1.78f, 4, steadyPour(0.9f, 0.05f, 20));
    surface->simulateToEnd();
    EXPECT_EQ(surface->sampleCount(), 241);
    EXPECT_EQ(surface->motion().step, 1440);
}

TEST(WaterSurface, HeightsStayBoundedAndMomentumStaysZero)
{
    auto surface = WaterSurface::make(50, 1, 2, [](float t) {
        return WaterSurface::Pour{0.2f + 0.3f * t, 0.06f, 400};
    });
    bool clamped = false;
    for (int i = 0; i < 400; ++i) {
        surface->step();
        const WaterSurface::Motion motion = surface->motion();
        double sum = 0, magnitude = 0;
        for (int c = 0; c < 50; ++c) {
            ASSERT_GE(motion.heights[c], -0.2f);
            ASSERT_LE(motion.heights[c], 0.2f);
            // Exact equality works because a clamped height is the limit itself. The flag proves
            // the pour was strong enough to reach it, so the bounds above were really tried.
            clamped = clamped || std::fabs(motion.heights[c]) == 0.2f;
            sum += motion.velocities[c];
            magnitude += std::fabs(motion.velocities[c]);
        }
        // Rounding grows with the velocities, so the tolerance does too; the constant covers
        // velocities near zero.
        ASSERT_LE(std::fabs(sum), 1e-5 * magnitude + 1e-6) << "step " << i;
    }
    EXPECT_TRUE(clamped);
}

TEST(WaterSurface, PourIsAskedAtEachStepsStart)
{
    // Both locals are captured by reference, so they are declared before the surface and outlive
    // it.
    std::mutex lock;
    std::vector<float> asked;
    auto surface = WaterSurface::make(8, 1, 1, [&](float t) {
        std::lock_guard guard(lock);
        asked.push_back(t);
        return WaterSurface::Pour{0.5f, 0.1f, 1};
    });
    for (int i = 0; i < 4; ++i)
        surface->step();
    ASSERT_EQ(asked.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(asked[k], k * 0.0027777778f);
}

// The first step's velocities worked out independently, in double precision,
// with the draws of a given step count.
std::vector<double> firstStepVelocities(int n, double width, double x, double w, double s, int drawCount)
{
    const double dt = 1.0 / 360;
    const double dx = width / n;
    const double b = 0.0005 / (dx * dx);
    const double jitter = 0.9 * seededUnit(drawCount, 1) + 0.55;
    const double p = w * (0.2 * seededUnit(drawCount, 2) + 0.5);
    std::vector<double> v(n, 0.0);
    for (int i = 0; i < n; ++i) {
        // The left neighbour was already updated in this same pass, so the order of the loop
        // matters: reading the old velocities would give 0 here.
        const double left = i > 0 ? v[i - 1] : 0;
        const double d = (dx * (i + 0.5) - x) / p;
        v[i] += (b * left - s * jitter * std::exp(-d * d)) * dt;
    }
    double mean = 0;
    for (double value : v)
        mean += value / n;
    // The mean is complete before any column changes; taking it away makes the velocities sum to
    // zero.
    for (double& value : v)
        value -= mean;
    return v;
}

TEST(WaterSurface, FirstStepDrawsWithStepCountOneAndDentsUnderTheStream)
{
    const int n = 249;
    const float width = 1.78f, x = 0.5f, w = 0.03f, s = 30;
    auto surface = WaterSurface::make(n, width, 4, steadyPour(x, w, s));
    surface->step();
    const std::vector<float> v = surface->motion().velocities;
    const std::vector<double> expected = firstStepVelocities(n, width, x, w, s, 1);
    const std::vector<double> wrongDraws = firstStepVelocities(n, width, x, w, s, 0);
    double largest = 0, error = 0, wrongError = 0;
    for (int i = 0; i < n; ++i) {
        largest = std::max(largest, std::fabs(expected[i]));
        error = std::max(error, std::fabs(v[i] - expected[i]));
        wrongError = std::max(wrongError, std::fabs(v[i] - wrongDraws[i]));
    }
    EXPECT_LT(error, 1e-4 * largest);
    // Draws for count 0 must miss by over 1%, or the match above could not tell which count was
    // used.
    EXPECT_GT(wrongError, 1e-2 * largest);

    // The deepest dent is under the column whose centre is nearest the stream.
    const float dx = width / n;
    EXPECT_NEAR(dx, 0.00715f, 0.00001f);
    const int lowest = static_cast<int>(std::min_element(v.begin(), v.end()) - v.begin());
    int nearest = 0;
    // Column 69 wins: its centre is at about 0.4968, column 70's at 0.5040.
    for (int i = 1; i < n; ++i) {
        if (std::fabs(dx * (i + 0.5f) - x) < std::fabs(dx * (nearest + 0.5f) - x))
            nearest = i;
    }
    EXPECT_EQ(lowest, nearest);
}

TEST(WaterSurface, ReadsBlendNeighbouringSamples)
{
    auto surface = WaterSurface::make(16, 1, 1, steadyPour(0.3f, 0.1f, 50));
    const std::vector<float> a = surface->heights(10 / 60.0);
    const std::vector<float> b = surface->heights(11 / 60.0);
    const std::vector<float> middle = surface->heights(10.5 / 60.0);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(middle[i], (a[i] + b[i]) / 2, 1e-6f);
    // The result has the shorter length: 1 + 0.25 * 2 = 1.5, 2 + 0.25 * 2 = 2.5, and the unmatched
    // 3 is dropped.
    EXPECT_EQ(WaterSurface::blend({1, 2, 3}, {3, 4}, 0.25f), (std::vector<float>{1.5f, 2.5f}));
}

TEST(WaterSurface, CacheKeepsTheLastFourSurfaces)
{
    WaterSurface::Cache cache;
    int made = 0;
    const auto make = [&made] {
        ++made;
        return WaterSurface::make(64, 1.78f, 1, steadyPour(0.5f, 0.05f, 10));
    };
    // Holding every surface keeps a dropped one alive, so a rebuilt one can't reuse its address
    // and compare equal.
    std::vector<std::shared_ptr<WaterSurface>> surfaces;
    for (int i = 0; i < 5; ++i)
        surfaces.push_back(cache.surface("flood " + std::to_string(i), make));
    EXPECT_EQ(made, 5);
    EXPECT_EQ(cache.surface("flood 4", make), surfaces[4]);
    // Asked before "flood 0", whose rebuilding pushes another surface out of the full cache.
    EXPECT_EQ(cache.surface("flood 1", make), surfaces[1]);
    EXPECT_NE(cache.surface("flood 0", make), surfaces[0]);
    EXPECT_EQ(made, 6);
    // Cached surfaces simulate on their own; reading waits for nothing it cannot compute.
    EXPECT_EQ(surfaces[2]->heights(1), surfaces[3]->heights(1));
}

} // namespace
} // namespace waterSurfaceTests
} // namespace CubePhysics
