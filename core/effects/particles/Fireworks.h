#pragma once

// A firework display at dusk behind the people in the shot: shells rise and
// burst into peonies, willows and rings of sparks that sag, trail, crackle
// and fade, leave drifting smoke, and light the scene and the people. The
// whole display is a pure function of the time and the settings.

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace ravelmoss {

namespace image {
class Kernel;
}

// The drawing kernels: sparks(table, look = (count, time, pass height,
// enlarge)), smoke(table, look = (count, time, wind, 0)) and the scene
// (picture, sparks, glow, smoke, person, soft, look = (flash rgb, darkness),
// front = (front flash rgb, most)).
extern const image::Kernel fireworkSparksKernel;
extern const image::Kernel fireworkSmokeKernel;
extern const image::Kernel fireworksSceneKernel;

namespace RetroKernels {

// One record of a firework pass, in pixels of the pass image and seconds.
struct Firework {
    enum class Kind { peony = 0, willow = 1, ring = 2, rocket = 3 };
    struct Colour {
        double red = 0, green = 0, blue = 0;
        bool operator==(const Colour&) const = default;
    };
    Kind kind = Kind::peony;
    Point centre;
    double radius = 0;
    double age = 0;  // seconds since the burst; a rocket's climb progress 0…1
    double life = 0;
    Colour colour;
    Colour inner;
    double seed = 0;
    bool operator==(const Firework&) const = default;
};

} // namespace RetroKernels

namespace Display {

using Colour = RetroKernels::Firework::Colour;

// One scheduled shell of a frame.
struct Shell {
    RetroKernels::Firework::Kind kind = RetroKernels::Firework::Kind::peony;
    double x = 0;     // burst point across, a fraction of the width
    double y = 0;     // burst point up, a fraction of the height
    double size = 0;  // burst radius, a fraction of the height
    double age = 0;   // seconds since the burst; negative while rising
    double rise = 0;
    double life = 0;
    Colour colour;
    Colour inner;
    double seed = 0;
    bool operator==(const Shell&) const = default;
};

// The seven shell colours.
const std::array<Colour, 7>& palette();

// The shells visible at t, in launch order.
std::vector<Shell> shells(double t, double amount);

// Passes of at most 24 records over `rect`; nothing when the kernel is
// missing or the list is empty or longer.
std::optional<image::Image> renderSparks(const std::vector<RetroKernels::Firework>& records, const Rect& rect,
                                         double time, double enlarge);
std::optional<image::Image> renderSmoke(const std::vector<RetroKernels::Firework>& records, const Rect& rect,
                                        double time, double wind);

// The display over the picture. An empty or unbounded rectangle, or no
// shells at all, leaves the picture as it is.
image::Image render(const image::Image& picture, const std::optional<image::Image>& matte, const Rect& rect,
                    double t, double amount, double darkness, double enlarge);

} // namespace Display

} // namespace ravelmoss
