#pragma once

// A station's test card between the picture breaking up and static. The
// card is drawn once per extent and kept.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss {

namespace draw {
class BitmapContext;
}

} // namespace ravelmoss

namespace ravelmoss::transitions {
std::optional<image::Image> drawTestCard(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderTestCard(const image::Image& from, const image::Image& to, std::int64_t frame,
                            std::int64_t frames, double progress, const Rect& extent);

// The station's test card over `rect`: a grey grid, and in a circle grey
// steps, colour bars, a centre cross, gratings and a black-and-white band.
void drawTestCard(draw::BitmapContext& context, const Rect& rect, double side, Point centre);
// The test card of an extent, drawn once per extent and kept.
image::Image cachedTestCard(const Rect& extent);

} // namespace ravelmoss::TransitionRenderer
