// Compositing, generators, stylisations and distortions on tiny pictures,
// and every filter of the catalogue run once: it compiles, and renders only
// finite numbers.

#include "platform/image/filters/FilterCatalog.h"
#include "platform/image/filters/FilterFormulas.h"
#include "platform/image/filters/Filters.h"
#include "platform/image/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss::image {
namespace filterCompositingTests {
namespace {

using formulas::Rgba;
using testing::Frame;
using testing::renderFloat;

// Pairs of premultiplied pixels (image over background), one per column.
const std::vector<std::array<float, 4>> images{
    {0.4f, 0.2f, 0.0f, 0.5f}, {0.9f, 0.9f, 0.9f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.3f, 0.6f, 0.1f, 1.0f},
    {1.5f, 0.5f, 0.25f, 1.0f}};
// Entry i here lies under entry i of images, so the two tables must stay the same length; the
// first test reads and renders exactly five columns. The pairs include a half-transparent image
// over an opaque background, a transparent image, a transparent background, and a red of 1.5,
// which shows whether values above 1 go through a mode as its formula says.
const std::vector<std::array<float, 4>> backgrounds{
    {0.0f, 0.5f, 1.0f, 1.0f}, {0.2f, 0.7f, 0.4f, 1.0f}, {0.5f, 0.25f, 0.1f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f},
    {0.6f, 0.6f, 0.6f, 1.0f}};

// Lays the pixels side by side in a picture one pixel high, so entry i can be probed at (i, 0).
// The picture is unmanaged because the expected values are worked out from the same raw numbers; a
// colour conversion on the way in would make the two sides disagree.
Image row(const std::vector<std::array<float, 4>>& pixels)
{
    return Image::fromPixelBuffer(testing::floatPicture(int(pixels.size()), 1, pixels), ColorHandling::unmanaged);
}

Rgba rgba(const std::array<float, 4>& a)
{
    return {a[0], a[1], a[2], a[3]};
}

// Renders the five columns through the filter found by name and compares them with the plain
// function of the same mode. This catches a filter whose rendering drifts from its formula;
// whether the formulas themselves are right is tested with hand-worked numbers in
// FilterFormulaTests.cpp.
TEST(FilterCompositing, BlendModesOverATableOfPixelPairs)
{
    struct Case {
        const char* name;
        // The formulas share one signature, image first and background second, so a plain function
        // pointer can hold any of them. The order matters for modes such as subtract and
        // source-in.
        Rgba (*formula)(const Rgba&, const Rgba&);
    } cases[] = {
        {"SourceOverCompositing", formulas::sourceOver}, {"SourceInCompositing", formulas::sourceIn},
        {"SourceOutCompositing", formulas::sourceOut},   {"AdditionCompositing", formulas::addition},
        {"MaximumCompositing", formulas::maximum},       {"MultiplyCompositing", formulas::multiply},
        {"ScreenBlendMode", formulas::screen},           {"OverlayBlendMode", formulas::overlay},
        {"SubtractBlendMode", formulas::subtract},
    };
    const Image s = row(images), d = row(backgrounds);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys decide which picture goes on top. Swapping them would still render, but the
        // modes that are not symmetric would no longer match.
        const auto out = applyFilter(c.name, {{"inputImage", s}, {"inputBackgroundImage", d}});
        ASSERT_TRUE(out);
        const Frame f = renderFloat(*out, {0, 0, 5, 1});
        for (int x = 0; x < 5; ++x) {
            // For column 0 and source-over, the image (0.4, 0.2, 0, 0.5) lets half of the
            // background (0, 0.5, 1, 1) through: (0.4, 0.2 + 0.25, 0 + 0.5, 0.5 + 0.5) = (0.4,
            // 0.45, 0.5, 1). The tolerance of 3e-3 is far wider than in the formula tests because
            // these values come from a rendered picture.
            const Rgba want = c.formula(rgba(images[std::size_t(x)]), rgba(backgrounds[std::size_t(x)]));
            testing::expectPixel(f, x, 0, {float(want[0]), float(want[1]), float(want[2]), float(want[3])}, 3e-3f);
        }
    }
}

// The image covers 0 to 10 on both axes and the background 5 to 15. Modes that can show either
// picture take the union, 0 to 15. Modes that multiply by the other picture are empty wherever one
// is missing, so they take the overlap, 5 to 10, which is Rect{5, 5, 5, 5}.
TEST(FilterCompositing, ExtentsFollowTheModes)
{
    const Image s = Image::constant({1, 0, 0, 1}).cropped({0, 0, 10, 10});
    const Image d = Image::constant({0, 0, 1, 1}).cropped({5, 5, 10, 10});
    EXPECT_EQ(additionCompositing(s, d).extent(), Extent(Rect{0, 0, 15, 15}));
    EXPECT_EQ(multiplyCompositing(s, d).extent(), Extent(Rect{5, 5, 5, 5}));
    EXPECT_EQ(sourceInCompositing(s, d).extent(), Extent(Rect{5, 5, 5, 5}));
    // Source-out keeps the image where the background is transparent, and that includes the area
    // beyond the background, so the extent cannot shrink to the overlap.
    EXPECT_EQ(sourceOutCompositing(s, d).extent(), s.extent());
    // Outside the image's extent the background shows through the blends.
    const Frame f = renderFloat(screenBlendMode(s, d), {0, 0, 15, 15});
    testing::expectPixel(f, 12, 12, {0, 0, 1, 1});
    // In the overlap, screen gives s + d - s x d per channel: red 1 + 0 - 0, blue 0 + 1 - 0 and
    // alpha 1 + 1 - 1, hence opaque magenta.
    testing::expectPixel(f, 7, 7, {1, 0, 1, 1});
    testing::expectPixel(f, 2, 2, {1, 0, 0, 1});
}

TEST(FilterCompositing, BlendWithMaskUsesGreenAndAlphaMaskUsesAlpha)
{
    const Image s = Image::constant({1, 0, 0, 1});
    const Image d = Image::constant({0, 0, 1, 1});
    // Mask columns: green 0, 0.25, 1; alpha 1, 0.5, 0.
    const Image mask = row({{0.7f, 0.0f, 0.7f, 1.0f}, {0.0f, 0.25f, 0.0f, 0.5f}, {0.0f, 1.0f, 0.0f, 1.0f}});
    // The first mask pixel has red and blue at 0.7 but green at 0, so a weight taken from
    // brightness or from another channel would let some of the image show in column 0.
    const Frame m = renderFloat(blendWithMask(s, d, mask), {0, 0, 3, 1});
    testing::expectPixel(m, 0, 0, {0, 0, 1, 1});
    // The weight is the stored green of 0.25: 0.25 x (1, 0, 0, 1) + 0.75 x (0, 0, 1, 1). Dividing
    // green by the mask's alpha of 0.5 first would give a weight of 0.5, and this line would fail.
    testing::expectPixel(m, 1, 0, {0.25f, 0, 0.75f, 1});
    testing::expectPixel(m, 2, 0, {1, 0, 0, 1});
    const Frame a = renderFloat(blendWithAlphaMask(s, d, mask), {0, 0, 3, 1});
    testing::expectPixel(a, 0, 0, {1, 0, 0, 1});
    // The same mask pixel now weighs by its alpha of 0.5, giving an even mix.
    testing::expectPixel(a, 1, 0, {0.5f, 0, 0.5f, 1});
    // Alpha is 1 in this column as it is in column 0, so the image covers the background fully in
    // both.
    testing::expectPixel(a, 2, 0, {1, 0, 0, 1});
    // Outside the mask's extent it reads as 0: the background.
    const Frame outside = renderFloat(blendWithMask(s, d, mask), {5, 5, 1, 1});
    testing::expectPixel(outside, 0, 0, {0, 0, 1, 1});
}

TEST(FilterGenerators, GradientsAtProbePoints)
{
    const Color white{1, 1, 1, 1}, black{0, 0, 0, 1}, clear{0, 0, 0, 0};
    struct Probe {
        double x, y;
    };
    // Renders one pixel per probe and compares it with a mix of the two end colours, where weight
    // 0 means c0 and 1 means c1. The mix is done on premultiplied colours; mixing first and
    // premultiplying afterwards would give other values for the gradients that fade to clear.
    auto check = [](const Image& image, const std::vector<Probe>& probes, auto weight, Color c0, Color c1) {
        for (const auto& p : probes) {
            // Probes are pixel centres, so taking off 0.5 gives the corner of a 1 x 1 frame:
            // (10.5, 3.5) renders the pixel at (10, 3).
            const Frame f = renderFloat(image, {p.x - 0.5, p.y - 0.5, 1, 1});
            const double t = weight(formulas::Vec2{p.x, p.y});
            const Rgba a = formulas::premultiplied({c0.r, c0.g, c0.b, c0.a});
            const Rgba b = formulas::premultiplied({c1.r, c1.g, c1.b, c1.a});
            const Rgba want = formulas::mix(a, b, t);
            testing::expectPixel(f, 0, 0, {float(want[0]), float(want[1]), float(want[2]), float(want[3])}, 2e-3f);
        }
    };
    // The probes fall before, within and beyond the ramps. For the linear gradient from x = 0 to
    // 40, x = 10.5 weighs 10.5 / 40 = 0.2625, while 50.5 clamps to 1 and -20.5 to 0.
    const std::vector<Probe> probes{{0.5, 0.5}, {10.5, 3.5}, {25.5, 20.5}, {50.5, 30.5}, {63.5, 35.5}, {-20.5, 7.5}};
    check(*linearGradient({0, 0}, {40, 0}, white, black), probes,
          [](formulas::Vec2 p) { return formulas::linearGradientWeight(p, {0, 0}, {40, 0}); }, white, black);
    const Color orange = colorFromSRGB(1, 0.5, 0.2);
    // This ramp runs downwards, from y = 36 to y = 0, so a start point above the end point is
    // covered as well; x has no influence on it.
    check(*smoothLinearGradient({0, 36}, {0, 0}, orange, clear), probes,
          [](formulas::Vec2 p) { return formulas::smoothLinearGradientWeight(p, {0, 36}, {0, 0}); }, orange, clear);
    // The probe (25.5, 20.5) is about 6.96 from the centre, so its weight is (6.96 - 5) / 15,
    // about 0.13; (0.5, 0.5) is about 36 away, past the outer radius, and takes black.
    check(*radialGradient({32, 18}, 5, 20, white, black), probes,
          [](formulas::Vec2 p) { return formulas::radialGradientWeight(p, {32, 18}, 5, 20); }, white, black);
    // The Gaussian weight is 1 at the centre and falls outwards, the reverse of the other weights.
    // Taking it from 1 puts the first colour at the centre, as check expects.
    check(*gaussianGradient({32, 18}, 30, white, clear), probes,
          [](formulas::Vec2 p) { return 1 - formulas::gaussianGradientWeight(p, {32, 18}, 30); }, white, clear);
    // Gradients are infinite.
    EXPECT_TRUE(linearGradient({0, 0}, {1, 0}, white, black)->extent().isInfinite());
}

TEST(FilterGenerators, RandomStripesAndRoundedRectangle)
{
    // Random: fixed, uniform, independent channels.
    const Frame r = renderFloat(*randomGenerator(), {0, 0, 64, 36});
    // A second render must match the first exactly, so the noise may depend on position but not on
    // time or on the call.
    const Frame again = renderFloat(*randomGenerator(), {0, 0, 64, 36});
    double sum = 0, sumAlpha = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            EXPECT_EQ(r.at(x, y), again.at(x, y));
            sum += r.at(x, y)[0];
            sumAlpha += r.at(x, y)[3];
            EXPECT_GE(r.at(x, y)[3], 0);
            EXPECT_LE(r.at(x, y)[3], 1);
        }
    // Over 2304 uniform samples the mean strays by about 0.29 / 48 = 0.006, so 0.03 leaves some
    // five standard deviations and still catches a skewed distribution.
    EXPECT_NEAR(sum / (64 * 36), 0.5, 0.03);
    EXPECT_NEAR(sumAlpha / (64 * 36), 0.5, 0.03);
    EXPECT_NE(r.at(0, 0)[0], r.at(0, 0)[1]);
    // Stripes 4 wide from x = 2: white, then black.
    const auto stripes = applyFilter("StripesGenerator", {{"inputCenter", FilterVector{2, 0}}, {"inputWidth", 4.0}});
    ASSERT_TRUE(stripes);
    const Frame s = renderFloat(*stripes, {0, 0, 16, 1});
    testing::expectPixel(s, 3, 0, {1, 1, 1, 1});
    testing::expectPixel(s, 7, 0, {0, 0, 0, 1});
    testing::expectPixel(s, 11, 0, {1, 1, 1, 1});
    testing::expectPixel(s, 0, 0, {0, 0, 0, 1});
    // Rounded rectangle: full inside, empty at the cut corner, its own extent.
    const auto rounded = roundedRectangleGenerator({4, 4, 20, 10}, 5, {0, 1, 0, 1});
    ASSERT_TRUE(rounded);
    EXPECT_EQ(rounded->extent(), Extent(Rect{4, 4, 20, 10}));
    const Frame g = renderFloat(*rounded, {0, 0, 30, 20});
    testing::expectPixel(g, 14, 9, {0, 1, 0, 1});
    testing::expectPixel(g, 4, 4, {0, 0, 0, 0});
    testing::expectPixel(g, 5, 9, {0, 1, 0, 1});
}

TEST(FilterStylise, DistortionsAndVignettesKeepTheirPromises)
{
    // Being infinite, this picture gives the same grey wherever a distortion samples it. Any other
    // result must come from the weights or from a read that went wrong, not from a border.
    const Image flat = Image::constant({0.5f, 0.5f, 0.5f, 1});
    // A flat picture stays flat through every distortion.
    for (std::string_view name : {"TwirlDistortion", "BumpDistortion", "Kaleidoscope", "Pixellate",
                                  "HexagonalPixellate", "Crystallize"}) {
        SCOPED_TRACE(name);
        const auto out = applyFilter(name, {{"inputImage", flat}, {"inputCenter", FilterVector{32, 18}}});
        ASSERT_TRUE(out);
        testing::expectPixel(renderFloat(*out, {0, 0, 64, 36}), 40, 20, {0.5f, 0.5f, 0.5f, 1});
    }
    // The vignette darkens the corners, not the middle.
    const Image picture = flat.cropped({0, 0, 64, 36});
    const auto v = applyFilter("VignetteEffect", {{"inputImage", picture},
                                                  {"inputCenter", FilterVector{32, 18}},
                                                  {"inputRadius", 20.0},
                                                  {"inputIntensity", 1.0}});
    const Frame vf = renderFloat(*v);
    testing::expectPixel(vf, 32, 18, {0.5f, 0.5f, 0.5f, 1});
    // The corner is about 36 from the centre, well past the radius of 20, so next to nothing of
    // the 0.5 may remain.
    EXPECT_LT(vf.at(0, 0)[0], 0.05f);
    const Frame classic = renderFloat(*applyFilter("Vignette", {{"inputImage", picture}, {"inputIntensity", 1.0}}));
    testing::expectPixel(classic, 32, 18, {0.5f, 0.5f, 0.5f, 1});
    EXPECT_LT(classic.at(0, 0)[0], 0.35f);
    // Perspective: the picture lands inside its quadrilateral and the extent is its bounding box.
    const auto p = applyFilter("PerspectiveTransform", {{"inputImage", picture},
                                                        {"inputBottomLeft", FilterVector{10, 5}},
                                                        {"inputBottomRight", FilterVector{50, 5}},
                                                        {"inputTopRight", FilterVector{40, 30}},
                                                        {"inputTopLeft", FilterVector{20, 30}}});
    ASSERT_TRUE(p);
    // The corners span x from 10 to 50 and y from 5 to 30, giving Rect{10, 5, 40, 25}.
    EXPECT_EQ(p->extent(), Extent(Rect{10, 5, 40, 25}));
    const Frame pf = renderFloat(*p);
    testing::expectPixel(pf, 30, 15, {0.5f, 0.5f, 0.5f, 1});
    // This pixel is inside the bounding box but outside the quadrilateral: at that height the left
    // edge, from (10, 5) to (20, 30), has reached about x = 19. It must be transparent rather than
    // a smeared border colour.
    testing::expectPixel(pf, 12, 28, {0, 0, 0, 0});
    // A quadrilateral squashed to a point, or an infinite picture: nothing.
    EXPECT_FALSE(perspectiveTransform(picture, {5, 5}, {5, 5}, {5, 5}, {5, 5}));
    // An infinite picture has no corners to map onto the four points, so even a sound
    // quadrilateral gives no result.
    EXPECT_FALSE(perspectiveTransform(flat, {20, 30}, {40, 30}, {50, 5}, {10, 5}));
    // Pixellate: every pixel of a cell has one colour.
    std::vector<std::array<float, 4>> ramp;
    // Red rises along x and green along y, so a shift in either direction changes a pixel's
    // colour.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ramp.push_back({float(x) / 16, float(y) / 8, 0, 1});
    const Image r = Image::fromPixelBuffer(testing::floatPicture(16, 8, ramp), ColorHandling::unmanaged);
    // Cells of 4 centred on (4, 4) cover 2 to 6, then 6 to 10, then 10 to 14. Pixels (2, 2) and
    // (5, 5) are therefore opposite corners of one cell. Clamping the picture first keeps cells
    // that hang over the border from mixing in transparency.
    const Frame px = renderFloat(*applyFilter("Pixellate", {{"inputImage", r.clampedToExtent()},
                                                            {"inputCenter", FilterVector{4, 4}},
                                                            {"inputScale", 4.0}}),
                                 {0, 0, 16, 8});
    testing::expectPixel(px, 2, 2, px.at(5, 5), 1e-4f);
    testing::expectPixel(px, 6, 2, px.at(9, 5), 1e-4f);
    // These cells are centred on x = 12 and x = 4, so red should differ by about 8 / 16 = 0.5.
    // This rules out a result that is one flat colour, which the two checks above would accept.
    EXPECT_GT(px.at(10, 4)[0], px.at(2, 4)[0] + 0.2f);
    // A turned disc moves what is inside it, nothing outside.
    const Frame twirled = renderFloat(twirlDistortion(r.clampedToExtent(), {8, 4}, 3, 2), {0, 0, 16, 8});
    const Frame plain = renderFloat(r, {0, 0, 16, 8});
    testing::expectPixel(twirled, 14, 6, plain.at(14, 6), 1e-4f);
    // Red and green differences are added because the turn may move the sample mostly along one
    // axis, which changes mainly one channel.
    EXPECT_GT(std::abs(twirled.at(9, 4)[1] - plain.at(9, 4)[1]) + std::abs(twirled.at(9, 4)[0] - plain.at(9, 4)[0]), 0.02f);
    // Edges: black on a flat picture, bright across a step.
    const Image step = Image::constant({1, 1, 1, 1}).cropped({0, 0, 8, 36})
                           .compositedOver(Image::constant({0, 0, 0, 1}));
    const Frame e = renderFloat(*applyFilter("Edges", {{"inputImage", step}, {"inputIntensity", 1.0}}));
    EXPECT_LT(e.at(30, 18)[0], 1e-3f);
    EXPECT_GT(e.at(8, 18)[0], 0.2f);
}

// Every filter of the catalogue, at its defaults on a small picture: it
// compiles, it makes an image, and renders only finite numbers.
TEST(FilterLibrary, EveryFilterCompilesAndRendersFiniteValues)
{
    std::vector<std::array<float, 4>> pixels;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            pixels.push_back({float(x) / 40, float(y) / 36, float((x * 7 + y * 3) % 11) / 10, 1});
    const Image picture = Image::fromPixelBuffer(testing::floatPicture(64, 36, pixels), ColorHandling::unmanaged);
    auto cube = std::make_shared<std::vector<float>>();
    // Builds an identity colour cube of two steps a side, with red running fastest: 8 entries of
    // four floats, where each corner colour maps to itself.
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                cube->insert(cube->end(), {float(r), float(g), float(b), 1.0f});
    for (const auto& filter : filterCatalog()) {
        SCOPED_TRACE(filter.name);
        std::vector<FilterArgument> arguments;
        for (const auto& input : filter.inputs) {
            // Image inputs such as backgrounds and masks all get the same picture. Inputs not
            // listed here are left out, so the filter falls back on its defaults.
            if (input.kind == FilterInputKind::image)
                arguments.push_back({input.key, picture});
            if (input.kind == FilterInputKind::data)
                arguments.push_back({input.key, FilterData(cube)});
            if (input.key == "inputCenter")
                arguments.push_back({input.key, FilterVector{32, 18}});
        }
        if (filter.name == "AreaAverage")
            arguments.push_back({"inputExtent", FilterVector{0, 0, 64, 36}});
        const auto out = applyFilter(filter.name, arguments);
        // A failing ASSERT ends the whole test, so filters later in the catalogue are not tried;
        // the trace above names the one that stopped it.
        ASSERT_TRUE(out) << "no output";
        // A fixed window is needed because generators have an infinite extent and blurs grow
        // theirs.
        const Frame f = renderFloat(*out, {0, 0, 64, 36});
        ASSERT_EQ(f.width, 64);
        for (float v : f.rgba)
            ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace
} // namespace filterCompositingTests
} // namespace ravelmoss::image

namespace ravelmoss::image {
namespace filterCompositingTests {
namespace {

// Numbers at the far ends of their ranges, or not numbers at all: every
// filter still makes a picture of finite values, or nothing, and never hangs.
TEST(FilterLibrary, ExtremeNumbersAreClampedNotFatal)
{
    const Image picture = Image::constant({0.5f, 0.3f, 0.2f, 1}).cropped({0, 0, 16, 9});
    int rendered = 0;
    // Very large, very negative and not a number: the first two test the clamps at either end, the
    // last the fallback to the default.
    for (double extreme : {1e12, -1e12, std::nan("")}) {
        for (const auto& filter : filterCatalog()) {
            SCOPED_TRACE(::testing::Message() << filter.name << " " << extreme);
            std::vector<FilterArgument> arguments;
            // Data inputs get no argument here, so a filter that needs one may return nothing;
            // that is allowed below.
            for (const auto& input : filter.inputs) {
                if (input.kind == FilterInputKind::image)
                    arguments.push_back({input.key, picture});
                else if (input.kind == FilterInputKind::scalar)
                    arguments.push_back({input.key, extreme});
                else if (input.kind == FilterInputKind::vector)
                    arguments.push_back({input.key, FilterVector{extreme, extreme, extreme, extreme}});
            }
            const auto out = applyFilter(filter.name, arguments);
            if (!out)
                continue;
            // The context is used directly because a refused render is an acceptable outcome here,
            // and the result has to be examined instead of taken for granted.
            ImageContext context;
            auto buffer = context.render(*out, {0, 0, 16, 9}, PixelFormat::rgbaFloat, OutputColorSpace::workingValues);
            if (!buffer.ok())
                continue;  // refused (too large), not crashed
            for (int y = 0; y < 9; ++y) {
                // Each row is fetched by its own pointer, so the check does not depend on how rows
                // are spaced in memory. A row holds 16 pixels of four floats.
                const float* row = reinterpret_cast<const float*>(buffer->row(0, y));
                for (int i = 0; i < 16 * 4; ++i)
                    ASSERT_TRUE(std::isfinite(row[i]));
            }
            ++rendered;
        }
    }
    // Most give a picture: the numbers are clamped, not refused.
    EXPECT_GT(rendered, int(filterCatalog().size()) * 2);
}

} // namespace
} // namespace filterCompositingTests
} // namespace ravelmoss::image
