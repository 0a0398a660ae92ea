// Motion blur follows the flow: what moved smears along its motion and only
// along it; what stands still stays sharp; no previous frame, no blur.

#include "EffectTestSupport.h"

#include "core/effects/EffectRenderer.h"
#include "core/effects/vision/MotionFlow.h"
#include "platform/vision/OpticalFlow.h"

#include <cmath>

namespace motionFlowTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

// A textured block of 20 × 20 with its lower-left corner at (x0, 26) on a
// dark, faintly textured ground.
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

Frame blurred(const image::Image& current, const std::optional<image::Image>& previous, double amount)
{
    Effect e = Effect::make(UUID(), EffectKind::motionBlur);
    e.parameters["amount"] = amount;
    EffectRenderer::Request r;
    r.image = current;
    r.previous = previous;
    r.rect = {0, 0, 128, 72};
    r.height = 72;
    return render(EffectRenderer::render(e, r).cropped(r.rect), r.rect);
}

} // namespace

TEST(MotionBlur, aBlockMovedRightSmearsSidewaysAndNotUpOrDown)
{
    if (!vision::OpticalFlow::available())
        GTEST_SKIP() << "no optical flow here";
    const image::Image before = blockAt(40), now = blockAt(48);
    const Frame sharp = render(now, Rect{0, 0, 128, 72});
    const Frame f = blurred(now, before, 1);
    // Beside the block, along the motion: light smeared out of it.
    EXPECT_GT(f.at(46, 36)[1], sharp.at(46, 36)[1] + 0.08f);
    EXPECT_GT(f.at(69, 36)[1], sharp.at(69, 36)[1] + 0.08f);
    // Above and below it, across the motion: still dark.
    for (int x : {52, 58, 62}) {
        EXPECT_NEAR(f.at(x, 49)[1], sharp.at(x, 49)[1], 0.05f) << x;
        EXPECT_NEAR(f.at(x, 22)[1], sharp.at(x, 22)[1], 0.05f) << x;
    }
    // Far from it nothing moves.
    EXPECT_NEAR(f.at(110, 10)[1], sharp.at(110, 10)[1], 0.01f);
}

TEST(MotionBlur, aStillPictureNoPreviousFrameOrNoAmountKeepThePicture)
{
    const image::Image now = blockAt(48);
    const Frame sharp = render(now, Rect{0, 0, 128, 72});
    EXPECT_LT(largestDifference(blurred(now, std::nullopt, 1), sharp), 1e-6f);
    EXPECT_LT(largestDifference(blurred(now, blockAt(40), 0), sharp), 1e-6f);
    if (vision::OpticalFlow::available()) {
        EXPECT_LT(largestDifference(blurred(now, now, 1), sharp), 0.01f);
    }
}

TEST(MotionField, aPanIsMeasuredInFramePixelsPointingDownThePicture)
{
    if (!vision::OpticalFlow::available())
        GTEST_SKIP() << "no optical flow here";
    // The block moves 8 pixels right: the field over it reads about +8
    // across and nothing down.
    auto field = motionField(blockAt(40), blockAt(48));
    ASSERT_TRUE(field.has_value());
    const Frame f = render(*field, Rect{0, 0, 128, 72});
    EXPECT_NEAR(f.at(58, 36)[0], 8.0f, 3.0f);
    EXPECT_NEAR(f.at(58, 36)[1], 0.0f, 1.5f);
    EXPECT_FALSE(motionField(blockAt(40), solid({0, 0, 0, 1}, 1, 1)));
}

} // namespace motionFlowTests
