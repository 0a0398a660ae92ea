#pragma once

// The film transitions' moving grain.

#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss {

// Moving film grain whose pattern follows the frame index: strength
// `amount`, cells growing with pictures whose short side `size` exceeds 700.
// The image itself for an amount of 0 or less or without the grain kernel.
image::Image applyFilmGrain(const image::Image& image, double amount, double size, std::int64_t frame);

} // namespace ravelmoss
