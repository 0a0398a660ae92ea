#pragma once

// A recorder stopping on its blue screen and playing the next tape.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss::transitions {
std::optional<image::Image> drawVcrBlueScreen(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderVcrBlueScreen(const image::Image& from, const image::Image& to, std::int64_t frame,
                                 double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
