/*
 * Keeps the person of one picture in front while the other picture is thrown onto a screen behind
 * them. drawRearProjection settles which matte to use, then renderRearProjection turns progress
 * into three eased ramps and feeds them to one kernel. If that kernel yields nothing, separate
 * compositing steps build the frame from the same ramps.
 */
#include "core/transitions/scripted/RearProjectionTransition.h"

#include "RavelmossRenderersSources.h"
#include "core/effects/vision/PersonMask.h"
#include "core/effects/vision/RearProjectionLight.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/FilterProgramText.h"

#include <string>

namespace ravelmoss {

using image::Image;

namespace {

// The fade, the screen, the holdout and the blend read each pixel where
// they write it: one kernel draws them in one pass instead of four.
const std::string screenSource = image::filterProgramText({"ColorMatrix", "ColorClamp", "BlendWithMask"})
    + std::string(embedded::RavelmossRenderersSources("core/transitions/kernels/rearProjectionScreen.glsl"));
// Has to stay below screenSource: globals of one file are built in the order they are defined, and
// this one reads that text.
const image::Kernel screenKernel(image::KernelKind::color, "rearProjectionScreen", screenSource,
                                 image::withoutPrelude());

} // namespace

namespace TransitionRenderer {

Image renderRearProjection(const Image& from, const Image& to, const Image& matte, std::int64_t frame, double progress,
                           const Rect& extent)
{
    using scripted::smoothstep;
    const double fadeIn = smoothstep(0.05, 0.4, progress);
    // The screen is fully in at 0.4, so the person starts to fade only once nothing else of the
    // old shot shows.
    const double personOut = smoothstep(0.7, 0.97, progress);
    const double lookOut = smoothstep(0.8, 1.0, progress);

    const Image projected = rearProjectionLight(to, frame, extent, 1 - lookOut);
    if (auto drawn = screenKernel.apply(extent, {projected, from, matte, image::Vec2{float(fadeIn), float(1 - personOut)}}))
        return *drawn;
    // Step by step when the one-pass kernel is unavailable.
    const Image screen = withAlpha(projected, fadeIn).compositedOver(from).cropped(extent);
    // Halfway through the person's fade a white matte pixel drops to 0.5 and shows equal parts of
    // `from` and screen.
    const Image holdout = scaleRGB(matte, 1 - personOut);
    return ravelmoss::blendWithMask(from, screen, holdout).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawRearProjection(const TransitionCall& call)
{
    Image matte;
    // A matte in the call wins, so the person search runs only without one.
    if (call.matte)
        matte = *call.matte;
    else if (auto found = PersonMask::mask(call.from))
        matte = *found;
    else
        matte = Image::constant({0, 0, 0, 1}).cropped(call.extent);
    return TransitionRenderer::renderRearProjection(call.from, call.to, matte, call.frameIndex(), call.progress,
                                                    call.extent);
}

} // namespace transitions

} // namespace ravelmoss
