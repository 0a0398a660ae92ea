#include "core/model/EffectLayer.h"

#include "core/model/JSON.h"

namespace ravelmoss {

void toJSON(JSONObjectWriter& out, const EffectLayer& value)
{
    out.write("id", value.id);
}

void fromJSON(const JSONObjectReader& in, EffectLayer& value)
{
    in.read("id", value.id);
}

} // namespace ravelmoss
