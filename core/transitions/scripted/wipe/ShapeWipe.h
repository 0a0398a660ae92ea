#pragma once

// Five wipes whose edge is a shape drawn afresh each frame (clock hand, barn
// door, star, checkerboard, blinds), and their masks, which other
// transitions draw with too. Masks are white where the incoming picture
// shows. Everything is computed from the arguments; nothing is kept.

#include "core/transitions/TransitionDispatch.h"

namespace ravelmoss {

// A white band `bandWidth` wide centred on the area's vertical centre line,
// reaching `overhang` past the area's bottom and top.
image::Image barnDoorMask(const Rect& rect, const Rect& area, double bandWidth, double overhang, double bandHeight);
// A five-pointed star: ten corners alternately at `outer` and `inner`, the
// first straight up turned by `rotation` counter-clockwise.
image::Image starMask(const Rect& rect, double outer, double inner, double rotation, Point centre);
// Squares of `size` from the area's top-left corner filling from their left
// edges, those whose row plus column is even over the first half of the
// progress, the others over the second.
image::Image checkerboardMask(int rows, int columns, const Rect& rect, double progress, const Rect& area,
                              double size);
// Ten slats counted from the top, each filling down from its top edge.
image::Image blindsMask(const Rect& rect, double progress);
// The mask's inner edges blurred by softness / 2.5, its border kept; the
// mask itself for a softness of 1 or less.
image::Image softenMask(const image::Image& mask, double softness);

namespace transitions {

// clockWipe, barnDoor, starWipe, checkerboard and blinds.
std::optional<image::Image> drawShapeWipe(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
