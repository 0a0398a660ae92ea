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
        // A popover opened from another one answers for the same window.
        QWidget* window = anchor->window();
        if (auto* opener = qobject_cast<OptionsPopover*>(window); opener && opener->owner())
            window = opener->owner();
        owner_ = window;
        shareKeys(window);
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

void OptionsPopover::shareKeys(QWidget* owner)
{
    // A popover is a window of its own, and a transient one a popup that
    // holds the keyboard: the window's shortcuts answer only while that
    // window has the keyboard, so without them here, the menus' keys would
    // do nothing from the popover (Undo would take back nothing its fields
    // changed). What a field or control here types and edits with stays
    // its own (the window routes the popover's keys, see KeyRouting).
    for (QAction* action : owner->findChildren<QAction*>())
        if (!action->shortcuts().isEmpty() && !actions().contains(action))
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
