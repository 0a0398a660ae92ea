#pragma once

// A monitor being degaussed: the picture wobbles and blotches in colour,
// changes at three tenths and settles on the next.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss {

namespace image {
class Kernel;
}

// degauss(image, frame = the picture's rectangle, field = (wobble, twist,
// colour blotches, time in frames), extra = (red–blue separation, 0, 0, 0)).
extern const image::Kernel degaussKernel;

} // namespace ravelmoss

namespace ravelmoss::transitions {
std::optional<image::Image> drawDegauss(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderDegauss(const image::Image& from, const image::Image& to, std::int64_t frame,
                           std::int64_t frames, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
