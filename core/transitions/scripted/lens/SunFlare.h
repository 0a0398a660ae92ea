#pragma once

// A sun that rises where the outgoing picture is brightest and swells into
// a lens flare, hiding the cut in a flash. Stateless; any render thread.

#include "core/transitions/TransitionDispatch.h"

namespace ravelmoss::transitions {
std::optional<image::Image> drawSunFlare(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderSunFlare(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
