#pragma once

// Confetti, snow, cherry blossom and falling leaves: a closed-form fall of
// flakes in front of and behind the picture plane, pushed aside by moving
// people, drawn as small pieces on the 3-D stage in four depth layers (the
// farthest hidden behind people, the nearest out of focus).

#include "base/Geometry.h"
#include "base/UUID.h"
#include "physics/Float3.h"
#include "physics/Quaternion.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ravelmoss::Confetti {

// The kind of fall; leaves carry how far into autumn they are (0…1).
struct Look {
    enum class Kind { confetti, snow, blossom, leaves };
    Kind kind = Kind::confetti;
    float autumn = 0;

    int number() const { return int(kind); }
    bool operator==(const Look&) const = default;
};

// One flake of one frame.
struct Flake {
    CubePhysics::Float3 position; // x and y in scene units; z unused
    CubePhysics::Quaternion turn;
    float scale = 1;
    int colour = 0;   // confetti 0…5, snow 0…5 (drawn white), blossom 0…15, leaves shape × 16 + tint
    float depth = 1;  // 1 = the people's plane; larger is nearer
    std::int64_t index = 0;
    bool operator==(const Flake&) const = default;
};

// The frame's flakes before the wind, in slot order. Slots before time 0
// count, so the picture is full from the first frame.
std::vector<Flake> simulate(Look look, double t, float wide, float tall, float mix, float scale);

// The fall drawn over the picture. `layer` keys the wind of this effect
// layer; `matte` is white where people are. An empty or unbounded rectangle
// draws nothing; without a graphics device the picture comes back as it is.
image::Image render(const image::Image& picture, const std::optional<image::Image>& matte, Look look,
                    const Rect& rect, double t, double mix, double size, double enlarge, const UUID& layer);

} // namespace ravelmoss::Confetti
