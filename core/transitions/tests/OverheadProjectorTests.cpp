// The overhead projector, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/play/OverheadProjector.h"
#include "core/transitions/tests/PlayTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::overheadProjectorTests {
namespace {

using namespace testing;
using playtesting::frame;
using playtesting::red;
using playtesting::blue;
using playtesting::draw; // not the drawing namespace
using playtesting::count;
using image::Image;

TEST(PlayTransitions, aHandSwapsTransparenciesOnTheProjectorsLitStage)
{
    // At the ends the picture fills the frame, with a few specks of dust.
    auto near = [](RGBA want) { return [want](RGBA c) { return std::abs(c[0] - want[0]) < 0.01f && std::abs(c[2] - want[2]) < 0.01f; }; };
    EXPECT_GT(count(draw(TransitionKind::overheadProjector, solid(red), solid(blue), 1e-4), near(red)), 64 * 36 * 97 / 100);
    EXPECT_GT(count(draw(TransitionKind::overheadProjector, solid(red), solid(blue), 0.9999), near(blue)),
              64 * 36 * 97 / 100);
    // Between the sheets (0.42 to 0.5) the bare glass glows warm white in the
    // middle, none of either picture on it, and the dim room surrounds it.
    const Frame bare = draw(TransitionKind::overheadProjector, solid(red), solid(blue), 0.46);
    const RGBA glass = bare.at(32, 18);
    EXPECT_GT(glass[1], 0.6f);
    EXPECT_NEAR(glass[0], glass[1], 0.1f);
    EXPECT_GE(glass[1], glass[2]);
    EXPECT_LT(bare.at(1, 34)[1], 0.5f * glass[1]);
}

} // namespace
} // namespace ravelmoss::overheadProjectorTests
