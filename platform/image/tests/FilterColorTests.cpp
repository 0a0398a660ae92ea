// The colour filters on tiny pictures: each probed pixel against the
// formula worked out on the CPU (or, for the looks without a formula, the
// properties a person would check).

#include "platform/image/filters/FilterCatalog.h"
#include "platform/image/filters/FilterFormulas.h"
#include "platform/image/filters/Filters.h"
#include "platform/image/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <functional>

namespace ravelmoss::image {
namespace filterColorTests {
namespace {

using formulas::Rgba;
using testing::Frame;
using testing::renderFloat;

// Four pixels, premultiplied: saturated orange, half-transparent azure,
// an over-bright grey and a dark, slightly negative red.
const std::vector<std::array<float, 4>> samples{
    {0.9f, 0.45f, 0.1f, 1.0f}, {0.05f, 0.25f, 0.45f, 0.5f}, {1.6f, 1.6f, 1.6f, 1.0f}, {0.2f, -0.02f, 0.03f, 1.0f}};

Image samplePicture()
{
    return Image::fromPixelBuffer(testing::floatPicture(4, 1, samples), ColorHandling::unmanaged);
}

Rgba rgba(const std::array<float, 4>& a)
{
    return {a[0], a[1], a[2], a[3]};
}

void expectMatches(const Image& out, const std::function<Rgba(const Rgba&)>& formula, float tolerance = 4e-3f)
{
    ASSERT_FALSE(out.isEmpty());
    const Frame f = renderFloat(out, {0, 0, 4, 1});
    ASSERT_EQ(f.width, 4);
    for (int x = 0; x < 4; ++x) {
        const Rgba want = formula(rgba(samples[std::size_t(x)]));
        // Half-float intermediates: relative precision about 1e-3.
        const auto got = f.at(x, 0);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[std::size_t(c)], want[std::size_t(c)], tolerance * std::max(1.0, std::abs(want[std::size_t(c)])))
                << "pixel " << x << " channel " << c;
    }
}

TEST(FilterColor, ColorMatrixFollowsItsFormula)
{
    struct Case {
        const char* name;
        ColorMatrixVectors m;
    } cases[] = {
        {"identity", {}},
        {"red into all", {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}}},
        {"bright pass", {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}, {-0.5, -0.5, -0.5, 0}}},
        {"alpha as grey", {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}}},
        {"alpha times 0.3", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0.3}, {0, 0, 0, 0}}},
        {"red monochrome", {{0.42, 0.83, 0.16, 0}, {0.03, 0.06, 0.01, 0}, {0.03, 0.05, 0.02, 0}, {0, 0, 0, 1},
                            {0.06, 0, 0.005, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectMatches(colorMatrix(samplePicture(), c.m), [&](const Rgba& p) {
            return formulas::colorMatrix(p, c.m.r, c.m.g, c.m.b, c.m.a, c.m.bias);
        });
    }
}

TEST(FilterColor, ClampControlsExposureGammaFollowTheirFormulas)
{
    const Image in = samplePicture();
    expectMatches(colorClamp(in), [](const Rgba& p) { return formulas::colorClamp(p, {0, 0, 0, 0}, {1, 1, 1, 1}); });
    expectMatches(colorClamp(in, {0.2, 0.2, 0.2, 0}, {0.8, 0.9, 1, 1}),
                  [](const Rgba& p) { return formulas::colorClamp(p, {0.2, 0.2, 0.2, 0}, {0.8, 0.9, 1, 1}); });
    for (auto [s, b, k] : {std::array<double, 3>{0, 0, 1}, {1.15, 0, 1.1}, {1, -0.35, 2.5}, {0.25, 0.02, 1.25}}) {
        SCOPED_TRACE(::testing::Message() << s << " " << b << " " << k);
        expectMatches(colorControls(in, s, b, k),
                      [&](const Rgba& p) { return formulas::colorControls(p, s, b, k); });
    }
    for (double ev : {-2.3, 0.4, 1.0}) {
        expectMatches(exposureAdjust(in, ev), [&](const Rgba& p) { return formulas::exposureAdjust(p, ev); });
    }
    for (double power : {2.5, 1.1, 0.5}) {
        expectMatches(gammaAdjust(in, power), [&](const Rgba& p) { return formulas::gammaAdjust(p, power); });
    }
}

TEST(FilterColor, HueTemperatureAndMonochromeAreMatrices)
{
    const Image in = samplePicture();
    expectMatches(hueAdjust(in, 2.0),
                  [](const Rgba& p) { return formulas::applyMatrix(p, formulas::hueRotation(2.0)); });
    const auto warm = formulas::temperatureAndTintMatrix({10000, 0}, {6500, 0});
    expectMatches(*applyFilter("TemperatureAndTint", {{"inputImage", in},
                                                      {"inputNeutral", FilterVector{10000, 0, 0, 0}},
                                                      {"inputTargetNeutral", FilterVector{6500, 0, 0, 0}}}),
                  [&](const Rgba& p) { return formulas::applyMatrix(p, warm); });
    // Monochrome at full intensity: the luminance times the colour.
    const Color tint{0.35f, 0.75f, 1.0f, 1};
    expectMatches(colorMonochrome(in, tint, 1), [&](const Rgba& p) {
        const double l = 0.2125 * p[0] + 0.7154 * p[1] + 0.0721 * p[2];
        return Rgba{l * tint.r, l * tint.g, l * tint.b, p[3]};
    });
    expectMatches(colorMonochrome(in, tint, 0), [](const Rgba& p) { return p; });
}

TEST(FilterColor, ToneCurveThroughItsPointsOnTheSquareRootScale)
{
    const std::array<formulas::Vec2, 5> points{{{0, 0}, {0.25, 0.16}, {0.5, 0.5}, {0.75, 0.83}, {1, 1}}};
    const auto spline = formulas::toneSpline(points);
    std::array<FilterVector, 5> vectors;
    for (int i = 0; i < 5; ++i)
        vectors[std::size_t(i)] = {points[std::size_t(i)][0], points[std::size_t(i)][1], 0, 0};
    expectMatches(toneCurve(samplePicture(), vectors), [&](const Rgba& p) {
        const Rgba u = formulas::unpremultiplied(p);
        Rgba o = u;
        for (int i = 0; i < 3; ++i) {
            const double v = std::copysign(std::sqrt(std::abs(u[i])), u[i]);
            const double q = spline.evaluate(v);
            o[i] = std::copysign(q * q, q);
        }
        return formulas::premultiplied(o);
    });
}

// Every segment, both straight ends and the knots themselves, for curves of
// one to four segments, on a 64 x 36 picture whose channels sweep from
// below 0 to over-bright: within 1/255 of the spline (relative above 1).
TEST(FilterColor, ToneCurveFollowsEachSegmentAndBothEnds)
{
    constexpr int W = 64, H = 36;
    // The linear value whose square root is s, keeping the sign.
    auto fromScale = [](double s) { return float(std::copysign(s * s, s)); };
    std::vector<std::array<float, 4>> pixels;
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            // On the perceptual scale red runs -0.4 ... 1.4 across, green
            // 1.4 ... -0.4 across; blue steps through the rows.
            const double a = -0.4 + 1.8 * x / (W - 1);
            const double b = -0.4 + 1.8 * row / (H - 1);
            const float alpha = row % 3 == 0 ? 0.5f : 1.0f;
            pixels.push_back({fromScale(a) * alpha, fromScale(1.0 - a) * alpha, fromScale(b) * alpha, alpha});
        }
    const Image picture = Image::fromPixelBuffer(testing::floatPicture(W, H, pixels), ColorHandling::unmanaged);
    struct Case {
        const char* name;
        std::array<FilterVector, 5> points;
    } cases[] = {
        {"four segments, an S", {{{0, 0, 0, 0}, {0.25, 0.16, 0, 0}, {0.5, 0.5, 0, 0}, {0.75, 0.83, 0, 0}, {1, 1, 0, 0}}}},
        // Later points that do not move right are dropped: one straight segment.
        {"one segment", {{{0, 0.1, 0, 0}, {1, 0.9, 0, 0}, {1, 0.2, 0, 0}, {0.5, 0.5, 0, 0}, {0.2, 0.2, 0, 0}}}},
        {"two segments", {{{0, 0, 0, 0}, {0.5, 0.7, 0, 0}, {0.5, 0.2, 0, 0}, {1, 1, 0, 0}, {0.9, 0.3, 0, 0}}}},
        {"three segments, inset ends", {{{0.1, 0.05, 0, 0}, {0.3, 0.4, 0, 0}, {0.6, 0.6, 0, 0}, {0.9, 1, 0, 0}, {0.9, 0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<formulas::Vec2, 5> points;
        for (std::size_t i = 0; i < 5; ++i)
            points[i] = {c.points[i][0], c.points[i][1]};
        const auto spline = formulas::toneSpline(points);
        const Frame f = renderFloat(toneCurve(picture, c.points));
        ASSERT_EQ(f.width, W);
        for (int row : {0, 1, 17, 35})
            for (int x = 0; x < W; ++x) {
                const auto& in = pixels[std::size_t(row * W + x)];
                const auto got = f.at(x, H - 1 - row);
                for (int ch = 0; ch < 3; ++ch) {
                    const double u = in[std::size_t(ch)] / in[3];
                    const double q = spline.evaluate(std::copysign(std::sqrt(std::abs(u)), u));
                    const double want = std::copysign(q * q, q) * in[3];
                    EXPECT_NEAR(got[std::size_t(ch)], want, std::max(1.0, std::abs(want)) / 255)
                        << "pixel (" << x << ", row " << row << ") channel " << ch;
                }
                EXPECT_NEAR(got[3], in[3], 1e-3);
            }
    }
    // A straight curve needs no spline to check: 0.1 + 0.8 s on the scale,
    // beyond its ends too.
    const Frame line = renderFloat(toneCurve(picture, cases[1].points));
    for (int x : {0, 10, 31, 50, 63}) {
        const double s = -0.4 + 1.8 * x / (W - 1), q = 0.1 + 0.8 * s;
        EXPECT_NEAR(line.at(x, H - 2)[0], std::copysign(q * q, q), std::max(1.0, q * q) / 255) << "x " << x;
    }
}

// The looks without a formula: what a person checks.
TEST(FilterColor, LooksKeepTheirPromises)
{
    const Image in = samplePicture();
    auto look = [&](std::string_view name) { return renderFloat(*applyFilter(name, {{"inputImage", in}}), {0, 0, 4, 1}); };
    for (std::string_view grey : {"PhotoEffectMono", "PhotoEffectNoir", "PhotoEffectTonal"}) {
        SCOPED_TRACE(grey);
        const Frame f = look(grey);
        for (int x = 0; x < 4; ++x) {
            const auto p = f.at(x, 0);
            EXPECT_NEAR(p[0], p[1], 2e-3) << x;
            EXPECT_NEAR(p[1], p[2], 2e-3) << x;
            EXPECT_NEAR(p[3], samples[std::size_t(x)][3], 1e-3) << x;
        }
        // Orange stays brighter than the dark red.
        EXPECT_GT(f.at(0, 0)[1], f.at(3, 0)[1]);
    }
    // The X-ray: dark becomes light, cold.
    const Frame x = look("XRay");
    EXPECT_GT(x.at(3, 0)[2], x.at(0, 0)[2]);
    EXPECT_GT(x.at(3, 0)[2], x.at(3, 0)[0]);
    // Invert twice is the picture (within the clamp of the curve at 0).
    const Frame twice = renderFloat(colorInvert(colorInvert(in)), {0, 0, 4, 1});
    testing::expectPixel(twice, 0, 0, samples[0], 5e-3f);
    testing::expectPixel(twice, 1, 0, samples[1], 5e-3f);
    // Sepia at intensity 0 and posterize at 256 levels change nothing visible.
    const Frame sepia0 = renderFloat(sepiaTone(in, 0), {0, 0, 4, 1});
    testing::expectPixel(sepia0, 0, 0, samples[0], 5e-3f);
    // Posterize to 2 levels: every channel of the opaque orange is 0 or 1.
    const Frame two = renderFloat(*applyFilter("ColorPosterize", {{"inputImage", in}, {"inputLevels", 2.0}}), {0, 0, 4, 1});
    testing::expectPixel(two, 0, 0, {1, 1, 0, 1}, 2e-3f);
    // Vibrance lifts a dull colour more than a vivid one.
    const Image dull = Image::constant({0.4f, 0.35f, 0.3f, 1});
    const Frame v = renderFloat(*applyFilter("Vibrance", {{"inputImage", dull}, {"inputAmount", 1.0}}), {0, 0, 1, 1});
    EXPECT_GT(v.at(0, 0)[0] - v.at(0, 0)[2], 0.1f);
}

TEST(FilterColor, ColorMapAndColorCubeReadTheirTables)
{
    // A 2-pixel gradient from black to pure green (working values).
    const Image gradient =
        Image::fromPixelBuffer(testing::floatPicture(2, 1, {{0, 0, 0, 1}, {0, 1, 0, 1}}), ColorHandling::unmanaged);
    const Image white = Image::constant({1, 1, 1, 1}).cropped({0, 0, 2, 1});
    const Frame mapped = renderFloat(*applyFilter("ColorMap", {{"inputImage", white}, {"inputGradientImage", gradient}}),
                                     {0, 0, 2, 1});
    testing::expectPixel(mapped, 0, 0, {0, 1, 0, 1}, 3e-3f);
    // A cube that swaps red and blue, on working-space values.
    auto cube = std::make_shared<std::vector<float>>();
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                cube->insert(cube->end(), {float(b), float(g), float(r), 1.0f});
    const Image orange = Image::constant({0.8f, 0.4f, 0.1f, 1}).cropped({0, 0, 1, 1});
    const Frame swapped = renderFloat(*applyFilter("ColorCubeWithColorSpace", {{"inputImage", orange},
                                                                              {"inputCubeDimension", 2.0},
                                                                              {"inputCubeData", FilterData(cube)},
                                                                              {"inputColorSpace", 0.0}}),
                                      {0, 0, 1, 1});
    testing::expectPixel(swapped, 0, 0, {0.1f, 0.4f, 0.8f, 1}, 3e-3f);
    // Too little cube data: no output rather than a read past the end.
    auto shortCube = std::make_shared<std::vector<float>>(4, 1.0f);
    EXPECT_FALSE(applyFilter("ColorCubeWithColorSpace",
                             {{"inputImage", orange}, {"inputCubeDimension", 2.0}, {"inputCubeData", FilterData(shortCube)}}));
}

TEST(FilterColor, ColourFiltersKeepTheExtent)
{
    const Image in = samplePicture();
    for (const auto& filter : filterCatalog()) {
        if (filter.category != FilterCategory::colour || filter.name == "ColorMap" ||
            filter.name == "ColorCubeWithColorSpace")
            continue;
        SCOPED_TRACE(filter.name);
        const auto out = applyFilter(filter.name, {{"inputImage", in}});
        ASSERT_TRUE(out);
        EXPECT_EQ(out->extent(), in.extent());
    }
}

TEST(FilterColor, BadRequestsFailLoudlyGiveNothingOrTheDefault)
{
    const Image in = samplePicture();
    // Names and keys come from our own code: a wrong one is a programming error.
    EXPECT_THROW(applyFilter("NoSuchFilter", {{"inputImage", in}}), std::logic_error);
    EXPECT_THROW(applyFilter("ColorControls", {{"inputImage", in}, {"inputHue", 1.0}}), std::logic_error);
    EXPECT_THROW(applyFilter("ColorControls", {{"inputImage", in}, {"inputSaturation", FilterVector{1, 0, 0, 0}}}),
                 std::logic_error);
    EXPECT_THROW(applyFilter("ColorControls", {{"inputImage", 0.5}}), std::logic_error);
    // A missing picture is not: the filter has nothing to work on.
    EXPECT_FALSE(applyFilter("ColorControls", {{"inputSaturation", 0.5}}));
    // NaN takes the default: saturation 1 leaves the picture as it is.
    expectMatches(colorControls(in, std::nan(""), 0, 1), [](const Rgba& p) { return p; });
}

} // namespace
} // namespace filterColorTests
} // namespace ravelmoss::image
