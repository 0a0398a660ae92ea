#pragma once

#include "platform/image/Image.h"

#include <cstddef>
#include <string>

namespace ravelmoss::TransitionRenderer {

// A newspaper spins in with the next shot printed on its front page as a
// halftone, over the darkened, blurred outgoing picture; after a pause the
// camera closes in on the printed photo until the clean incoming picture
// fills the frame. `frames` is the transition's length, which sets how many
// half turns the page makes; `progress` lies strictly between 0 and 1.
image::Image renderSpinningHeadline(const image::Image& from, const image::Image& to, int frames, double progress,
                                    const Rect& extent);

// The page, drawn once per frame size and kept in a process-wide cache
// bounded by the bytes of its pictures; a page that could not be drawn is
// not kept. For tests.
std::string headlinePageKey(const Rect& extent);
std::size_t headlinePagesCached();
// Half turns the page makes, by the transition's length.
double headlineTurns(int frames);

} // namespace ravelmoss::TransitionRenderer
