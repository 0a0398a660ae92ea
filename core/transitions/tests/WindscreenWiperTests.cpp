// The windscreen wiper, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/play/WindscreenWiper.h"
#include "core/transitions/tests/PlayTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::windscreenWiperTests {
namespace {

using namespace testing;
using playtesting::frame;
using playtesting::red;
using playtesting::blue;
using playtesting::draw; // not the drawing namespace
using playtesting::count;
using image::Image;

TEST(PlayTransitions, rainBeadsOnTheGlassUntilTheWiperSweepsItClear)
{
    // Runners break away one by one between t = 0.15 and 0.65 and only fall.
    EXPECT_TRUE(TransitionRenderer::wiperRunners(0.15, frame).empty());
    const auto all = TransitionRenderer::wiperRunners(0.7, frame);
    EXPECT_EQ(all.size(), 8u);
    for (const auto& r : all) {
        EXPECT_LE(r.head, r.top);
        EXPECT_GE(r.top, 0.6 * 36);
    }
    EXPECT_EQ(all, TransitionRenderer::wiperRunners(0.7, frame));
    // Before 0.42 nothing is swept: none of the incoming blue shows (the
    // beads' highlights are white, not blue).
    const Frame rainy = draw(TransitionKind::windscreenWiper, solid(red), solid(blue), 0.4);
    EXPECT_EQ(count(rainy, [](RGBA c) { return c[2] > c[0] + 0.3f; }), 0);
    // Halfway through the sweep (0.61) the blade stands near the vertical:
    // clean glass onto the incoming picture on the left, rain on the right.
    const Frame sweeping = draw(TransitionKind::windscreenWiper, solid(red), solid(blue), 0.61);
    EXPECT_GT(sweeping.at(4, 18)[2], 0.9f);
    EXPECT_GT(sweeping.at(60, 18)[0], 0.5f);
    // From 0.8 the whole glass is swept.
    EXPECT_LT(largestDifference(draw(TransitionKind::windscreenWiper, solid(red), solid(blue), 0.85),
                                testing::render(solid(blue))),
              2e-3f);
}

} // namespace
} // namespace ravelmoss::windscreenWiperTests
