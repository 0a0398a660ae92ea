#pragma once

// The fog wake of one effect layer: a small field that lights up where the
// person matte has just moved away and fades over about a second and a half,
// so that fog and smoke thin where people pass. Shared by reference between
// the frames of the layer (ParticleState.h keeps it); every call locks it.

#include "base/Geometry.h"
#include "core/effects/particles/Air.h"

#include <mutex>
#include <optional>
#include <vector>

namespace ravelmoss::image {
class Image;
}

namespace ravelmoss {

class Wake {
public:
    // The effect that owns a wake.
    enum class Look { groundFog, stageSmoke };

    // Advances the wake to `time` with the frame's air and returns it as a
    // one-channel float image over `extent` (callers pass a rectangle at the
    // origin). The wake advances only while calls come forward in time at
    // most 0.25 s apart. Any other call starts over from a clear wake, so a
    // frame drawn after a seek matches a fresh playback from it; a second
    // call for the time of the previous one gives back the same wake.
    image::Image update(const Air& air, double time, const Rect& extent);

    // The strengths, one per cell of the air, bottom row first (tests).
    std::vector<float> values() const;

private:
    mutable std::mutex mutex_;
    std::vector<float> wake_;
    std::optional<Air> previous_;
    std::optional<double> last_;
};

} // namespace ravelmoss
