#pragma once

// An instant photo: a flash, then a print of the incoming picture develops
// over the outgoing one and the view zooms into it.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawInstantPhoto(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderInstantPhoto(const image::Image& from, const image::Image& to, double progress,
                                const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
