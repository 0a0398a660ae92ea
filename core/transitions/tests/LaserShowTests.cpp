// The laser show, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/play/LaserShow.h"
#include "core/transitions/tests/PlayTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::laserShowTests {
namespace {

using namespace testing;
using playtesting::grey;
using playtesting::draw; // not the drawing namespace
using image::Image;

TEST(PlayTransitions, lasersSweepGreenFromTheLeftAndRedFromTheRightAndFlashAtTheCut)
{
    // The projectors stand at (19.2, 0.36) and (44.8, 0.36); their apertures
    // flare in their own colours.
    const Frame show = draw(TransitionKind::laserShow, solid(grey), solid(grey), 0.3);
    const RGBA left = show.at(19, 0), right = show.at(44, 0);
    EXPECT_GT(left[1], left[0] + 0.2f);
    EXPECT_GT(right[0], right[1] + 0.2f);
    // The flash peaks at 0.5 at alpha 0.65 of near white.
    const RGBA flash = draw(TransitionKind::laserShow, solid({0, 0, 0, 1}), solid({0, 0, 0, 1}), 0.5).at(32, 30);
    EXPECT_GT(flash[1], 0.6f);
    // By 0.95 the beams and the flash are gone; the picture is still dim.
    const RGBA late = draw(TransitionKind::laserShow, solid(grey), solid(grey), 0.95).at(32, 30);
    EXPECT_LT(late[1], 0.4f);
}

} // namespace
} // namespace ravelmoss::laserShowTests
