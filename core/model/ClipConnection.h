#pragma once

#include "base/UUID.h"
#include "core/model/JSONCodec.h"

#include <cstdint>

namespace ravelmoss {

// The link of an audio clip or an overlay to a main-track clip: the clip and
// the distance in frames from the start of its placement to the item's start.
struct ClipConnection {
    UUID clipID;
    std::int64_t offset = 0;

    friend bool operator==(const ClipConnection&, const ClipConnection&) = default;
};

void toJSON(JSONObjectWriter& out, const ClipConnection& connection);
void fromJSON(const JSONObjectReader& in, ClipConnection& connection);

} // namespace ravelmoss
