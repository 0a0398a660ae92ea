#pragma once

// A console battle's swirl: the picture breaks into blocks and a spiral
// closes over it before the next.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawBattleSwirl(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// The image in blocks of `scale` about `centre`, cropped to `rect`; the
// image itself for blocks of 1.5 pixels or less.
image::Image pixellateImage(const image::Image& image, double scale, Point centre, const Rect& rect);
image::Image renderBattleSwirl(const image::Image& from, const image::Image& to, std::int64_t frame,
                               std::int64_t frames, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
