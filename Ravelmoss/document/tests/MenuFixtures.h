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

#include <optional>
#include <string>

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

// After a menu: a window is active again, as the desktop leaves it (the
// offscreen platform leaves the closed menu active), and the menu bar, which
// a menu closed with Escape leaves the keyboard to, has given it back to
// where it was in `window`.
[[nodiscard]] inline bool keyboardBack(QWidget* window)
{
    const auto aWindowIsActive = [] {
        return QApplication::activeWindow() && QApplication::activeWindow()->windowType() != Qt::Popup;
    };
    if (!aWindowIsActive())
        window->activateWindow();
    return testing::turnUntil([&] { return aWindowIsActive() && !qobject_cast<QMenuBar*>(window->focusWidget()); });
}

// Chooses the item that sends `action` from the menu of that title of the
// window's bar with the mouse, and waits for the keyboard to come back; what
// went wrong, or nothing.
[[nodiscard]] inline std::optional<std::string> chooseMenuItem(QMenuBar* bar, QWidget* window, const QString& title,
                                                               const QString& action)
{
    QMenu* menu = openMenu(bar, title);
    if (!menu)
        return title.toStdString() + " did not open";
    QAction* item = menuItem(menu, action);
    if (!item || !item->isEnabled()) {
        QTest::keyClick(menu, Qt::Key_Escape);
        (void)keyboardBack(window);
        return action.toStdString() + (item ? " is off" : " is not there");
    }
    if (!clickMenuItem(menu, item))
        return action.toStdString() + " left its menu open";
    if (!keyboardBack(window))
        return "the keyboard did not come back after " + action.toStdString();
    return std::nullopt;
}

} // namespace ravelmoss::testing
