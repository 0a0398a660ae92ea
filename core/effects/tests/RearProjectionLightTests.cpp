// The projector's light on a rear screen: nothing at all at amount 0, a weave
// within its bounds that a frame always repeats, grain that repeats every
// 997 frames, and a warm hot spot above the middle that dims towards the
// corners.

#include "core/effects/tests/EffectTestSupport.h"
#include "core/effects/vision/RearProjectionLight.h"

#include "platform/image/filters/FilterFormulas.h"

#include <cmath>
#include <limits>

namespace ravelmoss {
namespace rearProjectionLightTests {
namespace {

using namespace testing;
using image::Image;
using image::formulas::srgbToLinear;

const Rect frame{0, 0, 64, 36};

Image flat(float v) { return Image::constant({v, v, v, 1}).cropped(frame); }

// The mean of the 5 × 5 pixels whose middle one is (x, y).
RGBA mean5(const Frame& f, int x, int y)
{
    RGBA sum{0, 0, 0, 0};
    for (int j = y - 2; j <= y + 2; ++j)
        for (int i = x - 2; i <= x + 2; ++i)
            for (std::size_t c = 0; c < 4; ++c) sum[c] += f.at(i, j)[c] / 25;
    return sum;
}

TEST(RearProjectionLight, anAmountOfNothingReturnsTheVeryPicture)
{
    const Image picture = flat(0.3f).cropped({-10, -10, 100, 100});
    for (double a : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        const Image out = rearProjectionLight(picture, 12, frame, a);
        EXPECT_EQ(out.node(), picture.node()) << a;
        EXPECT_EQ(out.extent().rect(), picture.extent().rect()) << a;
    }
    // Any strength at all crops to the rectangle.
    EXPECT_EQ(rearProjectionLight(picture, 12, frame, 0.01).extent().rect(), frame);
}

TEST(RearProjectionLight, weavesWithinItsBoundsTheSameWayForTheSameFrame)
{
    // 1920 × 1080 at full strength: ±0.2 % of 1080 across, ±0.15 % up.
    const Rect hd{0, 0, 1920, 1080};
    double widest = 0, tallest = 0;
    for (std::int64_t n = -500; n < 1500; ++n) {
        const Point w = rearProjectionWeave(n, hd, 1);
        ASSERT_LE(std::abs(w.x), 2.16) << n;
        ASSERT_LE(std::abs(w.y), 1.62) << n;
        widest = std::max(widest, std::abs(w.x));
        tallest = std::max(tallest, std::abs(w.y));
        ASSERT_EQ(w, rearProjectionWeave(n, hd, 1)) << n;
    }
    // The draws really cover their range, and the two directions differ.
    EXPECT_GT(widest, 2.0);
    EXPECT_GT(tallest, 1.5);
    EXPECT_NE(rearProjectionWeave(3, hd, 1).x / 2.16, rearProjectionWeave(3, hd, 1).y / 1.62);
    // Half the amount, half the weave; the next period of the grain weaves anew.
    EXPECT_NEAR(rearProjectionWeave(40, hd, 0.5).x, rearProjectionWeave(40, hd, 1).x / 2, 1e-12);
    EXPECT_NE(rearProjectionWeave(40, hd, 1), rearProjectionWeave(40 + 997, hd, 1));
}

TEST(RearProjectionLight, grainRepeatsEvery997Frames)
{
    EXPECT_DOUBLE_EQ(rearProjectionGrainOffset(-1), 2 * 37.1);
    EXPECT_DOUBLE_EQ(rearProjectionGrainOffset(0), 3 * 37.1);
    EXPECT_DOUBLE_EQ(rearProjectionGrainOffset(994), 0);
    EXPECT_DOUBLE_EQ(rearProjectionGrainOffset(20), rearProjectionGrainOffset(20 + 997));

    // On a flat picture the weave moves nothing, so frames a period apart are
    // the same picture, and neighbouring frames are not.
    const Image grey = flat(0.4f);
    const Frame a = render(rearProjectionLight(grey, 20, frame, 1));
    EXPECT_EQ(largestDifference(a, render(rearProjectionLight(grey, 20 + 997, frame, 1))), 0.0f);
    EXPECT_EQ(largestDifference(a, render(rearProjectionLight(grey, 20, frame, 1))), 0.0f);
    EXPECT_GT(largestDifference(a, render(rearProjectionLight(grey, 21, frame, 1))), 0.005f);
}

TEST(RearProjectionLight, aWarmHotSpotAboveTheMiddleDimsTowardsTheCorners)
{
    // Grey 0.5 graded: ((0.5 + 0.02) − 0.5) × 0.8 + 0.5 = 0.516. The light is
    // centred at (32, 19.8), sRGB (1.1, 1.1, 1.08) within 3.6 of it, sRGB
    // (0.7, 0.7, 0.73) from 0.6 × hypot(64, 36) = 44.06 on, linear between.
    const Frame f = render(rearProjectionLight(flat(0.5f), 7, frame, 1));
    const double g = 0.516;
    const RGBA middle = mean5(f, 31, 19);
    EXPECT_NEAR(middle[0], g * srgbToLinear(1.1), 0.025);
    EXPECT_NEAR(middle[1], g * srgbToLinear(1.1), 0.025);
    EXPECT_NEAR(middle[2], g * srgbToLinear(1.08), 0.025);
    EXPECT_NEAR(middle[3], 1.0, 1e-4);
    // The block at the lower-left corner is centred 34.2 from the light's
    // centre: 0.756 of the way out.
    const double t = (std::hypot(29.5, 17.3) - 3.6) / (0.6 * std::hypot(64.0, 36.0) - 3.6);
    const RGBA corner = mean5(f, 2, 2);
    EXPECT_NEAR(corner[0], g * (srgbToLinear(1.1) + t * (srgbToLinear(0.7) - srgbToLinear(1.1))), 0.025);
    EXPECT_NEAR(corner[2], g * (srgbToLinear(1.08) + t * (srgbToLinear(0.73) - srgbToLinear(1.08))), 0.025);
    // The spot sits above the middle: the top edge is lit more than the bottom.
    EXPECT_GT(mean5(f, 31, 33)[0], mean5(f, 31, 2)[0] + 0.01f);

    // Light above white stays above white.
    const Frame bright = render(rearProjectionLight(flat(2.0f), 7, frame, 1));
    EXPECT_GT(mean5(bright, 31, 19)[0], 1.8f);
}

TEST(RearProjectionLight, softensAndFlattensAPicture)
{
    // A red-and-cyan split: at full strength saturation drops to 0.85 and
    // contrast to 0.8, and the edge blurs with sigma 0.0035 × 36.
    const Image split = picture(64, 36, [](int x, int) { return x < 32 ? RGBA{0.8f, 0.1f, 0.1f, 1} : RGBA{0.1f, 0.6f, 0.6f, 1}; });
    const Frame plain = render(split);
    const Frame lit = render(rearProjectionLight(split, 3, frame, 1));
    const RGBA left = mean5(lit, 12, 18), right = mean5(lit, 52, 18);
    // Reds are less red, cyans less cyan, relative to their own brightness.
    EXPECT_LT(left[0] / (left[1] + 1e-3f), plain.at(12, 18)[0] / plain.at(12, 18)[1]);
    EXPECT_LT(right[1] / (right[0] + 1e-3f), plain.at(52, 18)[1] / plain.at(52, 18)[0]);
    for (float v : lit.rgba) ASSERT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace rearProjectionLightTests
} // namespace ravelmoss
