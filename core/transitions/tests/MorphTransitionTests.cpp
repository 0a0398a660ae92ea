// The morph: a still pair stays as it is, tiny pictures dissolve, and a
// moving block is carried along its flow rather than faded in place.

#include "TransitionTestSupport.h"

#include "core/render/CompositingPrimitives.h"
#include "core/transitions/TransitionRenderer.h"
#include "platform/vision/OpticalFlow.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::morphTransitionTests {
namespace {

using namespace testing;

image::Image blockAt(int x0)
{
    return picture(128, 72, [x0](int x, int y) -> RGBA {
        if (x >= x0 && x < x0 + 20 && y >= 26 && y < 46) {
            const float v = ((x - x0) / 4 + (y - 26) / 4) % 2 ? 0.9f : 0.6f;
            return {v, v, v, 1};
        }
        const float g = 0.05f + 0.02f * float((x * 7 + y * 13) % 5);
        return {g, g, g, 1};
    });
}

TEST(Morph, aStillPairStaysTinyPicturesDissolveAndMotionIsCarried)
{
    if (!vision::OpticalFlow::available())
        GTEST_SKIP() << "no optical flow here";
    const Rect frame{0, 0, 128, 72};
    const image::Image still = blockAt(40);
    const Frame same = render(TransitionRenderer::render(still, still, TransitionKind::morph, 0.5, frame), frame);
    EXPECT_LT(largestDifference(same, render(still, frame)), 0.01f);

    // One pixel has no flow: the dissolve on the same curve, half at 0.5.
    const image::Image black = solid({0, 0, 0, 1}, 1, 1), white = solid({1, 1, 1, 1}, 1, 1);
    const Frame tiny = render(TransitionRenderer::render(black, white, TransitionKind::morph, 0.5, Rect{0, 0, 1, 1}),
                              Rect{0, 0, 1, 1});
    expectPixel(tiny, 0, 0, {0.5f, 0.5f, 0.5f, 1}, 2e-3f);

    // A block moving right: the morph differs from a fade near the block and
    // agrees with it far away.
    const image::Image from = blockAt(40), to = blockAt(48);
    const Frame morphed = render(TransitionRenderer::render(from, to, TransitionKind::morph, 0.5, frame), frame);
    const Frame faded = render(withAlpha(to, 0.5).compositedOver(from).cropped(frame), frame);
    float nearBlock = 0;
    for (int x = 36; x < 72; ++x)
        nearBlock = std::max(nearBlock, std::abs(morphed.at(x, 36)[1] - faded.at(x, 36)[1]));
    EXPECT_GT(nearBlock, 0.1f);
    EXPECT_NEAR(morphed.at(110, 10)[1], faded.at(110, 10)[1], 0.01f);
}

} // namespace
} // namespace ravelmoss::morphTransitionTests
