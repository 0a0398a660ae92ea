// A projector losing its loop.

#include "core/transitions/scripted/film/LostLoop.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <algorithm>
#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::lostLoopTests {
namespace {

using namespace testing;
using twocolours::frame;
using twocolours::A;
using twocolours::B;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(LostLoop, rollsTheFrameLineThroughAndLandsOnTheNextPicture)
{
    EXPECT_NEAR(median(draw(TransitionKind::lostLoop, 0.05), 20, 10, 0), A[0], 0.05f);
    EXPECT_NEAR(median(draw(TransitionKind::lostLoop, 0.97), 20, 10, 2), B[2], 0.05f);
    // Mid-roll some rows lie in the dark frame line.
    const Frame rolling = draw(TransitionKind::lostLoop, 0.5);
    float darkest = 10, brightest = 0;
    for (int y = 0; y < 36; ++y) {
        float sum = 0;
        for (int x = 0; x < 64; ++x)
            sum += luminance(rolling.at(x, y));
        darkest = std::min(darkest, sum / 64);
        brightest = std::max(brightest, sum / 64);
    }
    EXPECT_LT(darkest, 0.6f * brightest);
}

} // namespace
} // namespace ravelmoss::lostLoopTests
