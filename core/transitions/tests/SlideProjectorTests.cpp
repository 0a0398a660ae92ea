// The slide projector, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/play/SlideProjector.h"
#include "core/transitions/tests/PlayTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::slideProjectorTests {
namespace {

using namespace testing;
using playtesting::red;
using playtesting::blue;
using playtesting::grey;
using playtesting::draw; // not the drawing namespace
using image::Image;

TEST(PlayTransitions, aSlideDropsOutOfTheProjectorAndTheNextDropsIn)
{
    // With the gate empty only the warm lamp light shows, whatever the slides.
    const Frame empty = draw(TransitionKind::slideProjector, solid(red), solid(blue), 0.35);
    EXPECT_EQ(largestDifference(empty, draw(TransitionKind::slideProjector, solid(grey), solid(grey), 0.35)), 0.0f);
    const RGBA lamp = empty.at(32, 18);
    EXPECT_GT(lamp[0], 0.7f);
    EXPECT_GT(lamp[0], lamp[2]);
    // At 0.5 the incoming slide hangs 1.05 × 36 × (1 − smoothstep(0.444))² ≈
    // 12.9 above its place: the lamp shows below it, the slide above.
    const Frame dropping = draw(TransitionKind::slideProjector, solid(red), solid(blue), 0.5);
    EXPECT_GT(dropping.at(32, 4)[0], dropping.at(32, 4)[2]);
    EXPECT_GT(dropping.at(32, 30)[2], dropping.at(32, 30)[0] + 0.3f);
}

} // namespace
} // namespace ravelmoss::slideProjectorTests
