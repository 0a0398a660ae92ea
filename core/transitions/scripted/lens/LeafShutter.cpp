/*
 * Closes a shutter over the outgoing picture and opens it on the incoming one, drawing only one of
 * the two at a time. The draw entry point cleans the light setting, then the renderer turns
 * progress into a closed amount, and that into the aperture and turn handed to the kernel.
 */
#include "core/transitions/scripted/lens/LeafShutter.h"

#include "core/effects/CameraAndCinemaLensKernels.h"
#include "core/transitions/scripted/lens/internal/LensKit.h"
#include "platform/image/Kernel.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;
using image::Vec4;

// This file's own helpers, apart from those of the files compiled beside it.
namespace LeafShutter {

using scripted::smooth01;
using lenskit::sameRect;

} // namespace LeafShutter

namespace TransitionRenderer {

Image renderLeafShutter(const Image& from, const Image& to, double progress, const Rect& extent, double light)
{
    using namespace LeafShutter;
    const double p = progress;
    // Fully closed from p = 0.44 to 0.56, so the change of picture at 0.5 falls while the blades
    // are shut.
    const double closed = p < 0.5 ? smooth01(p / 0.44) : 1 - smooth01((p - 0.56) / 0.44);
    const Image& picture = p < 0.5 ? from : to;
    if (picture.isEmpty())
        return picture.cropped(extent);
    const Rect bounds = picture.extent().isInfinite() ? extent : picture.extent().rect();
    // Half the diagonal plus 4 pixels clears the corners when open: about 1105.5 for 1920×1080.
    // Closed, it ends at −1.5, below zero.
    const double aperture = (std::hypot(extent.width, extent.height) / 2 + 4) * (1 - closed) - 1.5 * closed;
    const double turn = 0.35 + 0.65 * closed;
    auto out = leafShutterKernel.apply(
        bounds,
        {picture, Vec4{float(aperture), float(turn), 0.32f, float(light)},
         Vec4{float(extent.midX()), float(extent.midY()), float(std::min(bounds.width, bounds.height)), 2.3f}},
        sameRect);
    // Without a kernel result the picture shows bare, and the transition becomes a plain cut.
    return (out ? *out : picture).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawLeafShutter(const TransitionCall& call)
{
    // Previews and direct callers may pass any number; the blades take 0…1.
    const double light = std::isfinite(call.setting) ? std::clamp(call.setting, 0.0, 1.0) : 0.0;
    return TransitionRenderer::renderLeafShutter(call.from, call.to, call.progress, call.extent, light);
}

} // namespace transitions

} // namespace ravelmoss
