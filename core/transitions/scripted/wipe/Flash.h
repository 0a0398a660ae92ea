#pragma once

// The flash that hides a cut in light. Computed from its arguments; nothing
// is kept.

#include "core/transitions/TransitionDispatch.h"

namespace ravelmoss {

namespace image {
class Kernel;
}

// The flash's light streaming towards a centre in drifting beams:
// rays(light, geometry = (centre x, centre y, reach as a fraction of the
// distance to the centre, time)).
extern const image::Kernel raysKernel;

// The flash's own kernels: its bright pass at half size, its three glows
// laid together, and its light laid on the picture in one pass.
extern const image::Kernel flashBrightKernel;
extern const image::Kernel flashGlowKernel;
extern const image::Kernel flashLightKernel;

namespace TransitionRenderer {

// How the flash's layers are laid together: by its own kernels, a pass
// each, or by the shared blends one after another (what they stand in for,
// and the way when they are unavailable). The same picture either way.
enum class FlashLayers { ownKernels, sharedBlends };

// A burst of warm light swells out of the outgoing picture's highlights,
// hides the cut under a veil at the midpoint and dies over the incoming one.
image::Image renderFlash(const image::Image& from, const image::Image& to, double progress, const Rect& extent,
                         FlashLayers layers = FlashLayers::ownKernels);

} // namespace TransitionRenderer

namespace transitions {

std::optional<image::Image> drawFlash(const TransitionCall& call);

} // namespace transitions

} // namespace ravelmoss
