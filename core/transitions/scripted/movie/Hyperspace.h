#pragma once

// The jump to light speed: the stars stretch into streaks, a blue cloud
// tunnel carries the view and the next shot arrives with a shake.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawHyperspace(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderHyperspace(const image::Image& from, const image::Image& to, double progress, const Rect& extent);
// The blue cloud tunnel over the extent, drawn at half size; plain blue
// without its kernel.
image::Image hyperTunnelImage(const Rect& extent, Point centre, double time, double blur);

} // namespace ravelmoss::TransitionRenderer
