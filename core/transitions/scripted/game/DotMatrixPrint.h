#pragma once

// A dot-matrix printout: the print head prints the next picture onto
// fan-fold paper, pass by pass.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawDotMatrixPrint(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// The fan-fold paper under the print head: the sheets' scale and placement,
// the feed, the pass being printed, the head's place and way, the dot pitch
// and the seed of the passes' offsets.
struct DotMatrixRecord {
    double scale = 0.66, top = 0, gap = 0, feed = 0, band = 0, head = 0, direction = 1, pitch = 1, seed = 3;
    bool operator==(const DotMatrixRecord&) const = default;
};
image::Image applyDotMatrix(const image::Image& from, const image::Image& to, const DotMatrixRecord& record);
// `frames` sets only the print head's motion blur.
image::Image renderDotMatrixPrint(const image::Image& from, const image::Image& to, std::int64_t frames,
                                  double progress, const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
