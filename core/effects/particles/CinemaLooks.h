#pragma once

// The film looks that share one body: halation, three-strip colour, the
// scope letterbox, the split diopter and the picture in a cinema.

#include "core/model/Effect.h"
#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <optional>

namespace ravelmoss::EffectRenderer {

// The look of `effect` (its kind one of halation … inTheCinema) on the image;
// nothing for any other kind, or for a look that cannot be drawn here.
// `canvasHeight` is the unit of every size; `frame` the film frame ⌊24 t⌋.
std::optional<image::Image> cinemaLooks(const Effect& effect, const image::Image& image, std::int64_t frame,
                                         const Rect& rect, double canvasHeight, double time);

// A half-size image blurred by sigma / 2 and scaled back up, every channel
// the tint times the input's red (alpha unchanged).
image::Image tintedHalo(float tintRed, float tintGreen, float tintBlue, const image::Image& image, double sigma);

} // namespace ravelmoss::EffectRenderer
