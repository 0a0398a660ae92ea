#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <vector>

class QMenuBar;
class QObject;

namespace ravelmoss {

// The modifier keys as the commands' key equivalents name them. On Linux
// command becomes Ctrl and option Alt. Nothing uses the Super (Meta) key,
// which Linux desktops keep for themselves.
enum KeyModifier : unsigned {
    noModifier = 0,
    command = 1,
    shift = 2,
    option = 4,
};

// One item of the menu bar: a command, a separator, a section header or a
// submenu. `action` names the command the item sends; the window that is
// active handles it (see MenuRouter).
struct MenuItemDefinition {
    enum class Kind { command, separator, header, submenu };
    Kind kind = Kind::command;
    QString title;
    QString action;
    QString key; // one character, or "home" / "end" / "delete"; empty for none
    unsigned modifiers = command;
    int tag = 0;                          // the effect kind of an Add Effect item
    std::vector<MenuItemDefinition> items = {}; // a submenu's items
    // A second key with the same modifiers, for a key most keyboards type
    // with Shift: Zoom In answers Ctrl+= as well as Ctrl++.
    QString alternateKey = {};

    static MenuItemDefinition separator() { return {Kind::separator, {}, {}, {}, noModifier}; }
};

struct MenuDefinition {
    QString title;
    std::vector<MenuItemDefinition> items;
};

// The whole menu bar as data: every menu, title, action and key. The Closed
// Captions submenu is there only when captions can be made on this computer.
std::vector<MenuDefinition> mainMenuDefinition(const QString& displayName, bool captionsAvailable);

// The Linux key sequence of a key equivalent.
QKeySequence keySequence(const QString& key, unsigned modifiers);
// Every key sequence of an item, its alternate after its own key.
QList<QKeySequence> keySequences(const MenuItemDefinition& item);

// Whether the application handles the command itself, with or without a
// project window (New, Open, Quit, About…); the rest need a project.
bool isApplicationCommand(const QString& action);

// A menu bar built from the definition. Every command item becomes a QAction whose
// objectName is its action, and whose triggering calls `router`'s
// perform(QString action) slot. Titles show as they stand, ampersands too; a
// menu without items is left out. Cut, Copy and Paste are enabled for the
// window's text field each time their menu opens (see TextFieldCommands).
QMenuBar* buildMenuBar(const std::vector<MenuDefinition>& menus, QObject* router);

} // namespace ravelmoss
