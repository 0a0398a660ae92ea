#pragma once

// A slide projector: the slide drops out of the gate and the next one
// drops in, thrown keystoned onto the screen.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawSlideProjector(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// The slide moved up by `offset` and smeared vertically by `blur`.
image::Image moveSlide(const image::Image& image, double offset, double blur);
image::Image renderSlideProjector(const image::Image& from, const image::Image& to, double progress,
                                  const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
