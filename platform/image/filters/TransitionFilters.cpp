// The transition filters: the picture (`inputImage`) gives way to the target
// (`inputTargetImage`) as `inputTime` goes from 0 to 1.

#include "platform/image/filters/FilterFormulas.h"
#include "platform/image/filters/internal/FilterSupport.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::image {

namespace {

using K = KernelKind;

// All five are general kernels because the planner asks only that kind for a region of interest.
// Under another kind the regions passed to apply below would be ignored and each input fetched for
// the output area alone.
const FilterProgram swipeProgram(K::general, "swipeTransition", "platform/image/filters/SwipeTransition.glsl");
const FilterProgram barsProgram(K::general, "barsSwipeTransition",
                                "platform/image/filters/BarsSwipeTransition.glsl");
const FilterProgram copyProgram(K::general, "copyMachineTransition",
                                "platform/image/filters/CopyMachineTransition.glsl");
const FilterProgram rippleProgram(K::general, "rippleTransition",
                                  "platform/image/filters/RippleTransition.glsl");
const FilterProgram pageCurlProgram(K::general, "pageCurlTransition",
                                    "platform/image/filters/PageCurlTransition.glsl");

struct Pair {
    Image image, target;
    Extent extent;
};

// Gives nothing when either picture is missing or the two together cover nothing, and each builder
// then returns nothing too. The extent is the union, so pictures spanning x 0 to 100 and 50 to 150
// make a result spanning 0 to 150.
std::optional<Pair> pair(const FilterValues& v)
{
    const Image* image = v.image("inputImage");
    const Image* target = v.image("inputTargetImage");
    if (!image || !target)
        return {};
    const Extent extent = image->extent().unionWith(target->extent());
    if (extent.isEmpty())
        return {};
    return Pair{*image, *target, extent};
}

// The vector holds x, y, width and height, not two corners.
Rect rectangle(const FilterVector& e)
{
    return {e[0], e[1], e[2], e[3]};
}

formulas::Vec4 box(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

// The direction of the angle and where a rectangle starts along it and how
// far it reaches.
Vec4 sweep(double angle, const Rect& r)
{
    const formulas::Sweep s = formulas::sweep(angle, box(r));
    return {s.dx, s.dy, s.from, s.span};
}

// Reads of both pictures at the output pixel only, plus a reach.
RegionOfInterest within(double reach)
{
    // The input's index is ignored, so every image argument gets the same margin around the output
    // area being drawn.
    return [reach](int, const Rect& r) { return grown(r, reach, reach); };
}

} // namespace

namespace build {

std::optional<Image> swipeTransition(const FilterValues& v)
{
    auto p = pair(v);
    if (!p)
        return {};
    // The sweep is measured over this rectangle, while the result is drawn over the pictures'
    // union; the two need not agree.
    const Rect box = rectangle(v.vector("inputExtent"));
    return swipeProgram.apply(p->extent,
                                {p->image, p->target, sweep(v.scalar("inputAngle"), box),
                                 Vec4{float(v.scalar("inputWidth")), float(v.scalar("inputOpacity")),
                                      float(v.scalar("inputTime")), 0},
                                 premultipliedVec4(v.colour("inputColor"))},
                                within(1));
}

std::optional<Image> barsSwipeTransition(const FilterValues& v)
{
    auto p = pair(v);
    if (!p)
        return {};
    // No extent of its own: the bars sweep over the pictures' finite part.
    const Extent& e = p->extent;
    // An infinite union falls back to the picture's extent, or to the target's when the picture is
    // the infinite one: an endless colour giving way to a 200 by 100 target sweeps over 200 by
    // 100.
    const Rect box = e.isInfinite() ? (p->image.extent().isInfinite() ? p->target.extent() : p->image.extent()).rect()
                                    : e.rect();
    // Reached with an infinite box when both pictures are endless, which leaves no finite span for
    // the bars to cross.
    if (box.isEmpty() || !box.isFinite())
        return {};
    return barsProgram.apply(p->extent,
                               {p->image, p->target, sweep(v.scalar("inputAngle"), box),
                                Vec4{float(v.scalar("inputWidth")), float(v.scalar("inputBarOffset")),
                                     float(v.scalar("inputTime")), 0}},
                               within(1));
}

std::optional<Image> copyMachineTransition(const FilterValues& v)
{
    auto p = pair(v);
    if (!p)
        return {};
    const Rect box = rectangle(v.vector("inputExtent"));
    return copyProgram.apply(p->extent,
                               {p->image, p->target, sweep(v.scalar("inputAngle"), box),
                                Vec4{float(v.scalar("inputWidth")), float(v.scalar("inputOpacity")),
                                     float(v.scalar("inputTime")), 0},
                                premultipliedVec4(v.colour("inputColor"))},
                               within(1));
}

std::optional<Image> rippleTransition(const FilterValues& v)
{
    auto p = pair(v);
    if (!p)
        return {};
    const Image* shadingInput = v.image("inputShadingImage");
    Image shading = shadingInput ? *shadingInput : Image::empty();
    // The region function below asks for the whole shading strip, so it has to be finite and hold
    // something. A missing, empty or endless one becomes a single transparent pixel; the crop is
    // needed because a constant has no edges of its own.
    if (shading.extent().isEmpty() || shading.extent().isInfinite())
        shading = Image::constant({0, 0, 0, 0}).cropped({0, 0, 1, 1});
    const FilterVector c = v.vector("inputCenter");
    const Rect box = rectangle(v.vector("inputExtent"));
    double farthest = 0;
    // The point of a rectangle farthest from any centre, inside or outside it, is a corner, so
    // four distances are enough. A centre at 0, 0 with a 300 by 400 box starting there gives 500.
    for (Point corner : {Point{box.minX(), box.minY()}, Point{box.maxX(), box.minY()}, Point{box.minX(), box.maxY()},
                         Point{box.maxX(), box.maxY()}})
        farthest = std::max(farthest, std::hypot(corner.x - c[0], corner.y - c[1]));
    const double scale = v.scalar("inputScale");
    const Rect strip = shading.extent().rect();
    // Input 2, the shading, is requested whole wherever the output lies. The pictures get a margin
    // of the scale's size plus one pixel; the absolute value matters because a negative scale
    // would shrink the region: -50 asks for 51 pixels on each side.
    return rippleProgram.apply(
        p->extent,
        {p->image, p->target, shading,
         Vec4{float(c[0]), float(c[1]), float(v.scalar("inputWidth")), float(scale)},
         Vec2{float(v.scalar("inputTime")), float(farthest)}},
        [scale, strip](int index, const Rect& r) { return index == 2 ? strip : grown(r, std::abs(scale) + 1, std::abs(scale) + 1); });
}

std::optional<Image> pageCurlTransition(const FilterValues& v)
{
    auto p = pair(v);
    if (!p)
        return {};
    const Image* backsideInput = v.image("inputBacksideImage");
    // Without a backside picture, the page shows the picture itself on its back.
    const Image backside = backsideInput ? *backsideInput : p->image;
    const Image* shadingInput = v.image("inputShadingImage");
    const Image shading = shadingInput ? *shadingInput : Image::empty();
    // Not called box as in the other builders: a local of that name would hide the helper that the
    // cylinder call below uses.
    const Rect page = rectangle(v.vector("inputExtent"));
    if (page.isEmpty())
        return {};
    const formulas::PageCurlCylinder c = formulas::pageCurlCylinder(
        v.scalar("inputAngle"), v.scalar("inputRadius"), v.scalar("inputTime"), box(page));
    const Rect pageRead = grown(page, 1, 1);
    // Only the target, input 1, is requested for just the area being drawn, with no margin, so the
    // kernel must read it in place. The picture, backside and shading are requested for the whole
    // page plus a pixel, whatever part of the output is drawn, since the curl can bring any part
    // of the page there.
    return pageCurlProgram.apply(
        p->extent,
        {p->image, p->target, backside, shading, Vec4{c.dx, c.dy, c.axis, c.radius},
         Vec4{float(page.x), float(page.y), float(page.width), float(page.height)}},
        [pageRead](int index, const Rect& r) { return index == 1 ? r : pageRead; });
}

} // namespace build

} // namespace ravelmoss::image
