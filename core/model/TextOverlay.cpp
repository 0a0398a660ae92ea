#include "core/model/TextOverlay.h"

#include "core/model/JSON.h"

namespace ravelmoss {

void toJSON(JSONObjectWriter& out, const TextOverlay& value)
{
    out.write("id", value.id);
}

void fromJSON(const JSONObjectReader& in, TextOverlay& value)
{
    in.read("id", value.id);
}

} // namespace ravelmoss
