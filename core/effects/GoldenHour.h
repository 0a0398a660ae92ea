#pragma once

// The golden-hour look: a warm grade, a low white-hot sun hidden behind the
// people, warm haze thickest toward the sun, rims of light on the people's
// edges that face it, and a lens flare from the sun.

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <optional>

namespace ravelmoss {

namespace image {
class Kernel;
}

// goldenHour(picture, person, soft, sun = (centre x, centre y, radius,
// frame height), most)
extern const image::Kernel goldenHourKernel;

// The sun's centre for `sun` 0 (a tenth of the width from the left) to 1
// (nine tenths), always at 70 % of the height.
Point goldenHourSun(const Rect& rect, double sun);

// The frame in late-afternoon light, `mix` over the untouched frame; the
// frame itself for a mix not above 0, an empty rectangle or a missing kernel.
image::Image renderGoldenHour(const image::Image& frame, const std::optional<image::Image>& matte, const Rect& rect,
                              double mix, double sun);

} // namespace ravelmoss
