// The set switching off to black and on again, and its afterglow.

#include "core/transitions/scripted/tv/TvOff.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include "platform/image/filters/Filters.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::tvOffTests {
namespace {

using namespace testing;
using twocolours::frame;
using twocolours::A;
using twocolours::black;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(TvOff, collapsesToALineAndADotThenBlackAndOpensOnTheNext)
{
    // At 0.1 (phase 0.2) the picture is squeezed to a quarter of its
    // height about the middle, burning brighter; above and below is black.
    const Frame squeezed = draw(TransitionKind::tvOff, 0.1);
    EXPECT_GT(squeezed.at(32, 18)[0], A[0]);
    EXPECT_GT(squeezed.at(32, 18)[0], 2 * squeezed.at(32, 18)[2]);
    expectPixel(squeezed, 32, 32, black, 0.01f);
    // At 0.3 only a dot of 0.125 of the width remains: the corners and the
    // sides of the middle row are dark.
    const Frame dot = draw(TransitionKind::tvOff, 0.3);
    expectPixel(dot, 2, 18, black, 0.02f);
    expectPixel(dot, 32, 30, black, 0.01f);
    // The midpoint is black; the second half opens on the incoming picture.
    const Frame middle = draw(TransitionKind::tvOff, 0.5);
    for (int x = 0; x < 64; x += 9)
        expectPixel(middle, x, 18, black, 1e-3f);
    const Frame opening = draw(TransitionKind::tvOff, 0.9);
    EXPECT_GT(opening.at(32, 18)[2], 2 * opening.at(32, 18)[0]);
    expectPixel(opening, 32, 33, black, 0.01f);
}

TEST(TvOff, theAfterglowIsItsOwnBlueWhiteOverBlack)
{
    // At 0.45 (phase 0.9) the dot is dark (brightness 0) and the glow is at
    // g = 1 − smoothstep(0.75, 1, 0.9) = 0.352. On a 400 × 400 frame its
    // inner radius is 0.5 · 0.004 · 400 = 0.8, so the centre pixels (0.71
    // from the centre) show colour0, sRGB (0.92, 0.96, 1.0), at alpha g over
    // black: about 0.29, 0.32, 0.35.
    const Rect square{0, 0, 400, 400};
    const Frame f = draw(TransitionKind::tvOff, 0.45, square);
    const float g = 0.352f;
    const image::Color c = image::colorFromSRGB(0.92, 0.96, 1.0);
    for (auto [x, y] : {std::pair{199, 199}, {200, 200}})
        expectPixel(f, x, y, {float(c.r) * g, float(c.g) * g, float(c.b) * g, 1}, 0.01f);
}

} // namespace
} // namespace ravelmoss::tvOffTests
