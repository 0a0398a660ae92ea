#pragma once

#include "base/UUID.h"
#include "core/model/JSONCodec.h"

namespace ravelmoss {

// Placeholder with the identity only; the full value follows with its catalogue.
struct EffectLayer {
    UUID id;

    friend bool operator==(const EffectLayer&, const EffectLayer&) = default;
};

void toJSON(JSONObjectWriter& out, const EffectLayer& value);
void fromJSON(const JSONObjectReader& in, EffectLayer& value);

} // namespace ravelmoss
