/*
 * Renders one frame of a picture turning into a pencil drawing and back into another picture. The
 * frame's drawing is made first, from one picture or from both mixed through a noise mask, because
 * each stage that follows uses it. Progress then selects a stage, which fades one layer over
 * another. The drawing itself comes from a kernel run over a slightly softened picture, with all
 * lengths scaled from the frame's short side.
 */
#include "core/transitions/PencilSketchTransition.h"

#include "RavelmossRenderersSources.h"
#include "base/Numeric.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/transitions/internal/Softened.h"
#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

using image::Image;

namespace pencilSketchTransition {
namespace {

const image::Kernel pencilSketchKernel(image::KernelKind::general, "pencilSketch",
                                       embedded::RavelmossRenderersSources("core/transitions/kernels/pencilSketch.glsl"));

} // namespace
} // namespace pencilSketchTransition

namespace TransitionRenderer {

Image applyPencilSketch(const Image& picture, double size, const Rect& rect, double seed)
{
    // Clamping before the blur extends the edge pixels outwards, so the borders do not fade into
    // transparency; the crop then brings back a finite extent.
    const Image blurred = transitions::softened(picture.clampedToExtent(), size * 0.0015).cropped(rect);
    if (blurred.isEmpty() || !pencilSketchTransition::pencilSketchKernel.available())
        return blurred;
    const double r = size * 0.0022;
    // For a size of 1080 the radius is 2.376 pixels; below a size of about 455 the floor of one
    // pixel takes over.
    const double radius = std::max(r, 1.0);
    const double wander = size * 0.0025;
    // The samples reach the radius plus the wander; the radius is never
    // below one pixel, so neither is the reach.
    auto out = pencilSketchTransition::pencilSketchKernel.apply(
        blurred.extent(),
        {blurred.clampedToExtent(), image::Vec4{static_cast<float>(wander), static_cast<float>(std::fmod(seed, 97.0)),
                                                static_cast<float>(radius), 0}},
        image::expandROI(radius + wander + 2));
    return out.value_or(blurred);
}

Image pencilOnPicture(const Image& picture, const Image& drawing, const Rect& rect)
{
    return image::multiplyCompositing(drawing, ravelmoss::exposureAdjust(picture, 0.25)).cropped(rect);
}

// The seed is the frame halved towards zero, so frames -1, 0 and 1 share seed 0, and frames 2 and
// 3 share seed 1. applyPencilSketch takes it modulo 97, which keeps it small as a float and
// repeats the strokes after 97 seeds.
Image renderPencilSketch(const Image& from, const Image& to, std::int64_t frame, double progress, const Rect& extent)
{
    const double p = progress;
    const double size = std::min(extent.width, extent.height);
    // The strokes are redrawn every second frame.
    const double seed = static_cast<double>(frame / 2);
    const double e = smoothstep((p - 0.35) / 0.27);

    Image drawing;
    // Outside the blotch window a single drawing is enough; the mask and the second drawing are
    // made only while both pictures show.
    if (e <= 0) {
        drawing = applyPencilSketch(from, size, extent, seed);
    } else if (e >= 1) {
        drawing = applyPencilSketch(to, size, extent, seed);
    } else {
        // The same blotches every frame; those whose noise exceeds 1 − 1.3 e
        // show the new drawing, each with a soft rim.
        image::ColorMatrixVectors m;
        m.r = {6, 0, 0, 0};
        m.g = {0, 6, 0, 0};
        m.b = {0, 0, 6, 0};
        // The mask is 6 × (noise - (1 - 1.3 e)), clamped. At e = 0.5 the bias is -2.1, so noise of
        // 0.35 gives 0, 0.45 gives 0.6, and about 0.52 or more gives 1. The factor 1.3 lets even
        // zero noise reach the new drawing before e is 1.
        const double bias = 6 * (1.3 * e - 1);
        m.bias = {bias, bias, bias, 0};
        const Image mask = image::colorClamp(image::colorMatrix(noiseImage(31, true, size * 0.08, 1), m)).cropped(extent);
        drawing = ravelmoss::blendWithMask(applyPencilSketch(to, size, extent, seed),
                                           applyPencilSketch(from, size, extent, seed), mask);
    }

    // Each fade ends on the picture the next stage starts from, so nothing jumps at 0.15, 0.3, 0.7
    // or 0.85. The blotches, from 0.35 to 0.62, must stay inside the stretch that shows the
    // drawing alone: the stages before it pair the drawing with the outgoing picture, those after
    // it with the incoming one.
    Image result;
    if (p < 0.15)
        result = withAlpha(pencilOnPicture(from, drawing, extent), smoothstep(p / 0.15)).compositedOver(from);
    else if (p < 0.3)
        result = withAlpha(drawing, smoothstep((p - 0.15) / 0.15)).compositedOver(pencilOnPicture(from, drawing, extent));
    else if (p <= 0.7)
        result = drawing;
    else if (p < 0.85)
        result = withAlpha(pencilOnPicture(to, drawing, extent), smoothstep((p - 0.7) / 0.15)).compositedOver(drawing);
    else
        result = withAlpha(to, smoothstep((p - 0.85) / 0.15)).compositedOver(pencilOnPicture(to, drawing, extent));
    // The bare pictures laid under or over the drawing are not cropped in the stages above, so the
    // result is cut to the frame here.
    return result.cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawPencilSketch(const TransitionCall& call)
{
    return TransitionRenderer::renderPencilSketch(call.from, call.to, call.frameIndex(), call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
