#include "Ravelmoss/controls/Popover.h"

#include "Ravelmoss/controls/Scrubbable.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>

namespace ravelmoss {

Popover::Popover(QWidget* parent, Qt::WindowFlags flags) : QFrame(parent, flags) {}

Popover* Popover::of(const QWidget* widget)
{
    return widget ? qobject_cast<Popover*>(widget->window()) : nullptr;
}

void Popover::answerFor(const QWidget* opener)
{
    QWidget* window = opener ? opener->window() : nullptr;
    if (window == this)
        return;
    // A popover opened from another one answers for the same window.
    if (const Popover* popover = qobject_cast<Popover*>(window); popover && popover->owner())
        window = popover->owner();
    owner_ = window;
    shareKeys();
}

void Popover::shareKeys()
{
    // A popover is a window of its own, and a popup holds the keyboard: the
    // window's shortcuts answer only while that window has the keyboard, so
    // without them here the menus' keys would do nothing from the popover
    // (Undo would take back nothing its fields changed, Export Video… would
    // not open). What a field or control here types and edits with stays
    // its own: the owner routes the popover's keys (see KeyRouting).
    if (!owner_)
        return;
    const QList<QAction*> own = actions();
    for (QAction* action : owner_->findChildren<QAction*>())
        if (!action->shortcuts().isEmpty() && !own.contains(action))
            addAction(action);
}

void Popover::showEvent(QShowEvent* event)
{
    if (!owner_)
        answerFor(parentWidget());
    QFrame::showEvent(event);
}

void Popover::commitTyping()
{
    QWidget* focused = focusWidget();
    if (!focused || Scrubbable::commitTypingIn(focused))
        return;
    // A line field commits as it loses the keyboard: it gets it back at once.
    if (auto* line = qobject_cast<QLineEdit*>(focused); line && line->isModified()) {
        line->clearFocus();
        line->setFocus(Qt::OtherFocusReason);
    }
}

void Popover::letGoOfTyping()
{
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

void Popover::closeEvent(QCloseEvent* event)
{
    letGoOfTyping();
    QFrame::closeEvent(event);
}

void Popover::hideEvent(QHideEvent* event)
{
    letGoOfTyping();
    QFrame::hideEvent(event);
}

} // namespace ravelmoss
