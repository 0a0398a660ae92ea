// The screen melt, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/game/ScreenMelt.h"
#include "core/transitions/tests/GameTestSupport.h"

#include <cmath>
#include <numbers>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::screenMeltTests {
namespace {

using namespace testing;
using gametesting::blue;
using gametesting::draw; // not the drawing namespace
using gametesting::rows;
using image::Image;

TEST(GameTransitions, theScreenMeltsInColumnsOnTheirOwnDelays)
{
    const auto& delays = TransitionRenderer::meltDelays();
    const double first[] = {4, 4, 3, 3, 2, 2, 3, 2, 1, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(delays[std::size_t(i)], first[i]) << i;
    for (std::size_t i = 0; i < delays.size(); ++i) {
        EXPECT_GE(delays[i], 0);
        EXPECT_LE(delays[i], 15);
        if (i > 0) {
            EXPECT_LE(std::abs(delays[i] - delays[i - 1]), 1);
        }
    }
    // Every column is down by the whole height at the end.
    for (float drop : TransitionRenderer::meltDrops(1, 36)) EXPECT_FLOAT_EQ(drop, 36);
    // Nine ticks in (p = 9/42), the first columns (delay 4) have fallen
    // 2^5 − 1 = 31 of 200 steps, 36 × 31/200 = 5.58 pixels. Pixel column 0
    // holds columns 0 to 2; its centre lies in column 1.
    const double p = 9.0 / 42;
    EXPECT_NEAR(TransitionRenderer::meltDrops(p, 36)[1], 5.58, 1e-4);
    const Frame melting = draw(TransitionKind::screenMelt, rows(), solid(blue), p);
    // Below the drop the column shows the picture read 5.58 higher: row 10
    // shows the value at y = 10.5 + 5.58, (16.08 − 0.5)/35.
    EXPECT_NEAR(melting.at(0, 10)[0], (16.08f - 0.5f) / 35, 3e-3f);
    // Within 5.58 of the top, the incoming picture.
    expectPixel(melting, 0, 32, blue);
    // Before any column moves, the outgoing picture.
    EXPECT_LT(largestDifference(draw(TransitionKind::screenMelt, rows(), solid(blue), 1e-3), testing::render(rows())),
              2e-3f);
}

} // namespace
} // namespace ravelmoss::screenMeltTests
