#pragma once

// A picture as a film projector throws it onto a screen from behind: weaved a
// little by frame, softened and flattened, multiplied by a warm hot spot that
// falls off towards the edges, with film grain. A pure function of its
// arguments; any render thread may call it.

#include "platform/image/Image.h"

#include <cstdint>

namespace ravelmoss {

// The lit picture cropped to `rect`, for frame `seed` at strength `amount`
// (0…1: weave, blur, grade, light and grain all grow with it). The picture
// itself, uncropped, when the amount is 0 or less (or not a number), or when
// `rect` is not finite. Without the radial gradient only the light is
// dropped; without the grain kernel only the grain.
image::Image rearProjectionLight(const image::Image& picture, std::int64_t seed, const Rect& rect, double amount);

// How far frame `seed` moves the picture: up to ±0.2 % of the shorter side
// across and ±0.15 % up and down at full amount, the same for the same seed.
Point rearProjectionWeave(std::int64_t seed, const Rect& rect, double amount);

// The grain pattern's offset for frame `seed`; it repeats every 997 frames.
double rearProjectionGrainOffset(std::int64_t seed);

} // namespace ravelmoss
