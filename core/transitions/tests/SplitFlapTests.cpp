// The split-flap board, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/play/SplitFlap.h"
#include "core/transitions/tests/PlayTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::splitFlapTests {
namespace {

using namespace testing;
using playtesting::frame;
using playtesting::red;
using playtesting::blue;
using playtesting::draw; // not the drawing namespace
using playtesting::count;
using image::Image;

TEST(PlayTransitions, theFlapBoardFlipsThroughLettersToTheNextPicture)
{
    struct Case {
        std::int64_t frames;
        Rect extent;
        double columns, rows, steps, flap;
    } cases[] = {
        {30, {0, 0, 1920, 1080}, 18, 7, 8, 0.09},
        {1, {0, 0, 1920, 1080}, 18, 7, 2, 1.25},
        {299, {0, 0, 1920, 1080}, 18, 7, 24, 0.03},
        {30, {0, 0, 1080, 1920}, 10, 13, 8, 0.09},
    };
    for (const Case& c : cases) {
        const auto s = TransitionRenderer::splitFlapSettings(0.5, c.frames, c.extent);
        EXPECT_EQ(s.columns, c.columns) << c.frames;
        EXPECT_EQ(s.rows, c.rows) << c.frames;
        EXPECT_EQ(s.steps, c.steps) << c.frames;
        EXPECT_NEAR(s.flap, c.flap, 1e-12) << c.frames;
    }
    EXPECT_NEAR(TransitionRenderer::splitFlapSettings(0.5, 30, frame).shutter, (0.5 / 31) / 0.09, 1e-12);
    EXPECT_NEAR(TransitionRenderer::splitFlapSettings(0.05, 30, frame).shown, 0.5, 1e-12);
    // Mid-flip most of the board is black cards and dark housing.
    const Frame flipping = draw(TransitionKind::splitFlap, solid(red), solid(blue), 0.3);
    EXPECT_GT(count(flipping, [](RGBA c) { return c[0] < 0.1f && c[2] < 0.1f; }), 64 * 36 / 3);
}

} // namespace
} // namespace ravelmoss::splitFlapTests
