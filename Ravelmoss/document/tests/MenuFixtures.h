#pragma once

// Menus of a window's menu bar opened and chosen from with the mouse, as a
// user does: the menu opens as a popup, validates its items, and the
// chosen item's command reaches the application's router.

#include "platform/foundation/testing/EventLoopWait.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace ravelmoss::testing {

// Opens the bar's menu of that title with a click; null when it didn't open.
inline QMenu* openMenu(QMenuBar* bar, const QString& title)
{
    for (QAction* item : bar->actions())
        if (item->text() == title) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
            if (!testing::turnUntil([] { return QApplication::activePopupWidget() != nullptr; }))
                return nullptr;
            // What the platform makes of the menu's showing (the offscreen
            // one activates it) happens while it is open.
            QApplication::processEvents();
            return qobject_cast<QMenu*>(QApplication::activePopupWidget());
        }
    return nullptr;
}

// The item of the menu that sends `action`; null when there is none.
inline QAction* menuItem(const QMenu* menu, const QString& action)
{
    for (QAction* item : menu->actions())
        if (item->objectName() == action)
            return item;
    return nullptr;
}

// Clicks the item of an open menu, which closes it and sends the command;
// false when the menu stays open.
[[nodiscard]] inline bool clickMenuItem(QMenu* menu, QAction* item)
{
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    const bool closed = testing::turnUntil([] { return QApplication::activePopupWidget() == nullptr; });
    // What the closing deferred (the keyboard given back) is done.
    QApplication::processEvents();
    return closed;
}

} // namespace ravelmoss::testing
