#pragma once

// A projector losing its loop: the frame line rolls through and lands on the
// next picture.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss {

namespace image {
class Kernel;
}

// filmStrip(from, to, frame = the picture's rectangle, strip = (scroll,
// pitch, first incoming strip frame, blur length)).
extern const image::Kernel filmStripKernel;

} // namespace ravelmoss

namespace ravelmoss::transitions {
std::optional<image::Image> drawLostLoop(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderLostLoop(const image::Image& from, const image::Image& to, std::int64_t frame,
                            std::int64_t frames, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
