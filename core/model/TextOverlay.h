#pragma once

#include "base/UUID.h"
#include "core/model/JSONCodec.h"

namespace ravelmoss {

// Placeholder with the identity only; the full value follows with its catalogue.
struct TextOverlay {
    UUID id;

    friend bool operator==(const TextOverlay&, const TextOverlay&) = default;
};

void toJSON(JSONObjectWriter& out, const TextOverlay& value);
void fromJSON(const JSONObjectReader& in, TextOverlay& value);

} // namespace ravelmoss
