#include "core/transitions/FloodTransition.h"
#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/tests/TransitionTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::floodTransitionTests {
namespace {

using namespace testing;
using namespace TransitionRenderer;
using image::Image;

const Rect frame{0, 0, 64, 36};
const RGBA A{0.8f, 0.2f, 0.1f, 1};
const RGBA B{0.1f, 0.3f, 0.9f, 1};

Frame flood(double p) { return testing::render(renderFlood(solid(A), solid(B), p, frame)); }

TEST(FloodClock, theWaterRisesStandsAndDrains)
{
    EXPECT_NEAR(floodLevel(0.27f), 0.0, 1e-6);
    // u = 0.5: 1.12 · (1 − 0.5^1.25)
    EXPECT_NEAR(floodLevel(0.82f), 1.12 * (1 - std::pow(0.5, 1.25)), 1e-5);
    EXPECT_NEAR(floodLevel(1.37f), 1.12, 1e-6);
    EXPECT_NEAR(floodLevel(2.0f), 1.12, 1e-6);
    EXPECT_NEAR(floodLevel(3.7f), -0.08, 1e-9);
    // The pour stops at 1.32 s; the head lands on the empty tank at about
    // 0.27 s, when 1.6 t + 8 t² reaches 1.02.
    EXPECT_GT(floodFlow(1.0f), 0.0f);
    EXPECT_EQ(floodFlow(2.0f), 0.0f);
    EXPECT_EQ(floodFlow(0.1f), 0.0f);
    EXPECT_NEAR(floodStream(0.1f).bottom, 1.02f - (0.16f + 0.08f), 1e-6f);
    EXPECT_EQ(floodChurn(0.3f), 0.0f);
    EXPECT_NEAR(floodChurn(1.0f), 1.0f, 1e-6f);
    EXPECT_EQ(floodWetness(2.0f), 0.0f);
    EXPECT_NEAR(floodWetness(3.0f), 1.0f, 1e-6f);
}

TEST(FloodClock, surfacesByAspectRatio)
{
    EXPECT_EQ(floodColumns(16.0f / 9), 249);
    EXPECT_EQ(floodSurfaceKey(16.0f / 9), "flood 1.7777778");
    EXPECT_EQ(floodColumns(9.0f / 16), 79);
    EXPECT_EQ(floodColumns(0.4f), 64);
}

TEST(FloodClock, theImpactRingStartsAtRest)
{
    for (float v : floodImpactRing(249, 0.27f, 16.0f / 9))
        EXPECT_EQ(v, 0.0f);
    float most = 0;
    for (float v : floodImpactRing(249, 0.5f, 16.0f / 9))
        most = std::max(most, std::abs(v));
    EXPECT_GT(most, 0.01f);
}

TEST(FloodClock, dropsAndBubblesStayInTheTank)
{
    const float a = 16.0f / 9;
    std::size_t most = 0;
    for (float t = 0; t <= 4; t += 0.05f) {
        const auto drops = floodDrops(t, a);
        EXPECT_LE(drops.size(), 24u);
        most = std::max(most, drops.size());
        for (const auto& d : drops) {
            EXPECT_GT(d.x, 0);
            EXPECT_LT(d.x, a);
            EXPECT_GT(d.y, floodLevel(t));
        }
        for (const auto& b : floodBubbles(t, a)) {
            EXPECT_GE(b.x, 0);
            EXPECT_LE(b.x, a);
            EXPECT_LT(b.y, floodLevel(t) - b.radius);
        }
    }
    EXPECT_GT(most, 8u);
    // The first 24 drops by birth are kept; the same clock gives the same ones.
    EXPECT_EQ(floodDrops(1.0f, a), floodDrops(1.0f, a));
}

TEST(FloodPicture, theOutgoingPictureGoesUnderAndTheIncomingComesOut)
{
    // A quarter in (1 s) the water stands at 0.833 of the frame: the top
    // right, far from the stream, still shows the outgoing picture as it
    // is; below the surface it is tinted.
    const Frame early = flood(0.25);
    expectPixel(early, 60, 35, A, 0.01f);
    const RGBA under = early.at(60, 4);
    EXPECT_GT(std::abs(under[0] - A[0]), 0.05f);
    // Midway (2 s) the water stands above the frame and the picture behind
    // it is already the incoming one, tinted blue-green.
    const Frame midway = flood(0.5);
    for (int x = 0; x < 64; x += 7) {
        const RGBA c = midway.at(x, 30);
        EXPECT_LT(c[0], 0.3f) << x;
        EXPECT_GT(c[2], 0.6f) << x;
        EXPECT_EQ(c[3], 1.0f);
    }
    // At 0.98 (3.92 s) the tank has drained and the glass is dry: the
    // incoming picture at alpha 0.26 over the kernel's picture of it.
    expectPixel(flood(0.98), 32, 20, B, 0.01f);
}

} // namespace
} // namespace ravelmoss::floodTransitionTests
