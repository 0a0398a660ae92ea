#pragma once

// A crackling ball of blue energy between a person's two open palms: it
// charges while the palms are held close, follows the hands, throws forked
// bolts outward and to both palms, and fades a fraction of a second after the
// hands are lost. What was found is remembered across frames per layer, so
// the ball survives frames in which a hand is missed. Previews draw it at
// full strength in the middle of the picture.

#include "base/Geometry.h"
#include "base/UUID.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ravelmoss {

namespace vision {
class Fingertip;
}

namespace EffectRenderer {

// Which shape a bolt has this frame and how bright it is: each bolt keeps
// its shape for 3 (even index) or 4 (odd) frames, staggered, and flickers.
struct BoltFlicker {
    std::int64_t id = 0;
    double brightness = 0;
    bool operator==(const BoltFlicker&) const = default;
};
BoltFlicker boltFlicker(std::int64_t index, std::int64_t frame);

// The ball of `radius` at `centre` with bolts to each of `points`, at
// `strength` 0…1.
image::Image electricBall(const image::Image& image, const std::vector<Point>& points, Point centre, double radius,
                          const Rect& rect, double time, double strength, double energy);

// The effect. `enlarged` (previews) draws the ball in the middle at full
// strength; otherwise palms come from `hands` and are remembered under the
// layer's identity and the rectangle.
image::Image electricPower(const image::Image& image, bool enlarged, const Rect& rect, double time, double energy,
                           double size, const UUID& layer, const std::shared_ptr<const vision::Fingertip>& hands);

} // namespace EffectRenderer

} // namespace ravelmoss
