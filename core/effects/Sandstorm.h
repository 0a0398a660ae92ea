#pragma once

// A shot in a dust storm: the picture graded flat, dull and ochre, billows
// of dust rolling across it (thicker higher up and in the gusts), a pale sun
// disc in the haze, close clouds of sand racing past in strong gusts, streaks
// of flying sand, and the camera buffeted by the gusts. People stand clearer
// in front of the haze. A pure function of its inputs.
//
// Kernels:
//   sandDust(gusts, frame, look = (time, time × travel, strip width, time × speed))
//   sandDrift(gusts, frame, perHeight, look = (amount, time × speed, speed, strip width))
//   sandstorm(picture, dust, sand, person, gusts, frame, look = (time, amount,
//             time × speed, speed), sun = (centre, radius, strip width), depth)

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <optional>

namespace ravelmoss {

namespace image {
class Kernel;
}

extern const image::Kernel sandDustKernel;
extern const image::Kernel sandDriftKernel;
extern const image::Kernel sandstormKernel;

// How far the gusts knock the camera at `time` for a frame `height` high:
// nothing in a lull, a jitter leaning with the wind in a gust.
Point sandstormShake(double height, double time, double amount, double wind);

// The storm over the picture cropped to `rect`; the picture itself (never
// the shaken one) for an amount not above 0, an empty rectangle or a
// missing kernel.
image::Image renderSandstorm(const image::Image& picture, const std::optional<image::Image>& person, const Rect& rect,
                             double time, double amount, double wind);

} // namespace ravelmoss
