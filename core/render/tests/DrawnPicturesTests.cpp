/*
 * Checks pictures and masks that are drawn on the CPU into a bitmap, and two lookup tables for
 * colour looks. The first tests fix the rules that the drawing helpers share: sizes round up,
 * coordinates are the rectangle's own, and a rectangle that cannot be drawn never reaches the
 * callback. The mask tests then probe points where a shape must be lit or dark, and the table
 * tests compare entries with hand-worked values. Shapes that depend on a seed are checked against
 * seededRandoms or by drawing them with two seeds.
 */
#include "core/render/kit/DrawnPictures.h"

#include "RenderTestSupport.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/filters/Filters.h"

#include <cmath>
#include <limits>

namespace ravelmoss {
namespace drawnPicturesTests {
namespace {

using testing::expectPixel;
using testing::render;

// Both are opaque. Comparing with black rather than with {0, 0, 0, 0} is what tells an unpainted
// opaque picture from a clear one.
const testing::Pixel white{1, 1, 1, 1}, black{0, 0, 0, 1};

TEST(DrawnPictures, extentsRoundUpFromTheOrigin)
{
    // Draws nothing, so the extents below can come only from the rectangles.
    auto nothing = [](draw::BitmapContext&) {};
    EXPECT_EQ(drawnImage({10.5, 20.25, 100.2, 50}, nothing).extent(), image::Extent(Rect{10.5, 20.25, 101, 50}));
    EXPECT_EQ(drawnClearImage({0, 0, 0.4, 3}, nothing).extent(), image::Extent(Rect{0, 0, 1, 3}));
    EXPECT_EQ(drawnMask({0, 0, 0.4, 3}, nothing).extent(), image::Extent(Rect{0, 0, 1, 3}));
}

TEST(DrawnPictures, degenerateRectanglesGiveEachKindsFallback)
{
    bool ran = false;
    // Records whether the callback was entered. It is never reset, so the single check after both
    // loops covers all the rectangles.
    auto drawing = [&ran](draw::BitmapContext&) { ran = true; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Opaque pictures and masks: black cropped to the rectangle as given
    // (empty when the rectangle is); clear pictures: the empty image.
    for (Rect r : {Rect{1, 2, 0, 5}, Rect{1, 2, -3, 5}, Rect{1, 2, 5, 0.0}}) {
        EXPECT_TRUE(drawnImage(r, drawing).isEmpty());
        EXPECT_TRUE(drawnMask(r, drawing).isEmpty());
        EXPECT_TRUE(drawnClearImage(r, drawing).isEmpty());
    }
    for (Rect r : {Rect{1, 2, nan, 5}, Rect{1, 2, 1e300, 5}, Rect{nan, 2, 3, 3}}) {
        image::Image opaque = drawnImage(r, drawing);
        // Only the 1e300 wide rectangle is finite here, so it alone keeps its extent; the two with
        // a NaN give the empty image.
        if (r.isFinite()) EXPECT_EQ(opaque.extent(), image::Extent(r));
        else EXPECT_TRUE(opaque.isEmpty());
        EXPECT_TRUE(drawnClearImage(r, drawing).isEmpty());
    }
    EXPECT_FALSE(ran);
    // The fallback has to be opaque black in its pixels, not only right in its extent.
    expectPixel(render(drawnImage({0, 0, 1e300, 36}, drawing)).at(5, 5), black);
}

TEST(DrawnPictures, colourDrawnInTheRectanglesOwnCoordinates)
{
    const Rect rect{8, 4, 20, 10};
    auto redCorner = [](draw::BitmapContext& c) {
        c.setFillColor({1, 0, 0, 1});
        c.fillRect({8, 4, 5, 5}); // the rectangle's lower-left corner, y up
    };
    auto opaque = render(drawnImage(rect, redCorner));
    // The patch covers x 8 to 12 and y 4 to 8. The point (20, 12) lies inside the rectangle but
    // outside the patch, so it shows the ground each kind starts from: black here, clear below.
    expectPixel(opaque.at(9, 5), {1, 0, 0, 1});
    expectPixel(opaque.at(20, 12), black);
    expectPixel(opaque.at(2, 2), {0, 0, 0, 0}); // outside the picture
    auto clear = render(drawnClearImage(rect, redCorner));
    expectPixel(clear.at(9, 5), {1, 0, 0, 1});
    expectPixel(clear.at(20, 12), {0, 0, 0, 0});
    // Masks start with white fill.
    auto mask = render(drawnMask(rect, [](draw::BitmapContext& c) { c.fillRect({8, 4, 5, 5}); }));
    expectPixel(mask.at(9, 5), white);
    expectPixel(mask.at(20, 12), black);
}

TEST(DrawnMasks, shapesWhereTheirValuesPutThem)
{
    const Rect frame{0, 0, 64, 36};
    struct Case {
        const char* what;
        image::Image mask;
        // Points that only a rightly placed shape can satisfy. The circle of radius 6 around (20,
        // 18) leaves (28, 18) dark, being 8 away. The rectangle ends at y = 14, so (12, 15) is
        // just above it. The point (10, 10) is a corner of the rounded rectangle's bounds, which
        // the radius of 8 cuts off.
        Point inside, outside;
    } cases[] = {
        {"circle", circleMask(frame, {20, 18}, 6), {20, 18}, {28, 18}},
        {"rect", rectMask(frame, {10, 10, 8, 4}), {12, 11}, {12, 15}},
        {"rounded rect corner", roundedRectMask(frame, {10, 10, 30, 20}, 8), {20, 20}, {10, 10}},
        {"gate inset", gateMask(frame, 100, {0, 0, 64, 36}), {32, 18}, {0, 18}},
        {"below line", belowLineMask(frame, 20, 16, {4, 0, 50, 30}), {10, 25}, {10, 18}},
        {"below line width", belowLineMask(frame, 20, 16, {4, 0, 50, 30}), {18, 25}, {22, 25}},
        {"scan line", scanLineMask(frame, 20, 16, {4, 0, 50, 30}), {10, 19}, {10, 22}},
        {"slide window", slideWindowMask(frame, {10, 10, 30, 20}, 3, 10, 10), {25, 20}, {11, 20}},
        {"leader rings", leaderRingsMask(frame, 40, {32, 18}), {32 + 16.8, 18}, {32, 18}},
        {"aeroplane", aeroplaneMask(frame, 32, 18, 0, 30), {32, 18}, {32 + 20, 18}},
        {"cue dot", cueDotMask(frame, 4, 8, 1, {32, 18}), {32, 18}, {32 + 10, 18}},
        // A quarter turn from twelve o'clock covers the upper right quadrant only.
        {"clock sweep quarter", clockSweepMask(frame, {32, 18}, 40, 0.25), {40, 26}, {24, 26}},
        {"clock sweep quarter, not below", clockSweepMask(frame, {32, 18}, 40, 0.25), {40, 26}, {40, 10}},
        // Three quarters leave only the upper left quadrant dark.
        {"clock sweep three quarters", clockSweepMask(frame, {32, 18}, 40, 0.75), {24, 10}, {24, 26}},
        {"clock sweep whole disc", clockSweepMask(frame, {32, 18}, 10, 1), {28, 14}, {50, 18}},
    };
    for (const Case& c : cases) {
        // A mask covers the whole frame, however small its shape is.
        EXPECT_EQ(c.mask.extent(), image::Extent(frame)) << c.what;
        auto f = render(c.mask);
        // The limits 0.9 and 0.1 allow for small rendering differences while still demanding a
        // clearly lit or dark pixel.
        EXPECT_GT(f.at(c.inside.x, c.inside.y)[0], 0.9f) << c.what;
        EXPECT_LT(f.at(c.outside.x, c.outside.y)[0], 0.1f) << c.what;
    }
}

TEST(DrawnMasks, scratchLinesCountDown)
{
    const Rect frame{0, 0, 64, 36};
    // Counts the columns of row 18 that are more than half lit; each true comparison adds 1.
    auto lit = [&](const image::Image& mask) {
        auto f = render(mask);
        int n = 0;
        for (int x = 0; x < 64; ++x) n += f.at(x, 18)[0] > 0.5f;
        return n;
    };
    // The second argument takes scratches away: none are left at 4, and at 9 the number must not
    // wrap round or go negative.
    EXPECT_EQ(lit(scratchLinesMask(frame, 4, 3, frame, 64, 36)), 0);
    EXPECT_EQ(lit(scratchLinesMask(frame, 9, 3, frame, 64, 36)), 0);
    EXPECT_GE(lit(scratchLinesMask(frame, 0, 3, frame, 64, 36)), 1);
    // With count 0, scratch i stands near x = 64 u(s + 700, i).
    auto f = render(scratchLinesMask(frame, 0, 3, frame, 64, 36));
    for (std::uint64_t i = 0; i < 4; ++i) {
        const double x = 64 * seededRandoms(3 + 700, i);
        // Columns on both sides of x are read below, so a scratch within a pixel of the frame's
        // edge is left out.
        if (x < 1 || x > 63) continue;
        float best = 0;
        // The line need not be centred on a pixel, so the brightest of three neighbouring columns
        // counts.
        for (int dx = -1; dx <= 1; ++dx) best = std::max(best, f.at(std::floor(x) + dx, 18)[0]);
        EXPECT_GT(best, 0.3f) << i;
    }
}

TEST(DrawnMasks, gridLinesFromTheRemainderOfTheOffset)
{
    const Rect frame{0, 0, 64, 36};
    // fmod(−5, 10) = −5: columns at −5, 5, 15, …; rows at fmod(3, 10) = 3, 13, ….
    auto f = render(gridLinesMask(frame, 700, -5, 3, 10, {0, 0, 64, 36}));
    // Row 8 lies midway between the lines at 3 and 13, so light here can come only from the column
    // at 5.
    EXPECT_GT(f.at(5, 8)[0], 0.4f);
    EXPECT_GT(f.at(15, 8)[0], 0.4f);
    // Column 10 is midway between the columns at 5 and 15. Lines counted from 0 instead of from
    // the remainder would light it.
    EXPECT_LT(f.at(10, 8)[0], 0.1f);
    // Column 30 lies between the lines at 25 and 35, so this light comes from the row at 13.
    EXPECT_GT(f.at(30, 13)[0], 0.4f);
    EXPECT_LT(f.at(30, 8)[0], 0.1f);
    // No positive spacing: no lines.
    for (double d : {0.0, -3.0, std::nan("")}) expectPixel(render(gridLinesMask(frame, 700, 0, 0, d, frame)).at(0, 0), black);
}

TEST(DrawnMasks, reelDirtSpecksDoNotDependOnTheSeed)
{
    const Rect frame{0, 0, 64, 36};
    // The two masks differ only in their seed, 1 and 2.
    auto a = render(reelDirtMask(frame, 1, 400, frame, 64, 36));
    auto b = render(reelDirtMask(frame, 2, 400, frame, 64, 36));
    // Away from the hair (x near 0.27 × 64), the two are the same.
    int differing = 0, litSpecks = 0;
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 64; ++x) {
            // A wide band, columns 7 to 49, is left out so that no part of the trembling hair
            // counts as a difference.
            const bool nearHair = x > 6 && x < 50;
            if (!nearHair && a.at(x, y) != b.at(x, y)) ++differing;
            litSpecks += a.at(x, y)[0] > 0.5f;
        }
    }
    EXPECT_EQ(differing, 0);
    // Two black masks would agree as well, so the comparison means something only if some pixels
    // are lit.
    EXPECT_GT(litSpecks, 0);
    EXPECT_NE(a.rgba, b.rgba); // the hair trembles with the seed
}

TEST(DrawnPictures, greasePencilDrawsTheFirstPointsOnly)
{
    const Rect frame{0, 0, 64, 36};
    // Right along y = 5, then up along x = 60, so each segment can be probed on its own.
    const std::vector<Point> points{{5, 5}, {60, 5}, {60, 30}};
    for (std::int64_t n : {0, -2}) {
        auto f = render(greasePencilImage(frame, {}, points, n, 100));
        expectPixel(f.at(30, 5), {0, 0, 0, 0});
    }
    // Two points give the first segment only: (30, 4) is on the stroke and (60, 20), on the second
    // segment, stays clear.
    auto two = render(greasePencilImage(frame, {}, points, 2, 100));
    EXPECT_NEAR(two.at(30, 4)[3], 0.92f, 0.02f);
    expectPixel(two.at(60, 20), {0, 0, 0, 0});
    // A count beyond the three points draws them all and must not read past the end of the list.
    auto all = render(greasePencilImage(frame, {}, points, 99, 100));
    EXPECT_NEAR(all.at(60, 20)[3], 0.92f, 0.02f);
    expectPixel(render(greasePencilImage(frame, {}, {}, 3, 100)).at(30, 5), {0, 0, 0, 0});
}

TEST(LookTables, crossProcessCube)
{
    const auto& cube = crossProcessCube();
    ASSERT_TRUE(cube);
    // 32 steps for each of red, green and blue, with four floats an entry.
    ASSERT_EQ(cube->size(), 32u * 32 * 32 * 4);
    EXPECT_EQ(cube.get(), crossProcessCube().get()); // made once
    auto entry = [&cube](int r, int g, int b) {
        // Red moves fastest, then green, then blue: (31, 0, 0) starts at float 124 and (0, 1, 0)
        // at 128.
        std::size_t i = std::size_t(((b * 32 + g) * 32 + r) * 4);
        return std::array<float, 4>{(*cube)[i], (*cube)[i + 1], (*cube)[i + 2], (*cube)[i + 3]};
    };
    // Black: b' = 0.2, g' = 0.02, r' = 0, L = 0.0338; channels L + 1.25 (c − L).
    auto k = entry(0, 0, 0);
    // 0.0338 + 1.25 × (0 − 0.0338) is about −0.008, which is clamped to 0. Green is 0.0338 + 1.25
    // × (0.02 − 0.0338) = 0.01655.
    EXPECT_NEAR(k[0], 0.0, 1e-6);
    EXPECT_NEAR(k[1], 0.01655, 1e-5);
    EXPECT_NEAR(k[2], 0.24155, 1e-5);
    EXPECT_EQ(k[3], 1.0f);
    // White: r' = 1, g' = 1.05, b' = 0.75, L = 1.002.
    auto w = entry(31, 31, 31);
    EXPECT_NEAR(w[0], 0.9995, 1e-5);
    // 1.002 + 1.25 × (1.05 − 1.002) = 1.062, clamped to 1. Blue is not clamped: 1.002 − 1.25 ×
    // 0.252 = 0.687.
    EXPECT_NEAR(w[1], 1.0, 1e-6);
    EXPECT_NEAR(w[2], 0.687, 1e-5);
    // Red index fastest: (31, 0, 0) is the second... red end of the first row.
    auto red = entry(31, 0, 0);
    // With red and blue swapped in the index this would be the blue corner, so strong red pins the
    // order of the axes.
    EXPECT_GT(red[0], 0.9);
    EXPECT_LT(red[1], 0.1);
}

TEST(LookTables, synthwaveGradientRunsFromVioletToGold)
{
    const image::Image& strip = synthwaveGradient();
    EXPECT_EQ(strip.extent(), image::Extent(Rect{0, 0, 256, 1}));
    // Equal nodes show that the strip is made once and shared between calls.
    EXPECT_EQ(strip.node(), synthwaveGradient().node());
    auto f = render(strip, {0, 0, 256, 1});
    auto near = [&](int x, double r, double g, double b) {
        // The expected colours are given in sRGB and converted first, because rendered pixels hold
        // converted values. The tolerance of 0.02 allows for columns that do not fall exactly on a
        // colour stop.
        const image::Color c = image::colorFromSRGB(r, g, b);
        expectPixel(f.at(x, 0), {c.r, c.g, c.b, 1}, 0.02f);
    };
    near(0, 0.02, 0.0, 0.08);
    near(128, 0.85, 0.1, 0.6);
    near(255, 1.0, 0.93, 0.65);
}

} // namespace
} // namespace drawnPicturesTests
} // namespace ravelmoss
