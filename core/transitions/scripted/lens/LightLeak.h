#pragma once

// A light leak burning warm across the end of the roll, brightest at the
// cut. Stateless; any render thread.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss::transitions {
std::optional<image::Image> drawLightLeak(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderLightLeak(const image::Image& from, const image::Image& to, std::int64_t frame, double progress,
                             const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
