/*
 * Checks the compositing helpers by building small flat or hand-made pictures, rendering them and
 * comparing chosen pixels with worked values. Where a helper has nothing to do, the tests compare
 * node() as well, so the very same recipe must come back and not just equal pixels. The kernel
 * tests call apply directly and compare the result with the formula, and a parameterised suite
 * then runs six kernels through each kernel check group. The range of a frame is ambient state set
 * by RenderHeadroomScope, so what runs before the scope in a test sees the standard range.
 */
#include "core/render/CompositingPrimitives.h"

#include "RenderTestSupport.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/KernelCheck.h"

#include <cmath>
#include <limits>

namespace ravelmoss {
namespace compositingPrimitivesTests {
namespace {

using testing::expectPixel;
using testing::flat;
using testing::render;

// Flat pictures hold one value everywhere, so a pixel from 0 to 3 on either axis can stand for the
// whole picture.
const Rect small{0, 0, 4, 4};

TEST(WithAlpha, scalesAlphaAndKeepsColour)
{
    const image::Image picture = flat({0.8f, 0.4f, 0.2f, 1}, small);
    const image::Image same = withAlpha(picture, 1);
    EXPECT_NE(same.node(), picture.node()); // a new recipe even at 1
    EXPECT_EQ(same.extent(), picture.extent());
    expectPixel(render(same, small).at(1, 1), {0.8f, 0.4f, 0.2f, 1});
    // Colour is premultiplied, so alpha 0 must clear it as well; leftover colour would still add
    // light when composited.
    expectPixel(render(withAlpha(picture, 0), small).at(1, 1), {0, 0, 0, 0});
    // Premultiplied: colour falls with alpha, so over black it fades.
    expectPixel(render(withAlpha(picture, 0.25), small).at(2, 2), {0.2f, 0.1f, 0.05f, 0.25f});
}

TEST(DrawnOnce, keepsThePictureItsExtentAndItsLightAboveOne)
{
    // A picture with transparency and light above 1 comes back as it was,
    // over the same extent; nothing to draw gives the picture itself.
    const image::Image picture =
        testing::picture(2, 2, {{1.5f, 0.5f, 0.25f, 1}, {0, 0, 0, 0}, {0.1f, 0.2f, 0.3f, 0.5f}, {2, 2, 2, 1}})
            .transformed(AffineTransform::translation(1, 1));
    const image::Image drawn = drawnOnce(picture);
    EXPECT_NE(drawn.node(), picture.node());
    EXPECT_EQ(drawn.extent(), picture.extent());
    const auto f = render(drawn, small);
    // The pixel list runs from the top row down while y points up. After the move by (1, 1) the
    // first entry is therefore at (1, 2) and the third at (1, 1).
    expectPixel(f.at(1, 2), {1.5f, 0.5f, 0.25f, 1});
    expectPixel(f.at(2, 2), {0, 0, 0, 0});
    expectPixel(f.at(1, 1), {0.1f, 0.2f, 0.3f, 0.5f});
    expectPixel(f.at(2, 1), {2, 2, 2, 1});
    const image::Image endless = image::Image::constant({1, 0, 0, 1});
    // An endless picture has no finite area to draw into, so it must come back as the same node.
    EXPECT_EQ(drawnOnce(endless).node(), endless.node());
    EXPECT_TRUE(drawnOnce(image::Image()).isEmpty());
}

TEST(ExposureAdjust, zeroIsTheSameImage)
{
    const image::Image picture = flat({0.25f, 0.5f, 0.1f, 1}, small);
    EXPECT_EQ(ravelmoss::exposureAdjust(picture, 0).node(), picture.node());
    // Negative zero compares equal to zero, so it must take the same shortcut.
    EXPECT_EQ(ravelmoss::exposureAdjust(picture, -0.0).node(), picture.node());
    // The factor is 2 to the power of the exposure: 0.25 × 2 = 0.5 here, and 0.25 × 2^−2 = 0.0625
    // below.
    expectPixel(render(ravelmoss::exposureAdjust(picture, 1), small).at(0, 0), {0.5f, 1.0f, 0.2f, 1});
    expectPixel(render(ravelmoss::exposureAdjust(picture, -2), small).at(0, 0), {0.0625f, 0.125f, 0.025f, 1});
}

TEST(BlendWithMask, whiteShowsTheImageBlackTheBackgroundAndNothingLeavesTheBackground)
{
    const image::Image top = image::Image::constant({1, 0, 0, 1}); // infinite
    const image::Image background = flat({0, 0, 1, 1}, {0, 0, 8, 4});
    // Mask: left half white, right half black, a middle column at 0.5.
    const image::Image mask = testing::picture(
        8, 1, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}})
                                    .transformed(AffineTransform::scale(1, 4), image::Sampling::nearest);
    // The top picture is endless, so the extent of the result can only be bounded by the
    // background.
    const image::Image out = ravelmoss::blendWithMask(top, background, mask);
    EXPECT_EQ(out.extent(), image::Extent(Rect{0, 0, 8, 4}));
    // Renders two pixels beyond the background on each side, so that the outside can be probed
    // too.
    auto f = render(out, {-2, -2, 12, 8});
    expectPixel(f.at(0, 1), {1, 0, 0, 1});
    // The mask is 0.5 in this column: half of the red plus half of the blue.
    expectPixel(f.at(3, 1), {0.5f, 0, 0.5f, 1});
    expectPixel(f.at(6, 1), {0, 0, 1, 1});
    expectPixel(f.at(-1, 1), {0, 0, 0, 0}); // outside the background: nothing
    expectPixel(f.at(9, 3), {0, 0, 0, 0});
    // An all-black mask gives the background.
    auto g = render(ravelmoss::blendWithMask(top, background, flat({0, 0, 0, 1}, {0, 0, 8, 4})), {0, 0, 8, 4});
    expectPixel(g.at(4, 2), {0, 0, 1, 1});
}

TEST(GrayMaskImage, coversTheRectangleRoundedUpWhiteWhereDrawn)
{
    // A fractional origin is kept, the size rounds up.
    EXPECT_EQ(grayMaskImage([](draw::BitmapContext&) {}, {10.5, 20.25, 100.2, 50}).extent(),
              image::Extent(Rect{10.5, 20.25, 101, 50}));
    // The width 5.2 rounds up to 6 pixels, while the height 4 stays as it is.
    const Rect rect{10, 20, 5.2, 4};
    const image::Image mask = grayMaskImage([](draw::BitmapContext& c) { c.fillRect({10, 20, 2, 3}); }, rect);
    EXPECT_EQ(mask.extent(), image::Extent(Rect{10, 20, 6, 4}));
    // The drawing works in the rectangle's own coordinates, y up.
    auto f = render(mask, {10, 20, 6, 4});
    // The fill covers columns 10 and 11 and rows 20 to 22, so (11, 22) is its last white pixel and
    // (11, 23) lies just above it.
    expectPixel(f.at(10, 20), {1, 1, 1, 1});
    expectPixel(f.at(11, 22), {1, 1, 1, 1});
    expectPixel(f.at(11, 23), {0, 0, 0, 1});
    expectPixel(f.at(13, 21), {0, 0, 0, 1});
}

TEST(GrayMaskImage, degenerateRectanglesGiveBlackAndNeverRunTheDrawing)
{
    bool ran = false;
    auto drawing = [&ran](draw::BitmapContext&) { ran = true; };
    // Half a pixel rounds up to one, so this drawing does run. It also shows that the flag works
    // before the loop relies on it staying false.
    EXPECT_EQ(grayMaskImage(drawing, {0, 0, 0.5, 0.5}).extent(), image::Extent(Rect{0, 0, 1, 1}));
    EXPECT_TRUE(ran);
    ran = false;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        Rect rect;
        const char* what;
    } cases[] = {
        {{3, 4, 0, 10}, "zero width"},
        {{3, 4, -5, 10}, "negative width"},
        {{3, 4, 10, nan}, "NaN height"},
        {{3, 4, inf, 10}, "infinite width"},
        {{3, 4, 1e300, 1e300}, "a size no bitmap holds"},
        {{nan, 4, 10, 10}, "NaN origin"},
    };
    for (const Case& c : cases) {
        image::Image mask = grayMaskImage(drawing, c.rect);
        EXPECT_FALSE(ran) << c.what;
        // The 1e300 square is finite and has an area, so it keeps its extent although no bitmap is
        // made. A rectangle that is empty or not finite gives the empty image instead.
        if (c.rect.isFinite() && !c.rect.isEmpty()) {
            // Black over the rectangle as given.
            EXPECT_EQ(mask.extent(), image::Extent(c.rect)) << c.what;
        } else {
            EXPECT_TRUE(mask.isEmpty()) << c.what;
        }
    }
    // The oversized mask must be opaque black, not clear: as a mask it then hides everything.
    auto f = render(grayMaskImage(drawing, {0, 0, 1e300, 1e300}), {0, 0, 4, 4});
    expectPixel(f.at(2, 2), {0, 0, 0, 1});
}

// The three kernels, pixel by pixel, against their formulas.
struct KernelCase {
    const char* what;
    image::Color first, second;
    // The kernel's extra argument: the room above the base for litKernel, and 0 for colour or 1
    // for grey for highlightsKernel. The screen test leaves it unused.
    float number;
    testing::Pixel want;
};

TEST(HdrKernels, litEasesLightAboveThePictureBeneath)
{
    ASSERT_TRUE(litKernel.available()) << litKernel.failure();
    // With m the brightest channel of the first picture and b that of the second, but at least 1,
    // m above b becomes b + room × (1 − e^(−(m − b) / room)). All colour channels take the same
    // scale, which keeps the hue: 1.5990517 / 2 = 0.7995259, so 0.5 becomes 0.3997629. In the
    // second case 0.5 lies beneath, so the base is 1.
    const KernelCase cases[] = {
        // base 1.2; 1.2 + 0.5 (1 − e^−1.6) = 1.5990517, a scale of 0.7995259.
        {"shoulder", {2.0f, 1.0f, 0.5f, 1}, {1.2f, 1, 1, 1}, 0.5f, {1.5990517f, 0.7995259f, 0.3997629f, 1}},
        {"tiny room holds at base + room", {3.0f, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 0.0001f, {1.0001f, 0, 0, 1}},
        {"no brighter than base: untouched", {1.1f, 0.2f, 0.3f, 1}, {1.2f, 0, 0, 1}, 0.5f, {1.1f, 0.2f, 0.3f, 1}},
    };
    for (const KernelCase& c : cases) {
        auto out = litKernel.apply(small, {flat(c.first, small), flat(c.second, small), c.number});
        // The result is tested before it is dereferenced; a failed assertion leaves the test here.
        ASSERT_TRUE(out) << c.what;
        expectPixel(render(*out, small).at(1, 2), c.want, 2e-4f, c.what);
    }
}

TEST(HdrKernels, hdrScreenAddsLightAboveWhiteToAScreen)
{
    ASSERT_TRUE(hdrScreenKernel.available()) << hdrScreenKernel.failure();
    // Both inputs are cut at 1 and screened, then what each had above 1 is added. In the second
    // case 1 screened with 1 is 1, and 1 + 0.25 + 1 = 2.25.
    const KernelCase cases[] = {
        // 1 + 0.5 − 0.5 + 0.5; 0.5 + 0.5 − 0.25; 1 + 0.2 − 0.2 + 0.5.
        {"light above white", {1.5f, 0.5f, 1.5f, 1}, {0.5f, 0.5f, 0.2f, 1}, 0, {1.5f, 0.75f, 1.5f, 1}},
        {"both above white", {1.25f, 0, 0, 1}, {2.0f, 0, 0, 1}, 0, {2.25f, 0, 0, 1}},
    };
    for (const KernelCase& c : cases) {
        auto out = hdrScreenKernel.apply(small, {flat(c.first, small), flat(c.second, small)});
        ASSERT_TRUE(out) << c.what;
        expectPixel(render(*out, small).at(3, 3), c.want, 1e-3f, c.what);
    }
    // Alpha screens: 0.5 and 0.5 give 0.75 (premultiplied inputs).
    auto half = hdrScreenKernel.apply(small, {flat({0, 0, 0, 0.5f}, small), flat({0, 0, 0, 0.5f}, small)});
    ASSERT_TRUE(half);
    EXPECT_NEAR(render(*half, small).at(0, 0)[3], 0.75f, 1e-3f);
}

TEST(HdrKernels, highlightsAddsTheOriginalsLightAboveWhite)
{
    ASSERT_TRUE(highlightsKernel.available()) << highlightsKernel.failure();
    // Above white the original has 0.5 red, 0.2 green and no blue, since 0.8 is below 1. At half
    // coverage the styled 0.2 is premultiplied to 0.1 and the light is halved too, so red is 0.1 +
    // 0.25.
    const image::Color original{1.5f, 1.2f, 0.8f, 1}, styled{0.3f, 0.3f, 0.3f, 1};
    const KernelCase cases[] = {
        {"in colour", styled, original, 0, {0.8f, 0.5f, 0.3f, 1}},
        // Grey: 0.299 × 0.5 + 0.587 × 0.2 = 0.2669 in every channel.
        {"grey", styled, original, 1, {0.5669f, 0.5669f, 0.5669f, 1}},
        // Half-covered styled picture gets half the light.
        {"half coverage", {0.2f, 0.2f, 0.2f, 0.5f}, original, 0, {0.1f + 0.25f, 0.1f + 0.1f, 0.1f, 0.5f}},
    };
    for (const KernelCase& c : cases) {
        auto out = highlightsKernel.apply(small, {flat(c.first, small), flat(c.second, small), c.number});
        ASSERT_TRUE(out) << c.what;
        expectPixel(render(*out, small).at(2, 1), c.want, 1e-3f, c.what);
    }
}

TEST(ClampForHeadroom, clampsOnlyStandardRangeFrames)
{
    const image::Image bright = flat({1.6f, 0.5f, -0.2f, 1}, small);
    // This must come before the scope below: in a standard range frame 1.6 is cut to 1 and −0.2 is
    // raised to 0.
    expectPixel(render(clampForHeadroom(bright), small).at(1, 1), {1, 0.5f, 0, 1});
    // High range holds from here to the end of the test, where the scope's destructor ends it.
    image::RenderHeadroomScope hdr(2.0);
    EXPECT_EQ(clampForHeadroom(bright).node(), bright.node());
}

// This layer's kernels compile and render finite values through every way
// their pictures are decoded and written; the image layer checks its own.
class RenderKernels : public ::testing::TestWithParam<image::KernelCheckGroup> {};

// Runs once for each check group, with the group as the parameter.
TEST_P(RenderKernels, compileAndRenderFiniteValues)
{
    std::vector<std::string> ours;
    // Four kernels are matched by address and two by name. A new kernel of this layer has to be
    // added to the condition and to the count below, or it goes unchecked here.
    for (const image::Kernel* k : image::registeredKernels())
        if (k == &litKernel || k == &hdrScreenKernel || k == &highlightsKernel || k == &drawnOnceKernel ||
            k->name() == "rgbSplit" || k->name() == "filmGrain")
            ours.push_back(k->name());
    // A kernel that is renamed or no longer registered would silently drop out of the list; the
    // count turns that into a failure.
    EXPECT_EQ(ours.size(), 6u);
    // ADD_FAILURE does not stop the test, so one run reports every problem found.
    for (const auto& p : image::checkKernels(ours, GetParam()))
        ADD_FAILURE() << p.name << ": " << p.problem;
}

// The last argument names each instance after its group; GoogleTest needs these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Groups, RenderKernels, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace compositingPrimitivesTests
} // namespace ravelmoss
