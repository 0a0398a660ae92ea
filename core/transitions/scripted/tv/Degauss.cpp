/*
 * Shakes and discolours the picture from a kick at about 12% of the frames, swaps it at 30% while
 * the disturbance is dying down, and lays a picture tube look over everything. Kick and swap are
 * whole frame numbers, so they land on definite frames, whereas the tube look follows progress.
 * The steps build on one another: choose the picture, jolt it on the kick frame only, run the
 * kernel from then on, then apply the tube.
 */
#include "core/transitions/scripted/tv/Degauss.h"

#include "RavelmossRenderersSources.h"
#include "core/transitions/scripted/tv/internal/TvScreens.h"
#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"

#include "core/effects/AnalogueVideoKernels.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/KeyedCache.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/PixelFont.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;

// The extern declaration in the header gives this const object external linkage; without it the
// name would be local to this file.
const image::Kernel degaussKernel(image::KernelKind::general, "degauss",
                                  embedded::RavelmossRenderersSources("core/transitions/kernels/degauss.glsl"));

// This file's own helpers, apart from those of the files compiled beside it.
namespace Degauss {

using scripted::smoothstep;
using image::Vec4;

} // namespace Degauss

namespace TransitionRenderer {

Image renderDegauss(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                    const Rect& extent)
{
    using namespace Degauss;
    const double side = std::min(extent.width, extent.height);
    // With 32 frames the kick is trunc(3.84) = 3 and the swap trunc(9.6) = 9. Under 9 frames the
    // kick falls on frame 0.
    const std::int64_t kick = std::int64_t(std::trunc(0.12 * double(frames)));
    const std::int64_t swap = std::int64_t(std::trunc(0.3 * double(frames)));
    Image picture = frame < swap ? from : to;
    if (frame == kick) {
        // The thump: a jump larger and darker.
        const double cx = extent.midX(), cy = extent.midY();
        // Moving the centre to the origin before scaling and back afterwards enlarges the picture
        // about its middle; the crop removes the overhang.
        picture = ravelmoss::exposureAdjust(
                      picture.transformed(AffineTransform::translation(-cx, -cy)
                                              .then(AffineTransform::scale(1.015, 1.015))
                                              .then(AffineTransform::translation(cx, cy))),
                      -0.35)
                      .cropped(extent);
    }
    if (frame >= kick && !picture.isEmpty()) {
        // Decay is measured from the kick as a share of the whole length, so it looks alike at any
        // frame count; the floor of 1 avoids dividing by zero.
        const double k = double(frame - kick), n = double(std::max<std::int64_t>(frames, 1));
        const double e5 = std::exp(-5 * k / n), e4 = std::exp(-4 * k / n);
        const Rect bounds = picture.extent().isInfinite() ? extent : picture.extent().rect();
        // How far outside a requested area the kernel may need to read. At the kick on a 1920 by
        // 1080 picture it is 15.12 + 307.8 + 2, about 325. It must grow with the amounts passed
        // below, or displaced samples would be missing.
        const double margin = 0.014 * side * e5 + (0.035 * e5 + 0.25 * e5) * bounds.height + 2;
        auto field = degaussKernel.apply(
            bounds,
            {picture.clampedToExtent(), Vec4{float(bounds.x), float(bounds.y), float(bounds.width), float(bounds.height)},
             Vec4{float(0.035 * e5), float(0.25 * e5), float(0.55 * e4), float(p * double(frames + 1))},
             Vec4{float(0.014 * side * e5), 0, 0, 0}},
            [margin](int, const Rect& r) { return r.insetBy(-margin, -margin); });
        // If the kernel yields nothing, the undistorted picture goes on to the tube.
        if (field)
            picture = field->cropped(extent);
    }
    // Zero at both ends, so the tube look neither pops in nor remains.
    const double strength = smoothstep(0, 0.08, p) * (1 - smoothstep(0.88, 1.0, p));
    PictureTubeSettings tube;
    tube.curve = 0.06 * strength;
    tube.scan = 0.3 * strength;
    tube.mask = 0.1 * strength;
    tube.corner = 0.03 * strength;
    tube.autoLines = true;
    return applyPictureTube(picture, tube).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawDegauss(const TransitionCall& call)
{
    return TransitionRenderer::renderDegauss(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                             call.extent);
}

} // namespace transitions

} // namespace ravelmoss
