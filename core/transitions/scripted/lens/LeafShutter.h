#pragma once

// A leaf shutter closing on the outgoing picture and opening on the
// incoming one, its blades dark or lit. Stateless; any render thread.

#include "core/transitions/TransitionDispatch.h"

namespace ravelmoss::transitions {
std::optional<image::Image> drawLeafShutter(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// `light` is the brightness of the lit blades (0 leaves them black).
image::Image renderLeafShutter(const image::Image& from, const image::Image& to, double progress, const Rect& extent,
                               double light);

} // namespace ravelmoss::TransitionRenderer
