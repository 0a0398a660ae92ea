#pragma once

// The flash that hides a cut in light. Computed from its arguments; nothing
// is kept.

#include "core/transitions/TransitionDispatch.h"

namespace ravelmoss {

namespace image {
class Kernel;
}

// The flash's light streaming towards a centre in drifting beams:
// rays(light, geometry = (centre x, centre y, reach as a fraction of the
// distance to the centre, time)).
extern const image::Kernel raysKernel;

namespace TransitionRenderer {

// A burst of warm light swells out of the outgoing picture's highlights,
// hides the cut under a veil at the midpoint and dies over the incoming one.
image::Image renderFlash(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

std::optional<image::Image> drawFlash(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
