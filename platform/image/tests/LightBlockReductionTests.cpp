#include "platform/image/LightBlockReduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace ravelmoss::image {
namespace {

// sRGB's curve, both ways, worked out independently of the code under test.
double lightOf(double code)
{
    const double e = code / 255;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

double codeOf(double light)
{
    const double l = std::clamp(light, 0.0, 1.0);
    return 255 * (l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055);
}

using Pixel = std::array<int, 4>; // premultiplied codes, alpha last

// The expected output pixel: the block's mean in light of the straight
// colours weighted by coverage, its coverage the mean coverage.
Pixel expectedBlock(const std::vector<Pixel>& block)
{
    double light[3] = {0, 0, 0}, coverage = 0;
    for (const Pixel& p : block) {
        const double a = p[3] / 255.0;
        coverage += a;
        if (a > 0)
            for (int c = 0; c < 3; ++c) light[c] += lightOf(std::min(255.0, p[std::size_t(c)] / a)) * a;
    }
    if (coverage == 0) return {0, 0, 0, 0};
    const double shown = coverage / double(block.size());
    Pixel out{};
    for (int c = 0; c < 3; ++c) out[std::size_t(c)] = int(std::lround(std::lround(codeOf(light[c] / coverage)) * shown));
    out[3] = int(std::lround(shown * 255));
    return out;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    Pixel at(int x, int y) const
    {
        const std::uint8_t* p = bytes.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// A fine checker of black and white in red, a ramp in green, steps in blue;
// with `translucent`, a band of half and quarter coverage.
Picture pattern(int width, int height, bool translucent)
{
    Picture p{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* q = p.bytes.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            const int alpha = translucent && y % 7 < 3 ? (y % 7 == 0 ? 0 : y % 7 == 1 ? 128 : 64) : 255;
            const int straight[3] = {(x + y) % 2 ? 255 : 0, (x * 29 + y * 11) % 256, x % 5 < 2 ? 220 : 30};
            for (int c = 0; c < 3; ++c) q[c] = std::uint8_t((straight[c] * alpha + 127) / 255);
            q[3] = std::uint8_t(alpha);
        }
    return p;
}

// The block of output pixel (bx, by) as the partial blocks lie.
std::vector<Pixel> blockOf(const Picture& p, int factor, int bx, int by, LightBlockReduction::PartialBlocks partial)
{
    const int missingX = partial.firstAcross ? (factor - p.width % factor) % factor : 0;
    const int missingY = partial.firstDown ? (factor - p.height % factor) % factor : 0;
    std::vector<Pixel> block;
    for (int y = std::max(0, by * factor - missingY); y < std::min(p.height, (by + 1) * factor - missingY); ++y)
        for (int x = std::max(0, bx * factor - missingX); x < std::min(p.width, (bx + 1) * factor - missingX); ++x)
            block.push_back(p.at(x, y));
    return block;
}

// Each output pixel is the mean in light of its block: the sides round up,
// the partial blocks lie at the end or first as asked, coverage counts,
// and a reduction made alongside the rows' arrival (in batches, on a thread
// of its own) is the same as one made as they come. Sizes that are not a
// whole number of blocks, and a picture taller than a batch.
TEST(LightBlockReduction, EachPixelIsTheMeanInLightOfItsBlock)
{
    using Work = LightBlockReduction::Work;
    struct Case {
        int width, height, factor;
        bool translucent;
        LightBlockReduction::PartialBlocks partial;
        Work work;
    };
    const Case cases[] = {
        {8, 6, 2, false, {false, false}, Work::here},  {7, 5, 2, true, {false, false}, Work::here},
        {7, 5, 4, true, {true, true}, Work::here},     {9, 10, 3, false, {true, false}, Work::here},
        {13, 11, 8, true, {false, true}, Work::here},  {40, 3001, 2, true, {false, false}, Work::alongside},
        {41, 2999, 4, false, {true, true}, Work::alongside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " × " + std::to_string(c.height) + " by " + std::to_string(c.factor)
                     + (c.partial.firstAcross ? ", partial first across" : "")
                     + (c.partial.firstDown ? ", partial first down" : "")
                     + (c.work == Work::alongside ? ", alongside" : ""));
        const Picture in = pattern(c.width, c.height, c.translucent);
        const int ow = (c.width + c.factor - 1) / c.factor, oh = (c.height + c.factor - 1) / c.factor;
        Picture out{ow, oh, std::vector<std::uint8_t>(std::size_t(ow) * std::size_t(oh) * 4, 7)};
        {
            LightBlockReduction reduction(c.width, c.height, c.factor, out.bytes.data(), std::ptrdiff_t(ow) * 4, c.work,
                                          c.partial);
            EXPECT_EQ(reduction.outputWidth(), ow);
            EXPECT_EQ(reduction.outputHeight(), oh);
            for (int y = 0; y < c.height; ++y) reduction.addRow(in.bytes.data() + std::size_t(y) * std::size_t(c.width) * 4);
            reduction.finish();
        }
        int wrong = 0;
        for (int by = 0; by < oh; ++by)
            for (int bx = 0; bx < ow; ++bx) {
                const Pixel expected = expectedBlock(blockOf(in, c.factor, bx, by, c.partial));
                const Pixel got = out.at(bx, by);
                for (int k = 0; k < 4; ++k)
                    if (std::abs(got[std::size_t(k)] - expected[std::size_t(k)]) > 1 && wrong++ < 5)
                        ADD_FAILURE() << "at " << bx << ", " << by << " channel " << k << ": " << got[std::size_t(k)]
                                      << " against " << expected[std::size_t(k)];
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The reason for reducing in light: a fine checker of black and white is
// half light, code 188 (255 × (1.055 × 0.5^(1/2.4) − 0.055) = 187.5), where
// the mean of its codes would be 128. Every factor, in a buffer, and the
// picture itself for a factor of 1.
TEST(LightBlockReduction, AFineCheckerKeepsItsBrightness)
{
    PixelBuffer checker = PixelBuffer::allocate(16, 8, PixelFormat::rgba8, ColorTags::sRGB());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* p = checker.row(0, y) + 4 * x;
            p[0] = p[1] = p[2] = (x + y) % 2 ? 255 : 0;
            p[3] = 255;
        }
    for (int factor : {2, 4, 8}) {
        const PixelBuffer reduced = reducedInLight(checker, factor);
        ASSERT_TRUE(reduced) << factor;
        EXPECT_EQ(reduced.width(), 16 / factor);
        EXPECT_EQ(reduced.height(), 8 / factor);
        EXPECT_EQ(reduced.format(), PixelFormat::rgba8);
        EXPECT_EQ(reduced.tags(), ColorTags::sRGB());
        for (int y = 0; y < reduced.height(); ++y)
            for (int x = 0; x < reduced.width(); ++x) {
                const std::uint8_t* p = reduced.row(0, y) + 4 * x;
                EXPECT_EQ(int(p[0]), 188) << factor << " at " << x << ", " << y;
                EXPECT_EQ(int(p[3]), 255);
            }
    }
    EXPECT_EQ(reducedInLight(checker, 1).data(0), checker.data(0));
    // Codes that are not sRGB's are not light to average this way.
    PixelBuffer linear = PixelBuffer::allocate(4, 4, PixelFormat::rgba8,
                                               {ColorPrimaries::bt709, TransferFunction::linear, YCbCrMatrix::unspecified,
                                                ColorRange::full});
    EXPECT_FALSE(reducedInLight(linear, 2));
    EXPECT_FALSE(reducedInLight(PixelBuffer::allocate(4, 4, PixelFormat::rgbaFloat, ColorTags::sRGB()), 2));
}

} // namespace
} // namespace ravelmoss::image
