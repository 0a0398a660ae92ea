#pragma once

// A whip pan that flings the picture sideways in a streak of motion blur
// and lands on the next one with a small overshoot. Stateless; any render
// thread.

#include "core/transitions/TransitionDispatch.h"

namespace ravelmoss {

// The picture and its left-right mirror image side by side, repeated without
// end in both directions, so a picture moved by up to its width never shows
// an edge; `rect` is the picture's own extent. The picture clamped to its
// extent when the tile cannot be made.
image::Image mirrorTiled(const image::Image& picture, const Rect& rect);
// The picture smeared sideways by `radius` pixels in all, cropped to rect;
// wide smears are blurred on a copy narrowed to keep the blur within 20
// pixels. Radii of 1.5 or less give the picture cropped.
image::Image horizontalMotionBlur(const image::Image& picture, double radius, const Rect& rect);

} // namespace ravelmoss

namespace ravelmoss::transitions {
std::optional<image::Image> drawWhipPan(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// The whip pan's sideways offset at time t: leaving to −distance by a cube
// law over the first half, arriving from +distance and settling, with a
// swing of up to `overshoot` past the rest position, over the second.
double whipPanTravel(double t, double distance, double overshoot);
image::Image renderWhipPan(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
