/*
 * Blurs the outgoing picture, crosses to the incoming one while both are soft, then sharpens that.
 * The renderer derives two blur amounts and a mix from the progress and calls the defocus helper
 * for whichever pictures show. The helper picks its method by radius: the picture untouched, a
 * light Gaussian, or a disc blur on a half-size copy.
 */
#include "core/transitions/scripted/lens/RackFocus.h"

#include "core/effects/CameraAndCinemaLensKernels.h"
#include "core/render/CompositingPrimitives.h"
#include "core/transitions/scripted/lens/internal/LensKit.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;
using image::Vec4;

// This file's own helpers, apart from those of the files compiled beside it.
namespace RackFocus {

using scripted::smooth01;

} // namespace RackFocus

namespace TransitionRenderer {

Image rackFocusImage(const Image& picture, double amount, const Rect& rect)
{
    // Written so that an amount that is not a number also returns here. The picture comes back
    // uncropped, which is why the renderer crops again.
    if (!(amount > 0.001))
        return picture;
    const double side = std::min(rect.width, rect.height);
    const double cx = rect.midX(), cy = rect.midY();
    const double k = 1 + 0.03 * amount;
    // Clamping first carries the edge pixels outward, so the blurs below don't pull transparency
    // in at the border.
    const Image breathed = picture.clampedToExtent().transformed(
        AffineTransform::translation(-cx, -cy).then(AffineTransform::scale(k, k)).then(AffineTransform::translation(cx, cy)));
    // At full amount on a 1080-pixel side this is 30.24 pixels, which becomes 15.12 on the
    // half-size copy.
    const double bokehRadius = amount * side * 0.028;
    if (bokehRadius < 2)
        return image::gaussianBlur(breathed, bokehRadius * 0.5).cropped(rect);

    const Image small = image::lanczosScaleTransform(breathed.cropped(rect), 0.5);
    if (small.isEmpty() || small.extent().isInfinite())
        return breathed.cropped(rect);
    const Rect e = small.extent().rect();
    const double r = bokehRadius * 0.5;
    const Image pre = image::gaussianBlur(small.clampedToExtent(), 0.12 * r).cropped(e);
    Image defocused = pre;
    if (r >= 1 && !e.isEmpty()) {
        // The region read is grown by the radius and 2 pixels more. If the kernel gives nothing,
        // the lightly blurred copy stands in.
        auto out = lensBokehKernel.apply(
            e,
            {pre.clampedToExtent(), Vec4{float(r), 0.55f, float(3 * amount), 0},
             Vec4{float(e.midX()), float(e.midY()), float(std::hypot(e.width, e.height) / 2), 0}},
            [r](int, const Rect& asked) { return asked.insetBy(-(r + 2), -(r + 2)); });
        if (out)
            defocused = *out;
    }
    // The stretch uses the measured sizes instead of a fixed 2, because the small copy's extent
    // may not be exactly half.
    return defocused.transformed(AffineTransform::scale(rect.width / e.width, rect.height / e.height)).cropped(rect);
}

Image renderRackFocus(const Image& from, const Image& to, double progress, const Rect& extent)
{
    using namespace RackFocus;
    const double p = progress;
    const double a = smooth01(2 * p);
    const double b = 1 - smooth01(2 * (p - 0.5));
    // The mix runs from p = 0.42 to 0.58, and at both of those ends the picture that shows is
    // about 93 % defocused. Outside that span only one picture is blurred at all.
    const double m = smooth01((p - 0.42) / (0.58 - 0.42));
    if (m >= 1)
        return rackFocusImage(to, b, extent).cropped(extent);
    const Image outgoing = rackFocusImage(from, a, extent);
    if (m <= 0)
        return outgoing.cropped(extent);
    return withAlpha(rackFocusImage(to, b, extent), m).compositedOver(outgoing).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawRackFocus(const TransitionCall& call)
{
    return TransitionRenderer::renderRackFocus(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
