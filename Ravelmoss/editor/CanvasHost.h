/*
 * Lets code that knows only the CanvasEditor interface work on an editor window. The object holds
 * nothing but a reference to the controller, so a forward declaration is enough here and the
 * controller's full header is needed only where the methods are defined.
 */
#pragma once

#include "Ravelmoss/canvas/CanvasEditor.h"

namespace ravelmoss {

class EditorWindowController;

// The editor window as the canvas over its viewer sees it: every request
// goes to the window's controller.
class CanvasHost final : public CanvasEditor {
public:
    explicit CanvasHost(EditorWindowController& editor) : editor_(editor) {}

    ProjectDocument* document() const override;
    Project project() const override;
    // Handed on by reference: copy it first if the old selection is still needed after
    // setSelection.
    const SelectionSet& selection() const override;
    void setSelection(SelectionSet selection) override;
    std::int64_t playhead() const override;
    std::int64_t shownFrame() const override;
    bool isPlaying() const override;
    void pausePlayback() override;
    bool cropEditsEnd() const override;
    void showTextEffectMoveEnd(bool end) override;
    void showOverlayMoveEnd(bool end) override;
    std::optional<UUID> liveTextID() const override;
    void setLiveTextID(std::optional<UUID> id) override;
    std::optional<UUID> liveOverlayID() const override;
    void setLiveOverlayID(std::optional<UUID> id) override;
    void addTextEffect(TextEffectKind kind, const std::vector<UUID>& titleIDs, std::int64_t frame) override;
    InspectorPanel* inspectorPanel() const override;

private:
    // Not owned: the controller must outlive this host.
    EditorWindowController& editor_;
};

} // namespace ravelmoss
