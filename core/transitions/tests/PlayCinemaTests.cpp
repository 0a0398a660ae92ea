// The picture in a cinema, as a transition and as the renderer the cinema
// look calls, probed at 64 × 36 where the screen's geometry puts things.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/PlayCinema.h"
#include "core/transitions/tests/TransitionTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::playCinemaTests {
namespace {

using namespace testing;
using image::Image;

const Rect frame{0, 0, 64, 36};

// Red on the left half, blue on the right.
Image halves(RGBA left, RGBA right)
{
    return picture(64, 36, [=](int x, int) { return x < 32 ? left : right; });
}

double progressOf(int i, int n) { return double(i + 1) / double(n + 1); }

TEST(InTheCinemaTransition, pullsBackOntoTheScreenCutsThereAndPushesIn)
{
    const Image from = halves({1, 0, 0, 1}, {0, 0, 1, 1});
    const Image to = halves({0, 1, 0, 1}, {1, 1, 0, 1});
    auto at = [&](double p) {
        return testing::render(TransitionRenderer::render(from, to, TransitionKind::inTheCinema, p, frame, 30));
    };
    // From 0.36 to 0.64 the screen rests at half size: (16, 11.52, 32, 18).
    // Its left half shows the picture's left half, its right half the right.
    const Frame resting = at(0.45);
    const RGBA left = resting.at(20, 22), right = resting.at(44, 22);
    EXPECT_GT(left[0], 0.6f);
    EXPECT_GT(left[0], 3 * left[2]);
    EXPECT_GT(right[2], 0.6f);
    EXPECT_GT(right[2], 3 * right[0]);
    // Beside the screen, below the beam and above the audience, the dark wall.
    for (int c = 0; c < 3; ++c) EXPECT_LT(resting.at(2, 16)[std::size_t(c)], 0.06f);
    // The front row's seat backs are dark.
    EXPECT_LT(resting.at(32, 0)[0], 0.2f);
    EXPECT_LT(resting.at(32, 0)[1], 0.06f);
    // After the cut the screen plays the incoming picture.
    const Frame after = at(0.55);
    EXPECT_GT(after.at(20, 22)[1], 0.6f);
    EXPECT_LT(after.at(20, 22)[0], 0.3f);
    // The same frame draws the same way (the flicker and the haze follow
    // the frame index); the next frame flickers differently.
    EXPECT_EQ(largestDifference(at(progressOf(13, 30)), at(progressOf(13, 30))), 0.0f);
    EXPECT_GT(largestDifference(at(progressOf(13, 30)), at(progressOf(14, 30))), 0.0f);
    // Nearly at the ends the screen fills the frame: the plain pictures.
    EXPECT_LT(largestDifference(at(1e-4), testing::render(from)), 0.01f);
}

TEST(InTheCinemaTransition, theRendererLeavesAPictureAloneUntilTheCameraMovesAndFlickersWithinTwoPercent)
{
    const Image input = halves({1, 0, 0, 1}, {0, 0, 1, 1});
    const Image same = TransitionRenderer::renderInTheCinema(input, frame, 0.001, 0.55, 0, 1);
    EXPECT_EQ(same.node(), input.node());
    // A whisker past that, the cinema runs; the screen still nearly fills the
    // frame and the audience, nearer the camera, is pushed out of it.
    const Frame close = testing::render(TransitionRenderer::renderInTheCinema(input, frame, 0.002, 0.55, 0, 1));
    expectPixel(close, 20, 20, {1, 0, 0, 1}, 0.03f);
    expectPixel(close, 44, 4, {0, 0, 1, 1}, 0.03f);
    for (std::int64_t n : {-1, 0, 7, 1000}) {
        const double flicker = TransitionRenderer::cinemaFlicker(n);
        EXPECT_GE(flicker, 0.98);
        EXPECT_LE(flicker, 1.02);
        EXPECT_EQ(flicker, TransitionRenderer::cinemaFlicker(n));
    }
    // In a high-dynamic-range frame the screen keeps its light above white.
    image::RenderHeadroomScope headroom(2.0);
    const Frame bright = testing::render(TransitionRenderer::renderInTheCinema(solid({2.5f, 2.5f, 2.5f, 1}), frame, 1,
                                                                               0.55, 0, 1));
    EXPECT_GT(bright.at(32, 20)[1], 1.5f);
}

} // namespace
} // namespace ravelmoss::playCinemaTests
