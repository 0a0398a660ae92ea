#pragma once

// A route drawn across an old map from the outgoing picture to the
// incoming one.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawMapRoute(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderMapRoute(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
