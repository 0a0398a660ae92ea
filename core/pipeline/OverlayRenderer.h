#pragma once

// A picture-in-picture overlay at one frame: its picture cropped, placed in
// its rectangle (moved, scaled), given rounded corners, a border drawn over
// the picture's outer band and a drop shadow, and faded. Stateless; any
// thread.

#include "core/model/OverlayClip.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace ravelmoss::OverlayRenderer {

// The finished layer over the canvas (0, 0, width, height), cropped to it, or
// nothing when the overlay shows nothing at this frame (faded out, no area,
// a crop outside the picture, a placement under one pixel). `picture` is the
// overlay's picture, upright, its extent starting at the origin. Corners,
// border width and shadow radius are fractions of the canvas height.
//
// `scale` says that width × height is the canvas drawn at that scale (a
// preview): the reduction the canvas itself asks of the picture is filtered
// (Lanczos), the drawing scale's own is a plain one, as for clip pictures.
//
// `reduced`, when given, makes the whole picture smaller by a factor below 1
// some cheaper way than a drawn Lanczos pass (a decoded frame on the
// processor), its pixels lying exactly on (0, 0, factor × its width,
// factor × its height) and its edges repeated outward; none when it can't. It is not asked for a
// cropped overlay.
using Reduction = std::function<std::optional<image::Image>(double factor)>;
std::optional<image::Image> render(const OverlayClip& overlay, const image::Image& picture, std::int64_t frame,
                                   double width, double height, double scale = 1, const Reduction& reduced = {});

// `rect` filled with `color`, its corners rounded by `radius` (square when
// the radius is not above 0).
image::Image roundedMask(const image::Color& color, const Rect& rect, double radius);

} // namespace ravelmoss::OverlayRenderer
