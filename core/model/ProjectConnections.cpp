// Connections of audio clips and overlays to the main-track clip under their first frame.

#include "core/model/FrameMath.h"
#include "core/model/Project.h"

namespace ravelmoss {

std::optional<ClipConnection> Project::connectionAt(std::int64_t frame, const std::optional<ClipConnection>& present,
                                                    const std::vector<ClipPlacement>& placements)
{
    const ClipPlacement* chosen = nullptr;
    for (const ClipPlacement& placement : placements) {
        if (!(placement.start <= frame && frame < placement.end))
            continue;
        // An item already connected to one of two overlapping clips stays with
        // it; otherwise the later clip wins.
        if (present && present->clipID == placement.clipID) {
            chosen = &placement;
            break;
        }
        chosen = &placement;
    }
    if (!chosen)
        return std::nullopt;
    // Saturating: a damaged file can place a clip far below frame 0.
    return ClipConnection{chosen->clipID, subtractFrames(frame, chosen->start)};
}

void Project::reconnectItems()
{
    const std::vector<ClipPlacement> placements = clipPlacements();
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
