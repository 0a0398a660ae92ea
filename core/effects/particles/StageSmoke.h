#pragma once

// The concert stage: house lights down and cool, three coloured beams from
// above the frame swinging slowly, smoke glowing where they cross it, the
// people dark against it with their outlines caught by the lights, and the
// smoke thinning for a second or two where they move through it.

#include "base/Geometry.h"
#include "base/UUID.h"
#include "platform/image/Image.h"

#include <array>
#include <optional>

namespace ravelmoss {

namespace StageSmoke {

// The beams' base colours turned about the grey axis by `colour` turns.
std::array<std::array<double, 3>, 3> beamColours(double colour);

// The beam angles from straight down at `time`, in radians.
std::array<double, 3> beamAngles(double time);

// The look over the picture; the picture itself at smoke 0 or on an empty
// or unbounded rectangle. `layer` keys the smoke's wake.
image::Image render(const image::Image& picture, const std::optional<image::Image>& matte, const Rect& rect,
                    double time, double smoke, double colour, const UUID& layer);

} // namespace StageSmoke

} // namespace ravelmoss
