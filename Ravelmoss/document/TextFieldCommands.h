#pragma once

#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace ravelmoss {

// The Edit menu's Cut, Copy and Paste belong to the text field the keyboard
// is in (a line or text field, a title being typed into, the timecode
// field), not to the window or its editor: they act on that field alone and
// change nothing else, so that typing into a title goes on through them.
// Delete and Select All act on the text field too while one has the
// keyboard (not the timecode field, which has no text to select); elsewhere
// they are the window's. Each menu bar routes them here, whichever window
// it belongs to.

// Whether the command is the field's alone (Cut, Copy, Paste).
bool isTextFieldCommand(const QString& action);

// Whether the field `window`'s keyboard is in takes the command before the
// window: the field's own always, Delete and Select All when a text field
// has the keyboard.
bool textFieldTakes(const QString& action, const QWidget* window);

// Whether the field `window`'s keyboard is in can do it now: Cut and Delete
// need an editable field with a selection, Copy a selection (the timecode
// field copies the time it shows), Paste an editable field and text on the
// clipboard (the timecode field takes any text, and refuses a bad one with a
// beep), Select All some text. False when no field has the keyboard.
bool canPerformTextFieldCommand(const QString& action, const QWidget* window);

// Does it on that field; false when it can't.
bool performTextFieldCommand(const QString& action, QWidget* window);

// The window whose menu bar holds the item or menu, through its submenus;
// null when it is in none.
QWidget* menuOwnerWindow(const QAction* item);
QWidget* menuOwnerWindow(const QMenu* menu);

// Each menu of the bar enables the commands the field takes as they can
// apply when it opens. Their keys need none: a field takes them before the
// menu does.
void validateTextFieldCommands(QMenuBar* bar);

} // namespace ravelmoss
