#pragma once

// The rear projection: the person of the outgoing shot stays in front while
// the shot behind them turns into the incoming picture thrown onto a screen
// by a projector, whose weave, softness and light fade away at the end.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss {

namespace TransitionRenderer {

// One frame with the outgoing picture's person matte (white where the person
// is; black holds nobody in front). The screen fades in between progress
// 0.05 and 0.4, the person fades out between 0.7 and 0.97 and the
// projector's look between 0.8 and 1. Cropped to the extent.
image::Image renderRearProjection(const image::Image& from, const image::Image& to, const image::Image& matte,
                                  std::int64_t frame, double progress, const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

// The matte the call brings, else the person found in the outgoing picture,
// else black: then the whole frame is the screen.
std::optional<image::Image> drawRearProjection(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
