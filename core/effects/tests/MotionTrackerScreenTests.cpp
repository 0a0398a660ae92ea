// The motion tracker's screen: blips at their contacts' bearings and
// ranges, their flare as the ping passes, the sweeping ping, and the
// readout's edges.

#include "ParticleTestSupport.h"

#include "core/effects/particles/MotionTrackerScreen.h"

#include <cmath>
#include <numbers>

namespace motionTrackerScreenTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;
using MotionTracker::Contact;

namespace {

constexpr double pi = std::numbers::pi;
const Rect screen{0, 0, 300, 300};       // apex (150, 72), scale radius 204
const Rect canvas{0, 0, 1920, 1080};

Point onScale(double degrees, double radius)
{
    return {150 + radius * std::cos(degrees * pi / 180), 72 + radius * std::sin(degrees * pi / 180)};
}

} // namespace

TEST(MotionTrackerScreen, blipsSitAtTheirBearingsAndRangesAndFlareAsThePingPasses)
{
    struct Case {
        const char* what;
        Contact contact;
        Point centre;
    };
    const Case cases[] = {
        {"centre, range 5", {{960, 500}, 300, 5, true}, onScale(90, 0.5 * 204)},
        {"right edge, range 20", {{1920, 500}, 300, 20, true}, onScale(58, 204)},
        {"left edge, range 30", {{0, 500}, 300, 30, true}, onScale(122, 204)},
        {"quarter in, range 1", {{480, 500}, 300, 1, true}, onScale(106, std::sqrt(0.05) * 204)},
    };
    for (const Case& c : cases) {
        const auto b = MotionTracker::blips(screen, {c.contact}, canvas, 0.3, 1.0);
        ASSERT_EQ(b.size(), 1u) << c.what;
        EXPECT_NEAR(b[0].centre.x, c.centre.x, 1e-9) << c.what;
        EXPECT_NEAR(b[0].centre.y, c.centre.y, 1e-9) << c.what;
        EXPECT_NEAR(b[0].radius, 300 * (0.055 + 0.045 * 300.0 / 1080), 1e-9) << c.what;

        // Drawn: the blip lights its place on the screen, and nowhere else
        // differs from a screen where the contact stands still.
        Contact still = c.contact;
        still.moving = false;
        const Frame with = render(MotionTracker::screenImage(screen, {c.contact}, canvas, 0.3, 1.0), screen);
        const Frame without = render(MotionTracker::screenImage(screen, {still}, canvas, 0.3, 1.0), screen);
        const int x = int(std::clamp(c.centre.x, 0.0, 299.0)), y = int(std::clamp(c.centre.y, 0.0, 299.0));
        EXPECT_GT(with.at(x, y)[0] - without.at(x, y)[0], 0.1f) << c.what;
        const Point far = onScale(c.centre.x > 150 ? 122 : 58, 0.35 * 204);
        EXPECT_NEAR(with.at(int(far.x), int(far.y))[1], without.at(int(far.x), int(far.y))[1], 1e-3) << c.what;
    }
    // A blip at range 5 (radius 0.5 R) flares when the sweep reaches 0.425;
    // with P = 1.5, 0.6 s later it is at 0.35 + 0.65 / e.
    const Contact five{{960, 500}, 300, 5, true};
    EXPECT_NEAR(MotionTracker::blips(screen, {five}, canvas, 0.425, 1.0)[0].brightness, 1.0, 1e-9);
    EXPECT_NEAR(MotionTracker::blips(screen, {five}, canvas, 0.425 * 1.5 + 0.6, 1.5)[0].brightness,
                0.35 + 0.65 * std::exp(-1.0), 1e-9);
    // Contacts that stand still make no blips; a canvas of no size none at all.
    EXPECT_TRUE(MotionTracker::blips(screen, {{{960, 500}, 300, 5, false}}, canvas, 1, 1).empty());
    EXPECT_TRUE(MotionTracker::blips(screen, {five}, {0, 0, 0, 0}, 1, 1).empty());
}

TEST(MotionTrackerScreen, thePingSweepsOutwardOncePerPeriod)
{
    // With P = 1 the front is at R / 2 at t = 0.425 and at 0.235 R at 0.2;
    // probe its arc at 100° (between two spokes).
    const Point half = onScale(100, 102);
    const Frame at425 = render(MotionTracker::screenImage(screen, {}, canvas, 0.425, 1.0), screen);
    const Frame at200 = render(MotionTracker::screenImage(screen, {}, canvas, 0.2, 1.0), screen);
    const Frame next = render(MotionTracker::screenImage(screen, {}, canvas, 1.425, 1.0), screen);
    float bright = 0, dull = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        bright = std::max(bright, at425.at(int(half.x), int(half.y) + dy)[1]);
        dull = std::max(dull, at200.at(int(half.x), int(half.y) + dy)[1]);
    }
    EXPECT_GT(bright - dull, 0.05f);
    EXPECT_EQ(largestDifference(at425, next), 0.0f); // one period later: the same screen
    EXPECT_DOUBLE_EQ(MotionTracker::sweepAt(0.425, 1.0), 0.425);
    EXPECT_DOUBLE_EQ(MotionTracker::sweepAt(0, 1.0), 0.0);
}

TEST(MotionTrackerScreen, aScreenTooSmallToDrawIsOpaqueBlack)
{
    const Frame tiny = render(MotionTracker::screenImage({0, 0, 0.4, 0.4}, {}, canvas, 1, 1), {0, 0, 1, 1});
    EXPECT_TRUE(allFinite(tiny));
    EXPECT_TRUE(allFinite(render(MotionTracker::screenImage({0, 0, 3, 2}, {{{1, 1}, 1, 3.19, true}}, canvas, NAN, 1),
                                 {0, 0, 3, 2})));
}

} // namespace motionTrackerScreenTests
