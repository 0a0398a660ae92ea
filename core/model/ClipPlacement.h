#pragma once

#include "base/UUID.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

// The placements of one state of the main row, arranged once for the many
// questions an edit asks of them (one per connected item).
class ClipPlacementIndex {
public:
    explicit ClipPlacementIndex(std::vector<ClipPlacement> placements);

    const std::vector<ClipPlacement>& placements() const { return placements_; }

    // Calls `visit` with each placement that covers `frame` (start ≤ frame
    // < end), in order, until it returns false.
    template <typename Visit>
    void forEachCovering(std::int64_t frame, Visit&& visit) const
    {
        if (!ordered_) {
            for (const ClipPlacement& p : placements_)
                if (p.start <= frame && frame < p.end && !visit(p))
                    return;
            return;
        }
        for (const ClipPlacement& p : covering(frame))
            if (!visit(p))
                return;
    }

private:
    // Only for ordered placements: those covering `frame` lie together.
    std::span<const ClipPlacement> covering(std::int64_t frame) const;

    std::vector<ClipPlacement> placements_;
    // Starts and ends never decrease along the row, as they don't for clips
    // of positive length; a damaged row is searched from end to end.
    bool ordered_ = true;
};

} // namespace ravelmoss
