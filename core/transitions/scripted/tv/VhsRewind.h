#pragma once

// A cassette rewinding: the next picture wipes in from the top under the
// recorder's rewind text.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss::transitions {
std::optional<image::Image> drawVhsRewind(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderVhsRewind(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
