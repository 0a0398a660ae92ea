#pragma once

// One frame of the movie: the span's clip pictures over the background, the
// transition between two clips, then the layers active at the frame from the
// lowest row up (effect layers, titles, overlays), each through its own
// renderer. The result is a recipe covering exactly the canvas; the
// compositor renders it once. Nothing is kept between calls, so any frame can
// be drawn alone and in any order.
//
// Threads: a render runs wholly on the calling thread (the compositor's
// render queue, one frame at a time per compositor); the source functions
// are only called during the call.

#include "core/model/LayerItem.h"
#include "core/pipeline/LayerImage.h"
#include "core/pipeline/RenderInstruction.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <optional>
#include <span>

namespace ravelmoss::FrameRenderer {

// Draws `frame` of the instruction with `layers` active (bottom row first, as
// LayerStack::activeLayers gives them). `previous`, when not empty, gives a
// clip or overlay track's picture one frame earlier; effects that need the
// frame before get a render of the layers below them through it.
//
// `scale` (0 < scale ≤ 1) draws the whole frame smaller, for a preview that
// shows fewer pixels than the canvas has: the result covers the canvas
// rectangle scaled by it, and every layer is placed, sized and drawn at that
// size rather than drawn at the canvas's size and reduced at the end. Looks
// whose drawing does not follow the canvas's size are drawn at the canvas's
// size and reduced (ScaledDrawing.h).
image::Image render(const RenderInstruction& instruction, std::int64_t frame, std::span<const ActiveLayer> layers,
                    const SourceFrames& source, const SourceFrames& previous, double scale = 1);

// An overlay alone at `frame`, as the render lays it over the layers below
// it (placed, cropped to the canvas drawn at `scale`); none when it shows
// nothing then. What it draws does not depend on what lies beneath.
std::optional<image::Image> overlayLayer(const RenderInstruction& instruction, std::int64_t frame,
                                         const OverlayClip& overlay, const SourceFrames& source, double scale = 1);

// The rectangle a render at `scale` covers: (0, 0, scale × W, scale × H).
Rect drawnCanvas(const RenderScene& scene, double scale);

// The same for a caller that holds only the instruction: the active layers
// from the scene's stack and the previous-frame function from previousSource.
image::Image renderInstruction(const RenderInstruction& instruction, std::int64_t frame, const SourceFrames& source);

// For a track t: the picture of the previous-frame track of the first clip
// or overlay layer whose source is t (the picture of t when that gives
// none), else the picture of t. Refers to `instruction` and `source`, which
// must outlive it.
SourceFrames previousSource(const RenderInstruction& instruction, const SourceFrames& source);

// The source of a render of one clones copy: the layer's track `a` reads the
// copy's track, the layer's matte track `m` the copy's matte track (a is
// compared first), other tracks themselves. Refers to `source`.
SourceFrames cloneSource(const SourceFrames& source, std::int32_t a, const RenderClone& copy, std::int32_t m);

// The person matte of a clip layer lined up with its picture on the canvas
// (white = person) over opaque black, refined to a clean edge over `rect`
// (the canvas) drawn at `scale`; none without a matte track or frame.
std::optional<image::Image> clipMatte(const RenderLayer& layer, std::int64_t frame, const Rect& rect,
                                      const SourceFrames& source, double scale = 1);

} // namespace ravelmoss::FrameRenderer
