// Each filter keeps or changes the extent as its row of the catalogue says.

#include "platform/image/filters/Filters.h"

#include <gtest/gtest.h>

namespace ravelmoss::image {
namespace filterExtentTests {
namespace {

// Compares extents without rendering a pixel. Each case lists just the arguments that matter to
// its extent; the rest stay at their defaults.
TEST(FilterExtent, EachFilterKeepsOrChangesTheExtentAsDocumented)
{
    const Image picture = Image::constant({0.5f, 0.5f, 0.5f, 1}).cropped({10, 20, 64, 36});
    const Extent same = picture.extent();
    // Growth applies on both sides, so the origin moves by dx and the width gains twice that. A
    // Gaussian radius of 2 reaches 3 x 2 = 6 pixels: Rect{4, 14, 76, 48}.
    auto grownBy = [&](double dx, double dy) { return Extent(Rect{10 - dx, 20 - dy, 64 + 2 * dx, 36 + 2 * dy}); };
    const Extent infinite = Extent::infinite();
    struct Case {
        const char* name;
        std::vector<FilterArgument> arguments;
        // For the Lanczos case, x scales by 0.5 x 2 = 1 and y by 0.5, origin included: (10, 20,
        // 64, 36) becomes (10, 10, 64, 18). The area average yields one pixel at its rectangle's
        // corner, with 12.5 rounded down to 12.
        Extent expected;
    } cases[] = {
        {"ColorMatrix", {}, same},
        {"ColorControls", {{"inputSaturation", 0.0}}, same},
        {"PhotoEffectNoir", {}, same},
        {"GaussianBlur", {{"inputRadius", 2.0}}, grownBy(6, 6)},
        {"GaussianBlur", {{"inputRadius", 0.0}}, same},
        {"MotionBlur", {{"inputRadius", 5.0}, {"inputAngle", 0.0}}, grownBy(5, 0)},
        {"BokehBlur", {{"inputRadius", 4.0}}, grownBy(4, 4)},
        {"Bloom", {{"inputRadius", 3.0}}, grownBy(9, 9)},
        {"Gloom", {{"inputRadius", 3.0}}, same},
        {"MorphologyMaximum", {{"inputRadius", 3.0}}, grownBy(3, 3)},
        {"MorphologyMinimum", {{"inputRadius", 3.0}}, same},
        {"ZoomBlur", {}, same},
        {"SharpenLuminance", {}, same},
        {"Pixellate", {}, same},
        {"Crystallize", {}, same},
        {"Edges", {}, same},
        {"VignetteEffect", {}, same},
        {"TwirlDistortion", {}, same},
        {"Kaleidoscope", {}, infinite},
        {"LanczosScaleTransform", {{"inputScale", 0.5}, {"inputAspectRatio", 2.0}}, Extent(Rect{10, 10, 64, 18})},
        {"PerspectiveTransform",
         {{"inputBottomLeft", FilterVector{0, 0}},
          {"inputBottomRight", FilterVector{30, 2}},
          {"inputTopRight", FilterVector{28, 20}},
          {"inputTopLeft", FilterVector{-4, 18}}},
         Extent(Rect{-4, 0, 34, 20})},
        {"AreaAverage", {{"inputExtent", FilterVector{12.5, 21, 20, 10}}}, Extent(Rect{12, 21, 1, 1})},
    };
    // The loop takes the cases by non-const reference because the picture, common to them all, is
    // put in front of each argument list here.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arguments.insert(c.arguments.begin(), FilterArgument{"inputImage", picture});
        const auto out = applyFilter(c.name, c.arguments);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->extent(), c.expected);
    }
    // A clamped (infinite) picture stays infinite through the blurs.
    EXPECT_TRUE(gaussianBlur(picture.clampedToExtent(), 30).extent().isInfinite());
    EXPECT_TRUE(motionBlur(picture.clampedToExtent(), 30, 1).extent().isInfinite());
    // Generators.
    EXPECT_TRUE(randomGenerator()->extent().isInfinite());
    EXPECT_TRUE(radialGradient({0, 0}, 1, 2, {1, 1, 1, 1}, {0, 0, 0, 1})->extent().isInfinite());
    EXPECT_EQ(roundedRectangleGenerator({1, 2, 3, 4}, 1, {1, 1, 1, 1})->extent(), Extent(Rect{1, 2, 3, 4}));
    // A negative width still gives an image, but an empty one, so the result can be dereferenced.
    EXPECT_TRUE(roundedRectangleGenerator({1, 2, -3, 4}, 1, {1, 1, 1, 1})->isEmpty());
}

} // namespace
} // namespace filterExtentTests
} // namespace ravelmoss::image
