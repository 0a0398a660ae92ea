#pragma once

// The cinema curtains close over the outgoing picture and open on the next.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawCinemaCurtain(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderCinemaCurtain(const image::Image& from, const image::Image& to, double progress,
                                 const Rect& extent, double projection);

} // namespace ravelmoss::TransitionRenderer
