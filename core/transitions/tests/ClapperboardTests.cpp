// The clapperboard, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/stage/Clapperboard.h"
#include "core/transitions/tests/StageTestSupport.h"

#include "platform/image/filters/Filters.h"

#include <cmath>
#include <limits>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::clapperboardTests {
namespace {

using namespace testing;
using stagetesting::frame;
using stagetesting::red;
using stagetesting::blue;
using stagetesting::draw; // not the drawing namespace
using image::Image;

TEST(StageTransitions, theClapperboardClapsOnTheCutAndLeavesTheNextShotClear)
{
    // With 30 frames the clap is frame 15: the picture behind is the
    // outgoing one up to frame 14 and the incoming one from frame 15. The
    // slate (36 across, centred near (34.6, 17.3)) leaves the corners clear.
    const Frame before = draw(TransitionKind::clapperboard, solid(red), solid(blue), progressOf(14, 30));
    const Frame after = draw(TransitionKind::clapperboard, solid(red), solid(blue), progressOf(15, 30));
    expectPixel(before, 1, 34, red);
    expectPixel(after, 1, 34, blue);
    expectPixel(after, 62, 1, blue);
    // The dark board hides the picture in the middle.
    const RGBA board = after.at(34, 14);
    EXPECT_LT(board[2], 0.6f);
    // From progress 0.84 on (both this frame's and the previous one's) the
    // slate has gone: the incoming picture alone.
    EXPECT_GT(share(draw(TransitionKind::clapperboard, solid(red), solid(blue), 0.9), blue, 1e-3f), 0.999f);
    // At the very start it lies wholly below the picture.
    EXPECT_GT(share(draw(TransitionKind::clapperboard, solid(red), solid(blue), 0.001), red, 1e-3f), 0.999f);

    // The slate of a 1920 × 1080 frame: s = 1080, board 864 × 604.8, stick
    // 91.8, hinge (56.916, 696.6); drawn once and kept.
    const auto parts = TransitionRenderer::slateParts(1080);
    EXPECT_NEAR(parts.size.width, 864, 1e-9);
    EXPECT_NEAR(parts.size.height, 788.4, 1e-9);
    EXPECT_NEAR(parts.hinge.x, 56.916, 1e-9);
    EXPECT_NEAR(parts.hinge.y, 696.6, 1e-9);
    EXPECT_EQ(parts.board.extent(), image::Extent(Rect{0, 0, 864, 789}));
    EXPECT_EQ(TransitionRenderer::slateParts(1080).board.node(), parts.board.node());
    const auto none = TransitionRenderer::slateParts(0);
    EXPECT_TRUE(none.board.isEmpty());
    EXPECT_TRUE(none.top.isEmpty());
}

} // namespace
} // namespace ravelmoss::clapperboardTests
