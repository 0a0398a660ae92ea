/*
 * Draws one frame of a wavering dissolve: a kernel displaces and mixes the two pictures, then a
 * blurred, dimmed copy of the result is screened back over it. Progress acts only through swell,
 * mix, amplitude and phase, which are worked out first. Nothing but the kernel is kept between
 * frames.
 */
#include "core/transitions/DreamSequenceTransition.h"

#include "RavelmossRenderersSources.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/transitions/internal/Softened.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Kernel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;

namespace {

const image::Kernel dreamWaveKernel(image::KernelKind::general, "dreamWave",
                                    embedded::RavelmossRenderersSources("core/transitions/kernels/dreamWave.glsl"),
                                    image::withoutPrelude());

} // namespace

namespace TransitionRenderer {

Image renderDreamSequence(const Image& from, const Image& to, double progress, const Rect& extent)
{
    const double p = progress;
    const double shortSide = std::min(extent.width, extent.height);
    // Rises from 0 to 1 at the middle and back; progress 0.25 gives about 0.59. The max matters
    // because a fractional power of a slightly negative sine would be NaN.
    const double swell = std::pow(std::max(std::sin(std::numbers::pi * p), 0.0), 1.5);
    const double t = std::clamp((p - 0.3) / (0.7 - 0.3), 0.0, 1.0);
    // Progress 0.4 gives t = 0.25 and a mix of 0.156.
    const double mix = t * t * (3 - 2 * t);
    const double amplitude = swell * shortSide * 0.035;
    const double wavelength = std::max(extent.height / 3, 1.0);
    const double phase = -14 * p;

    Image warped = from;
    const image::Extent& e = from.extent();
    if (!e.isEmpty()) {
        // Only sideways displacement: reads widen by the amplitude, not up or down.
        const double reach = std::abs(amplitude) + 2;
        auto widen = [reach](int, const Rect& r) { return Rect{r.x - reach, r.y, r.width + 2 * reach, r.height}; };
        const Rect bounds = e.isInfinite() ? extent : e.rect();
        auto out = dreamWaveKernel.apply(
            bounds,
            {from.clampedToExtent(), to.clampedToExtent(),
             image::Vec4{static_cast<float>(bounds.x), static_cast<float>(bounds.y), static_cast<float>(bounds.width),
                         static_cast<float>(bounds.height)},
             image::Vec4{static_cast<float>(amplitude), static_cast<float>(wavelength), static_cast<float>(phase),
                         static_cast<float>(mix)}},
            widen);
        if (out)
            warped = *out;
    }
    // Clamping before the blur repeats the edge pixels outwards; otherwise transparent
    // surroundings would darken the glow along the border. The crop then makes the endless picture
    // finite again.
    const Image glow =
        ravelmoss::exposureAdjust(transitions::softened(warped.clampedToExtent(), 0.012 * shortSide).cropped(extent), -0.4);
    const Image lit = screenBlend(glow, warped, 0.55 * swell);
    return ravelmoss::exposureAdjust(lit, 0.12 * swell).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawDreamSequence(const TransitionCall& call)
{
    return TransitionRenderer::renderDreamSequence(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
