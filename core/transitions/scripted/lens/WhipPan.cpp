/*
 * Slides one picture out and the next one in along a single travel curve, and blurs each frame by
 * how fast that curve is moving. The renderer measures the speed from the curve, moves an
 * endlessly mirrored copy of the picture, then smears it and crops it to the frame. The mirrored
 * tiling comes before the move, so the slide always has picture to show.
 */
#include "core/transitions/scripted/lens/WhipPan.h"

#include "RavelmossRenderersSources.h"
#include "core/transitions/scripted/lens/internal/LensKit.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;
using image::Vec4;

// This file's own helpers, apart from those of the files compiled beside it.
namespace WhipPan {

using std::numbers::pi;
using scripted::smooth01;
using lenskit::vec;

namespace {

// The test arguments follow the kernel's own order, image then rectangle, and must change with it.
image::KernelOptions mirrorTileCheck()
{
    image::KernelOptions options;
    options.prelude = false;
    options.testArguments = [](const Image& p) {
        return std::vector<image::KernelArgument>{p, Vec4{0, 0, 40, 30}};
    };
    return options;
}

// mirrorTile(image, rect): the picture of rect beside its mirror image,
// repeated without end across and up.
const image::Kernel mirrorTileKernel(image::KernelKind::general, "mirrorTile",
                                     embedded::RavelmossRenderersSources("core/transitions/kernels/mirrorTile.glsl"),
                                     mirrorTileCheck());

} // namespace

} // namespace WhipPan

Image mirrorTiled(const Image& picture, const Rect& rect)
{
    using namespace WhipPan;
    if (rect.isEmpty() || !rect.isFinite() || picture.isEmpty())
        return picture.clampedToExtent();
    const Image source = picture.clampedToExtent();
    // The output has no bounds, yet each tile folds back into rect, so rect is all that is ever
    // read.
    auto tiled = mirrorTileKernel.apply(image::Extent::infinite(), {source, vec(rect)},
                                        [rect](int, const Rect&) { return rect; });
    return tiled ? *tiled : source;
}

Image horizontalMotionBlur(const Image& picture, double radius, const Rect& rect)
{
    if (!(radius > 1.5))
        return picture.cropped(rect);
    // A radius of 200 gives 0.2: the copy is a fifth as wide and is blurred by 200 × 0.2 × 0.5 =
    // 20 pixels, then stretched back five times.
    const double s = 40 / radius;
    const double scale = std::min(s, 1.0);
    // The extra radius on either side lets pixels from beyond the frame smear into it.
    Image small = picture.cropped(rect.insetBy(-radius, 0));
    if (s < 1)
        small = small.clampedToExtent().transformed(AffineTransform::scale(s, 1)).cropped(
            {rect.x * s - radius * s, rect.y, (rect.width + 2 * radius) * s, rect.height});
    const Image blurred = image::motionBlur(small.clampedToExtent(), float(radius * scale * 0.5), 0);
    return blurred.transformed(AffineTransform::scale(1 / scale, 1)).cropped(rect);
}

namespace TransitionRenderer {

double whipPanTravel(double t, double distance, double overshoot)
{
    using namespace WhipPan;
    if (t < 0.5)
        return -distance * std::pow(2 * t, 3);
    // The slide comes to rest at t = 0.82, while the swing runs from 0.6 to 1 and peaks at 0.8.
    // For a width of 1920 the offset there is about 0.4 − 67.2 = −66.8 pixels.
    const double a = std::min((t - 0.5) / 0.32, 1.0);
    const double settle = distance * std::pow(1 - a, 3);
    const double swing = std::sin(pi * smooth01((t - 0.6) / 0.4));
    return settle - overshoot * swing * swing;
}

Image renderWhipPan(const Image& from, const Image& to, double progress, const Rect& extent)
{
    const double w = extent.width, h = extent.height, p = progress;
    const double distance = 0.8 * w, overshoot = 0.035 * w;
    const bool leaving = p < 0.5;
    const Image& picture = leaving ? from : to;
    // The speed by a finite difference that never reaches across the cut.
    const double start = leaving ? 0.0 : 0.5, end = leaving ? 0.4999 : 1.0;
    const double t0 = std::max(start, p - 1.0 / 64), t1 = std::min(p + 1.0 / 64, end);
    // The speed times 0.0625 is the distance covered in a sixteenth of the transition. An empty
    // time window gives no blur instead of a division by zero.
    const double radius = t1 > t0 ? std::abs(whipPanTravel(t1, distance, overshoot) -
                                             whipPanTravel(t0, distance, overshoot)) /
                                        (t1 - t0) * 0.0625
                                  : 0.0;
    // The vertical shake grows with the blur and is full once the radius reaches a fifth of the
    // width, so it dies away as the picture settles.
    const double shake = std::sin(23 * p) * 0.008 * h * std::min(radius / (0.2 * w), 1.0);
    const Image moved = mirrorTiled(picture, extent)
                            .transformed(AffineTransform::translation(whipPanTravel(p, distance, overshoot), shake));
    return horizontalMotionBlur(moved, radius, extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawWhipPan(const TransitionCall& call)
{
    return TransitionRenderer::renderWhipPan(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
