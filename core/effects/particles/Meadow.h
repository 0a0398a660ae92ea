#pragma once

// Fireflies: a few hundred small yellow-green lights wandering slowly over
// the lower part of the frame, each flashing at its own rhythm, drifting
// with the air that moving people push about, hidden behind people when far
// and drawn over them when near, over a picture darkened toward dusk.

#include "base/Geometry.h"
#include "base/UUID.h"
#include "core/effects/particles/SceneVector.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ravelmoss::Meadow {

struct Firefly {
    SceneVector position;
    float depth = 1;        // 0.4…3.5; larger is nearer
    double brightness = 0;  // flash level of this frame
    std::int64_t index = 0; // slot number
    bool operator==(const Firefly&) const = default;
};

// The frame's fireflies before the wind, in slot order.
std::vector<Firefly> makeFireflies(double t, float wide, float tall, float amount);

// The picture darkened, cooled and bluer toward the top as `dusk` grows;
// the picture itself at 0, fading in up to 1/3.
image::Image dusk(const image::Image& image, const Rect& rect, double dusk);

// The light image with a soft halo of 0.9 of itself added, opaque in the rect.
image::Image bloom(const image::Image& image, const Rect& rect, double height);

image::Image render(const image::Image& picture, const std::optional<image::Image>& matte, const Rect& rect,
                    double t, double fireflies, double dusk, double enlarge, const UUID& layer);

} // namespace ravelmoss::Meadow
