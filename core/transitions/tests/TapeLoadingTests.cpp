// The cassette loading, probed where its timeline says what a viewer sees.

#include "core/transitions/scripted/game/TapeLoading.h"
#include "core/transitions/tests/GameTestSupport.h"

#include <cmath>
#include <numbers>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::tapeLoadingTests {
namespace {

using namespace testing;
using gametesting::frame;
using gametesting::red;
using gametesting::blue;
using gametesting::draw; // not the drawing namespace
using gametesting::rows;
using image::Image;

TEST(GameTransitions, aHomeComputerLoadsThePictureLineByLineInsideAStripedBorder)
{
    // At 0.05 no stripes yet: a plain grey border (0.84 in sRGB) round the
    // shrinking outgoing picture.
    // The border is drawn in sRGB; the computer's own paper is made with
    // the kernels' gamma of 2.2.
    const float paper = float(std::pow((0.84 + 0.055) / 1.055, 2.4));
    const float screenPaper = float(std::pow(0.84, 2.2));
    const Frame early = draw(TransitionKind::tapeLoading, solid(blue), solid(red), 0.05);
    expectPixel(early, 0, 0, {paper, paper, paper, 1}, 0.01f);
    expectPixel(early, 32, 18, blue);
    // The pilot tone's stripes are red and cyan.
    const RGBA pilot = draw(TransitionKind::tapeLoading, solid(blue), solid(red), 0.15).at(1, 18);
    EXPECT_GT(std::max(pilot[0], pilot[1]), 0.5f);
    EXPECT_LT(pilot[0] * pilot[1], 0.01f) << "neither red nor cyan";
    // At 0.3, floor(L) = 4 lines are in: the first line of each of the first
    // four block rows, interleaved; the lines between still show the
    // outgoing picture. The screen's top edge is at 32.04, one dot a pixel.
    const Frame loading = draw(TransitionKind::tapeLoading, solid(blue), solid(red), 0.3);
    expectPixel(loading, 32, 31, {screenPaper, screenPaper, screenPaper, 1}, 0.01f);
    expectPixel(loading, 32, 29, blue);
    // At 0.72 the first block row has its colour, the rest is black ink on paper.
    const Frame colouring = draw(TransitionKind::tapeLoading, solid(blue), solid(red), 0.72);
    EXPECT_GT(colouring.at(32, 30)[0], 0.5f);
    EXPECT_LT(colouring.at(32, 30)[1], 0.05f);
    expectPixel(colouring, 32, 10, {screenPaper, screenPaper, screenPaper, 1}, 0.01f);
    // The same frame always has the same stripes; the next frame others.
    const Frame a = draw(TransitionKind::tapeLoading, solid(blue), solid(red), progressOf(12, 30));
    const Frame b = draw(TransitionKind::tapeLoading, solid(blue), solid(red), progressOf(13, 30));
    EXPECT_GT(largestDifference(a, b), 0.1f);
}

} // namespace
} // namespace ravelmoss::tapeLoadingTests
