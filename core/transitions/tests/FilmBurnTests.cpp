// Film burning in the gate.

#include "core/transitions/scripted/film/FilmBurn.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <algorithm>
#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::filmBurnTests {
namespace {

using namespace testing;
using twocolours::A;
using twocolours::B;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(FilmBurn, burnsAHoleToTheLampThenTheGlareFadesOffTheNextShot)
{
    // Early on the film only jumps in the gate; far from the burn it is
    // the picture.
    expectPixel(draw(TransitionKind::filmBurn, 0.05), 0, 35, A, 0.01f);
    // At 0.3 a hole has opened about (0.6 W, 0.42 H): lamp light there,
    // the picture still in the far corner.
    const Frame burning = draw(TransitionKind::filmBurn, 0.3);
    int lamp = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            lamp += luminance(burning.at(x, y)) > 0.8f;
    EXPECT_GT(lamp, 20);
    EXPECT_LT(lamp, 64 * 36 / 2);
    expectPixel(burning, 0, 35, A, 0.02f);
    // At 0.72 the lamp covers the incoming picture; by the end it is gone.
    expectPixel(draw(TransitionKind::filmBurn, 0.72), 32, 18, {1, linear(0.96f), linear(0.88f), 1}, 3e-3f);
    expectPixel(draw(TransitionKind::filmBurn, 0.99), 32, 18, B, 3e-3f);
}

} // namespace
} // namespace ravelmoss::filmBurnTests
