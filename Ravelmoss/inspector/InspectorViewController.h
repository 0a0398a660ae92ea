#pragma once

// Qt first: moc reads the standard headers only after Qt has set them up.
#include <QWidget>

#include "Ravelmoss/inspector/InspectorEditor.h"

#include <memory>
#include <optional>

class QHBoxLayout;
class QPushButton;

namespace ravelmoss {

class InspectorPanel;

// The inspector pane: a row of tool buttons over the panel of the item being
// inspected — the one selected item, or else the live camera's effect. A
// panel is built when the inspected item changes; every other refresh lets
// it update itself. With nothing to inspect the pane collapses.
class InspectorViewController : public QWidget {
    Q_OBJECT

public:
    explicit InspectorViewController(std::weak_ptr<InspectorEditor> editor, QWidget* parent = nullptr);

    // Keeps the editor's adapter alive as long as the pane.
    void keepEditor(std::shared_ptr<InspectorEditor> editor) { ownedEditor_ = std::move(editor); }

    // Chooses, builds or updates the panel. Main thread.
    void refresh();

    InspectorPanel* panel() const { return panel_; }
    const std::optional<InspectedItem>& panelSelection() const { return panelSelection_; }
    bool isCollapsed() const;

    QPushButton* overlayButton;
    QPushButton* cropButton;
    QPushButton* audioButton;
    QPushButton* speedButton;
    QPushButton* textButton;
    QPushButton* transitionButton;
    QPushButton* effectButton;

    // The tool actions of the buttons.
    void overlayTool();
    void cropTool();
    void audioTool();
    void speedTool();
    void itemTool();

private:
    static QPushButton* makeToolButton(const QString& glyph, const QString& tip);
    bool selectionIsOverlay() const;
    void updateToolButtons(const std::optional<InspectedItem>& inspected);
    // Refreshes this pane and, when the tool changed, the viewer's handles.
    void toolChanged(bool changed);

    void dropPanel();

    std::shared_ptr<InspectorEditor> ownedEditor_;
    std::weak_ptr<InspectorEditor> editor_;
    InspectorPanel* panel_ = nullptr;
    std::optional<InspectedItem> panelSelection_;
    QWidget* toolRow_;
    // Holds the panel (see PanelArea in the source).
    QWidget* panelArea_;
};

} // namespace ravelmoss
