#pragma once

// The silent-film iris that closes on a face. Computed from its arguments;
// nothing is kept.

#include "core/transitions/TransitionDispatch.h"

namespace ravelmoss {

namespace TransitionRenderer {

// A soft circle closes on the largest face of the outgoing picture (or the
// middle), holds, closes to black, and opens the same way on the incoming.
image::Image renderIrisIn(const image::Image& from, const image::Image& to, double progress, const Rect& extent);

} // namespace TransitionRenderer

namespace transitions {

std::optional<image::Image> drawIrisIn(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
