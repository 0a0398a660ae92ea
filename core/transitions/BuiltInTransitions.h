#pragma once

#include "core/model/TransitionKind.h"
#include "platform/image/Image.h"
#include "platform/image/filters/Filters.h"

#include <optional>

namespace ravelmoss::TransitionRenderer {

// The image framework's transition filter for one of the six built-in kinds
// (copy machine, bars swipe, the two page curls, ripple, swipe), configured
// with sizes taken from the frame but not run: its time is left for the
// caller to set. Nothing for any other kind.
std::optional<image::Filter> renderBuiltInTransition(TransitionKind kind, const image::Image& from,
                                                      const image::Image& to, const Rect& extent);

// The light over the back of a curling page: white at alpha 0.7 in the
// top-left corner fading to nothing in the bottom-right, over the extent.
image::Image linearShadingImage(const Rect& extent);

// The light across the ripple's ring: a 100 × 100 picture at the origin,
// clear inside radius 20 and white at alpha 0.6 from radius 50.
image::Image radialShadingImage();

} // namespace ravelmoss::TransitionRenderer
