#pragma once

// A camcorder pausing: the cut falls under a glitch and the date is stamped
// in the corner.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss::transitions {
std::optional<image::Image> drawCamcorder(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderCamcorder(const image::Image& from, const image::Image& to, std::int64_t frame,
                             std::int64_t frames, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
