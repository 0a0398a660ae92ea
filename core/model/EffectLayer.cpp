/*
 * Builds an effect layer, works out its opacity over time and maps it to and from JSON. The
 * fade-out is measured back from `end()`, so start and duration together place both fades. Writer
 * and reader share the same member names, which have to change together.
 */
#include "core/model/EffectLayer.h"

#include "core/model/FrameMath.h"
#include "core/model/JSON.h"

#include <algorithm>

namespace ravelmoss {

EffectLayer EffectLayer::make(const UUID& id, std::int64_t start, std::int64_t duration, Effect effect)
{
    EffectLayer layer;
    layer.id = id;
    layer.start = start;
    layer.duration = duration;
    layer.effect = std::move(effect);
    return layer;
}

std::int64_t EffectLayer::end() const
{
    return addFrames(start, duration);
}

double EffectLayer::opacityAt(std::int64_t frame) const
{
    // In doubles throughout, so frames anywhere in the integer range give a
    // defined answer.
    const double f = static_cast<double>(frame);
    double a = 1;
    // With start 10 and fadeIn 3, frame 10 gives 1/4 and frame 13 gives 1. A fade below 1 is
    // skipped, which also keeps the divisor at 2 or more.
    if (fadeIn >= 1)
        a = std::min((f - static_cast<double>(start) + 1) / (static_cast<double>(fadeIn) + 1), 1.0);
    if (fadeOut >= 1) {
        // With end 20 and fadeOut 3, frame 19 gives 1/4. Where the fades overlap, the lower value
        // wins.
        double b = (static_cast<double>(end()) - f) / (static_cast<double>(fadeOut) + 1);
        if (b < a)
            a = b;
    }
    a = std::min(a, 1.0);
    return a < 0 ? 0 : a;
}

void toJSON(JSONObjectWriter& out, const EffectLayer& layer)
{
    out.write("id", layer.id);
    out.write("start", layer.start);
    out.write("duration", layer.duration);
    out.write("effect", layer.effect);
    out.write("fadeIn", layer.fadeIn);
    out.write("fadeOut", layer.fadeOut);
    out.write("row", layer.row);
}

void fromJSON(const JSONObjectReader& in, EffectLayer& layer)
{
    in.read("id", layer.id);
    in.read("start", layer.start);
    in.read("duration", layer.duration);
    in.read("effect", layer.effect);
    in.read("fadeIn", layer.fadeIn);
    in.read("fadeOut", layer.fadeOut);
    in.read("row", layer.row);
}

} // namespace ravelmoss
