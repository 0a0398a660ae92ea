// Generators (pictures made from numbers alone) and the area average.

#include "platform/image/filters/internal/FilterSupport.h"

#include <cmath>

namespace ravelmoss::image {

namespace generatorFilters {
namespace {

using K = KernelKind;

// Sums and means must not lose precision in half float.
KernelOptions floatOutput()
{
    KernelOptions options;
    options.prelude = false;
    options.floatOutput = true;
    return options;
}

// Programs are shared constants, and each takes its arguments by position, so the lists in the
// build functions must keep the order the GLSL expects. The colour programs are applied without a
// region of interest; areaSum is general and passes one, as it reads a block of pixels for each
// pixel it writes.
const FilterProgram randomProgram(K::color, "randomGenerator", "platform/image/filters/RandomGenerator.glsl");
const FilterProgram stripesProgram(K::color, "stripesGenerator", "platform/image/filters/StripesGenerator.glsl");
const FilterProgram roundedProgram(K::color, "roundedRectangleGenerator",
                                   "platform/image/filters/RoundedRectangleGenerator.glsl");
const FilterProgram linearProgram(K::color, "linearGradient", "platform/image/filters/LinearGradient.glsl");
const FilterProgram radialProgram(K::color, "radialGradient", "platform/image/filters/RadialGradient.glsl");
const FilterProgram gaussianGradientProgram(K::color, "gaussianGradient",
                                            "platform/image/filters/GaussianGradient.glsl");
const FilterProgram areaSumProgram(K::general, "areaSum", "platform/image/filters/AreaSum.glsl",
                                   floatOutput());
const FilterProgram areaScaleProgram(K::color, "areaScale", "platform/image/filters/AreaScale.glsl",
                                     floatOutput());

// Both linear gradients run the same program; the last number is 1 for the smoothed ramp and 0 for
// the plain one. Colours are premultiplied before they are handed over, as in the other
// generators.
std::optional<Image> gradient(const FilterValues& v, bool smoothed)
{
    return linearProgram.apply(Extent::infinite(),
                               {vec2(v.vector("inputPoint0")), vec2(v.vector("inputPoint1")),
                                premultipliedVec4(v.colour("inputColor0")), premultipliedVec4(v.colour("inputColor1")),
                                smoothed ? 1.0f : 0.0f});
}

} // namespace
} // namespace generatorFilters

namespace build {

std::optional<Image> randomGenerator(const FilterValues&)
{
    return generatorFilters::randomProgram.apply(Extent::infinite(), {});
}

std::optional<Image> stripesGenerator(const FilterValues& v)
{
    const double width = v.scalar("inputWidth");
    // Written as a negated test so that NaN is caught as well as zero and negative widths. Stripes
    // of no width leave the second colour everywhere.
    if (!(width > 0))
        return Image::constant(v.colour("inputColor1"));
    return generatorFilters::stripesProgram.apply(
        Extent::infinite(),
        {vec2(v.vector("inputCenter")), premultipliedVec4(v.colour("inputColor0")),
         premultipliedVec4(v.colour("inputColor1")), float(width), float(v.scalar("inputSharpness"))});
}

std::optional<Image> roundedRectangleGenerator(const FilterValues& v)
{
    const FilterVector e = v.vector("inputExtent");
    const Rect rect{e[0], e[1], e[2], e[3]};
    // An empty rectangle is a valid request with nothing to draw, so the result is an empty image
    // and not a failure.
    if (rect.isEmpty())
        return Image::empty();
    return generatorFilters::roundedProgram.apply(
        Extent(rect), {vec4(e), float(v.scalar("inputRadius")), premultipliedVec4(v.colour("inputColor"))});
}

std::optional<Image> linearGradient(const FilterValues& v)
{
    return generatorFilters::gradient(v, false);
}

std::optional<Image> smoothLinearGradient(const FilterValues& v)
{
    return generatorFilters::gradient(v, true);
}

std::optional<Image> radialGradient(const FilterValues& v)
{
    // The two radii share one Vec2, inner index first: radius0 in x, radius1 in y.
    return generatorFilters::radialProgram.apply(
        Extent::infinite(),
        {vec2(v.vector("inputCenter")), Vec2{float(v.scalar("inputRadius0")), float(v.scalar("inputRadius1"))},
         premultipliedVec4(v.colour("inputColor0")), premultipliedVec4(v.colour("inputColor1"))});
}

std::optional<Image> gaussianGradient(const FilterValues& v)
{
    return generatorFilters::gaussianGradientProgram.apply(
        Extent::infinite(),
        {vec2(v.vector("inputCenter")), float(v.scalar("inputRadius")), premultipliedVec4(v.colour("inputColor0")),
         premultipliedVec4(v.colour("inputColor1"))});
}

// Shrinks the rectangle by 8 in each direction per pass, adding pixels up, then divides the last
// sum by the area. A 100 x 36 rectangle goes to 13 x 5, 2 x 1 and 1 x 1, and is then scaled by
// 1/3600.
std::optional<Image> areaAverage(const FilterValues& v)
{
    const Image* image = v.image("inputImage");
    if (!image)
        return {};
    const FilterVector e = v.vector("inputExtent");
    // Whole pixels, so that the area divided by at the end is a pixel count.
    const Rect rect = Rect{e[0], e[1], e[2], e[3]}.integral();
    if (rect.isEmpty())
        return {};
    // Sums of 8 x 8 blocks, pass after pass, in 32-bit float: every source
    // pixel counted once, those outside the rectangle not at all.
    Image level = image->cropped(rect);
    double width = rect.width, height = rect.height;
    Vec2 origin{float(rect.x), float(rect.y)};
    // Runs at least once even for a 1 x 1 rectangle, since the pass also moves the pixel to the
    // origin, where the scaling step reads it.
    do {
        // Rounded up so that a partly filled last block is still summed.
        const double w = std::ceil(width / 8), h = std::ceil(height / 8);
        // A copy of this pass's origin: the argument and the region function must both use it,
        // although origin is reset below.
        const Vec2 from = origin;
        auto next = generatorFilters::areaSumProgram.apply(
            Extent(Rect{0, 0, w, h}), {level, from}, [from](int, const Rect& r) {
                // Output pixel x sums the 8 source pixels from from.x + 8x. The extra 8 covers a
                // request that starts between pixels: with from.x = 10, a request at x = 1 one
                // pixel wide asks for 16 pixels from 18.
                return Rect{from.x + 8 * std::floor(r.x), from.y + 8 * std::floor(r.y), 8 * std::ceil(r.width) + 8,
                            8 * std::ceil(r.height) + 8};
            });
        if (!next)
            return {};
        level = *next;
        width = w;
        height = h;
        // Later passes read the previous sums, which start at 0, 0 and no longer at the rectangle.
        origin = {0, 0};
    } while (width > 1 || height > 1);
    // Divides by the area of the whole rectangle, so parts the picture does not cover still count
    // in the mean.
    auto mean = generatorFilters::areaScaleProgram.apply(Extent(Rect{0, 0, 1, 1}),
                                                         {level, float(1 / (rect.width * rect.height))});
    if (!mean)
        return {};
    // Moves the pixel from the origin back to the rectangle's corner.
    return mean->transformed(AffineTransform::translation(rect.x, rect.y));
}

} // namespace build

} // namespace ravelmoss::image
