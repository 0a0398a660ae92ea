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

namespace TransitionRenderer {

image::Image renderFilmBurn(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

std::optional<image::Image> drawFilmBurn(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
