#pragma once

// Qt first: moc reads the standard headers only after Qt has set them up.
#include <QObject>
#include <QPointer>

#include "Ravelmoss/inspector/InspectorEditor.h"

class QWidget;

namespace ravelmoss {

class EditorWindowController;
class InspectorViewController;

// The inspector's view of an editor window controller. It follows the
// editor: a refresh of the editor (its project, selection, camera or move
// end) refreshes the inspector. Once the editor is gone it answers with no
// document and nothing selected, and does nothing.
class EditorInspector : public QObject, public InspectorEditor {
    Q_OBJECT

public:
    explicit EditorInspector(EditorWindowController* editor);

    // The editor's inspector pane, refreshed whenever the editor is.
    static InspectorViewController* makeInspector(EditorWindowController* editor, QWidget* parent = nullptr);

    ProjectDocument* document() override;
    std::vector<InspectedItem> selection() const override;
    ClipTool clipTool() const override;
    void setClipTool(ClipTool tool) override;
    OverlayTool overlayTool() const override;
    void setOverlayTool(OverlayTool tool) override;
    bool cropEditsEnd() const override;
    void setCropEditsEnd(bool editsEnd) override;
    void showOverlayMoveEnd(bool end) override;
    void showTextEffectMoveEnd(bool end) override;
    void detachAudio(std::int64_t clipIndex) override;
    void reattachAudio(std::int64_t clipIndex) override;
    bool isCameraOn() const override;
    bool hasLiveCamera() const override;
    std::optional<Effect> cameraEffect() const override;
    void setCameraEffect(const Effect& effect) override;
    void refreshViewer() override;
    void refreshInspector() override;
    void setLiveTextID(const std::optional<UUID>& id) override;
    void letGoOfTitle(const UUID& id) override;

private:
    QPointer<EditorWindowController> editor_;
    QPointer<InspectorViewController> inspector_;
};

} // namespace ravelmoss
