#pragma once

// A channel change through colourless snow to the next channel.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss {

namespace TransitionRenderer {

image::Image renderChannelChange(const image::Image& from, const image::Image& to, double progress,
                                 const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

std::optional<image::Image> drawChannelChange(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
