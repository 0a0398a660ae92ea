#pragma once

// Lens flares and their kin, drawn from every bright part of a picture at
// once (each pixel above a threshold is a source): ghosts of the aperture
// mirrored through the frame centre, a halo ring, a warm bloom and a blue
// streak; diffraction stars; light shafts streaming from the light's
// centroid; a prism lens's repeated faces. Pure functions, safe on any
// render thread; each reads the frame's headroom where it clamps.
//
// Kernels (positions in working-space pixels, y up; each returns alpha 1):
//   flareIris(light, radius)                     through applyFlareIris
//   flareGhosts(discs, frame = (cx, cy, reach, strength))   applyFlareGhosts
//   spectralStar(light, star = (length, lines, angle, 0))
//   lightCentroid(image, frame = extent)          through lightCentroid()
//   lightShafts(emitters, centroid, frame, reach) through applyLightShafts
//   sunDisc(centroid, frame = rectangle, sun = (offset x, offset y, radius,
//           brightness)): the sun-flare transition's sun, at the centroid
//   prismFilter(image, geometry = (cx, cy, centre-face radius, offset),
//               facets = (outer faces, edge softness, rotation, 0))

#include "base/Geometry.h"
#include "core/model/Effect.h"
#include "platform/image/Image.h"

#include <optional>

namespace ravelmoss {

namespace image {
class Kernel;
}

extern const image::Kernel flareIrisKernel;
extern const image::Kernel flareGhostsKernel;
extern const image::Kernel spectralStarKernel;
extern const image::Kernel lightCentroidKernel;
extern const image::Kernel lightShaftsKernel;
extern const image::Kernel sunDiscKernel;
extern const image::Kernel prismFilterKernel;

// The flare of the picture's parts above 0.86 (broad bright areas
// suppressed, small highlights kept) and of the extra `light`, drawn at a
// quarter of the size and returned as an additive light layer cropped to
// `rect`. `size` is the frame height; `strength` scales the ghosts.
image::Image lensFlareLayer(const image::Image& picture, const std::optional<image::Image>& light, const Rect& rect,
                            double size, double strength);

// The brightness-weighted centre of the light, as one pixel at (0, 0)–(1, 1)
// holding the averages of (x w, y w, w) with x, y fractions of the extent;
// (0.5, 0.5, 1) — the centre — when it cannot be measured.
image::Image lightCentroid(const image::Image& picture);

// The lights seen through the hexagonal aperture; the image itself for a
// radius below 1 (or NaN), an empty extent or a missing kernel.
image::Image applyFlareIris(const image::Image& image, double radius);
// Ghosts and halo about (cx, cy); the image itself when they cannot be drawn.
image::Image applyFlareGhosts(const image::Image& image, double cx, double cy, double strength);
// Rays of the emitters toward the centroid; black over the emitters' extent
// when the kernel is missing.
image::Image applyLightShafts(const image::Image& emitters, const image::Image& centroid, double reach);

namespace EffectRenderer {

// The lensFlare, spectralStar, lightShafts and prismFilter kinds; none for
// any other kind. `height` is the canvas height, the unit of every size.
std::optional<image::Image> lensFlare(const Effect& effect, const image::Image& picture, const Rect& rect,
                                      double height);

} // namespace EffectRenderer

} // namespace ravelmoss
