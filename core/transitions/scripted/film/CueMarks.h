#pragma once

// Cue dots before a reel change: the dot flashes on its frames and the new
// reel slips in.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss::transitions {
std::optional<image::Image> drawCueMarks(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderCueMarks(const image::Image& from, const image::Image& to, std::int64_t frame,
                            std::int64_t frames, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
