#pragma once

// Points of light (sparks, embers, fireflies, motes in a sunbeam) drawn into
// an additive light image over a rectangle of the frame: each a hot core with
// a faint halo, smeared along its motion while the shutter was open, opened
// into a soft disc when far out of focus. Two renderers:
//   glowScene: on the GPU; glows are binned into a grid of cells so that a
//              pixel reads at most 16 glows a pass, and the defocused ones are
//              drawn apart at half resolution;
//   glowImage: a splat on the CPU into a float bitmap, for small sharp sparks.
// And the scene kernels with which the particle effects lay such light over
// the frame behind and in front of the people in it:
//   embersScene(picture, person, behind, front, light = (fire rgb, glow),
//               frame = (lowest y, height, most, dusk))
//   glowsOver(picture, person, behind, front, most)
//   sunlitScene(picture, person, beam, behind, front, look = (shade, most, 0, 0))
//   sunbeam(beam = (source, unit direction), shape = (width, widening, time,
//           frame height), colour): a generator, no image input
// Run the scene kernels over the picture's extent (each input is read at the
// output pixel only, the default region of interest) and crop to the
// rectangle; `most` is 1000 on high-dynamic-range frames, else 1
// (`glowCap`). Pure functions, safe on any thread.

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <array>
#include <optional>
#include <vector>

namespace ravelmoss {

namespace image {
class Kernel;
}

namespace RetroKernels {

// One point of light; lengths in the frame's pixels, origin bottom left.
struct Glow {
    Point centre;                       // where it is at the end of the exposure
    Point streak;                       // how far it moved: the streak runs from centre - streak to centre
    double radius = 0;                  // sharp core; below 0.35 drawn as 0.35
    double blur = 0;                    // out-of-focus disc; up to the radius: in focus
    std::array<double, 3> colour{};     // linear light, not clamped
    double brightness = 0;              // not above 0: skipped

    bool operator==(const Glow&) const = default;
};

} // namespace RetroKernels

extern const image::Kernel glowPointsKernel;
extern const image::Kernel embersSceneKernel;
extern const image::Kernel glowsOverKernel;
extern const image::Kernel sunlitSceneKernel;
extern const image::Kernel sunbeamKernel;

// The additive light of the glows over the rectangle, cropped to it; none
// when the list or the rectangle is empty or nothing could be drawn.
std::optional<image::Image> glowScene(const std::vector<RetroKernels::Glow>& glows, const Rect& rect);

// The lit glows in one pass of the kernel or more, added, cropped to the
// rectangle; none when no glow is lit inside the grid or the kernel is missing.
std::optional<image::Image> renderGlows(const std::vector<RetroKernels::Glow>& glows, const Rect& rect);

// The grid cells (row × columns + column) the glow can light, rows from the
// lowest, columns from the left; empty when it lies outside the grid.
std::vector<int> glowCells(const RetroKernels::Glow& glow, int columns, int rows, const Rect& rect, double cell);

// The glows splatted on the CPU into a float RGBA image over the smallest
// whole-pixel box inside the rectangle that holds them; none when that box is
// under one pixel wide or high.
std::optional<image::Image> glowImage(const std::vector<RetroKernels::Glow>& glows, const Rect& rect);

// Adds the glows into a zeroed float RGBA buffer of width × height pixels
// (rows from the top) whose lower-left corner lies at `box`'s origin.
void splatGlows(float* buffer, const std::vector<RetroKernels::Glow>& glows, int height, int width, const Rect& box);

// Core-and-halo falloff by (distance / radius)² over 0…16, faded out over
// the last quarter; 512 entries, built once.
const std::array<float, 512>& glowFalloffTable();

// The brightness cap of the scene kernels for the frame being drawn.
float glowCap();

} // namespace ravelmoss
