#include "Ravelmoss/inspector/OptionsPopover.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScreen>
#include <QVBoxLayout>

namespace ravelmoss {

OptionsPopover::OptionsPopover(QWidget* content, Behaviour behaviour, QWidget* parent)
    : QFrame(parent, behaviour == Behaviour::transient ? Qt::Popup : (Qt::Tool | Qt::FramelessWindowHint)),
      content_(content), behaviour_(behaviour)
{
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

void OptionsPopover::showRelativeTo(QWidget* anchor)
{
    fitToContent();
    QPoint at(0, 0);
    if (anchor) {
        shareUndo(anchor->window());
        const QPoint topLeft = anchor->mapToGlobal(QPoint(0, 0));
        const int x = topLeft.x() + anchor->width() / 2 - width() / 2;
        int y = topLeft.y() - height() - 4;
        const QScreen* screen = anchor->screen();
        if (screen && y < screen->availableGeometry().top())
            y = topLeft.y() + anchor->height() + 4;
        at = QPoint(x, y);
    }
    move(at);
    show();
    raise();
    activateWindow();
}

void OptionsPopover::fitToContent()
{
    if (QLayout* l = layout())
        l->activate();
    const QSize fitting = sizeHint();
    if (fitting != size())
        resize(fitting);
}

void OptionsPopover::shareUndo(QWidget* owner)
{
    // A popover is a window of its own, and a transient one a popup that
    // holds the keyboard: the window's shortcuts answer only while that
    // window has the keyboard, so without its Undo and Redo here, the keys
    // would take back nothing the popover's fields changed.
    const auto undoes = [](const QKeySequence& keys) {
        for (QKeySequence::StandardKey standard : {QKeySequence::Undo, QKeySequence::Redo})
            if (QKeySequence::keyBindings(standard).contains(keys))
                return true;
        return false;
    };
    for (QAction* action : owner->findChildren<QAction*>())
        if (undoes(action->shortcut()) && !actions().contains(action))
            addAction(action);
}

void OptionsPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void OptionsPopover::commitTyping()
{
    // The fields commit typed text when they lose the focus.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

void OptionsPopover::closeEvent(QCloseEvent* event)
{
    commitTyping();
    QFrame::closeEvent(event);
}

void OptionsPopover::hideEvent(QHideEvent* event)
{
    commitTyping();
    QFrame::hideEvent(event);
}

} // namespace ravelmoss
