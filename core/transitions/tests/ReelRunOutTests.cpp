// A reel's tail running out.

#include "core/transitions/scripted/film/ReelRunOut.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <algorithm>
#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::reelRunOutTests {
namespace {

using namespace testing;
using twocolours::frame;
using twocolours::A;
using twocolours::B;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(ReelRunOut, runsThroughLeaderAndTheEmptyGateToTheNextReel)
{
    // 30 frames: the picture to frame 3, leader 4 to 8, the tail on 9, the
    // lit gate 10 to 17, the slipped flash on 18.
    EXPECT_NEAR(median(draw(TransitionKind::reelRunOut, atFrame(2)), 20, 10, 0), A[0], 0.05f);
    const Frame leader = draw(TransitionKind::reelRunOut, atFrame(6));
    EXPECT_LT(median(leader, 20, 10, 1), 0.05f);
    const Frame tail = draw(TransitionKind::reelRunOut, atFrame(9));
    EXPECT_LT(median(tail, 20, 28, 1), 0.1f);
    EXPECT_GT(median(tail, 20, 1, 1), 0.5f);
    const Frame gate = draw(TransitionKind::reelRunOut, atFrame(12));
    EXPECT_GT(median(gate, 28, 14, 1), 0.7f);
    const Frame flash = draw(TransitionKind::reelRunOut, atFrame(18));
    EXPECT_LT(luminance(flash.at(32, 35)), 0.05f);
    EXPECT_GT(median(flash, 28, 10, 2), 1.5f * B[2]);
    EXPECT_NEAR(median(draw(TransitionKind::reelRunOut, 0.995), 20, 10, 2), B[2], 0.02f);
}

} // namespace
} // namespace ravelmoss::reelRunOutTests
