/*
 * Passes the inspector's questions and commands on to one editor window controller, held by a
 * pointer that turns null when the controller is destroyed. The forwarding methods test that
 * pointer first and, without an editor, give an empty or default answer or do nothing. The factory
 * joins the two sides: the editor's signals go straight to the inspector's refresh, while the link
 * points back at the inspector without owning it.
 */
#include "Ravelmoss/inspector/EditorInspector.h"
#include "Ravelmoss/editor/EditorCamera.h"

#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/viewer/ViewerViewController.h"

namespace ravelmoss {

EditorInspector::EditorInspector(EditorWindowController* editor) : editor_(editor) {}

InspectorViewController* EditorInspector::makeInspector(EditorWindowController* editor, QWidget* parent)
{
    auto link = std::make_shared<EditorInspector>(editor);
    auto* inspector = new InspectorViewController(link, parent);
    // The local shared pointer ends with this function, so the inspector is handed a share of the
    // link to hold.
    inspector->keepEditor(link);
    link->inspector_ = inspector;
    // Without an editor there is nothing to connect, but the inspector is still built and
    // refreshed once. The inspector is the receiver of each connection, so Qt drops them when
    // either side is destroyed.
    if (editor) {
        // The catalog too: what a clip's media turned out to hold once loaded
        // (a movie whose sound was left out) decides which rows show.
        for (auto signal : {&EditorWindowController::projectRefreshed, &EditorWindowController::selectionChanged,
                            &EditorWindowController::catalogRefreshed})
            QObject::connect(editor, signal, inspector, &InspectorViewController::refresh);
        QObject::connect(editor, &EditorWindowController::cameraChanged, inspector,
                         &InspectorViewController::refresh);
        QObject::connect(editor, &EditorWindowController::cameraEffectChanged, inspector,
                         &InspectorViewController::refresh);
    }
    // The first refresh comes after the back pointer and the connections are set, as no signal has
    // filled the inspector yet.
    inspector->refresh();
    return inspector;
}

ProjectDocument* EditorInspector::document()
{
    return editor_ ? editor_->document() : nullptr;
}

std::vector<InspectedItem> EditorInspector::selection() const
{
    if (!editor_)
        return {};
    // The items are copied out, so the caller's list does not change with the editor's selection.
    return {editor_->selection().begin(), editor_->selection().end()};
}

InspectorEditor::ClipTool EditorInspector::clipTool() const
{
    // The return type has no empty value, so crop is the answer when there is no editor.
    return editor_ ? editor_->clipTool() : ClipTool::crop;
}

void EditorInspector::setClipTool(ClipTool tool)
{
    if (editor_)
        editor_->setClipTool(tool);
}

InspectorEditor::OverlayTool EditorInspector::overlayTool() const
{
    return editor_ ? editor_->overlayTool() : OverlayTool::overlay;
}

void EditorInspector::setOverlayTool(OverlayTool tool)
{
    if (editor_)
        editor_->setOverlayTool(tool);
}

bool EditorInspector::cropEditsEnd() const
{
    return editor_ && editor_->cropEditsEnd();
}

void EditorInspector::setCropEditsEnd(bool editsEnd)
{
    if (editor_)
        editor_->setCropEditsEnd(editsEnd);
}

void EditorInspector::showOverlayMoveEnd(bool end)
{
    if (editor_)
        editor_->showOverlayMoveEnd(end);
}

void EditorInspector::showTextEffectMoveEnd(bool end)
{
    if (editor_)
        editor_->showTextEffectMoveEnd(end);
}

void EditorInspector::detachAudio(std::int64_t clipIndex)
{
    if (editor_)
        editor_->detachAudio(clipIndex);
}

void EditorInspector::reattachAudio(std::int64_t clipIndex)
{
    if (editor_)
        editor_->reattachAudio(clipIndex);
}

bool EditorInspector::isCameraOn() const
{
    return editor_ && editor_->camera().isOn();
}

bool EditorInspector::hasLiveCamera() const
{
    // Asked apart from isCameraOn(): this one tests whether the camera controller has a camera
    // object to give. The effect panel wants both to be true before it reads or changes the
    // camera's effect.
    return editor_ && editor_->camera().camera();
}

std::optional<Effect> EditorInspector::cameraEffect() const
{
    return editor_ ? editor_->camera().effect() : std::nullopt;
}

void EditorInspector::setCameraEffect(const Effect& effect)
{
    if (editor_)
        editor_->camera().setEffect(effect);
}

void EditorInspector::refreshViewer()
{
    if (!editor_)
        return;
    // The preview is synced before the viewer is told of the change. The viewer may be null, and
    // then only the preview is synced.
    editor_->syncPreview();
    // A tool change leaves the project as it was, yet the viewer must trade
    // the old tool's handles (a crop, say) for the new one's.
    if (ViewerViewController* viewer = editor_->viewer())
        viewer->projectDidChange();
}

void EditorInspector::refreshInspector()
{
    // Null when the link was not made by makeInspector, or once the inspector is destroyed.
    if (inspector_)
        inspector_->refresh();
}

void EditorInspector::setLiveTextID(const std::optional<UUID>& id)
{
    if (editor_)
        editor_->setLiveTextID(id);
}

// If title A was dragged and B has become live since, letting go of A leaves B live. With no live
// title the comparison is false too, and nothing is sent.
void EditorInspector::letGoOfTitle(const UUID& id)
{
    // Unless another drag has made another title live since.
    if (editor_ && editor_->liveTextID() == id)
        editor_->setLiveTextID(std::nullopt);
}

} // namespace ravelmoss
