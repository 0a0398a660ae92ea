#pragma once

// A rack focus: the outgoing picture blurs away into disc bokeh, the focus
// crosses to the incoming picture and it sharpens. Stateless; any render
// thread.

#include "core/transitions/TransitionDispatch.h"

namespace ravelmoss::transitions {
std::optional<image::Image> drawRackFocus(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// One picture defocused by `amount` (0 sharp, 1 fully) into disc bokeh,
// breathing up to 3 % larger, cropped to rect; the picture itself for an
// amount of 0.001 or less.
image::Image rackFocusImage(const image::Image& picture, double amount, const Rect& rect);
image::Image renderRackFocus(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
