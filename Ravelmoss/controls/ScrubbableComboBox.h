#pragma once

#include "Ravelmoss/controls/Scrubbable.h"

#include <QComboBox>
#include <QPointer>

#include <vector>

namespace ravelmoss {

class ScrubbableComboBox;

// The part of a scrubbable combo box over its text, which takes the mouse
// for scrubbing while the box is not being typed into.
class ScrubArea : public QWidget {
    Q_OBJECT

public:
    explicit ScrubArea(ScrubbableComboBox* owner);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPointer<ScrubbableComboBox> owner_;
};

// A number box with a list of preset values that can also be typed into or
// scrubbed by dragging on its text. Picking a preset sends the action on a
// later turn of the event loop, once the text shows the picked value.
class ScrubbableComboBox : public QComboBox, public Scrubbable {
    Q_OBJECT

public:
    explicit ScrubbableComboBox(QWidget* parent = nullptr);

    // Replaces the list; the same list again changes nothing, not even the
    // selected item.
    void setPresets(const std::vector<double>& presets);
    const std::vector<double>& presets() const { return presets_; }
    // The preset picked from the list, while the value is still that preset.
    std::optional<double> selectedPreset() const;

    bool isEditing() const override { return hasFocus(); }
    // The text part, without the pop-up button.
    QRect textRect() const;
    ScrubArea* scrubArea() const { return scrubArea_; }

protected:
    bool event(QEvent* event) override;
    QWidget* control() override { return this; }
    QLineEdit* textEditor() override { return lineEdit(); }
    void updateScrubCursor() override;
    void startEditing() override;

    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class ScrubArea;
    void layoutOverlays();
    void presetPicked(int index);

    std::vector<double> presets_;
    ScrubArea* scrubArea_;
};

} // namespace ravelmoss
