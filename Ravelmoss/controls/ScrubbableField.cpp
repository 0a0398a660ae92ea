/*
 * Routes a line edit's events into the drag and commit logic of Scrubbable. Without the focus, a
 * left press starts a possible drag, and the moves and release follow it there; with the focus,
 * the mouse works on the text as in a plain line edit. Hover, focus and enabled changes each end
 * in updateHoverOutline, since the outline and the cursor depend on all three.
 */
#include "Ravelmoss/controls/ScrubbableField.h"

#include "Ravelmoss/controls/HoverOutline.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace ravelmoss {

ScrubbableField::ScrubbableField(QWidget* parent) : QLineEdit(parent)
{
    // A press must not give the field the focus at once: it may become a
    // drag. A click without one starts typing (startEditing).
    setFocusPolicy(Qt::TabFocus);
    updateScrubCursor();
    connect(this, &QLineEdit::textEdited, this, [this] { typingChanged(); });
}

void ScrubbableField::updateScrubCursor()
{
    setCursor(isEditing() ? Qt::IBeamCursor : Qt::SizeVerCursor);
}

void ScrubbableField::startEditing()
{
    setFocus(Qt::MouseFocusReason);
    selectAll();
}

void ScrubbableField::mousePressEvent(QMouseEvent* event)
{
    // isEditing is simply having the focus, so once typing has begun a press places the caret
    // instead of starting a drag.
    if (isEditing() || event->button() != Qt::LeftButton)
        return QLineEdit::mousePressEvent(event);
    scrubPress(event);
}

void ScrubbableField::mouseMoveEvent(QMouseEvent* event)
{
    if (!scrubMove(event))
        QLineEdit::mouseMoveEvent(event);
}

void ScrubbableField::mouseReleaseEvent(QMouseEvent* event)
{
    // The button is tested first, so letting go of another button during a drag does not end it.
    if (event->button() != Qt::LeftButton || !scrubRelease())
        QLineEdit::mouseReleaseEvent(event);
}

void ScrubbableField::enterEvent(QEnterEvent* event)
{
    QLineEdit::enterEvent(event);
    isHovered = true;
    updateHoverOutline();
}

void ScrubbableField::leaveEvent(QEvent* event)
{
    QLineEdit::leaveEvent(event);
    isHovered = false;
    updateHoverOutline();
}

bool ScrubbableField::event(QEvent* event)
{
    // Asked before QLineEdit sees the event, which would otherwise claim the undo key for its own
    // text.
    if (passesUndoToWindow(event))
        return true;
    return QLineEdit::event(event);
}

void ScrubbableField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commitText();
        // QLineEdit never sees Return, so it does not emit returnPressed or editingFinished for
        // it.
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ScrubbableField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    updateHoverOutline();
}

void ScrubbableField::focusOutEvent(QFocusEvent* event)
{
    // A menu or another window taking the keyboard for a while is not the
    // end of typing.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        commitTextIfModified();
    // Runs after the commit because QLineEdit can emit editingFinished here, and listeners should
    // find the committed value.
    QLineEdit::focusOutEvent(event);
    updateHoverOutline();
}

void ScrubbableField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    hoverOutline()->setGeometry(rect());
}

void ScrubbableField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        updateHoverOutline();
}

} // namespace ravelmoss
