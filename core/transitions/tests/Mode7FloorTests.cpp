// The rotating floor, probed where its camera says what a viewer sees.

#include "core/transitions/scripted/game/Mode7Floor.h"
#include "core/transitions/tests/GameTestSupport.h"

#include <cmath>
#include <numbers>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::mode7FloorTests {
namespace {

using namespace testing;
using gametesting::frame;
using gametesting::red;
using gametesting::green;
using gametesting::blue;
using gametesting::draw; // not the drawing namespace
using gametesting::rows;
using image::Image;

TEST(GameTransitions, theFloorTipsBackTurnsAndTipsUpOnTheNextPicture)
{
    const auto camera = TransitionRenderer::mode7Camera(0.5, {0, 0, 1920, 1080});
    EXPECT_NEAR(camera.tilt, 1.43, 1e-12);
    EXPECT_NEAR(camera.lift, 1.2 * 1080, 1e-9);
    EXPECT_NEAR(camera.turn, std::numbers::pi, 1e-12);
    EXPECT_NEAR(camera.travel, 2 * 1080, 1e-9);
    EXPECT_NEAR(camera.mix, 0.5, 1e-12);
    EXPECT_NEAR(camera.block, 1080.0 / 224, 1e-12);
    // A frame 336 pixels high or less never goes blocky.
    EXPECT_LE(TransitionRenderer::mode7Camera(0.5, {0, 0, 600, 336}).block, 1.5);
    // At the ends the plane faces the camera: the plain pictures.
    EXPECT_LT(largestDifference(draw(TransitionKind::mode7Floor, rows(), solid(blue), 1e-3), testing::render(rows())),
              3e-3f);
    // Halfway: sky above the horizon (blue over red), the floor below,
    // half the outgoing red and half the incoming green.
    const Frame middle = draw(TransitionKind::mode7Floor, solid(red), solid(green), 0.5);
    const RGBA sky = middle.at(32, 35), floor = middle.at(32, 0);
    EXPECT_GT(sky[2], sky[0] + 0.2f);
    EXPECT_NEAR(floor[0], floor[1], 0.05f);
    EXPECT_GT(floor[0], floor[2] + 0.2f);
}

} // namespace
} // namespace ravelmoss::mode7FloorTests
