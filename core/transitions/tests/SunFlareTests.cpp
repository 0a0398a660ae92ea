// The sun that finds the picture's light, and the flash over the cut.

#include "core/transitions/scripted/lens/SunFlare.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::sunFlareTests {
namespace {

using namespace testing;
using lenspictures::A;
using lenspictures::B;
using lenspictures::draw; // not the drawing namespace
using image::Image;

TEST(SunFlare, theSunRisesWhereThePictureIsBrightAndAFlashHidesTheCut)
{
    const RGBA flash{1, linear(0.97f), linear(0.9f), 1};
    expectPixel(draw(TransitionKind::sunFlare, 0.5), 20, 20, flash, 3e-3f);
    // Barely begun: the picture nearly as it is.
    expectPixel(draw(TransitionKind::sunFlare, 0.02), 20, 20, A, 0.02f);
    // A lamp in the upper right of a dark room: at 0.3 the sun sits beside
    // it (0.028 × 64 left of the light's centre) and lights the room beside
    // the lamp far more than across the frame; a lamp in the lower left
    // takes the sun with it. (The flare's ghosts fall mirrored through the
    // middle, so the probes keep to the lamp's own side.)
    const RGBA dark{0.05f, 0.05f, 0.05f, 1};
    auto room = [&](int x0, int y0) {
        return picture(64, 36, [=](int x, int y) {
            return x >= x0 && x < x0 + 6 && y >= y0 && y < y0 + 5 ? RGBA{1, 1, 1, 1} : dark;
        });
    };
    const Frame upper = draw(TransitionKind::sunFlare, 0.3, room(50, 26), solid(B));
    const Frame lower = draw(TransitionKind::sunFlare, 0.3, room(4, 4), solid(B));
    EXPECT_GT(upper.at(42, 28)[0], upper.at(10, 28)[0] + 0.3f);
    EXPECT_GT(lower.at(18, 6)[0], lower.at(18, 28)[0] + 0.3f);
}

} // namespace
} // namespace ravelmoss::sunFlareTests
