#pragma once

// The step of a frame render that draws one effect layer on the picture so
// far: it gathers what the effect needs beyond that picture (the same
// picture one frame earlier, a person matte, what was heard and the hands
// found under the layer, the timed copies of the clones effect), draws the
// effect through the effect renderer, holds its light on HDR frames against
// the picture beneath, and fades the layer in and out.
//
// The earlier picture and the copies are nested renders of the layers below
// the effect (indices 0 … i − 1) with another source function and no
// previous-frame function, so nesting never goes deeper than the active
// layers, and a nested render never makes a previous-frame render of its own.

#include "core/effects/EffectRenderer.h"
#include "core/model/EffectLayer.h"
#include "core/pipeline/FrameRenderer.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace ravelmoss::FrameRenderer {

// What the step hands the effect besides the picture beneath it.
struct EffectLayerInputs {
    std::optional<image::Image> previous;
    std::optional<image::Image> matte;
    std::optional<EffectRenderer::Listening> listening;
    std::vector<EffectRenderer::Copy> copies;
};

// Gathers the inputs of the effect layer at `index` of `layers`, drawn at
// `scale` of the canvas (FrameRenderer::render).
EffectLayerInputs effectLayerInputs(const RenderInstruction& instruction, std::int64_t frame,
                                    std::span<const ActiveLayer> layers, const SourceFrames& source,
                                    const SourceFrames& previous, const EffectLayer& layer, std::size_t index,
                                    double scale = 1);

// Draws the effect layer at `index` on `current`, a picture drawn at `scale`
// of the canvas; the result is cropped to the canvas at that scale. The
// effect is told the canvas's height at that scale, its unit of sizes.
image::Image effectLayerStep(const RenderInstruction& instruction, std::int64_t frame,
                             std::span<const ActiveLayer> layers, const SourceFrames& source,
                             const SourceFrames& previous, const EffectLayer& layer, std::size_t index,
                             const image::Image& current, double scale = 1);

// How far the layer shows at a timeline frame, 0 … 1 (fades; NaN counts 0).
double effectLayerAlpha(const EffectLayer& layer, std::int64_t frame);

// A clones copy's alpha at a frame: 1 without a fade, else the frames left
// over (fade + 1), limited to 0 … 1.
double copyAlpha(const RenderClone& copy, std::int64_t frame);

} // namespace ravelmoss::FrameRenderer
