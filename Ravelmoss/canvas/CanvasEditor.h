#pragma once

#include "Ravelmoss/editor/Selection.h"
#include "base/UUID.h"
#include "core/model/TextEffectKind.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ravelmoss {

class InspectorPanel;
class ProjectDocument;
struct Project;

// What the canvas needs of the editor window it sits in. The editor window
// controller answers through an adapter; the canvas holds it weakly, so once
// the editor is gone every query answers neutrally and every action does
// nothing. Main thread only.
class CanvasEditor {
public:
    virtual ~CanvasEditor() = default;

    // The open project's document; null while none is open.
    virtual ProjectDocument* document() const = 0;
    // The committed project, or the placeholder without a document.
    virtual Project project() const = 0;

    virtual const SelectionSet& selection() const = 0;
    virtual void setSelection(SelectionSet selection) = 0;

    virtual std::int64_t playhead() const = 0;
    // The skim frame, else the selection frame, else the playhead.
    virtual std::int64_t shownFrame() const = 0;
    virtual bool isPlaying() const = 0;
    // Stops playback where it is, as the user's pause does; nothing when
    // paused.
    virtual void pausePlayback() = 0;

    // Whether the end of the selected item's move is being edited.
    virtual bool cropEditsEnd() const = 0;
    // Sets cropEditsEnd and puts the playhead on that end of the selected
    // text effect's (overlay's) move.
    virtual void showTextEffectMoveEnd(bool end) = 0;
    virtual void showOverlayMoveEnd(bool end) = 0;

    // The title the preview leaves out (the overlay it draws transparent)
    // because the canvas draws it while it changes.
    virtual std::optional<UUID> liveTextID() const = 0;
    virtual void setLiveTextID(std::optional<UUID> id) = 0;
    virtual std::optional<UUID> liveOverlayID() const = 0;
    virtual void setLiveOverlayID(std::optional<UUID> id) = 0;

    // Adds a text effect of the kind to each title at the frame: one undo step.
    virtual void addTextEffect(TextEffectKind kind, const std::vector<UUID>& titleIDs, std::int64_t frame) = 0;

    // The panel the window's inspector shows; null when it shows none.
    virtual InspectorPanel* inspectorPanel() const = 0;
};

} // namespace ravelmoss
