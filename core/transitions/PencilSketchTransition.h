#pragma once

#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss::TransitionRenderer {

// The outgoing picture becomes a pencil drawing on warm paper whose strokes
// are redrawn every second frame; the drawing morphs into the drawing of the
// incoming picture through blotches (progress 0.35 to 0.62), then turns back
// into the incoming picture. `frame` is the frame within the transition
// (−1 or more); `progress` lies strictly between 0 and 1.
image::Image renderPencilSketch(const image::Image& from, const image::Image& to, std::int64_t frame,
                                double progress, const Rect& extent);

// The pencil drawing of a picture, cropped to `rect`; `size` sets every
// length of the drawing (the transition passes its short side). Opaque, its
// colours inside 0…1. The lightly blurred picture stands in when the
// drawing's kernel is unavailable.
image::Image applyPencilSketch(const image::Image& picture, double size, const Rect& rect, double seed);

// The drawing multiplied over the picture brightened by a quarter stop,
// cropped to `rect`.
image::Image pencilOnPicture(const image::Image& picture, const image::Image& drawing, const Rect& rect);

} // namespace ravelmoss::TransitionRenderer
