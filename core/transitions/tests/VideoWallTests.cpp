// The video wall, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/play/VideoWall.h"
#include "core/transitions/tests/PlayTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::videoWallTests {
namespace {

using namespace testing;
using playtesting::red;
using playtesting::blue;
using playtesting::draw; // not the drawing namespace
using image::Image;

TEST(PlayTransitions, aWallOfMonitorsSwitchesOneByOneInASnake)
{
    using TransitionRenderer::WallLayout;
    EXPECT_EQ(TransitionRenderer::videoWallLayout({0, 0, 1920, 1080}), (WallLayout{4, 3}));
    EXPECT_EQ(TransitionRenderer::videoWallLayout({0, 0, 500, 500}), (WallLayout{2, 3}));
    EXPECT_EQ(TransitionRenderer::videoWallLayout({0, 0, 1080, 1920}), (WallLayout{2, 5}));
    // At 0.3 of 30 frames the monitors whose start 0.16 + 0.42 s / 11 has
    // passed show the whole incoming picture: s = 0 to 3, the top row
    // (left to right); the second row, whose snake runs right to left, not yet.
    const auto early = TransitionRenderer::videoWallStates(8, 30, 0.3, {4, 3});
    for (int i = 0; i < 12; ++i) EXPECT_EQ(early[std::size_t(i)].content, i < 4 ? 1 : 0) << i;
    // Just after 0.68 all switch together to their pieces of it, rolling.
    for (const auto& m : TransitionRenderer::videoWallStates(21, 30, 0.69, {4, 3})) {
        EXPECT_EQ(m.content, 2);
        EXPECT_GT(m.roll, 0);
    }
    for (const auto& m : TransitionRenderer::videoWallStates(24, 30, 0.8, {4, 3})) {
        EXPECT_EQ(m.roll, 0);
        EXPECT_EQ(m.snow, 0);
    }
    // On screen at 0.3: the top row's tubes blue (the whole incoming
    // picture), the bottom row's still red; dark cabinets between them.
    const Frame wall = draw(TransitionKind::videoWall, solid(red), solid(blue), 0.3);
    const RGBA top = wall.at(8, 30), bottom = wall.at(8, 5);
    EXPECT_GT(top[2], top[0] + 0.2f);
    EXPECT_GT(bottom[0], bottom[2] + 0.2f);
    const RGBA gap = wall.at(16, 18);
    EXPECT_LT(std::max({gap[0], gap[1], gap[2]}), 0.1f);
}

} // namespace
} // namespace ravelmoss::videoWallTests
