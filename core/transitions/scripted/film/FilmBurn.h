#pragma once

// Film burning in the gate: a hole burns through to the lamp, then the
// glare fades off the next shot.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss {

namespace image {
class Kernel;
}

// filmBurn(image, burn = (centre x, centre y, pattern scale, front),
// detail = (seed, heat shimmer in pixels, 0, 0)).
extern const image::Kernel filmBurnKernel;

} // namespace ravelmoss

namespace ravelmoss::transitions {
std::optional<image::Image> drawFilmBurn(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderFilmBurn(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
