#pragma once

#include "Ravelmoss/editor/LibraryPreview.h"
#include "Ravelmoss/editor/LeftOut.h"
#include "Ravelmoss/editor/Selection.h"
#include "base/UUID.h"

#include <cstdint>
#include <optional>

namespace ravelmoss {

struct Project;

// The editor's passing state that changes what the preview shows.
struct ShownState {
    std::optional<UUID> liveTextID;    // left out: the canvas draws it
    // Left out too: the canvas draws it whole, posed at the end of its
    // selected move where the movie shows it only in part.
    std::optional<UUID> posedTextID;
    std::optional<UUID> liveOverlayID; // made transparent: the canvas draws it
    std::optional<LibraryPreview> libraryPreview;
    std::int64_t playhead = 0;
    SelectionSet selection;
    // Whether a canvas lies over every picture the preview shows, to draw
    // what it leaves out. Not while the full-screen preview shows the same
    // player with nothing over it: then nothing is left out, and the
    // preview shows every title and overlay as the export does.
    bool canvasOver = true;
};

// The project as the preview shows it: the live edits taken out and the
// hovered library title, text effect or effect placed at the playhead (a
// hovered transition is shown as a still instead).
Project shownProject(const Project& project, const ShownState& state);
// What shownProject leaves out of `project` for the canvas to draw: nothing
// where no canvas lies over the picture.
LeftOut leftOut(const Project& project, const ShownState& state);

// The frames of the clip under `playhead`, each transition shared half and
// half with the neighbour; three seconds from the playhead over no clip.
FrameSpan clipSpanAt(const Project& project, std::int64_t playhead);

} // namespace ravelmoss
