#pragma once

// A station's split-flap board: each module flips through letters from the
// outgoing picture to the incoming one. The letters' atlas is drawn once
// and kept.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawSplitFlap(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// The board's modules, their timing and how much of the board shows.
struct SplitFlapSettings {
    double columns = 1, rows = 1, clock = 0, flap = 0.1, steps = 2, shutter = 0, shown = 0, seed = 21;
    bool operator==(const SplitFlapSettings&) const = default;
};
SplitFlapSettings splitFlapSettings(double progress, std::int64_t frames, const Rect& extent);
image::Image renderSplitFlap(const image::Image& from, const image::Image& to, const SplitFlapSettings& settings);

} // namespace ravelmoss::TransitionRenderer
