// The camcorder's cut and date stamp.

#include "core/transitions/scripted/tv/Camcorder.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::camcorderTests {
namespace {

using namespace testing;
using twocolours::frame;
using twocolours::wide;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(Camcorder, cutsUnderAGlitchAndStampsTheDateInTheCorner)
{
    // 30 frames: the glitch takes frames 11 to 13, the incoming picture
    // shows from frame 12. (Probed in the upper left, clear of the stamp.)
    const Frame before = draw(TransitionKind::camcorder, atFrame(8), wide);
    EXPECT_GT(before.at(40, 150)[0], before.at(40, 150)[2] + 0.3f);
    const Frame after = draw(TransitionKind::camcorder, atFrame(20), wide);
    EXPECT_GT(after.at(40, 150)[2], after.at(40, 150)[0] + 0.3f);
    const Frame glitch = draw(TransitionKind::camcorder, atFrame(11), wide);
    EXPECT_GT(largestDifference(glitch, before), 0.2f);
    EXPECT_EQ(largestDifference(glitch, draw(TransitionKind::camcorder, atFrame(11), wide)), 0.0f);
    // The stamp sits in the lower right until 0.9: the corner changes when
    // it goes, the opposite corner hardly.
    const Frame stamped = draw(TransitionKind::camcorder, 0.85, wide);
    const Frame clean = draw(TransitionKind::camcorder, 0.92, wide);
    float stampCorner = 0, farCorner = 0;
    for (int y = 5; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            stampCorner = std::max(stampCorner, std::abs(stamped.at(319 - x, y)[1] - clean.at(319 - x, y)[1]));
            farCorner = std::max(farCorner, std::abs(stamped.at(x, 179 - y)[1] - clean.at(x, 179 - y)[1]));
        }
    EXPECT_GT(stampCorner, 0.3f);
    EXPECT_LT(farCorner, 0.1f);
}

} // namespace
} // namespace ravelmoss::camcorderTests
