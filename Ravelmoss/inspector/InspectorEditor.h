#pragma once

#include "Ravelmoss/editor/LibraryPreview.h"
#include "Ravelmoss/editor/Selection.h"
#include "base/UUID.h"
#include "core/model/Effect.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ravelmoss {

class ProjectDocument;

// One item the editor can select, as the inspector sees it: its kind and
// identifier. A transition is named by the clip it follows; an effect by its
// layer, or by the live camera effect's id.
using InspectedItem = Selection;

// What the inspector needs of the editor window it sits in. The editor window
// controller answers through an adapter; tests answer with a small fake. The
// inspector holds it weakly: once the editor is gone every action does nothing.
// Main thread only.
class InspectorEditor {
public:
    // What a selected clip's and a selected overlay's panel show.
    using ClipTool = ravelmoss::ClipTool;
    using OverlayTool = ravelmoss::OverlayTool;

    virtual ~InspectorEditor() = default;

    // The open project's document; null while none is open.
    virtual ProjectDocument* document() = 0;
    virtual std::vector<InspectedItem> selection() const = 0;

    virtual ClipTool clipTool() const = 0;
    virtual void setClipTool(ClipTool tool) = 0;
    virtual OverlayTool overlayTool() const = 0;
    virtual void setOverlayTool(OverlayTool tool) = 0;

    // Whether the viewer's handles edit the end of a move rather than its start.
    virtual bool cropEditsEnd() const = 0;
    virtual void setCropEditsEnd(bool editsEnd) = 0;
    // Sets cropEditsEnd and puts the playhead on that end of the selected
    // overlay's or text effect's move.
    virtual void showOverlayMoveEnd(bool end) = 0;
    virtual void showTextEffectMoveEnd(bool end) = 0;

    // The clip's sound as an audio clip of its own, and back; each one undo step.
    virtual void detachAudio(std::int64_t clipIndex) = 0;
    virtual void reattachAudio(std::int64_t clipIndex) = 0;

    // The live camera: whether the viewer shows it, and its effect, read and
    // written whole under the camera's lock (frames render on its own queue).
    virtual bool isCameraOn() const = 0;
    virtual bool hasLiveCamera() const = 0;
    virtual std::optional<Effect> cameraEffect() const = 0;
    // Stores the effect and lets the camera start or stop listening for it.
    virtual void setCameraEffect(const Effect& effect) = 0;

    // The viewer shows the project anew (handles of the current tool included).
    virtual void refreshViewer() = 0;
    // The inspector chooses, builds or updates its panel again.
    virtual void refreshInspector() = 0;
    // The title the viewer shows as being edited live; none clears it.
    virtual void setLiveTextID(const std::optional<UUID>& id) = 0;
    // The title's live edit has ended: the preview draws it again, and the
    // viewer's canvas draws it until the picture shows it.
    virtual void letGoOfTitle(const UUID& id) = 0;
};

} // namespace ravelmoss
