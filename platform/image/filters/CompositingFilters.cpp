// Compositing and blend modes of `inputImage` (S) over
// `inputBackgroundImage` (D), on premultiplied colour. Each reads its inputs
// at the output pixel only; outside an input's extent it is transparent.

#include "platform/image/filters/internal/FilterSupport.h"

namespace ravelmoss::image {

namespace compositingFilters {
namespace {

using K = KernelKind;

// Combines a front image S with a background D, optionally through a mask. Most functions in
// `build` only choose a program and the area it covers; composite and masked then fetch the
// images, work out the output extent and run the kernel. Source-over skips these programs and uses
// the image's own compositing. A missing S gives no result, while a missing D counts as
// transparent.
const FilterProgram sourceInProgram(K::color, "compositeSourceIn", "platform/image/filters/CompositeSourceIn.glsl");
const FilterProgram sourceOutProgram(K::color, "compositeSourceOut", "platform/image/filters/CompositeSourceOut.glsl");
const FilterProgram additionProgram(K::color, "compositeAddition", "platform/image/filters/CompositeAddition.glsl");
const FilterProgram maximumProgram(K::color, "compositeMaximum", "platform/image/filters/CompositeMaximum.glsl");
const FilterProgram multiplyProgram(K::color, "compositeMultiply", "platform/image/filters/CompositeMultiply.glsl");
const FilterProgram screenProgram(K::color, "blendScreen", "platform/image/filters/BlendScreen.glsl");
const FilterProgram overlayProgram(K::color, "blendOverlay", "platform/image/filters/BlendOverlay.glsl");
const FilterProgram subtractProgram(K::color, "blendSubtract", "platform/image/filters/BlendSubtract.glsl");
const FilterProgram maskProgram(K::color, "blendWithMask", "platform/image/filters/BlendWithMask.glsl");
const FilterProgram alphaMaskProgram(K::color, "blendWithAlphaMask", "platform/image/filters/BlendWithAlphaMask.glsl");

// The area where a mode can leave something visible. Too small a choice cuts off part of the
// result; too large a one only adds transparent pixels.
enum class Cover { unionOfBoth, intersection, imageOnly };

std::optional<Image> composite(const FilterProgram& program, const FilterValues& v, Cover cover)
{
    const Image* s = v.image("inputImage");
    const Image* d = v.image("inputBackgroundImage");
    if (!s)
        return {};
    // A missing background is transparent.
    const Image background = d ? *d : Image::empty();
    // With S spanning 0 to 100 and D 50 to 150 across, the union is 0 to 150, the intersection 50
    // to 100, and imageOnly 0 to 100.
    const Extent extent = cover == Cover::unionOfBoth    ? s->extent().unionWith(background.extent())
                          : cover == Cover::intersection ? s->extent().intersection(background.extent())
                                                         : s->extent();
    // Images that don't overlap, or a missing background, end here under `intersection`. The
    // result is an empty image, not the failure that a missing S reports.
    if (extent.isEmpty())
        return Image::empty();
    // S goes first and D second; the kernels rely on this order, as source-in and source-out
    // aren't symmetric.
    return program.apply(extent, {*s, background});
}

// Like composite, but with a mask as third argument and the union as fixed extent.
std::optional<Image> masked(const FilterProgram& program, const FilterValues& v)
{
    const Image* s = v.image("inputImage");
    if (!s)
        return {};
    const Image* d = v.image("inputBackgroundImage");
    const Image* m = v.image("inputMaskImage");
    const Image background = d ? *d : Image::empty();
    // Without a mask nothing of the image shows.
    if (!m)
        return background;
    // The background can show wherever the mask hides the image, so both extents count. The mask's
    // own extent plays no part: beyond it the mask reads as transparent.
    const Extent extent = s->extent().unionWith(background.extent());
    if (extent.isEmpty())
        return Image::empty();
    return program.apply(extent, {*s, background, *m});
}

} // namespace
} // namespace compositingFilters

namespace build {

// With no background S is returned directly, which equals placing it over transparency.
std::optional<Image> sourceOverCompositing(const FilterValues& v)
{
    const Image* s = v.image("inputImage");
    if (!s)
        return {};
    const Image* d = v.image("inputBackgroundImage");
    return d ? s->compositedOver(*d) : *s;
}

// S is kept only where D covers it, so nothing survives outside the overlap.
std::optional<Image> sourceInCompositing(const FilterValues& v)
{
    return compositingFilters::composite(compositingFilters::sourceInProgram, v,
                                         compositingFilters::Cover::intersection);
}

// S is kept where D is absent, so the parts of S beyond D must stay in the extent.
std::optional<Image> sourceOutCompositing(const FilterValues& v)
{
    return compositingFilters::composite(compositingFilters::sourceOutProgram, v, compositingFilters::Cover::imageOnly);
}

// Transparent premultiplied pixels are all zeros, so where only one image exists the sum is that
// image, hence the union.
std::optional<Image> additionCompositing(const FilterValues& v)
{
    return compositingFilters::composite(compositingFilters::additionProgram, v,
                                         compositingFilters::Cover::unionOfBoth);
}

std::optional<Image> maximumCompositing(const FilterValues& v)
{
    return compositingFilters::composite(compositingFilters::maximumProgram, v, compositingFilters::Cover::unionOfBoth);
}

// A product with a transparent pixel is zero, so the overlap is enough. Without a background the
// result is therefore empty, whereas the union modes still run their kernel over S.
std::optional<Image> multiplyCompositing(const FilterValues& v)
{
    return compositingFilters::composite(compositingFilters::multiplyProgram, v,
                                         compositingFilters::Cover::intersection);
}

// Screening with zero leaves the other image as it is, so each must be covered in full.
std::optional<Image> screenBlendMode(const FilterValues& v)
{
    return compositingFilters::composite(compositingFilters::screenProgram, v, compositingFilters::Cover::unionOfBoth);
}

std::optional<Image> overlayBlendMode(const FilterValues& v)
{
    return compositingFilters::composite(compositingFilters::overlayProgram, v, compositingFilters::Cover::unionOfBoth);
}

std::optional<Image> subtractBlendMode(const FilterValues& v)
{
    return compositingFilters::composite(compositingFilters::subtractProgram, v,
                                         compositingFilters::Cover::unionOfBoth);
}

// Differs from blendWithAlphaMask only in the program; both return the bare background when the
// mask is missing.
std::optional<Image> blendWithMask(const FilterValues& v)
{
    return compositingFilters::masked(compositingFilters::maskProgram, v);
}

std::optional<Image> blendWithAlphaMask(const FilterValues& v)
{
    return compositingFilters::masked(compositingFilters::alphaMaskProgram, v);
}

} // namespace build

} // namespace ravelmoss::image
