#pragma once

// The picture laid on a rotating floor plane that the camera tilts over and
// flies across to the next.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawMode7Floor(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// The rotating floor's camera at this progress.
struct Mode7Camera {
    double tilt = 0, lift = 0, turn = 0, travel = 0, mix = 0, block = 0;
    bool operator==(const Mode7Camera&) const = default;
};
Mode7Camera mode7Camera(double progress, const Rect& extent);
image::Image renderMode7Floor(const image::Image& from, const image::Image& to, const Mode7Camera& camera);

} // namespace ravelmoss::TransitionRenderer
