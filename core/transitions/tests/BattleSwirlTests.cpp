// The battle swirl, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/game/BattleSwirl.h"
#include "core/transitions/tests/GameTestSupport.h"

#include <cmath>
#include <numbers>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::battleSwirlTests {
namespace {

using namespace testing;
using gametesting::red;
using gametesting::blue;
using gametesting::draw; // not the drawing namespace
using image::Image;

TEST(GameTransitions, theBattleBlinksSwirlsToBlackAndRevealsInBlocks)
{
    // 30 frames: the blinks are frames 0 and 2, white at 0.85 over the picture.
    const RGBA blink{0.85f + 0.15f * 0.2f, 0.85f + 0.15f * 0.2f, 0.85f + 0.15f * 0.2f, 1};
    const Image grey = solid({0.2f, 0.2f, 0.2f, 1});
    for (int i : {0, 2}) expectPixel(draw(TransitionKind::battleSwirl, grey, solid(blue), progressOf(i, 30)), 9, 9, blink);
    for (int i : {1, 3})
        expectPixel(draw(TransitionKind::battleSwirl, grey, solid(blue), progressOf(i, 30)), 9, 9, {0.2f, 0.2f, 0.2f, 1});
    // With 100 frames each blink lasts 5: frames 2–6 and 8–12.
    for (int i : {2, 6, 8, 12})
        expectPixel(draw(TransitionKind::battleSwirl, grey, solid(blue), progressOf(i, 100), 100), 9, 9, blink);
    for (int i : {1, 7, 13})
        expectPixel(draw(TransitionKind::battleSwirl, grey, solid(blue), progressOf(i, 100), 100), 9, 9,
                    {0.2f, 0.2f, 0.2f, 1});
    // The spiral has nearly closed by 0.5, and from 0.52 to 0.6 all is black.
    EXPECT_GT(share(draw(TransitionKind::battleSwirl, grey, solid(blue), 0.5), {0, 0, 0, 1}, 1e-3f), 0.85f);
    EXPECT_GT(share(draw(TransitionKind::battleSwirl, grey, solid(blue), 0.55), {0, 0, 0, 1}, 1e-4f), 0.999f);
    // At 0.6 the incoming picture comes back in blocks 0.09 × 36 = 3.24 wide:
    // a block holds one colour; at 0.92 it is the clean picture.
    const Image stripes = picture(64, 36, [](int x, int) { return x % 2 ? red : blue; });
    const Frame blocky = draw(TransitionKind::battleSwirl, grey, stripes, 0.6);
    EXPECT_LT(largestDifference(blocky, draw(TransitionKind::battleSwirl, grey, stripes, 0.6)), 1e-6f);
    int changes = 0;
    for (int x = 1; x < 64; ++x) changes += std::abs(blocky.at(x, 18)[0] - blocky.at(x - 1, 18)[0]) > 0.1f;
    EXPECT_LT(changes, 24);
    EXPECT_LT(largestDifference(draw(TransitionKind::battleSwirl, grey, stripes, 0.93), testing::render(stripes)),
              2e-3f);
}

} // namespace
} // namespace ravelmoss::battleSwirlTests
