#pragma once

// A channel change through colourless snow to the next channel.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss::transitions {
std::optional<image::Image> drawChannelChange(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderChannelChange(const image::Image& from, const image::Image& to, double progress,
                                 const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
