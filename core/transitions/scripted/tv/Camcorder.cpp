/*
 * Cuts between two pictures under a few glitch frames, with the result passed through a simulated
 * analogue video signal. The order of work is fixed: choose and blur the picture, build the signal
 * settings, let the glitch overwrite some of them, apply the signal, then stamp the corner. The
 * cut is timed in whole frames, while focus, signal strength and stamp follow progress.
 */
#include "core/transitions/scripted/tv/Camcorder.h"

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
namespace Camcorder {

using scripted::smoothstep;
using std::numbers::pi;

} // namespace Camcorder

namespace TransitionRenderer {

Image renderCamcorder(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                      const Rect& extent)
{
    using namespace Camcorder;
    const double w = extent.width, h = extent.height, side = std::min(w, h);
    // With 30 frames, cut is trunc(11.4) = 11 and length is 30 / 8 = 3, so frames 11 to 13 glitch
    // and the new picture starts at frame 11 + 1 = 12, inside the glitch that covers the change.
    const std::int64_t cut = std::int64_t(std::trunc(0.38 * double(frames)));
    const std::int64_t length = frames < 16 ? 2 : frames < 32 ? frames / 8 : 4;
    const bool glitch = frame >= cut && frame < cut + length;

    Image picture = from;
    if (frame >= cut + length / 2) {
        // The camera hunts for focus on the new shot.
        const double r = std::max((p - 0.42) / 0.58, 0.0);
        // Blur is full at r = 0, first vanishes where the cosine crosses zero (r about 0.21, p
        // about 0.54) and stays gone from r = 0.95.
        const double focus = std::exp(-3.2 * r) * std::abs(std::cos(2.4 * pi * r)) * (1 - smoothstep(0.75, 0.95, r));
        // Extending the edges first keeps transparency from bleeding into the blur; the crop
        // bounds the picture again.
        picture = focus < 0.01 ? to : image::gaussianBlur(to.clampedToExtent(), focus * 0.014 * side).cropped(extent);
    }
    const double k = smoothstep(0, 0.06, p) * (1 - smoothstep(0.94, 1.0, p));
    AnalogSignalSettings s = camcorderSignalSettings(w, k, double(7 * frame + 3));
    if (glitch) {
        // A record-pause glitch: torn, rolled, hue-turned and snowy, the
        // same for the same frame.
        const double u17 = seededRandoms(std::uint64_t(frame), 17);
        const double u18 = seededRandoms(std::uint64_t(frame), 18);
        const double u19 = seededRandoms(std::uint64_t(frame), 19);
        picture = image::hueAdjust(picture, u17 * 6.28);
        // These replace the ordinary settings and are not scaled by k.
        s.jitter = 0.012 * w;
        s.roll = (0.15 + 0.5 * u17) * h;
        s.band1Position = u19 * h;
        s.band1Width = 0.08 * h;
        s.band1Shift = 0.06 * w;
        s.band1Snow = 0.8;
        s.smear = 0.02 * w;
        s.delay = 0.025 * w;
        s.chroma = 2.6;
        s.snow = 0.35 + 0.3 * u18;
    }
    Image shown = applyAnalogSignal(picture, s);
    // Stamped after the signal, so the glitch cannot tear the text.
    if (k > 0 && p < 0.9)
        shown = cornerTimestamp(shown, "4:37 PM", "JUN 14 1992");
    return shown.cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawCamcorder(const TransitionCall& call)
{
    return TransitionRenderer::renderCamcorder(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                               call.extent);
}

} // namespace transitions

} // namespace ravelmoss
