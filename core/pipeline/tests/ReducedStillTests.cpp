#include "core/pipeline/ReducedStill.h"

#include "PipelineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ravelmoss {
namespace reducedStillTests {
namespace {

using namespace testing;

float linear(int code)
{
    const float e = code / 255.0f;
    return e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
}

// Working value of an sRGB colour given in codes, premultiplied by alpha.
Pixel working(int r, int g, int b, int a = 255)
{
    const float k = a / 255.0f;
    return {linear(r) * k, linear(g) * k, linear(b) * k, k};
}

Pixel sum(const Pixel& a, const Pixel& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }

// An 800 × 600 photo as the reader gives one (8-bit, premultiplied, sRGB),
// in quadrants with sharp edges at x = 400 and y = 300: top left a brick
// red, top right a blue, bottom left white, bottom right black.
image::Image quadrantStill(image::PixelFormat format)
{
    const int codes[4][3] = {{200, 40, 30}, {20, 60, 220}, {255, 255, 255}, {0, 0, 0}};
    image::PixelBuffer b = image::PixelBuffer::allocate(800, 600, format, image::ColorTags::sRGB());
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const int* c = codes[(y >= 300 ? 2 : 0) + (x >= 400 ? 1 : 0)];
            std::uint8_t* p = b.row(0, y) + 4 * x;
            const bool bgr = format == image::PixelFormat::bgra8;
            p[0] = std::uint8_t(c[bgr ? 2 : 0]), p[1] = std::uint8_t(c[1]), p[2] = std::uint8_t(c[bgr ? 0 : 2]), p[3] = 255;
        }
    return image::Image::fromPixelBuffer(b);
}

TEST(ReducedStill, aPhotosCopyKeepsItsColoursAndItsEdgesInLinearLight)
{
    const Pixel A = working(200, 40, 30), B = working(20, 60, 220), C = working(255, 255, 255), D = working(0, 0, 0);
    // By 1/2 and 1/5 the still is filtered directly; by 1/10 and 3/100 it
    // is first halved once and three times. The quadrants' edges fall on
    // the boundary between two pixels of every copy (x = 400 s, y = 300 s):
    // the filter being symmetric, the two pixels beside an edge read mirror
    // images of each other, so in linear light they add up to the two
    // colours; a reduction that mixed sRGB codes would miss by far (white
    // and black give 0.21 + 0.21 in place of 1).
    struct Case {
        double scale;
        int w, h; // the copy's size
    };
    const Case cases[] = {{0.5, 400, 300}, {0.2, 160, 120}, {0.1, 80, 60}, {0.03, 24, 18}};
    for (const image::PixelFormat format : {image::PixelFormat::rgba8, image::PixelFormat::bgra8}) {
        const image::Image still = quadrantStill(format);
        for (const Case& c : cases) {
            const std::string what = std::string(format == image::PixelFormat::rgba8 ? "RGBA" : "BGRA") + " by " +
                                     std::to_string(c.scale);
            const image::Image copy = ReducedStill::exact(still, c.scale, true);
            ASSERT_NEAR(copy.extent().width(), c.w, 1e-6) << what;
            ASSERT_NEAR(copy.extent().height(), c.h, 1e-6) << what;
            const Frame f = renderWorking(copy, {0, 0, double(c.w), double(c.h)});
            const int ex = c.w / 2, ey = c.h / 2; // the first pixel right of and above an edge
            const int quarterX = c.w / 4, quarterY = c.h / 4, top = c.h - 1 - quarterY;
            // The quadrants' middles (y up: the top quadrants are above ey).
            expectPixel(f.at(quarterX, top), A, 3e-3f, what + ": top left");
            expectPixel(f.at(c.w - 1 - quarterX, top), B, 3e-3f, what + ": top right");
            expectPixel(f.at(quarterX, quarterY), C, 3e-3f, what + ": bottom left");
            expectPixel(f.at(c.w - 1 - quarterX, quarterY), D, 3e-3f, what + ": bottom right");
            // Across the upright edge between A and B, and the level one
            // between A (above) and C (below).
            expectPixel(sum(f.at(ex - 1, top), f.at(ex, top)), sum(A, B), 4e-3f, what + ": across x = 400");
            expectPixel(sum(f.at(quarterX, ey - 1), f.at(quarterX, ey)), sum(A, C), 4e-3f, what + ": across y = 300");
            // Edges that repeat keep the outermost pixels at full weight.
            expectPixel(f.at(0, top), A, 3e-3f, what + ": left edge");
            expectPixel(f.at(quarterX, c.h - 1), A, 3e-3f, what + ": top edge");
            expectPixel(f.at(c.w - 1, quarterY), D, 3e-3f, what + ": right edge");
            expectPixel(f.at(quarterX, 0), C, 3e-3f, what + ": bottom edge");
        }
    }
}

TEST(ReducedStill, aCopyWhoseEdgesDoNotRepeatFadesThemAndKeepsTheirColour)
{
    // A still that leaves bars keeps soft edges: its outermost pixels read
    // transparency past the picture, so they are partly covered, with the
    // colour of the picture's edge.
    const Pixel A = working(200, 40, 30);
    const image::Image still = quadrantStill(image::PixelFormat::rgba8);
    for (const double scale : {0.5, 0.1, 0.03}) {
        const std::string what = "by " + std::to_string(scale);
        const int w = int(std::lround(800 * scale)), h = int(std::lround(600 * scale));
        const Frame f = renderWorking(ReducedStill::exact(still, scale, false), {0, 0, double(w), double(h)});
        const Pixel edge = f.at(0, h * 3 / 4);
        EXPECT_GT(edge[3], 0.5f) << what;
        EXPECT_LT(edge[3], 0.98f) << what;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(edge[std::size_t(k)] / edge[3], A[std::size_t(k)], 5e-3f) << what << ", channel " << k;
        expectPixel(f.at(w / 4, h * 3 / 4), A, 3e-3f, what + ": inside");
    }
}

TEST(ReducedStill, translucentAndGreyStillsEnterAsTheyWouldBeDrawn)
{
    // A photo with transparency (premultiplied, sRGB): its colour is
    // decoded from the straight colour, then covered again. A matte (grey,
    // no colour management) is coverage as stored.
    image::PixelBuffer red = image::PixelBuffer::allocate(400, 300, image::PixelFormat::rgba8, image::ColorTags::sRGB());
    image::PixelBuffer matte = image::PixelBuffer::allocate(400, 300, image::PixelFormat::grey8);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            std::uint8_t* p = red.row(0, y) + 4 * x;
            p[0] = 128, p[1] = 0, p[2] = 0, p[3] = 128; // half-covered pure red
            matte.row(0, y)[x] = 200;
        }
    const float half = 128 / 255.0f, grey = 200 / 255.0f;
    for (const double scale : {0.25, 0.05}) {
        const Frame r = renderWorking(ReducedStill::exact(image::Image::fromPixelBuffer(red), scale, true),
                                      {0, 0, 400 * scale, 300 * scale});
        expectPixel(r.at(50 * scale, 150 * scale), {half, 0, 0, half}, 3e-3f, "translucent red by " + std::to_string(scale));
        const Frame m = renderWorking(
            ReducedStill::exact(image::Image::fromPixelBuffer(matte, image::ColorHandling::unmanaged), scale, true),
            {0, 0, 400 * scale, 300 * scale});
        expectPixel(m.at(50 * scale, 150 * scale), {grey, grey, grey, 1}, 3e-3f, "matte by " + std::to_string(scale));
    }
}

} // namespace
} // namespace reducedStillTests
} // namespace ravelmoss
