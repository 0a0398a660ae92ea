#pragma once

// A route drawn across an old map from the outgoing picture to the
// incoming one.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"

#include <cstdint>

namespace ravelmoss {

namespace TransitionRenderer {

image::Image renderMapRoute(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

Drawn drawMapRoute(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
