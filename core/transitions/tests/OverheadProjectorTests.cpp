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

// sRGB-encoded to linear light.
double linear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

TEST(PlayTransitions, theProjectorsRoomIsLitByItsAmbientWrittenAsSRGB)
{
    // At 0.46 env = 1: the room is the ambient sRGB (0.15, 0.15, 0.16), in
    // linear light 0.0196 and 0.0220, times the lamp's tinted noise, whose
    // channels lie within 0.05 below the lamp colour (0.83, 0.81, 0.75).
    // The stage (about 0.44 of the width across, 0.28 to 0.72) spills a
    // blurred glow into the room; in the top left corner, 2.3 of its
    // standard deviations away, that adds a few thousandths at most.
    // Taken as linear values the ambient would show about 0.12.
    const Frame bare = draw(TransitionKind::overheadProjector, solid(red, 320, 180), solid(blue, 320, 180), 0.46, 30,
                             {0, 0, 320, 180});
    const RGBA room = bare.at(1, 178);
    const double ambient[3] = {linear(0.15), linear(0.15), linear(0.16)};
    const double lamp[3] = {0.83, 0.81, 0.75};
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_GE(room[c], ambient[c] * (lamp[c] - 0.05) - 0.001) << "channel " << c;
        EXPECT_LE(room[c], ambient[c] * lamp[c] + 0.004) << "channel " << c;
    }
}

} // namespace
} // namespace ravelmoss::overheadProjectorTests
