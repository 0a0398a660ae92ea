// Connections of audio clips and overlays to the main-track clip under their first frame.

#include "core/model/FrameMath.h"
#include "core/model/Project.h"

#include <algorithm>

namespace ravelmoss {

// covering needs both the starts and the ends in ascending order, so both are compared. The loop
// stops at the first pair that breaks it.
ClipPlacementIndex::ClipPlacementIndex(std::vector<ClipPlacement> placements) : placements_(std::move(placements))
{
    for (std::size_t i = 1; i < placements_.size() && ordered_; ++i)
        ordered_ = placements_[i - 1].start <= placements_[i].start && placements_[i - 1].end <= placements_[i].end;
}

// A placement covers start ≤ frame < end. With clips at 0–100 and 90–200, frame 95 gives both,
// frame 100 only the second and frame 250 an empty span. Both searches rely on the order the
// constructor tests for.
std::span<const ClipPlacement> ClipPlacementIndex::covering(std::int64_t frame) const
{
    const auto first = std::partition_point(placements_.begin(), placements_.end(),
                                            [&](const ClipPlacement& p) { return p.end <= frame; });
    const auto last = std::partition_point(first, placements_.end(),
                                           [&](const ClipPlacement& p) { return p.start <= frame; });
    return {first, last};
}

// With those two clips, an item at 95 connected to the first keeps it with offset 95; any other
// item gets the second with offset 5. The offset is always worked out anew from the start.
std::optional<ClipConnection> Project::connectionAt(std::int64_t frame, const std::optional<ClipConnection>& present,
                                                    const ClipPlacementIndex& placements)
{
    const ClipPlacement* chosen = nullptr;
    placements.forEachCovering(frame, [&](const ClipPlacement& placement) {
        chosen = &placement;
        // An item already connected to one of two overlapping clips stays with
        // it; otherwise the later clip wins.
        return !(present && present->clipID == placement.clipID);
    });
    if (!chosen)
        return std::nullopt;
    // Saturating: a damaged file can place a clip far below frame 0.
    return ClipConnection{chosen->clipID, subtractFrames(frame, chosen->start)};
}

// Each list is first only read, and opened through edit() just when some connection differs.
void Project::reconnectItems()
{
    const ClipPlacementIndex placements(clipPlacements());
    bool audioChanges = false;
    for (const AudioClip& clip : audioClips)
        audioChanges = audioChanges || connectionAt(clip.start, clip.connection, placements) != clip.connection;
    if (audioChanges)
        for (AudioClip& clip : audioClips.edit())
            clip.connection = connectionAt(clip.start, clip.connection, placements);
    bool overlayChanges = false;
    for (const OverlayClip& overlay : overlays)
        overlayChanges = overlayChanges || connectionAt(overlay.start, overlay.connection, placements) != overlay.connection;
    if (overlayChanges)
        for (OverlayClip& overlay : overlays.edit())
            overlay.connection = connectionAt(overlay.start, overlay.connection, placements);
}

} // namespace ravelmoss
