/*
 * Wipes the incoming picture in behind a noise band that sweeps down the screen, under the look of
 * a rewinding tape, then drops into play. Two envelopes steer the settings: signal for the general
 * tape look and, inside its span, rewind for the stronger disturbance. One band position drives
 * both the noise and the wipe edge, so the two move together. Text is added after the signal, and
 * everything depends on progress alone.
 */
#include "core/transitions/scripted/tv/VhsRewind.h"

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
namespace VhsRewind {

using tvscreens::plainSignal;
using tvscreens::onScreenText;
using tvscreens::progressSeed;
using tvscreens::rewindText;
using tvscreens::playText;
using scripted::smoothstep;

} // namespace VhsRewind

namespace TransitionRenderer {

Image renderVhsRewind(const Image& from, const Image& to, double p, const Rect& extent)
{
    using namespace VhsRewind;
    const double w = extent.width, h = extent.height;
    const double n = progressSeed(p);
    const double rewind = smoothstep(0.03, 0.09, p) * (1 - smoothstep(0.86, 0.93, p));
    const double signal = smoothstep(0, 0.04, p) * (1 - smoothstep(0.9, 0.99, p));
    // A sweep takes 0.4 of progress and runs from -0.15 h to 1.15 h, so the band enters and leaves
    // out of sight. It starts at p = 0.3, is at 0.5 h at p = 0.5 and wraps at 0.7; the second band
    // is half a sweep apart.
    const double band1 = fract((p - 0.3) * 2.5) * 1.3 * h - 0.15 * h;
    const double band2 = fract((p - 0.3) * 2.5 + 0.5) * 1.3 * h - 0.15 * h;

    // The incoming picture is wiped in from the top by the first band's
    // sweep after 0.3.
    Image base = from;
    // Must match the moment the band wraps, or the wipe would start over.
    if (p >= 0.7)
        base = to;
    else if (p >= 0.3 && band1 > 0)
        base = to.cropped({extent.minX(), extent.maxY() - band1, w, band1}).compositedOver(from).cropped(extent);

    const std::int64_t seed = std::int64_t(n);
    // Integer division holds u1 for two successive seeds and u2 for three, so they flicker more
    // slowly than the noise.
    const double u1 = seededRandoms(std::uint64_t(seed / 2), 11);
    const double u2 = seededRandoms(std::uint64_t(seed / 3), 21);
    double roll = u2 * 0.012 * h * rewind;
    // The tape drops into play with a small damped bounce.
    if (p > 0.88)
        roll += 0.05 * h * std::exp(-28 * (p - 0.88)) * std::cos(90 * (p - 0.88));

    AnalogSignalSettings s = plainSignal(n);
    s.jitter = (0.0015 * signal + 0.004 * rewind) * w;
    // The bounce's cosine swings below zero; the clamp keeps only the positive part.
    s.roll = std::max(roll, 0.0);
    s.band1Position = band1;
    s.band1Width = 0.05 * h * rewind;
    s.band1Shift = 0.05 * w * rewind;
    s.band1Snow = 0.95 * rewind;
    s.band2Position = band2;
    s.band2Width = 0.05 * h * rewind;
    s.band2Shift = 0.05 * w * rewind;
    s.band2Snow = 0.95 * rewind;
    s.smear = 0.013 * w * signal;
    s.delay = 0.004 * w * signal;
    s.chroma = 1 - (0.8 - 0.35 * u1) * rewind;
    s.sharpen = 0.45 * signal;
    s.snow = 0.03 * signal + 0.05 * rewind;
    s.headSwitch = (0.5 + 0.5 * rewind) * signal;
    s.flag = (0.7 + 0.3 * std::sin(37 * p)) * 0.035 * w * rewind;
    // Has to come after the settings above, since it replaces the first band with one that leaves
    // downwards and narrows to nothing by p = 0.96. The wipe is already complete and does not
    // notice.
    if (p > 0.86) {
        const double c = smoothstep(0.86, 0.96, p);
        s.band1Position = (0.55 + 0.6 * c) * h;
        s.band1Width = 0.06 * h * (1 - c);
        s.band1Shift = 0.03 * w * (1 - c);
        s.band1Snow = 0.7 * (1 - c);
    }
    Image shown = applyAnalogSignal(base, s);
    // The first and last moments carry no text, so both ends match the plain pictures.
    if (p > 0.02 && p < 0.86)
        shown = onScreenText(rewindText, shown, extent);
    else if (p >= 0.86 && p < 0.985)
        shown = onScreenText(playText, shown, extent);
    return shown.cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawVhsRewind(const TransitionCall& call)
{
    return TransitionRenderer::renderVhsRewind(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
