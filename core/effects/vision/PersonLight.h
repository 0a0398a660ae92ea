#pragma once

// Effects that relight the picture around the people in it:
//   thermal:       a coarse thermal camera; people glow hot against a cold room
//   holoprojector: the person as a flickering blue hologram in a dim room
//   spotlight:     house lights down and a follow-spot's pool on the person,
//                  which wanders the stage while nobody is found
// and the matte measurements they share, reduced to one pixel on the GPU.
//
// Kernels: personMoments(matte, extent), personSpread(matte, extent)
// (colour); thermalVision, projection, spotlight (general).

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <optional>
#include <vector>

namespace ravelmoss {

namespace image {
class Kernel;
}

extern const image::Kernel personMomentsKernel;
extern const image::Kernel personSpreadKernel;
extern const image::Kernel thermalVisionKernel;
extern const image::Kernel projectionKernel;
extern const image::Kernel spotlightKernel;

// The matte's mean of (m u, m v, m) over its extent, as one pixel: blue is the
// share covered by people, red / blue and green / blue their centroid as
// fractions of the extent. None when it cannot be measured.
std::optional<image::Image> personMomentsImage(const image::Image& matte);
// The matte's mean of (m v², m u²), as one pixel.
std::optional<image::Image> personSpreadImage(const image::Image& matte);

// The mean after dropping the lowest and highest quarter (n / 4 each, so
// nothing below four values); 0 for none.
double trimmedMean(std::vector<double> values);

// Where the follow-spot's pool lies and how big it is.
struct SpotPool {
    Point centre;
    double radius = 0;
    bool operator==(const SpotPool&) const = default;
};

// The pool for this frame: measured from the matte, remembered with the
// recent findings under the frame's key, placed from their trimmed mean; on
// a wandering path when nobody was found in the last quarter second.
SpotPool spotlightPool(const std::optional<image::Image>& matte, const Rect& frame, double time, double size);

namespace EffectRenderer {

image::Image thermal(const image::Image& picture, const std::optional<image::Image>& matte, const Rect& frame,
                     double time);
image::Image holoprojector(const image::Image& picture, const std::optional<image::Image>& matte, const Rect& frame,
                           double time, double flicker);
image::Image spotlight(const image::Image& picture, const std::optional<image::Image>& matte, const Rect& frame,
                       double time, double size, double darkness);

} // namespace EffectRenderer

} // namespace ravelmoss
