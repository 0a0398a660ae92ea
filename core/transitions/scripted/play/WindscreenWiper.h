#pragma once

// Rain gathers on a windscreen over the outgoing picture until the wiper
// sweeps the glass clear onto the incoming one.

#include "core/transitions/internal/TransitionBodies.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <vector>

namespace ravelmoss::transitions {
Drawn drawWindscreenWiper(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// A rivulet of rain running down the glass in jerks: its track, where it
// started and where its head is now (head ≤ top, y up).
struct WiperRunner {
    double x = 0, top = 0, head = 0;
    bool operator==(const WiperRunner&) const = default;
};
// The wiper blade turning about `pivot`, the share of the glass holding beads
// and the runners.
struct Wiper {
    Point pivot;
    double angle = 0, rain = 0;
    std::vector<WiperRunner> runners;
    double seed = 13;
};
// The runners that have started by `t` (progress / 0.8), at most eight.
std::vector<WiperRunner> wiperRunners(double t, const Rect& extent);
// Rain on the glass over `outside`, the glass behind the blade showing `swept`.
image::Image renderWindscreenRain(const image::Image& outside, const image::Image& blurred,
                                  const image::Image& swept, const Wiper& wiper);

} // namespace ravelmoss::TransitionRenderer
