/*
 * Takes the outgoing picture through growing signal disturbance into full snow, then brings the
 * incoming one out of it. Progress alone selects one of three stages (below 0.4, below 0.56, and
 * the rest), and each fills one settings record and hands it to applyAnalogSignal. The frame
 * number plays no part: even the noise seed comes from progress. drawChannelChange crops the
 * result, since the renderer returns the signal's output as it is.
 */
#include "core/transitions/scripted/tv/ChannelChange.h"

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
namespace ChannelChange {

using tvscreens::plainSignal;
using tvscreens::progressSeed;
using scripted::smoothstep;

} // namespace ChannelChange

namespace TransitionRenderer {

Image renderChannelChange(const Image& from, const Image& to, double p, const Rect& extent)
{
    using namespace ChannelChange;
    const double w = extent.width, h = extent.height;
    AnalogSignalSettings s = plainSignal(progressSeed(p));
    s.humPhase = 3 * p;
    if (p < 0.4) {
        // The old channel rolls, tears and drowns in snow.
        const double a = p / 0.4;
        s.jitter = 0.012 * w * a * a;
        // The power makes the roll start slowly and run away: about 0.39 h at a = 0.5, but 2.35 h
        // at a = 1.
        s.roll = 2.2 * 1.07 * h * std::pow(a, 2.6);
        s.band1Position = (0.3 + 0.5 * a) * h;
        s.band1Width = 0.08 * h * a;
        s.band1Shift = 0.06 * w * a;
        s.band1Snow = 0.6 * a;
        s.smear = 0.008 * w;
        s.delay = 0.002 * w;
        s.chroma = 1 - 0.8 * a;
        s.sharpen = 0.3;
        s.snow = 0.9 * smoothstep(0.35, 1.0, a);
        s.hum = 0.25 * a;
        return applyAnalogSignal(from, s);
    }
    // Set once for both remaining stages; the last one overwrites these values with fading ones.
    s.smear = 0.008 * w;
    s.delay = 0.002 * w;
    s.sharpen = 0.3;
    if (p < 0.56) {
        // The incoming picture is already the source here, so the change of picture at 0.4 falls
        // where the snow is heaviest.
        s.snow = 1.0;
        s.hum = 0.2;
        return applyAnalogSignal(to, s);
    }
    // The new channel rolls in, bounces and locks as its colour returns.
    const double b = (p - 0.56) / 0.44;
    // Holds at 1 until b = 0.8 and reaches 0 at b = 1, where jitter, roll, band width, snow and
    // hum are 0 too and chroma is back at 1.
    const double settle = 1 - smoothstep(0.8, 1.0, b);
    const double rolling = 1 - smoothstep(0, 0.7, b);
    s.jitter = 0.01 * w * (1 - b) * (1 - b);
    // The squared term brings the roll to rest by b = 0.7; the sine adds a small bounce to either
    // side that the cube damps to nothing at b = 1.
    s.roll = 1.6 * 1.07 * h * rolling * rolling + 0.02 * h * std::sin(26 * b) * std::pow(1 - b, 3);
    s.band1Position = (1.1 - 0.9 * (1 - b)) * h;
    s.band1Width = 0.06 * h * (1 - b);
    s.band1Shift = 0.04 * w * (1 - b);
    s.band1Snow = 0.5 * (1 - b);
    s.smear = 0.008 * w * settle;
    s.delay = 0.002 * w * settle;
    s.chroma = smoothstep(0.55, 0.85, b);
    s.sharpen = 0.3 * settle;
    s.snow = 0.95 * (1 - smoothstep(0, 0.4, b));
    s.hum = 0.18 * (1 - smoothstep(0.2, 0.8, b));
    return applyAnalogSignal(to, s);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawChannelChange(const TransitionCall& call)
{
    return TransitionRenderer::renderChannelChange(call.from, call.to, call.progress, call.extent).cropped(call.extent);
}

} // namespace transitions

} // namespace ravelmoss
