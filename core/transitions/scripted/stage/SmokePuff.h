#pragma once

// Puffs of smoke billow over the outgoing picture and clear on the next.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"
#include <optional>
#include <vector>

#include <cstdint>

namespace ravelmoss {

namespace RetroKernels {

// One puff of smoke in the coordinates of the pass it is drawn in.
struct Puff {
    Point centre;
    double radius = 0;
    double seed = 0;
    bool operator==(const Puff&) const = default;
};

// The smoke of up to 20 puffs alone, premultiplied, over `extent`: look =
// (time, thin, scale, count), air = (haze, field centre x, field centre y,
// spread). Nothing without the kernel, for an empty list or one of more
// than 20 puffs.
std::optional<image::Image> smokePuffsImage(const Rect& extent, const std::vector<Puff>& puffs, double time,
                                            double thin, double scale, double haze, Point fieldCentre,
                                            double spread);

} // namespace RetroKernels

} // namespace ravelmoss

namespace ravelmoss::transitions {
Drawn drawSmokePuff(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderSmokePuff(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
