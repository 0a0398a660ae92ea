#pragma once

// A trailer's title cards between the two shots. The card masks are made
// once and kept.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"
#include <string>
#include <vector>

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawTrailerCard(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// `lines` are the script's lines; none gives the built-in ones.
image::Image renderTrailerCard(const image::Image& from, const image::Image& to,
                               const std::vector<std::string>& lines, std::int64_t frame, double progress,
                               const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
