#include "Ravelmoss/editor/KeyRouting.h"

#include "Ravelmoss/controls/Popover.h"
#include "Ravelmoss/controls/TimecodeField.h"
#include "Ravelmoss/library/LibraryGridController.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ravelmoss {

namespace {

// An editable list holds the keyboard itself and hands the keys to its
// line field; a number box's line field has it.
bool editsText(const QWidget* widget)
{
    if (const auto* box = qobject_cast<const QComboBox*>(widget))
        return box->isEditable();
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
        || qobject_cast<const TimecodeField*>(widget);
}

constexpr int focusKinds = 4;
constexpr int keyKinds = 5;

// Rows by KeyKind, columns by KeyFocus. A field, and a popover's control,
// keeps what it types and edits with, the window's keys among them; the
// menus' keys with Ctrl or Alt reach the menus from anywhere; a field's
// Cut, Copy, Paste, Undo, Redo and Select All, and Return, Tab and Escape,
// go where Qt sends them (the field, or the menu that hands them to the
// field).
constexpr KeyRoute routeTable[keyKinds][focusKinds] = {
    //                 text                 popoverControl       grid                 view
    /* windowKey */ {KeyRoute::focused, KeyRoute::focused, KeyRoute::window, KeyRoute::window},
    /* character */ {KeyRoute::focused, KeyRoute::focused, KeyRoute::asUsual, KeyRoute::asUsual},
    /* fieldCommand */ {KeyRoute::asUsual, KeyRoute::asUsual, KeyRoute::asUsual, KeyRoute::asUsual},
    /* command */ {KeyRoute::shortcuts, KeyRoute::shortcuts, KeyRoute::shortcuts, KeyRoute::shortcuts},
    /* other */ {KeyRoute::asUsual, KeyRoute::asUsual, KeyRoute::asUsual, KeyRoute::asUsual},
};
static_assert(static_cast<int>(KeyFocus::view) == focusKinds - 1 && static_cast<int>(KeyKind::other) == keyKinds - 1,
              "the table has a row for every kind of key and a column for every kind of focus");

bool isWindowKey(int key)
{
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

} // namespace

KeyFocus keyFocus(const QWidget* focus)
{
    for (const QWidget* widget = focus; widget; widget = widget->parentWidget()) {
        if (editsText(widget))
            return KeyFocus::text;
        if (qobject_cast<const GridCollectionView*>(widget))
            return KeyFocus::grid;
        if (widget->isWindow())
            return qobject_cast<const Popover*>(widget) ? KeyFocus::popoverControl : KeyFocus::view;
    }
    return KeyFocus::view;
}

KeyKind keyKind(const QKeyEvent& key)
{
    // Keys of the keypad are the same keys; the group switch picks letters.
    const Qt::KeyboardModifiers held =
        key.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier | Qt::ShiftModifier);
    if (held == Qt::NoModifier) {
        if (isWindowKey(key.key()))
            return KeyKind::windowKey;
        // Keys below Escape are the characters themselves.
        if (key.key() < Qt::Key_Escape || (!key.text().isEmpty() && key.text().front().isPrint()))
            return KeyKind::character;
    }
    for (QKeySequence::StandardKey command : {QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste,
                                              QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll})
        if (key.matches(command))
            return KeyKind::fieldCommand;
    return held == Qt::NoModifier ? KeyKind::other : KeyKind::command;
}

KeyRoute keyRoute(KeyFocus focus, KeyKind key)
{
    return routeTable[static_cast<int>(key)][static_cast<int>(focus)];
}

} // namespace ravelmoss
