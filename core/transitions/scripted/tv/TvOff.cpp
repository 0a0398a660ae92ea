/*
 * Collapses the outgoing picture to a line, then a dot, then black, and plays the same course
 * backwards on the incoming one. Both halves share a single variable t that rises to 1 at the
 * middle and falls again, so nearly every curve is written once for both. The tube shrinks and
 * brightens the picture, bloom and afterglow are added, and black is laid underneath last.
 */
#include "core/transitions/scripted/tv/TvOff.h"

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

// This file's own helpers, apart from those of the files compiled beside it.
namespace TvOff {

using tvscreens::opaqueBlack;
using scripted::smoothstep;
using std::numbers::pi;

} // namespace TvOff

namespace TransitionRenderer {

Image renderTvOff(const Image& from, const Image& to, double progress, const Rect& extent)
{
    using namespace TvOff;
    const double side = std::min(extent.width, extent.height);
    const bool off = progress < 0.5;
    const Image& picture = off ? from : to;
    // Progress 0.25 and 0.75 both give t = 0.5; the pictures change at t = 1, when tube and
    // afterglow are both dark.
    const double t = off ? 2 * progress : 2 * (1 - progress);

    const double s = smoothstep(0, 0.42, t);
    // Height collapses first, until t = 0.42, and width follows until 0.68. The small floors leave
    // a visible line and dot and keep the division for boost away from zero.
    double vertical = std::max(std::pow(1 - s, 2.2), 0.0025);
    // Switching on, the picture overshoots its height a little.
    if (!off)
        vertical *= 1 + 0.04 * std::sin(pi * s);
    const double horizontal = std::max(std::pow(1 - smoothstep(0.42, 0.68, t), 1.4), 0.003);
    // The smaller the lit area, the brighter it gets: half the height gives 2^0.3, about 1.23,
    // while a full-width line would give about 6 and is held at 3.5.
    const double boost = std::min(std::pow(1 / (vertical * horizontal), 0.3), 3.5);
    const double brightness = (1 - smoothstep(0.66, 0.74, t)) * boost;

    PictureTubeSettings tube;
    tube.curve = 0.04 * smoothstep(0, 0.2, t);
    tube.scan = 0.55 * smoothstep(0, 0.25, t);
    tube.mask = 0;
    tube.corner = 0;
    tube.sweepX = horizontal;
    tube.sweepY = vertical;
    tube.brightness = brightness;
    tube.autoLines = true;
    Image lit = applyPictureTube(picture, tube);
    // Bloom sets in only once the height is below a quarter.
    lit = image::bloom(lit.clampedToExtent(), float(0.02 * side), float(1.4 * smoothstep(0.75, 1.0, 1 - vertical)))
              .cropped(extent);

    // The afterglow rises while the tube is going dark between 0.66 and 0.74, so the dot seems to
    // linger, and is gone at t = 1.
    const double glow = smoothstep(0.6, 0.7, t) * (1 - smoothstep(0.75, 1.0, t));
    if (glow > 0) {
        if (auto afterglow = image::radialGradient({extent.midX(), extent.midY(), 0, 0}, float((1.4 - t) * 0.004 * side),
                                                   float((1.3 - t) * 0.045 * side),
                                                   image::colorFromSRGB(0.92, 0.96, 1.0, glow),
                                                   image::colorFromSRGB(0.6, 0.75, 1.0, 0)))
            lit = afterglow->compositedOver(lit); // the generator premultiplies its colours itself
    }
    return lit.compositedOver(opaqueBlack(extent)).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawTvOff(const TransitionCall& call)
{
    return TransitionRenderer::renderTvOff(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
