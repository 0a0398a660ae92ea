#pragma once

// A reel's tail running out: leader, the empty gate, then the next reel.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss {

namespace draw {
class BitmapContext;
}

// Everything of `area` above a line rising from 0.52 to 0.58 of `height`:
// the tail of a reel's leader sliding out of the gate.
image::Image reelTailMask(const Rect& rect, const Rect& area, double height);

} // namespace ravelmoss

namespace ravelmoss::transitions {
std::optional<image::Image> drawReelRunOut(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderReelRunOut(const image::Image& from, const image::Image& to, std::int64_t frame,
                              std::int64_t frames, double progress, const Rect& extent);

// The leader's three jittering scratches and nine dust dots, in white.
void drawReelScratches(draw::BitmapContext& context, std::int64_t frame, const Rect& rect, double width,
                       double size, double height);

} // namespace ravelmoss::TransitionRenderer
