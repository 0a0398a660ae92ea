#pragma once

// A bank of rolling fog along the bottom of the shot: thick and pale behind
// the people, thinner in front of them, lit by the colours of the scene
// around it, and pushed aside where the people have just walked through.
// The density field also serves the stage smoke, with its scene kernel.
//
// Kernels:
//   hazeDensity(wake, frame = (min x, min y, height, time), shape = (fog,
//               height, scale, drift), more = (seed, 0))   via applyHazeDensity
//   fogScene(picture, person, back, front, ambient, amount)
//   stageScene(picture, person, soft, haze, a, b, c3, ca, cb, cc, look =
//              (smoke amount, frame height, most, 0)): three beams given as
//              (source, unit direction) and their colours (r, g, b, 0)

#include "base/Geometry.h"
#include "base/UUID.h"
#include "platform/image/Image.h"

#include <array>
#include <optional>

namespace ravelmoss {

namespace image {
class Kernel;
}

extern const image::Kernel hazeDensityKernel;
extern const image::Kernel fogSceneKernel;
extern const image::Kernel stageSceneKernel;

// The settings of one density layer.
struct HazeLook {
    bool fog = true;   // a bank of fog; false: smoke rising in round billows
    double height = 0; // fog only: the bank's height, in layer heights
    double scale = 1;  // size of the billows, in layer heights
    double drift = 0;  // sideways drift, layer heights a second
    double seed = 0;   // shifts the noise so that two layers differ
    double time = 0;   // seconds

    bool operator==(const HazeLook&) const = default;
};

namespace RetroKernels {

// One stage light.
struct StageBeam {
    Point source;                   // pixels
    Point direction;                // unit length
    std::array<double, 3> colour{}; // linear

    bool operator==(const StageBeam&) const = default;
};

} // namespace RetroKernels

// The density over `rect` (grey, alpha 1), thinned by the wake (none: black);
// none when the kernel is missing.
std::optional<image::Image> applyHazeDensity(const HazeLook& look, const std::optional<image::Image>& wake,
                                             const Rect& rect);

// The fogged frame cropped to `rect`; the frame itself for a mix not above
// 0, a rectangle under 2 pixels a side or a missing kernel. The wake of the
// people's walking belongs to `layer` (the effect's identity), so two fog
// layers, or a preview and an export, never share one.
image::Image renderGroundFog(const image::Image& frame, const std::optional<image::Image>& matte, const Rect& rect,
                             double time, double mix, double height, const UUID& layer);

} // namespace ravelmoss
