#pragma once

#include "platform/image/Image.h"

namespace ravelmoss::TransitionRenderer {

// The outgoing picture wavers in horizontal waves, dissolves into the
// incoming one while the waves are strongest (progress 0.3 to 0.7), under a
// soft glow that swells and fades with them. `progress` lies strictly
// between 0 and 1. The result is cropped to `extent`.
image::Image renderDreamSequence(const image::Image& from, const image::Image& to, double progress,
                                 const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
