#pragma once

#include "core/model/CropRect.h"
#include "core/model/Easing.h"
#include "core/model/JSONCodec.h"

#include <cstdint>

namespace ravelmoss {

// A clip's zoom-and-pan: from the clip's own crop (or the filling rectangle)
// to `end`, over frames counted from the clip's first frame.
struct CropMove {
    CropRect end;
    std::int64_t start = 0;
    std::int64_t duration = 0;
    Easing easing = Easing::linear;

    // Eased progress 0…1 at a frame counted from the clip's first frame; a
    // move shorter than one frame jumps at its start.
    double progress(std::int64_t frame) const;

    friend bool operator==(const CropMove&, const CropMove&) = default;
};

// The eased progress shared by crop, overlay and title moves.
double moveProgress(std::int64_t frame, std::int64_t start, std::int64_t duration, Easing easing);

void toJSON(JSONObjectWriter& out, const CropMove& move);
void fromJSON(const JSONObjectReader& in, CropMove& move);

} // namespace ravelmoss
