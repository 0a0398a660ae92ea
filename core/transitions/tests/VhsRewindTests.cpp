// The rewind's wipe and its on-screen text.

#include "core/transitions/scripted/tv/VhsRewind.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::vhsRewindTests {
namespace {

using namespace testing;
using twocolours::wide;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(VhsRewind, wipesTheNextPictureInFromTheTopUnderTheRewindText)
{
    // At 0.55 the first band lies 0.6625 of the height below the top: the
    // incoming picture above it, the outgoing below, both greyed by the
    // rewind but keeping their hue.
    const Frame f = draw(TransitionKind::vhsRewind, 0.55, wide);
    EXPECT_GT(f.at(160, 135)[2], f.at(160, 135)[0]);
    EXPECT_GT(f.at(160, 18)[0], f.at(160, 18)[2]);
    // "◀◀ REW" in warm white at the top left while rewinding, nothing once
    // playing has finished.
    const RGBA dark{0.05f, 0.05f, 0.05f, 1};
    const Rect corner{10, 150, 60, 20};
    EXPECT_GT(brightPixels(draw(TransitionKind::vhsRewind, 0.5, wide, dark, dark), corner, 0.8f), 20);
    EXPECT_GT(brightPixels(draw(TransitionKind::vhsRewind, 0.9, wide, dark, dark), corner, 0.8f), 20);
    EXPECT_EQ(brightPixels(draw(TransitionKind::vhsRewind, 0.995, wide, dark, dark), corner, 0.8f), 0);
}

} // namespace
} // namespace ravelmoss::vhsRewindTests
