#pragma once

// Freezing air: the scene drained into steel-blue winter light, the people
// (by their matte) turned to ice with rime and glimmer and frost ferns on
// their faces, breath puffing from each mouth with what is heard (or in a
// steady rhythm), and the frame frosted as if seen through a cold pane.
//
// Kernels: frozen(picture, person, inside, detail, fine, head, ferns, cold =
// (freeze, scene chill, growth)); onHead(sheet, head, turn, map);
// frostedGlass(picture, blurred, sharp, soft, frame, amount);
// breathDensity(puffs, look = (scale, time)); breathOver(picture, density, ambient).

#include "base/Geometry.h"
#include "base/UUID.h"
#include "core/effects/EffectRenderer.h"
#include "core/effects/vision/FaceFinder.h"
#include "core/media/HeardSound.h"
#include "platform/image/Image.h"

#include <optional>
#include <vector>

namespace ravelmoss {

namespace image {
class Kernel;
}

extern const image::Kernel frozenKernel;
extern const image::Kernel onHeadKernel;
extern const image::Kernel frostedGlassKernel;
extern const image::Kernel breathDensityKernel;
extern const image::Kernel breathOverKernel;

namespace RetroKernels {

// One puff of breath, in quarter-scale pixels.
struct BreathPuff {
    Point centre;
    double radius = 0;
    double thickness = 0;
    bool operator==(const BreathPuff&) const = default;
};

} // namespace RetroKernels

namespace EffectRenderer {

// How strongly people breathe out at `time`, 0…1: with what is heard, or,
// after 1.5 s of quiet or without sound, 1.2 s of breath every 3.5 s.
double breathStrength(const HeardSound* heard, double time);

// The puffs of this frame: a stream from each face with a mouth, born every
// 0.12 s from where its mouth was at birth, at most 24 in all.
std::vector<RetroKernels::BreathPuff> breathPuffs(const UUID& effect, const std::vector<FaceFinder::Face>& faces,
                                                  bool fresh, const std::optional<Listening>& listening, double t,
                                                  double breathAmount);

// The picture with the breath of the faces drawn in; the picture itself
// when no puff is drawn.
image::Image drawBreath(const image::Image& picture, const UUID& effect, const std::vector<FaceFinder::Face>& faces,
                        bool fresh, const std::optional<Listening>& listening, const Rect& rect, double t,
                        double breathAmount);

// The faces used this frame: the three largest, left to right, steadied
// through the detection memory.
std::vector<FaceFinder::Face> findColdFaces(const image::Image& picture, const UUID& effect, double t);

// The whole effect; the picture itself for cold ≤ 0, an empty rectangle or
// a missing `frozen` kernel.
image::Image coldBreath(const image::Image& picture, const std::optional<image::Image>& mask,
                        const std::optional<Listening>& listening, const Effect& effect, const Rect& rect, double t,
                        double cold, double chill);

// The same with the faces given (tests; the effect body finds them).
image::Image coldBreathWithFaces(const image::Image& picture, const std::optional<image::Image>& mask,
                                 const std::optional<Listening>& listening, const UUID& effect, const Rect& rect,
                                 double t, double cold, double chill, const std::vector<FaceFinder::Face>& faces,
                                 bool fresh);

// Cold-breath effects whose faces are kept between frames, at most.
constexpr int coldFacesKept = 16;

} // namespace EffectRenderer

} // namespace ravelmoss
