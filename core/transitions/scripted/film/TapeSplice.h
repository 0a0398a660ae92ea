#pragma once

// A home-movie tape splice: the steps around the splice yellow and the frame
// line shows.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss {

namespace draw {
class BitmapContext;
}

} // namespace ravelmoss

namespace ravelmoss::transitions {
std::optional<image::Image> drawTapeSplice(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderTapeSplice(const image::Image& from, const image::Image& to, std::int64_t frames,
                              double progress, const Rect& extent);

// The splice's tape edges across the frame where they lie inside it, then,
// within the band, dust, a hair and an air bubble under the tape.
void drawSpliceTape(draw::BitmapContext& context, std::uint64_t seed, double bandBottom, double bandTop,
                    const Rect& extent, double size, double width, const Rect& band, double height);

} // namespace ravelmoss::TransitionRenderer
