#pragma once

// Rain at every depth, drops on the lens, and lightning: the picture graded
// dull and cool, a moving mist thickening toward the top, rain falling in
// five layers at four depths (slanted, thickened and swept across by the
// wind's gusts), distant lightning that lights the whole shot and sometimes
// shows a bolt, and beads of water on the lens. People stand in front of the
// far rain, the mist and the bolt. A pure function of its inputs.
//
// Kernels:
//   rainMist(gusts, frame, look = (time, slant, strip width, 0))
//   rainStreaks(gusts, frame, perHeight, look = (amount, time, slant, strip
//               width), nearest)
//   rainfall(picture, mist, streaks, nearest, passing, person, bolt, gusts,
//            frame, look = (time, amount, flash, dip), more = (has person, strip width))

#include "base/Geometry.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <optional>

namespace ravelmoss {

namespace image {
class Kernel;
}

extern const image::Kernel rainMistKernel;
extern const image::Kernel rainStreaksKernel;
extern const image::Kernel rainfallKernel;

// The lightning at one moment.
struct LightningState {
    double flash = 0;                   // how brightly the whole shot is lit, 0…1
    double dip = 0;                     // how much darker just after a flash, 0…1
    std::optional<std::int64_t> boltSeed; // the strike whose bolt may show
    double boltStrength = 0;

    bool operator==(const LightningState&) const = default;
};

// Strikes in slots of (1 − thunder) × 8 + 2.5 seconds, each with two to four
// pulses, the sky lit between them and darker after; none for thunder ≤ 0.
LightningState lightningAt(double time, double thunder);

// The rained frame cropped to `rect`; the picture itself for an amount not
// above 0, an empty rectangle or a missing kernel.
image::Image renderRainfall(const image::Image& picture, const std::optional<image::Image>& person, const Rect& rect,
                            double time, double amount, double thunder);

} // namespace ravelmoss
