#pragma once

// Sunlit dust: a shaft of sunlight slanting down from the upper left, the
// picture shaded outside it and warmed inside, and fine motes drifting and
// sinking through the air, twinkling where the beam catches them; pushed
// aside by moving people, the far ones behind them, the near ones in front.

#include "base/Geometry.h"
#include "base/UUID.h"
#include "core/effects/particles/SceneVector.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ravelmoss::Dust {

struct Mote {
    SceneVector position;
    float radius = 0;
    float depth = 1;        // 0.4…3.5; larger is nearer
    double glint = 0;       // 0.25…1.2: how brightly it twinkles this frame
    std::int64_t index = 0; // slot number
    bool operator==(const Mote&) const = default;
};

// The frame's motes before the wind, in slot order.
std::vector<Mote> makeMotes(double t, float wide, float tall, float amount);

// The sun's light on a point of the field `wide` units wide (scene units):
// 1 on the beam's axis near the sun, falling off along it and to its edges.
float beamLight(SceneVector point, float wide);

image::Image render(const image::Image& picture, const std::optional<image::Image>& matte, const Rect& rect,
                    double t, double motes, double beam, double enlarge, const UUID& layer);

} // namespace ravelmoss::Dust
