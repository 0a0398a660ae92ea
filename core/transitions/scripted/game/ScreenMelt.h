#pragma once

// The screen melting down in columns onto the next picture.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"
#include <array>
#include <vector>

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawScreenMelt(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// How many melt ticks each of the 160 columns waits before it falls: 4 for
// the first, each next one a tick more, less or the same, within 0…15.
const std::array<double, 160>& meltDelays();
// Each column's drop in pixels at this progress, for a frame `height` high.
std::vector<float> meltDrops(double progress, double height);
image::Image renderScreenMelt(const image::Image& from, const image::Image& to, const std::vector<float>& drops);

} // namespace ravelmoss::TransitionRenderer
