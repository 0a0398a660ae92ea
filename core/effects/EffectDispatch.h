#pragma once

#include "core/effects/EffectRenderer.h"
#include "core/model/Effect.h"
#include "core/render/DispatchTable.h"
#include "platform/image/Image.h"

#include <functional>
#include <optional>

namespace ravelmoss {

// What one effect is drawn from: the effect and the request, with what the
// dispatcher prepares once per call.
struct EffectCall {
    const Effect& effect;
    const EffectRenderer::Request& request;
    const image::Image& image;        // everything below the layer (request.image)
    const image::Image& edgeExtended; // the picture clamped to its extent, for blurs and distortions
    Rect rect;                        // the canvas rectangle
    double height;                    // canvas height in pixels: the unit of every size of the looks
    double time;                      // seconds on the timeline
    // The person mask on demand: the matte when the caller gave one, else the
    // subject found in the picture (computed at most once), else none.
    const std::function<std::optional<image::Image>()>& subjectMask;

    double value(std::string_view key) const { return effect.value(key); }
};

// Draws one kind. No value means "no output": the caller keeps the picture.
using EffectBody = std::optional<image::Image> (*)(const EffectCall&);

// The body that draws a kind; empty for a kind that draws nothing yet.
EffectBody effectBody(EffectKind kind);

} // namespace ravelmoss
