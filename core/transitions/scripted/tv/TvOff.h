#pragma once

// An old television switching off to a line and a dot with its afterglow,
// then on again on the next picture.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss::transitions {
std::optional<image::Image> drawTvOff(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderTvOff(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
