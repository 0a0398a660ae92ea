// The rack focus's blur and cross-fade.

#include "core/transitions/scripted/lens/RackFocus.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::rackFocusTests {
namespace {

using namespace testing;
using lenspictures::A;
using lenspictures::B;
using lenspictures::draw; // not the drawing namespace
using lenspictures::halves;
using image::Image;

TEST(RackFocus, blursAwayCrossFadesAtTheMiddleAndSharpensOnTheNext)
{
    // Flat colours stay flat in a defocus: at 0.5 both are fully
    // defocused and mixed half and half.
    expectPixel(draw(TransitionKind::rackFocus, 0.5), 32, 18, mix(A, B, 0.5f), 0.01f);
    // At 0.45 on a larger frame the edge between two colours is a wide
    // bokeh blur (radius about 3.9) under a fade of 9 %.
    const Rect large{0, 0, 256, 144};
    const Frame f = draw(TransitionKind::rackFocus, 0.45, halves(A, B, 256, 144), solid(B, 256, 144), {}, large);
    const double t = (0.45 - 0.42) / 0.16;
    const float m = float(t * t * (3 - 2 * t));
    expectPixel(f, 40, 72, mix(A, B, m), 0.01f);
    EXPECT_GT(f.at(126, 72)[2], mix(A, B, m)[2] + 0.05f);
    // Nearly done, the incoming picture is sharp again.
    expectPixel(draw(TransitionKind::rackFocus, 0.999, solid(A), halves(A, B)), 33, 18, B, 0.01f);
}

} // namespace
} // namespace ravelmoss::rackFocusTests
