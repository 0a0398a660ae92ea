#include "core/render/kit/SevenSegmentReadout.h"

#include "RenderTestSupport.h"

#include <algorithm>

namespace ravelmoss {
namespace sevenSegmentReadoutTests {
namespace {

using testing::flat;
using testing::render;

TEST(SevenSegmentRects, theCameraDateOnAFullHdPicture)
{
    // m = 1080, w = 25.92, t = 5.184, h = 46.656, advance 37.584; nine
    // characters start at 1920 − 64.8 − 37.584 × 9 = 1516.944 on y = 64.8.
    const auto rects = sevenSegmentRects("'96 10 26", {0, 0, 1920, 1080});
    // ' 1 + 9 6 + 6 6 + 1 2 + 0 6 + 2 5 + 6 6 segments.
    ASSERT_EQ(rects.size(), 32u);
    const Rect tick = rects[0];
    EXPECT_NEAR(tick.x, 1516.944 + 0.4 * 25.92, 1e-9);
    EXPECT_NEAR(tick.y, 64.8 + 32.6592, 1e-9);
    EXPECT_NEAR(tick.width, 5.184, 1e-9);
    EXPECT_NEAR(tick.height, 13.9968, 1e-9);
    double lowest = 1e9, rightmost = 0;
    for (const Rect& r : rects) {
        lowest = std::min(lowest, r.minY());
        rightmost = std::max(rightmost, r.maxX());
    }
    EXPECT_NEAR(lowest, 64.8, 1e-9);
    // The last digit's right edge lies 0.45 w inside the right margin.
    EXPECT_NEAR(rightmost, 1920 - 64.8 - 0.45 * 25.92, 1e-9);
}

TEST(SevenSegmentRects, digitsLightTheirBars)
{
    const Rect extent{0, 0, 1000, 1000}; // w = 24, t = 4.8, h = 43.2
    const double x = 1000 - 60 - 1.45 * 24, y = 60;
    // 1: only the right-hand bars b and c.
    const auto one = sevenSegmentRects("1", extent);
    ASSERT_EQ(one.size(), 2u);
    for (const Rect& r : one) {
        EXPECT_NEAR(r.x, x + 24 - 4.8, 1e-9);
        EXPECT_NEAR(r.width, 4.8, 1e-9);
    }
    // Upper and lower bars meet at the middle bar's centre line.
    EXPECT_NEAR(one[0].minY(), y + 21.6, 1e-9);
    EXPECT_NEAR(one[1].maxY(), y + 21.6, 1e-9);
    // 7 has no upper-left bar; 8 lights all seven.
    const auto seven = sevenSegmentRects("7", extent);
    EXPECT_EQ(seven.size(), 3u);
    for (const Rect& r : seven) EXPECT_FALSE(r.x == x && r.minY() >= y + 21.6);
    EXPECT_EQ(sevenSegmentRects("8", extent).size(), 7u);
    // Other characters only take space.
    EXPECT_TRUE(sevenSegmentRects(" :A", extent).empty());
    const auto spaced = sevenSegmentRects("1 ", extent);
    EXPECT_NEAR(spaced[0].x, one[0].x - 1.45 * 24, 1e-9);
}

TEST(SevenSegmentText, amberSegmentsGlowOnThePicture)
{
    const image::Image black = flat({0, 0, 0, 1}, {0, 0, 1000, 600});
    EXPECT_EQ(sevenSegmentText("", black).node(), black.node());
    EXPECT_EQ(sevenSegmentText("  ", black).node(), black.node());
    // "8" at m = 600: w = 14.4, t = 2.88, h = 25.92; the box starts at
    // x = 1000 − 36 − 20.88 = 943.12 on y = 36. Its lower-left bar e covers
    // x 943.12…946, y 37.44…48.96.
    const image::Image out = sevenSegmentText("8", black);
    EXPECT_EQ(out.extent(), black.extent());
    auto f = render(out, {930, 30, 40, 40});
    const auto bar = f.at(944, 42);
    EXPECT_NEAR(bar[0], 1.0f, 0.02f);
    EXPECT_GE(bar[1], 0.6f);
    EXPECT_LE(bar[1], 0.85f);
    EXPECT_GE(bar[2], 0.19f);
    EXPECT_LE(bar[2], 0.35f);
    // The glow is red-orange: red leads green leads blue just outside the bars.
    const auto glow = f.at(940, 50);
    EXPECT_GT(glow[0], 0.05f);
    EXPECT_GT(glow[0], glow[1]);
    EXPECT_GT(glow[1], glow[2]);
    // Well away from the digit the picture is untouched.
    EXPECT_LT(f.at(931, 68)[0], 0.01f);
}

TEST(SevenSegmentText, smallPicturesStayFinite)
{
    // At 64 × 36 the bars are 0.17 pixels thick and their softening far
    // below a pixel.
    const image::Image grey = flat({0.3f, 0.3f, 0.3f, 1});
    auto f = render(sevenSegmentText("'96 10 26", grey));
    EXPECT_TRUE(testing::allFinite(f));
    EXPECT_GT(f.at(60, 2)[0], 0.3f);
}

} // namespace
} // namespace sevenSegmentReadoutTests
} // namespace ravelmoss
