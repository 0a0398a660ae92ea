#pragma once

// The wipes and shapes of the scripted transitions: the flash that hides a
// cut in light, five wipes whose edge is a shape drawn afresh each frame
// (clock hand, barn door, star, checkerboard, blinds) and the silent-film
// iris that closes on a face. Masks are white where the incoming picture
// shows. Everything is computed from the arguments; nothing is kept.

#include "core/transitions/TransitionDispatch.h"

namespace ravelmoss {

namespace image {
class Kernel;
}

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

// The flash's light streaming towards a centre in drifting beams:
// rays(light, geometry = (centre x, centre y, reach as a fraction of the
// distance to the centre, time)).
extern const image::Kernel raysKernel;

namespace TransitionRenderer {

// A burst of warm light swells out of the outgoing picture's highlights,
// hides the cut under a veil at the midpoint and dies over the incoming one.
image::Image renderFlash(const image::Image& from, const image::Image& to, double progress, const Rect& extent);
// A soft circle closes on the largest face of the outgoing picture (or the
// middle), holds, closes to black, and opens the same way on the incoming.
image::Image renderIrisIn(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

std::optional<image::Image> drawFlash(const TransitionCall& call);
// clockWipe, barnDoor, starWipe, checkerboard and blinds.
std::optional<image::Image> drawShapeWipe(const TransitionCall& call);
std::optional<image::Image> drawIrisIn(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
