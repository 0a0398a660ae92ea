#pragma once

// Transparencies swapped by hand on an overhead projector's lit stage.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawOverheadProjector(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderOverheadProjector(const image::Image& from, const image::Image& to, double progress,
                                     const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
