#pragma once

#include "core/model/Effect.h"
#include "core/render/DispatchTable.h"
#include "platform/image/Image.h"

#include <optional>

namespace ravelmoss {

// What one effect is drawn from: the effect and the picture drawn so far,
// with what the frame renderer can supply besides.
struct EffectCall {
    const Effect& effect;
    const image::Image& image;       // everything below the layer
    const image::Image& edgeExtended; // the picture clamped to its extent, for blurs and distortions
    const std::optional<image::Image>& previous; // the same picture a frame earlier, when the kind needs it
    const std::optional<image::Image>& matte;    // person matte (white = person), when the caller has one
    Rect rect;     // the canvas rectangle
    double height; // canvas height in pixels: the unit of every size of the looks
    double time;   // seconds on the timeline
};

// Draws one kind. No value means "no output": the caller keeps the picture.
using EffectBody = std::optional<image::Image> (*)(const EffectCall&);

// The body that draws a kind; empty for a kind that draws nothing yet.
EffectBody effectBody(EffectKind kind);

} // namespace ravelmoss
