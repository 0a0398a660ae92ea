#pragma once

// The camera and lens transitions: a whip pan that flings the picture
// sideways in a streak of motion blur, a rack focus through bokeh, a leaf
// shutter closing and opening, a sun that swells into a flare at the cut and
// a light leak burning across the end of the roll. Stateless; any render
// thread.

#include "core/transitions/TransitionDispatch.h"

namespace ravelmoss {

namespace image {
class Kernel;
}

// light leak(image, frame = (minX, minY, width, height), leak = (strength,
// centre across the width, half-width, drift), extra = (seed, hdr, 0, 0)).
extern const image::Kernel lightLeakKernel;
// mirrorTile(image, rect): the picture of rect beside its mirror image,
// repeated without end across and up.
extern const image::Kernel mirrorTileKernel;

// The picture and its left-right mirror image side by side, repeated without
// end in both directions, so a picture moved by up to its width never shows
// an edge; `rect` is the picture's own extent. The picture clamped to its
// extent when the tile cannot be made.
image::Image mirrorTiled(const image::Image& picture, const Rect& rect);
// The picture smeared sideways by `radius` pixels in all, cropped to rect;
// wide smears are blurred on a copy narrowed to keep the blur within 20
// pixels. Radii of 1.5 or less give the picture cropped.
image::Image horizontalMotionBlur(const image::Image& picture, double radius, const Rect& rect);

namespace TransitionRenderer {

// The whip pan's sideways offset at time t: leaving to −distance by a cube
// law over the first half, arriving from +distance and settling, with a
// swing of up to `overshoot` past the rest position, over the second.
double whipPanTravel(double t, double distance, double overshoot);
image::Image renderWhipPan(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

// One picture defocused by `amount` (0 sharp, 1 fully) into disc bokeh,
// breathing up to 3 % larger, cropped to rect; the picture itself for an
// amount of 0.001 or less.
image::Image rackFocusImage(const image::Image& picture, double amount, const Rect& rect);
image::Image renderRackFocus(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

// `light` is the brightness of the lit blades (0 leaves them black).
image::Image renderLeafShutter(const image::Image& from, const image::Image& to, double progress, const Rect& extent,
                               double light);
image::Image renderSunFlare(const image::Image& from, const image::Image& to, double progress, const Rect& extent);
image::Image renderLightLeak(const image::Image& from, const image::Image& to, std::int64_t frame, double progress,
                             const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

std::optional<image::Image> drawWhipPan(const TransitionCall& call);
std::optional<image::Image> drawRackFocus(const TransitionCall& call);
std::optional<image::Image> drawLeafShutter(const TransitionCall& call);
std::optional<image::Image> drawSunFlare(const TransitionCall& call);
std::optional<image::Image> drawLightLeak(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
