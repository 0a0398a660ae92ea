#pragma once

// An explosion: a fireball and a blast hide the cut, sparks fly out and
// embers drift up over the next shot.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawExplosion(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderExplosion(const image::Image& from, const image::Image& to, std::int64_t frame, double progress,
                             const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
