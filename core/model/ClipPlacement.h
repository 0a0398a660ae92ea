#pragma once

#include "base/UUID.h"

#include <cstddef>
#include <cstdint>

namespace ravelmoss {

// Where one clip lies on the main row, in timeline frames. Computed from the
// clips on every query, never stored.
struct ClipPlacement {
    std::size_t index = 0;       // position in the project's clips
    UUID clipID;
    std::int64_t start = 0;
    std::int64_t end = 0;        // start + the clip's duration
    std::int64_t transitionIn = 0;  // head frames overlapping the previous clip
    std::int64_t transitionOut = 0; // tail frames overlapping the next clip

    std::int64_t duration() const { return end - start; }

    friend bool operator==(const ClipPlacement&, const ClipPlacement&) = default;
};

} // namespace ravelmoss
