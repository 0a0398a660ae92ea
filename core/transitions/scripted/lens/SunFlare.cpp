/*
 * Lights the picture with a sun placed by its own brightness, adds glare and a lens flare, and
 * changes pictures under a flash. One level drives the sun's size and strength, the glare and the
 * flare, rising over the first half and falling over the second. The layers build up by screen
 * blends, and the flash goes over them last.
 */
#include "core/transitions/scripted/lens/SunFlare.h"

#include "core/effects/LensFlare.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/transitions/scripted/lens/internal/LensKit.h"
#include "platform/image/Kernel.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;
using image::Vec4;

// This file's own helpers, apart from those of the files compiled beside it.
namespace SunFlare {

using scripted::smooth01;
using lenskit::vec;

} // namespace SunFlare

namespace TransitionRenderer {

Image renderSunFlare(const Image& from, const Image& to, double progress, const Rect& extent)
{
    using namespace SunFlare;
    const double p = progress, w = extent.width, h = extent.height;
    const bool first = p < 0.5;
    // Reaches 1 at p = 0.48 and holds it until 0.52, so the light is at its height on both sides
    // of the cut.
    const double level = first ? smooth01(p / 0.48) : 1 - smooth01((p - 0.52) / 0.48);
    const Image& picture = first ? from : to;

    // Where the picture's light gathers, measured on a copy at most 48 high.
    const double k = 48 / std::max(48.0, h);
    const Image centroid = lightCentroid(picture.transformed(AffineTransform::scale(k, k)));
    // Black adds nothing in a screen blend, so the scene simply has no sun disc if the kernel
    // doesn't run.
    Image sun = Image::constant({0, 0, 0, 1}).cropped(extent);
    if (!extent.isEmpty()) {
        // The centroid is read from the one pixel at the origin, whichever part of the output is
        // asked for. The disc drifts from −0.07 to +0.07 of the width and grows from 0.02 to 0.06
        // of the height.
        auto out = sunDiscKernel.apply(extent,
                                       {centroid.clampedToExtent(), vec(extent),
                                        Vec4{float((0.14 * p - 0.07) * w), float(std::sin(3 * p) * 0.02 * h),
                                             float(h * (0.02 + 0.04 * level)), float(1.6 * level)}},
                                       [](int, const Rect&) { return Rect{0, 0, 1, 1}; });
        if (out)
            sun = *out;
    }
    // The cube holds the glare back until late: level 0.5 gives 0.1 stops, level 1 gives 0.8.
    const double stops = 0.8 * level * level * level;
    const Image glare = clampForHeadroom(stops == 0 ? picture : ravelmoss::exposureAdjust(picture, stops));
    const Image sunLight = clampForHeadroom(sun);
    const Image scene = screenBlend(sunLight, glare, 1.0);
    const Image flare = lensFlareLayer(picture, sunLight, extent, h, 0.5 + 0.5 * level);
    const Image flared = screenBlend(flare, scene, level);
    // Climbs from p = 0.38 to 1 at 0.5 and is gone by 0.62. At the cut the opaque warm white
    // covers the frame completely.
    const double f = smooth01((p - 0.38) / 0.12) * (1 - smooth01((p - 0.5) / 0.12));
    const Image flash = scripted::flatColour(1.0, 0.97, 0.9, extent);
    return withAlpha(flash, f).compositedOver(flared).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawSunFlare(const TransitionCall& call)
{
    return TransitionRenderer::renderSunFlare(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
