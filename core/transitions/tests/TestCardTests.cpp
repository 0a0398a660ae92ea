// The test card's drawing and the card in the transition.

#include "core/transitions/scripted/tv/TestCard.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::testCardTests {
namespace {

using namespace testing;
using twocolours::wide;
using twocolours::B;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(TestCard, showsTheCardBetweenBreakUpAndStatic)
{
    using TransitionRenderer::cachedTestCard;
    EXPECT_EQ(cachedTestCard(wide).node(), cachedTestCard(wide).node());
    EXPECT_NE(cachedTestCard(wide).node(), cachedTestCard(wide.offsetBy(1, 0)).node());
    // On 320 × 180 the grid's cells are 15 with lines through the middle;
    // the circle has radius 79.2; the second colour bar (yellow) spans x
    // 100.6 to 120.4 and y 97.9 to 133.6; the second grey step (0.2)
    // x 107.2 to 133.6 and y 133.6 to 169.2.
    const Frame card = testing::render(cachedTestCard(wide), wide);
    expectPixel(card, 3, 7, {linear(0.42f), linear(0.42f), linear(0.42f), 1}, 2e-3f);
    expectPixel(card, 110, 115, {linear(0.75f), linear(0.75f), 0, 1}, 2e-3f);
    expectPixel(card, 120, 150, {linear(0.2f), linear(0.2f), linear(0.2f), 1}, 2e-3f);
    // In the transition the card comes through the signal, a little soft.
    const Frame shown = draw(TransitionKind::testCard, 0.4, wide);
    expectPixel(shown, 110, 115, {linear(0.75f), linear(0.75f), 0, 1}, 0.08f);
    expectPixel(draw(TransitionKind::testCard, 0.999), 32, 18, B, 0.04f);
}

} // namespace
} // namespace ravelmoss::testCardTests
