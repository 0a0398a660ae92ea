// The digital rain, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/movie/DigitalRain.h"
#include "core/transitions/tests/MovieTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::digitalRainTests {
namespace {

using namespace testing;
using movietesting::red;
using movietesting::blue;
using movietesting::draw; // not the drawing namespace
using movietesting::count;
using image::Image;

TEST(MovieTransitions, digitalRainTurnsTheShotGreenAndFormsTheNext)
{
    // Just before the cut the outgoing picture is fully tinted: green, no red.
    const Frame cut = draw(TransitionKind::digitalRain, solid(red), solid(blue), 0.49);
    int reddish = count(cut, 0, 0, 64, 36, [](RGBA c) { return c[0] > c[1] + 0.02f; });
    EXPECT_EQ(reddish, 0);
    EXPECT_GT(count(cut, 0, 0, 64, 36, [](RGBA c) { return c[1] > 0.05f; }), 5) << "no glyphs fall";
    // The katakana atlas holds 64 cells of 48 × 64 in 8 columns.
    const auto& atlas = TransitionRenderer::katakanaAtlas();
    EXPECT_EQ(atlas.picture.extent(), image::Extent(Rect{0, 0, 384, 512}));
}

} // namespace
} // namespace ravelmoss::digitalRainTests
