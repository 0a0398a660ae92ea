// The trailer cards, probed where their timeline says what a viewer sees.

#include "core/transitions/scripted/movie/TrailerCard.h"
#include "core/transitions/tests/MovieTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::trailerCardTests {
namespace {

using namespace testing;
using movietesting::blue;
using movietesting::grey;
using movietesting::Script;
using movietesting::draw; // not the drawing namespace
using movietesting::count;
using image::Image;

TEST(MovieTransitions, trailerCardsShowTheLinesOnBlackThenCutToTheNextShot)
{
    const Rect wide{0, 0, 192, 108};
    const Image from = solid(grey, 192, 108), to = solid(blue, 192, 108);
    // Pushing in: half faded at 0.05 over the near-black card.
    expectPixel(draw(TransitionKind::trailerCard, from, to, 0.05, wide), 96, 54, {0.25f, 0.25f, 0.25f, 1}, 0.01f);
    // Black with grain between cards, the clean next shot from 0.92.
    EXPECT_EQ(count(draw(TransitionKind::trailerCard, from, to, 0.11, wide), 0, 0, 192, 108,
                    [](RGBA c) { return c[0] > 0.08f; }),
              0);
    EXPECT_LT(largestDifference(draw(TransitionKind::trailerCard, from, to, 0.93, wide), testing::render(to, wide)),
              1e-6f);
    // Mid-card, pale lettering across the middle, black above and below.
    const Frame card = draw(TransitionKind::trailerCard, from, to, 0.25, wide);
    EXPECT_GT(count(card, 20, 44, 172, 64, [](RGBA c) { return c[0] > 0.3f; }), 10);
    EXPECT_EQ(count(card, 0, 80, 192, 108, [](RGBA c) { return c[0] > 0.1f; }), 0);
    // Without a script, or with an empty one, the built-in lines.
    const Script builtIn = std::vector<std::string>{"IN A WORLD\u2026", "ONE STORY\u2026", "COMING SOON."};
    EXPECT_EQ(largestDifference(card, draw(TransitionKind::trailerCard, from, to, 0.25, wide, builtIn)), 0.0f);
    EXPECT_EQ(largestDifference(card, draw(TransitionKind::trailerCard, from, to, 0.25, wide,
                                           std::vector<std::string>{})),
              0.0f);
    // A script of its own writes other words.
    EXPECT_GT(largestDifference(card, draw(TransitionKind::trailerCard, from, to, 0.25, wide,
                                           std::vector<std::string>{"THE LAST SUMMER"})),
              0.1f);
}

} // namespace
} // namespace ravelmoss::trailerCardTests
