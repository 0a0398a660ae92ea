// The recorder's blue screen.

#include "core/transitions/scripted/tv/VcrBlueScreen.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::vcrBlueScreenTests {
namespace {

using namespace testing;
using twocolours::wide;
using twocolours::B;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(VcrBlueScreen, stopsOnTheRecordersBlueAndPlaysTheNextTape)
{
    const RGBA blue{linear(0.06f), linear(0.12f), linear(0.82f), 1};
    expectPixel(draw(TransitionKind::vcrBlueScreen, 0.3), 32, 18, blue, 2e-3f);
    expectPixel(draw(TransitionKind::vcrBlueScreen, 0.55), 50, 5, blue, 2e-3f);
    const Rect corner{10, 150, 60, 20};
    EXPECT_GT(brightPixels(draw(TransitionKind::vcrBlueScreen, 0.3, wide), corner, 0.8f), 20);
    expectPixel(draw(TransitionKind::vcrBlueScreen, 0.999), 32, 18, B, 0.04f);
}

} // namespace
} // namespace ravelmoss::vcrBlueScreenTests
