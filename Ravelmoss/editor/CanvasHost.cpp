/*
 * Carries the canvas's reads and requests to the editor window's controller and keeps no copy of
 * the results, so each read asks the controller afresh. Most calls pass straight through; the
 * playback calls go on to the controller's preview, and the inspector's panel is found through its
 * viewer.
 */
#include "Ravelmoss/editor/CanvasHost.h"

#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/PreviewPort.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/viewer/ViewerViewController.h"

namespace ravelmoss {

ProjectDocument* CanvasHost::document() const { return editor_.document(); }
Project CanvasHost::project() const { return editor_.project(); }
const SelectionSet& CanvasHost::selection() const { return editor_.selection(); }
void CanvasHost::setSelection(SelectionSet selection) { editor_.setSelection(std::move(selection)); }
std::int64_t CanvasHost::playhead() const { return editor_.playhead(); }
std::int64_t CanvasHost::shownFrame() const { return editor_.shownFrame(); }
bool CanvasHost::isPlaying() const { return editor_.preview().isPlaying(); }
void CanvasHost::pausePlayback()
{
    // The preview is stopped here with a toggle, so the check matters: without it, a pause while
    // already stopped would start playback.
    if (editor_.preview().isPlaying())
        editor_.preview().togglePlay();
}
bool CanvasHost::cropEditsEnd() const { return editor_.cropEditsEnd(); }
void CanvasHost::showTextEffectMoveEnd(bool end) { editor_.showTextEffectMoveEnd(end); }
void CanvasHost::showOverlayMoveEnd(bool end) { editor_.showOverlayMoveEnd(end); }
std::optional<UUID> CanvasHost::liveTextID() const { return editor_.liveTextID(); }
void CanvasHost::setLiveTextID(std::optional<UUID> id) { editor_.setLiveTextID(std::move(id)); }
std::optional<UUID> CanvasHost::liveOverlayID() const { return editor_.liveOverlayID(); }
void CanvasHost::setLiveOverlayID(std::optional<UUID> id) { editor_.setLiveOverlayID(std::move(id)); }

void CanvasHost::addTextEffect(TextEffectKind kind, const std::vector<UUID>& titleIDs, std::int64_t frame)
{
    editor_.addTextEffect(kind, titleIDs, frame);
}

InspectorPanel* CanvasHost::inspectorPanel() const
{
    // Looked up on each call rather than kept, so no stale pointer is held here. findChild
    // searches the viewer's children at every depth; with no viewer or no inspector among them the
    // result is null, which callers must check for.
    ViewerViewController* viewer = editor_.viewer();
    const auto* inspector = viewer ? viewer->findChild<InspectorViewController*>() : nullptr;
    return inspector ? inspector->panel() : nullptr;
}

} // namespace ravelmoss
