#pragma once

// A picture loaded from cassette: the incoming picture fills a 4:3 screen
// inside a striped border.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawTapeLoading(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// `frame` seeds the stripes.
image::Image renderTapeLoading(const image::Image& from, const image::Image& to, std::int64_t frame,
                               double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
