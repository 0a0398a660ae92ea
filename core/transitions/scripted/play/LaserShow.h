#pragma once

// Concert lasers through haze: the picture darkens under smoke, two fans of
// beams sweep in from below and a flash marks the cut.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawLaserShow(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// `frames` is the transition's length; the beams move with p × (frames + 1).
image::Image renderLaserShow(const image::Image& from, const image::Image& to, std::int64_t frames, double progress,
                             const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
