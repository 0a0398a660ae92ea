// A tape splice.

#include "core/transitions/scripted/film/TapeSplice.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <algorithm>
#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::tapeSpliceTests {
namespace {

using namespace testing;
using twocolours::frame;
using twocolours::wide;
using twocolours::A;
using twocolours::B;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(TapeSplice, yellowsTheStepsAroundTheSpliceAndShowsTheFrameLine)
{
    // 30 frames: 18 steps, the splice at step 9. Steps 0 to 6 and 12 on
    // are the plain pictures.
    expectPixel(draw(TransitionKind::tapeSplice, 0.2), 32, 18, A, 1e-4f);
    expectPixel(draw(TransitionKind::tapeSplice, 0.75), 32, 18, B, 1e-4f);
    // Step 7: the lower 58 % yellowed and softened, the rest as it was.
    const Frame band = draw(TransitionKind::tapeSplice, 0.42, wide, B, A);
    EXPECT_NEAR(median(band, 150, 20, 2), 0.78f * B[2] + 0.035f, 0.03f);
    EXPECT_NEAR(median(band, 150, 150, 2), B[2], 0.03f);
    // The splice step: the outgoing picture below the frame line at
    // 0.275 to 0.33 of the height, the incoming one above, both yellowed.
    const Frame splice = draw(TransitionKind::tapeSplice, 0.52, wide);
    EXPECT_LT(median(splice, 150, 51, 0, 5), 0.12f);
    EXPECT_GT(median(splice, 150, 120, 2), median(splice, 150, 120, 0));
    EXPECT_GT(median(splice, 150, 10, 0), median(splice, 150, 10, 2));
}

} // namespace
} // namespace ravelmoss::tapeSpliceTests
