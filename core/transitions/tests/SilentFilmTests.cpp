// The silent film with its iris and intertitle.

#include "core/transitions/scripted/film/SilentFilm.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <algorithm>
#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::silentFilmTests {
namespace {

using namespace testing;
using twocolours::wide;
using twocolours::B;
using twocolours::black;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(SilentFilm, irisesToAnIntertitleAndOpensOnTheNextShot)
{
    // Fading in, the old film darkens toward the corners, and the
    // transition's own vignette (0.76 deep at 0.15, reaching the corners
    // at 0.65 of its depth) darkens them further, to about half of what
    // the old film alone leaves there.
    const Frame worn = draw(TransitionKind::silentFilm, 0.15, wide);
    EXPECT_LT(median(worn, 0, 0, 1), 0.22f * median(worn, 156, 86, 1));
    // Closing: at 0.28 the iris is half the half-diagonal; the corners are
    // black, the middle is the picture.
    const Frame closing = draw(TransitionKind::silentFilm, 0.28);
    expectPixel(closing, 0, 0, black, 0.01f);
    EXPECT_GT(closing.at(32, 18)[0], 0.2f);
    // The card: mostly near black, with cream lettering and borders.
    const Frame card = draw(TransitionKind::silentFilm, 0.5, wide);
    int cream = 0, dark = 0;
    for (int y = 0; y < 180; y += 2)
        for (int x = 0; x < 320; x += 2) {
            const float l = luminance(card.at(x, y));
            cream += l > 0.3f;
            dark += l < 0.05f;
        }
    EXPECT_GT(cream, 50);
    EXPECT_GT(dark, 320 * 180 / 4 / 2);
    // Frames 14 and 15 share one step of the film: the same picture.
    EXPECT_EQ(largestDifference(draw(TransitionKind::silentFilm, atFrame(14)),
                                draw(TransitionKind::silentFilm, atFrame(15))),
              0.0f);
    EXPECT_GT(largestDifference(draw(TransitionKind::silentFilm, atFrame(15)),
                                draw(TransitionKind::silentFilm, atFrame(16))),
              0.0f);
    // Opening from a closed iris, and at the end the plain incoming shot.
    expectPixel(draw(TransitionKind::silentFilm, 0.64), 10, 10, black, 0.01f);
    expectPixel(draw(TransitionKind::silentFilm, 0.999), 32, 18, B, 0.03f);
}

} // namespace
} // namespace ravelmoss::silentFilmTests
