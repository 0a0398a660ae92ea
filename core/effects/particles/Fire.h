#pragma once

// Embers and sparks rising past the shot as from a bonfire below the frame,
// with a flickering firelight that warms the picture from the bottom edge
// and falls more on the people than behind them, and a darkening toward
// evening. Every ember and spark is a pure function of its slot and the
// time; only the wind that moves them aside carries over between frames.

#include "base/Geometry.h"
#include "base/UUID.h"
#include "core/effects/particles/SceneVector.h"
#include "platform/image/Image.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace ravelmoss::Fire {

// One ember or spark of one frame, in scene units.
struct Ember {
    SceneVector position;
    SceneVector velocity; // over the last 0.02 s of its path, before the wind
    float radius = 0;
    float depth = 1;      // 1 = the people's plane; larger is nearer
    std::array<double, 3> colour{};
    double brightness = 0;
    std::int64_t index = 0; // slot i for embers, −j − 1 for spark slot j
    bool operator==(const Ember&) const = default;
};

// The frame's embers followed by its sparks.
std::vector<Ember> makeEmbers(double t, float wide, float tall, float amount, float heat);

// Where ember slot i is at age a.
SceneVector emberPosition(std::int64_t i, float age, float wide, float depth);

// The colour of an ember glowing at level h (0 dark red … 1 pale yellow).
std::array<double, 3> emberColour(double h);

// The embers over the picture. An empty or unbounded rectangle draws nothing.
image::Image render(const image::Image& picture, const std::optional<image::Image>& matte, const Rect& rect,
                    double t, double embers, double heat, double enlarge, const UUID& layer);

} // namespace ravelmoss::Fire
