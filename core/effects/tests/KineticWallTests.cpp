// The kinetic wall: its camera's geometry, and the picture still read on the
// blocks' faces, moving with the clock or the sound.

#include "EffectTestSupport.h"

#include "core/effects/KineticWall.h"
#include "core/render/stage/StageMachine.h"

#include <cmath>
#include <numbers>

namespace kineticWallTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

TEST(KineticWallCamera, aWideFrameSeesTheWholeWallSeventyDegreesHighAndTurningSwingsTheEye)
{
    constexpr double pi = std::numbers::pi;
    const double wide = 26.0 * 16 / 9;
    EXPECT_EQ(int(std::ceil(wide)), 47);
    const KineticWallCamera straight = kineticWallCamera(wide, 26, 16.0 / 9, 0);
    EXPECT_NEAR(straight.fieldOfView, 70 * pi / 180, 1e-5);
    EXPECT_NEAR(straight.distance, 13 / std::tan(35 * pi / 180), 1e-3);
    EXPECT_NEAR(straight.eye[0], wide / 2, 1e-4);
    EXPECT_NEAR(straight.eye[2], straight.distance, 1e-3);
    // Straight on it sees the wall and a block's margin round it.
    EXPECT_NEAR(straight.cells.x, -1, 0.05);
    EXPECT_NEAR(straight.cells.y, -1, 0.05);
    EXPECT_NEAR(straight.cells.width, wide + 2, 0.05);
    EXPECT_NEAR(straight.cells.height, 28, 0.05);

    const KineticWallCamera turned = kineticWallCamera(wide, 26, 16.0 / 9, 60 * pi / 180);
    EXPECT_NEAR(turned.eye[0] - wide / 2, turned.distance * std::sin(60 * pi / 180), 1e-3);
    EXPECT_NEAR(turned.eye[1], 13, 1e-4);
    EXPECT_LT(turned.fieldOfView, straight.fieldOfView + 1e-9);
}

TEST(KineticWall, theBlocksShowThePictureAndMoveWithTheClock)
{
    // Red on the left, blue on the right.
    const image::Image input = picture(128, 72, [](int x, int) -> RGBA {
        return x < 64 ? RGBA{0.8f, 0.1f, 0.1f, 1} : RGBA{0.1f, 0.1f, 0.8f, 1};
    });
    const Rect frame{0, 0, 128, 72};
    // The software renderer has the stage, so a wall handed back undrawn is a fault.
    ASSERT_TRUE(Stage::machine());
    const image::Image a = renderKineticWall(input, std::nullopt, frame, 1.0, 0.5, 0);
    ASSERT_NE(a.node(), input.node()) << "the wall was not drawn: the picture came back as it went in";
    const Frame f = render(a, frame);
    EXPECT_GT(f.at(30, 36)[0], f.at(30, 36)[2]);
    EXPECT_GT(f.at(98, 36)[2], f.at(98, 36)[0]);
    EXPECT_EQ(largestDifference(f, render(renderKineticWall(input, std::nullopt, frame, 1.0, 0.5, 0), frame)), 0.0f);
    EXPECT_GT(largestDifference(f, render(renderKineticWall(input, std::nullopt, frame, 1.6, 0.5, 0), frame)), 0.02f);
    // With a listening record its clock counts, not the timeline's.
    EffectRenderer::Listening quiet;
    quiet.seconds = 1.0;
    EXPECT_EQ(largestDifference(f, render(renderKineticWall(input, quiet, frame, 7.0, 0.5, 0), frame)), 0.0f);
}

} // namespace kineticWallTests
