#pragma once

#include "Ravelmoss/controls/Scrubbable.h"

#include <QLineEdit>

namespace ravelmoss {

// A number field that can be typed into or scrubbed: press on the number and
// drag up or down. A click without a drag starts typing.
class ScrubbableField : public QLineEdit, public Scrubbable {
    Q_OBJECT

public:
    explicit ScrubbableField(QWidget* parent = nullptr);

    bool isEditing() const override { return hasFocus(); }

protected:
    bool event(QEvent* event) override;
    QWidget* control() override { return this; }
    QLineEdit* textEditor() override { return this; }
    void updateScrubCursor() override;
    void startEditing() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace ravelmoss
