#pragma once

// The clapperboard: the slate comes in, claps on the cut and leaves the next
// shot. The slate is drawn once per size and kept.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawClapperboard(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// The slate of the clapperboard, drawn once per size s and kept: the board
// with its fixed stick, the hinged stick closed, the hinge it turns about and
// the canvas both lie on (origin at the canvas's lower-left corner).
struct SlateParts {
    image::Image board;
    image::Image top;
    Point hinge;
    Size size;
};
SlateParts slateParts(double s);
// The slate lit by a warm light from its upper left (canvas w × h), with the
// slate's own transparency.
image::Image slateCard(const image::Image& slate, double w, double h);
image::Image renderClapperboard(const image::Image& from, const image::Image& to, std::int64_t frame,
                                std::int64_t frames, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
