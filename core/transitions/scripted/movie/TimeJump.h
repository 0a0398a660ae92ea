#pragma once

// The time jump: electric arcs at a point low in the frame, a burst of
// smoke hiding the cut, then two tracks of fire on the next shot.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawTimeJump(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// `frame` times the arcs.
image::Image renderTimeJump(const image::Image& from, const image::Image& to, std::int64_t frame, double progress,
                            const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
