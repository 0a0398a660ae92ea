#include "platform/av/PictureReduction.h"

#include "platform/image/ColorSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pictureReductionTests {

using namespace ravelmoss;
namespace {

image::PixelBuffer flat(int width, int height, image::ColorTags tags)
{
    image::PixelBuffer b = image::PixelBuffer::allocate(width, height, image::PixelFormat::yuv420p, tags);
    const int codes[3] = {100, 90, 170};
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < b.planeHeight(p); ++y) std::memset(b.row(p, y), codes[p], std::size_t(b.planeWidth(p)));
    return b;
}

TEST(PictureReduction, KeepsTheCodesAndTheMatrixTheyWereCodedWith)
{
    // An untagged picture's matrix goes by its height (BT.601 up to 576
    // rows): reduced below that, an HD picture must still read as BT.709.
    image::ColorTags bt601;
    bt601.matrix = image::YCbCrMatrix::bt601;
    struct Case {
        const char* what;
        int width, height;
        image::ColorTags tags;
        image::YCbCrMatrix matrix;
    };
    const Case cases[] = {
        {"untagged HD", 1280, 720, {}, image::YCbCrMatrix::bt709},
        {"untagged SD", 720, 576, {}, image::YCbCrMatrix::bt601},
        {"tagged BT.601 HD", 1280, 720, bt601, image::YCbCrMatrix::bt601},
        {"tagged BT.709", 1280, 720, image::ColorTags::bt709(), image::YCbCrMatrix::bt709},
    };
    for (const Case& c : cases) {
        const image::PixelBuffer small = av::reducedPicture(flat(c.width, c.height, c.tags), c.width / 2, c.height / 2);
        ASSERT_TRUE(small) << c.what;
        EXPECT_EQ(image::color::effectiveMatrix(small.tags(), small.height()), c.matrix) << c.what;
        EXPECT_EQ(small.tags().primaries, c.tags.primaries) << c.what;
        EXPECT_EQ(small.tags().transfer, c.tags.transfer) << c.what;
        EXPECT_EQ(small.tags().range, c.tags.range) << c.what;
        const int codes[3] = {100, 90, 170};
        for (int p = 0; p < 3; ++p) EXPECT_NEAR(small.row(p, small.planeHeight(p) / 2)[7], codes[p], 1) << c.what;
    }
}

// A picture with what a frame shows: a smooth sweep of light, a disc with a
// hard edge, bars six pixels wide and a flat box, each in colours of
// their own.
image::PixelBuffer detailed(int width, int height)
{
    image::PixelBuffer b = image::PixelBuffer::allocate(width, height, image::PixelFormat::yuv420p, image::ColorTags::bt709());
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < b.planeHeight(p); ++y)
            for (int x = 0; x < b.planeWidth(p); ++x) {
                // (in luma pixels)
                const int s = p == 0 ? 1 : 2;
                const double lx = (x + 0.5) * s, ly = (y + 0.5) * s;
                int code = p == 0 ? 40 + int(160 * lx / width) : 128 + (p == 1 ? 10 : -10);
                if (std::hypot(lx - 64, ly - 40) < 30) code = p == 0 ? 220 : p == 1 ? 90 : 170;
                if (lx >= 10 && lx < 90 && ly >= 96 && ly < 140) code = p == 0 ? (int(lx) / 6 % 2 ? 200 : 30) : 128;
                if (lx >= 150 && lx < 240 && ly >= 84 && ly < 140) code = p == 0 ? 120 : p == 1 ? 140 : 110;
                b.row(p, y)[x] = std::uint8_t(code);
            }
    return b;
}

// Peak signal over the root mean square difference of one plane, in dB.
double planePSNR(const image::PixelBuffer& a, const image::PixelBuffer& b, int plane)
{
    double sum = 0;
    for (int y = 0; y < a.planeHeight(plane); ++y)
        for (int x = 0; x < a.planeWidth(plane); ++x) {
            const double d = double(a.row(plane, y)[x]) - double(b.row(plane, y)[x]);
            sum += d * d;
        }
    const double mean = sum / (a.planeWidth(plane) * a.planeHeight(plane));
    return mean > 0 ? 10 * std::log10(255.0 * 255.0 / mean) : 99;
}

TEST(PictureReduction, APreviewsReductionShowsWhatTheExportsShows)
{
    // The preview's filter against the export's, reduced by half and to
    // three eighths: every plane within 40 dB of it (past what a person can
    // tell apart), and the flat box's middle the box's own codes.
    const image::PixelBuffer picture = detailed(256, 144);
    for (const auto& [w, h] : {std::pair{128, 72}, std::pair{96, 54}}) {
        const image::PixelBuffer exported = av::reducedPicture(picture, w, h, av::ReductionFilter::lanczos);
        const image::PixelBuffer previewed = av::reducedPicture(picture, w, h, av::ReductionFilter::bicubic);
        ASSERT_TRUE(exported && previewed) << w;
        ASSERT_EQ(previewed.width(), w);
        ASSERT_EQ(previewed.height(), h);
        EXPECT_EQ(previewed.format(), image::PixelFormat::yuv420p);
        for (int p = 0; p < 3; ++p) EXPECT_GE(planePSNR(previewed, exported, p), 40) << w << " × " << h << ", plane " << p;
        // The box's middle, (195, 112) in the picture's pixels.
        const double t = double(w) / 256;
        const int codes[3] = {120, 140, 110};
        for (int p = 0; p < 3; ++p) {
            const int s = p == 0 ? 1 : 2;
            EXPECT_NEAR(previewed.row(p, int(112 * t) / s)[int(195 * t) / s], codes[p], 1) << w << ", plane " << p;
        }
    }
}

// The code at (x, y) of a plane, whatever its depth.
int codeAt(const image::PixelBuffer& b, int plane, int x, int y)
{
    if (image::bitDepth(b.format()) > 8) return reinterpret_cast<const std::uint16_t*>(b.row(plane, y))[x];
    return b.row(plane, y)[x];
}

// detailed()'s picture in another planar layout and depth: its codes, read
// where each sample lies, scaled to the depth.
image::PixelBuffer detailedAs(int width, int height, image::PixelFormat format)
{
    const image::PixelBuffer eight = detailed(width, height);
    image::PixelBuffer b = image::PixelBuffer::allocate(width, height, format, image::ColorTags::bt709());
    const int scale = image::bitDepth(format) > 8 ? 4 : 1;
    for (int p = 0; p < 3; ++p) {
        const int sx = width / b.planeWidth(p), sy = height / b.planeHeight(p);
        for (int y = 0; y < b.planeHeight(p); ++y)
            for (int x = 0; x < b.planeWidth(p); ++x) {
                const int code = scale * codeAt(eight, p, x * sx / (p ? 2 : 1), y * sy / (p ? 2 : 1));
                if (scale > 1) reinterpret_cast<std::uint16_t*>(b.row(p, y))[x] = std::uint16_t(code);
                else b.row(p, y)[x] = std::uint8_t(code);
            }
    }
    return b;
}

TEST(PictureReduction, APreviewHalvedShowsWhatTheExportShowsWithoutAScaler)
{
    // Halved, as a 1080p clip is for a 960-wide viewer: no scaler set up
    // for it, every plane within a few codes of the export's Lanczos
    // reduction (a little softer at the disc's edge and over the bars, the
    // same elsewhere), the flat box and the corners as they were.
    for (const image::PixelFormat format : {image::PixelFormat::yuv420p, image::PixelFormat::yuv420p10,
                                            image::PixelFormat::yuv422p, image::PixelFormat::yuv444p10}) {
        const image::PixelBuffer picture = detailedAs(256, 144, format);
        const int one = image::bitDepth(format) > 8 ? 4 : 1;
        const av::ReductionCounts before = av::reductionCounts();
        const image::PixelBuffer previewed = av::reducedPicture(picture, 128, 72, av::ReductionFilter::bicubic);
        const av::ReductionCounts after = av::reductionCounts();
        const image::PixelBuffer exported = av::reducedPicture(picture, 128, 72, av::ReductionFilter::lanczos);
        ASSERT_TRUE(previewed && exported) << int(format);
        EXPECT_EQ(previewed.format(), format);
        EXPECT_EQ(after.pictures - before.pictures, 1u) << int(format);
        EXPECT_EQ(after.scalers, before.scalers) << int(format);
        for (int p = 0; p < 3; ++p) {
            const int pw = previewed.planeWidth(p), ph = previewed.planeHeight(p);
            double sum = 0;
            int largest = 0;
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    const int d = std::abs(codeAt(previewed, p, x, y) - codeAt(exported, p, x, y));
                    largest = std::max(largest, d);
                    sum += double(d) * d;
                }
            const double psnr = 10 * std::log10(double(255 * one) * (255 * one) / std::max(1e-9, sum / (pw * ph)));
            EXPECT_GE(psnr, 40) << int(format) << ", plane " << p;
            EXPECT_LE(largest, 12 * one) << int(format) << ", plane " << p;
            // The box's middle, (195, 112), and the corners, in the
            // picture's pixels (the sweep's codes there reach the edge).
            const int sx = 128 / pw, sy = 72 / ph;
            EXPECT_NEAR(codeAt(previewed, p, 97 / sx, 56 / sy), codeAt(picture, p, 2 * 97 / sx, 2 * 56 / sy), one)
                << int(format) << ", plane " << p;
            for (const auto& [x, y] : {std::pair{0, 0}, std::pair{pw - 1, 0}, std::pair{0, ph - 1}, std::pair{pw - 1, ph - 1}})
                EXPECT_NEAR(codeAt(previewed, p, x, y), codeAt(exported, p, x, y), 2 * one)
                    << int(format) << ", plane " << p << " at " << x << ", " << y;
        }
    }
}

} // namespace
} // namespace pictureReductionTests
