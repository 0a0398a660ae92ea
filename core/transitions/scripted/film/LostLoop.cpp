/*
 * Rolls a strip of film past the gate, from copies of the outgoing picture to the incoming one.
 * Both pictures are grained first, then filmStripKernel lays them out as frames with gaps and
 * scrolls by an amount taken from progress. Shake, flicker and grain come in at the start and are
 * gone by the end, so the last picture stands still. The frame index only seeds the random parts.
 */
#include "core/transitions/scripted/film/LostLoop.h"

#include "RavelmossRenderersSources.h"
#include "core/effects/EffectRenderer.h"
#include "core/model/Effect.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/scripted/PropCache.h"
#include "core/transitions/scripted/film/FilmGrain.h"
#include "core/transitions/scripted/film/internal/FilmStock.h"
#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/Font.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace LostLoop {

using filmstock::u;
using filmstock::moved;
using filmstock::boundsOf;
using scripted::smoothstep;
using image::Vec4;
const auto vec = scripted::rectVector;

namespace {

image::KernelOptions filmStripCheck()
{
    // Mirrors the argument order in renderLostLoop: both pictures, the picture's rectangle, then
    // scroll, pitch, count and blur.
    image::KernelOptions options;
    options.testArguments = [](const Image& p) {
        return std::vector<image::KernelArgument>{p, p, Vec4{0, 0, 64, 36}, Vec4{30, 40.3f, 3, 4}};
    };
    return options;
}

} // namespace

} // namespace LostLoop

const image::Kernel filmStripKernel(image::KernelKind::general, "filmStrip",
                                    embedded::RavelmossRenderersSources("core/transitions/kernels/filmStrip.glsl"),
                                    LostLoop::filmStripCheck());

namespace TransitionRenderer {

Image renderLostLoop(const Image& from, const Image& to, std::int64_t f, std::int64_t frames, double p,
                     const Rect& extent)
{
    using namespace LostLoop;
    const double w = extent.width, h = extent.height, size = std::min(w, h);
    const double shake = smoothstep(0, 0.12, p) * (1 - smoothstep(0.8, 0.97, p));
    const double grain = 0.07 * smoothstep(0, 0.12, p) * (1 - smoothstep(0.85, 1, p));
    // The strip's roll: 0 to 1 with a small overshoot before it settles.
    auto roll = [](double q) {
        const double v = std::clamp((q - 0.1) / 0.75, 0.0, 1.0);
        // g climbs from -1 to 0 as v goes from 0 to 1, so the result starts at 1 + 0.5 - 1.5 = 0
        // and ends at 1. Halfway, v = 0.5 gives g = -0.625 and a roll of 0.83; the peak is about
        // 1.008, at g = -2/9.
        const double g = v * v * (2 - v) - 1;
        return 1 + 0.5 * g * g + 1.5 * g * g * g;
    };
    const Image outgoing = applyFilmGrain(from, grain, size, f);
    const Image incoming = applyFilmGrain(to, grain, size, f);
    // This is both the number of frames rolled past and the strip index of the first incoming
    // frame. They must be the same number, or a roll of 1 would not land on the incoming picture.
    const double count = frames >= 30 ? 3 : 2;
    const Rect e = boundsOf(outgoing, extent);
    // The gap between strip frames is 12 % of the height: 1080 gives a pitch of 1209.6, and three
    // frames a scroll of 3628.8.
    const double pitch = e.height + 0.12 * h;
    const double scroll = roll(p) * count * pitch + (u(f, 1) - 0.5) * shake * 0.012 * h;
    // The two roll samples lie 1 / (frames + 1) of progress apart, centred on p. The blur takes 15
    // % of the travel between them, made absolute because the strip runs backwards after its
    // overshoot, and is capped at 15 % of the height.
    const double half = 0.5 / double(frames + 1);
    const double blur =
        std::min(shake * 0.008 * h + 0.15 * pitch * count * std::abs(roll(p + half) - roll(p - half)), 0.15 * h);
    Image strip = outgoing;
    if (!outgoing.isEmpty()) {
        // The scroll can bring any row of either picture to any place, so the kernel asks for the
        // whole rectangle each time. Without a result the outgoing picture stays.
        auto rolled = filmStripKernel.apply(
            e, {outgoing.clampedToExtent(), incoming.clampedToExtent(), vec(e),
                Vec4{float(scroll), float(pitch), float(count), float(blur)}},
            [e](int, const Rect&) { return e; });
        if (rolled)
            strip = *rolled;
    }
    // The sideways shake can bare a thin edge, which the black laid underneath at the end fills.
    strip = moved(strip, (u(f, 2) - 0.5) * shake * 0.004 * size, 0);
    strip = ravelmoss::exposureAdjust(strip, -shake * (0.1 + 0.3 * u(f, 3)));
    return strip.compositedOver(Image::constant({0, 0, 0, 1}).cropped(extent)).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

// Progress moves the strip, while the frame count only sets how many frames roll past and how long
// the blur is.
std::optional<Image> drawLostLoop(const TransitionCall& call)
{
    return TransitionRenderer::renderLostLoop(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                              call.extent);
}

} // namespace transitions

} // namespace ravelmoss
