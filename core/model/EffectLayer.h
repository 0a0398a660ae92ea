#pragma once

#include "base/UUID.h"
#include "core/model/Effect.h"
#include "core/model/JSONCodec.h"

#include <cstdint>

namespace ravelmoss {

// One effect placed on the timeline as a layer above the clips: while it
// plays, its effect applies to everything drawn below it.
struct EffectLayer {
    UUID id;
    // First timeline frame; the layer covers start … start + duration − 1.
    std::int64_t start = 0;
    std::int64_t duration = 0;
    Effect effect;
    // Frames of the fades at either end; 0 for none.
    std::int64_t fadeIn = 0;
    std::int64_t fadeOut = 0;
    // A higher row is drawn above a lower one.
    std::int64_t row = 0;

    static EffectLayer make(const UUID& id, std::int64_t start, std::int64_t duration, Effect effect);

    // The first frame after the layer.
    std::int64_t end() const;
    // Opacity from 0 to 1 at a timeline frame: a fade of n frames rises
    // through 1/(n+1) … n/(n+1) and reaches 1 on frame start + n; the
    // fade-out mirrors it. Without fades 1 at any frame.
    double opacityAt(std::int64_t frame) const;

    bool operator==(const EffectLayer&) const = default;
};

void toJSON(JSONObjectWriter& out, const EffectLayer& layer);
void fromJSON(const JSONObjectReader& in, EffectLayer& layer);

} // namespace ravelmoss
