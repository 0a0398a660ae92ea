/*
 * Breaks up the outgoing picture, shows a plain blue screen with on-screen text, then rolls the
 * incoming picture in until it locks. Progress chooses the stage; the frame number only seeds the
 * signal noise. The text is put on after the signal has been applied, so it stays steady while the
 * picture behind it tears. It carries across the stage borders: stop text runs into the blue, play
 * text out of it.
 */
#include "core/transitions/scripted/tv/VcrBlueScreen.h"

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
namespace VcrBlueScreen {

using tvscreens::plainSignal;
using tvscreens::onScreenText;
using tvscreens::playText;
using tvscreens::stopText;
using scripted::smoothstep;

} // namespace VcrBlueScreen

namespace TransitionRenderer {

Image renderVcrBlueScreen(const Image& from, const Image& to, std::int64_t frame, double p, const Rect& extent)
{
    using namespace VcrBlueScreen;
    const double w = extent.width, h = extent.height;
    AnalogSignalSettings s = plainSignal(double(frame));
    if (p < 0.16) {
        // The tape stops: the picture breaks up.
        const double a = p / 0.16;
        s.jitter = 0.012 * w * a;
        // Slow at first, then fast: about 0.19 h at a = 0.5 and 0.86 h at a = 1.
        s.roll = 0.8 * 1.07 * h * std::pow(a, 2.2);
        s.band1Position = (0.2 + 0.6 * a) * h;
        s.band1Width = 0.07 * h * a;
        s.band1Shift = 0.05 * w * a;
        s.band1Snow = 0.7 * a;
        s.smear = 0.01 * w;
        s.delay = 0.003 * w;
        s.chroma = 1 - 0.6 * a;
        s.sharpen = 0.4;
        s.snow = 0.03 + 0.35 * a;
        s.headSwitch = 0.6;
        const Image shown = applyAnalogSignal(from, s);
        // The text waits until p is about 0.024, so the transition opens without it.
        return a > 0.15 ? onScreenText(stopText, shown, extent) : shown;
    }
    if (p < 0.62) {
        // The blue screen bypasses the signal and therefore has no noise; both pictures are
        // hidden, which lets the source change unseen.
        const Image blue = scripted::flatColour(0.06, 0.12, 0.82, extent);
        return onScreenText(p < 0.52 ? stopText : playText, blue, extent);
    }
    // The next tape rolls in and locks.
    const double b = (p - 0.62) / 0.38;
    // Carries the tape's constant faults to zero at b = 1. Jitter, roll, band width and the rest
    // of the snow end there by their own curves, leaving no step when the transition finishes.
    const double fade = 1 - smoothstep(0.75, 1.0, b);
    const double rolling = 1 - smoothstep(0, 0.55, b);
    s.jitter = 0.008 * w * (1 - b) * (1 - b);
    s.roll = 1.2 * 1.07 * h * rolling * rolling;
    // The band travels from 0.25 h to 1.2 h, past the picture's height, while its width shrinks.
    s.band1Position = (0.25 + 0.95 * smoothstep(0.2, 0.85, b)) * h;
    s.band1Width = 0.07 * h * (1 - b);
    s.band1Shift = 0.04 * w * (1 - b);
    s.band1Snow = 0.75 * (1 - b);
    s.smear = 0.01 * w * fade;
    s.delay = 0.003 * w * fade;
    s.chroma = smoothstep(0.55, 0.8, b);
    s.sharpen = 0.4 * fade;
    s.snow = 0.55 * (1 - smoothstep(0, 0.3, b)) + 0.03 * fade;
    s.headSwitch = 0.6 * fade;
    const Image shown = applyAnalogSignal(to, s);
    // b = 0.5 is p = 0.81, so the text leaves before the colour has fully returned at b = 0.8.
    return b < 0.5 ? onScreenText(playText, shown, extent) : shown;
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawVcrBlueScreen(const TransitionCall& call)
{
    return TransitionRenderer::renderVcrBlueScreen(call.from, call.to, call.frameIndex(), call.progress, call.extent)
        .cropped(call.extent);
}

} // namespace transitions

} // namespace ravelmoss
