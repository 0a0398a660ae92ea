#pragma once

// A jerky silent film: an iris closes to an intertitle and opens on the next
// shot. The intertitle card is drawn once per extent and kept.

#include "core/transitions/TransitionDispatch.h"

#include <cstdint>

namespace ravelmoss {

namespace draw {
class BitmapContext;
}

} // namespace ravelmoss

namespace ravelmoss::transitions {
std::optional<image::Image> drawSilentFilm(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

image::Image renderSilentFilm(const image::Image& from, const image::Image& to, std::int64_t frame, double progress,
                              const Rect& extent);

// The silent film's card: a cream double border with corner ornaments on
// near black and "Meanwhile…" in an italic serif.
void drawIntertitle(draw::BitmapContext& context, const Rect& rect);

} // namespace ravelmoss::TransitionRenderer
