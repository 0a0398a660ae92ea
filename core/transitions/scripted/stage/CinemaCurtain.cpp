/*
 * Works out where two curtains hang at a given progress and lets applyCinemaCurtain draw them over
 * a darkened picture. The curtains close until 0.42, stay shut until 0.58 and then open, and the
 * picture is swapped at 0.5 while they cover it. Everything is derived from progress, so frames
 * can be drawn in any order.
 */
#include "core/transitions/scripted/stage/CinemaCurtain.h"

#include "core/transitions/scripted/PlayKit.h"
#include "core/transitions/scripted/stage/internal/StagePasses.h"

#include "core/effects/CameraAndCinemaLensKernels.h"
#include "core/render/CompositingPrimitives.h"
#include "platform/foundation/BoundedCache.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/BitmapImage.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace CinemaCurtain {

using scripted::smooth;
using std::numbers::pi;

} // namespace CinemaCurtain

namespace TransitionRenderer {

Image renderCinemaCurtain(const Image& from, const Image& to, double p, const Rect& extent, double projection)
{
    using namespace CinemaCurtain;
    const double W = extent.width;
    const double b = 0.11 * std::min(W, extent.height);
    const double e = p < 0.5 ? p : 1 - p;
    const Image& picture = p < 0.5 ? from : to;
    // The projected light's fade spans 0.30 to 0.44 on the way out and 0.54 to 0.64 on the way
    // back.
    const double L = p < 0.5 ? 1 - smooth((p - 0.3) / 0.14) : smooth((p - 0.54) / (0.64 - 0.54));

    double c = 1, w = 0;
    const double swing = 0.85 * pi;
    if (p < 0.42) {
        const double t = p / 0.42;
        // Dividing by the value at t = 1 makes c end at exactly 1. The trail w follows the sine,
        // the slope of c, so the hems lag most when the curtains move fastest.
        c = (1 - std::cos(swing * t)) / (1 - std::cos(swing));
        w = 0.9 * b * std::sin(swing * t);
    } else {
        const double sw = (p - 0.42) / (1 - 0.42);
        // Starts from the value the closing branch ends on, 0.9 * b * sin(swing), so the hems
        // swing on without a jump and then die away.
        w = 0.9 * b * std::sin(swing) * std::cos(2 * pi * 2.4 * sw) * std::exp(-7 * sw);
        if (p > 0.58) {
            const double r = std::clamp((p - 0.58) / (1 - 0.58), 0.0, 1.0);
            c = 1 - smooth(r);
            // Opening, the hems lag the other way.
            w += 0.8 * 0.9 * b * std::sin(-pi * r) * (1 - 0.3 * r);
        }
    }
    CinemaCurtainSettings settings;
    // With c = 0 each edge is 2.4 b outside the picture. With c = 1 the left curtain ends 0.35 b
    // past the middle and the right one 0.35 b before it, an overlap of 0.7 b that leaves no gap
    // at the swap.
    settings.leftEdge = extent.minX() - 2.4 * b + c * (W / 2 + 2.75 * b);
    settings.rightEdge = extent.maxX() + 2.4 * b - c * (W / 2 + 2.75 * b);
    settings.trail = w;
    settings.projection = std::clamp(projection, 0.0, 1.0) * L;
    settings.brightness = 0.75 + 0.25 * smooth(4 * (e - 0.2));
    settings.seed = 3.0;
    const Image darkened = ravelmoss::exposureAdjust(picture, -0.5 * smooth(e / 0.4));
    return applyCinemaCurtain(darkened.cropped(extent), settings).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawCinemaCurtain(const TransitionCall& call)
{
    return TransitionRenderer::renderCinemaCurtain(call.from, call.to, call.progress, call.extent, call.setting);
}

} // namespace transitions

} // namespace ravelmoss
