// The cue dots before a reel change.

#include "core/transitions/scripted/film/CueMarks.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <algorithm>
#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::cueMarksTests {
namespace {

using namespace testing;
using twocolours::frame;
using twocolours::wide;
using twocolours::B;
using twocolours::black;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(CueMarks, flashesTheDotOnItsFramesAndSlipsTheNewReelIn)
{
    // 30 frames: the dot on frames 4 to 6 and 15 to 17, about (0.87, 0.87)
    // of the short side from the top right; the cut at frame 18.
    const RGBA cream{linear(0.97f), linear(0.96f), linear(0.92f), 1};
    expectPixel(draw(TransitionKind::cueMarks, atFrame(5), wide), 296, 156, cream, 0.01f);
    expectPixel(draw(TransitionKind::cueMarks, atFrame(16), wide), 296, 156, cream, 0.01f);
    EXPECT_LT(draw(TransitionKind::cueMarks, atFrame(8), wide).at(296, 156)[2], 0.4f);
    // Frame 18 slips down, leaving black at the top, and flashes bright.
    const Frame slipped = draw(TransitionKind::cueMarks, atFrame(18), wide);
    EXPECT_LT(luminance(slipped.at(160, 178)), 0.02f);
    EXPECT_GT(median(slipped, 100, 60, 1), 2 * B[1]);
    // Later the new reel runs on, still a touch warm and dark.
    const Frame later = draw(TransitionKind::cueMarks, atFrame(26), wide);
    EXPECT_NEAR(median(later, 100, 60, 2), B[2], 0.12f);
    EXPECT_LT(median(later, 100, 60, 0), 0.3f);
}

} // namespace
} // namespace ravelmoss::cueMarksTests
