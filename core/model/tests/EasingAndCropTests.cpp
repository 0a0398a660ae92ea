/*
 * Checks the arithmetic behind animated crops: easing curves turn a fraction of time into
 * progress, CropMove turns a frame into such a fraction, and CropRect blends, zooms, fits and
 * clamps rectangles in units of the whole picture. The functions keep no state, so the cases are
 * independent. Much of the care goes to the ends, which must be exact, and to input that would
 * divide by zero or overflow.
 */
#include "core/model/CropMove.h"
#include "core/model/CropRect.h"
#include "core/model/Easing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss {
namespace easingAndCropTests {
namespace {

// Compares each side within a tolerance, for rectangles whose arithmetic may round. Results that
// must match bit for bit use EXPECT_EQ instead.
void expectRect(const CropRect& actual, const CropRect& expected, double tolerance = 1e-12)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
}

TEST(Easing, CurvesClampAndMeetAtTheMiddle)
{
    // Every curve must hold its end values outside 0 to 1 and hit them exactly at 0 and 1, or a
    // finished move would stop just short of its target. NaN counts as 0.
    for (Easing e : allCases<Easing>()) {
        EXPECT_EQ(apply(e, -0.5), 0.0) << rawValue(e);
        EXPECT_EQ(apply(e, 1.7), 1.0) << rawValue(e);
        EXPECT_EQ(apply(e, 0.0), 0.0) << rawValue(e);
        EXPECT_EQ(apply(e, 1.0), 1.0) << rawValue(e);
        EXPECT_EQ(apply(e, std::nan("")), 0.0) << rawValue(e);
    }
    // The curves are cubic. Ease in and out is 4t³ up to the middle, 4 × 0.25³ = 0.0625, and its
    // mirror image after it, 1 - 0.0625 = 0.9375.
    EXPECT_DOUBLE_EQ(apply(Easing::easeInOut, 0.25), 0.0625);
    EXPECT_DOUBLE_EQ(apply(Easing::easeInOut, 0.75), 0.9375);
    EXPECT_DOUBLE_EQ(apply(Easing::easeInOut, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(apply(Easing::easeIn, 0.5), 0.125);
    EXPECT_DOUBLE_EQ(apply(Easing::easeOut, 0.5), 0.875);
    EXPECT_DOUBLE_EQ(apply(Easing::linear, 0.3), 0.3);
    EXPECT_EQ(displayName(Easing::easeInOut), "Ease In and Out");
    EXPECT_EQ(enumFromRawValue<Easing>("easeOut"), Easing::easeOut);
    // Raw values are matched with their exact case.
    EXPECT_FALSE(enumFromRawValue<Easing>("EaseOut"));
}

TEST(CropMove, ProgressJumpsOrEases)
{
    // With a duration of 0 there is nothing to divide by: progress is 0 before the start frame and
    // 1 from it on.
    const CropMove jump{{}, 5, 0, Easing::easeIn};
    EXPECT_EQ(jump.progress(4), 0.0);
    EXPECT_EQ(jump.progress(5), 1.0);
    const CropMove linear{{}, 5, 10, Easing::linear};
    EXPECT_DOUBLE_EQ(linear.progress(10), 0.5);
    EXPECT_EQ(linear.progress(0), 0.0);
    EXPECT_EQ(linear.progress(40), 1.0);
    // The distance from the smallest to the largest 64-bit frame does not fit in 64 bits; a
    // wrapped difference would be negative and give 0 instead of 1.
    const CropMove extreme{{}, std::numeric_limits<std::int64_t>::min(), 10, Easing::linear};
    EXPECT_EQ(extreme.progress(std::numeric_limits<std::int64_t>::max()), 1.0);
}

TEST(CropRect, InterpolationIsGeometricInSize)
{
    const CropRect from{0, 0, 0.5, 0.5};
    const CropRect to{0.0, 0.0, 1.0, 1.0};
    // Halfway the width is √(0.5 × 1) ≈ 0.707, not 0.75, so that the zoom appears to run at an
    // even pace.
    const CropRect half = from.interpolated(to, 0.5);
    EXPECT_NEAR(half.width, 0.5 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(half.height, 0.5 * std::sqrt(2.0), 1e-12);
    // The centre moves in step with the width: p = (w − w0)/(w1 − w0).
    const double p = (half.width - 0.5) / 0.5;
    EXPECT_NEAR(half.midX(), 0.25 + (0.5 - 0.25) * p, 1e-12);
    // Equal widths move the centre linearly.
    const CropRect slide = CropRect{0, 0, 0.5, 0.5}.interpolated({0.5, 0.5, 0.5, 0.5}, 0.25);
    expectRect(slide, {0.125, 0.125, 0.5, 0.5});
    // The ends come back bit for bit.
    const CropRect odd{0.1, 0.2, 0.3, 0.4};
    const CropRect end{0.7, 0.1, 0.2, 0.9};
    EXPECT_EQ(odd.interpolated(end, 0.0), odd);
    EXPECT_EQ(odd.interpolated(end, 1.0), end);
    // Growing from width 0 has no finite ratio; the result must still be usable numbers.
    const CropRect fromNothing = CropRect{0, 0, 0, 0}.interpolated(end, 0.5);
    EXPECT_TRUE(std::isfinite(fromNothing.width));
}

TEST(CropRect, ZoomFillFitAndClamp)
{
    const double wide = 16.0 / 9.0;
    const CropRect whole{0, 0, 1, 1};
    expectRect(whole.zoomed(2, 0.5, 0.5, wide, wide, 0.05), {0.25, 0.25, 0.5, 0.5});
    // Zooming out by 0.5 would make the rectangle twice the picture, so it stops at the whole
    // picture.
    expectRect(whole.zoomed(0.5, 0.5, 0.5, wide, wide, 0.05), {0, 0, 1, 1});
    // A focus outside the rectangle is pulled onto its nearest edge: zooming
    // around (3, −1) is zooming around the corner (1, 0).
    expectRect(whole.zoomed(2, 3, -1, wide, wide, 0.05), {0.5, 0, 0.5, 0.5});
    // Never narrower than the minimum width.
    EXPECT_NEAR(whole.zoomed(1000, 0.5, 0.5, wide, wide, 0.05).width, 0.05, 1e-12);
    // A rectangle without size zooms around its middle.
    const CropRect point{0.5, 0.5, 0, 0};
    const CropRect zoomed = point.zoomed(0.5, 0.5, 0.5, wide, wide, 0.05);
    EXPECT_TRUE(std::isfinite(zoomed.x));

    expectRect(CropRect::filling(4.0 / 3.0, wide), {0, 0.125, 1, 0.75});
    const CropRect portrait = CropRect::filling(wide, 9.0 / 16.0);
    // A 16:9 picture in a 9:16 frame keeps its full height and (9/16) / (16/9) = 81/256 of its
    // width.
    EXPECT_NEAR(portrait.width, 0.31640625, 1e-12);
    EXPECT_EQ(portrait.height, 1.0);
    const CropRect guarded = CropRect::filling(0, wide);
    EXPECT_TRUE(std::isfinite(guarded.width) && std::isfinite(guarded.height));

    // Fitted: a wide rectangle in a 16:9 picture reshaped to a square frame.
    expectRect(CropRect{0, 0, 1, 1}.fitted(wide, 1.0), {0.5 - 0.28125, 0, 0.5625, 1});
    // Size and shape already fit, but 0.8 + 0.4 runs past the edge, so the rectangle is pushed
    // back to 0.6.
    expectRect(CropRect{0.8, 0.8, 0.4, 0.4}.fitted(1.0, 1.0), {0.6, 0.6, 0.4, 0.4});
    // Clamping moves a rectangle and keeps its size.
    expectRect(CropRect{-0.2, 1.1, 0.5, 0.5}.clamped(), {0, 0.5, 0.5, 0.5});
    // At size 1.5 the largest allowed origin would be 1 - 1.5 = -0.5, below the smallest, 0; the
    // origin must then be 0.
    expectRect(CropRect{0.3, 0.3, 1.5, 1.5}.clamped(), {0, 0, 1.5, 1.5});
}

} // namespace
} // namespace easingAndCropTests
} // namespace ravelmoss
