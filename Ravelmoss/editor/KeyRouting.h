#pragma once

#include <QKeyCombination>

class QKeyEvent;
class QWidget;

namespace ravelmoss {

// Where a key pressed in an editor window, or in a popover opened from
// one, goes. One table decides it from what has the keyboard and what the
// key is; the window's event filter reads it for the window's own key
// handler and for the menus' shortcuts alike, so the two never disagree
// about a field.

// What has the keyboard, as far as keys go.
enum class KeyFocus {
    // Edits text: a line or text field, an editable list's field (a number
    // with presets), a number box, the search field, the timecode field, a
    // title being typed into, the fields of a popover.
    text,
    // A control of a popover other than a field: a button or colour well
    // (Space presses it), a pop-up list, a slider. A popover is a window of
    // its own, without the window's key handler.
    popoverControl,
    // A grid of the library.
    grid,
    // Anything else of the window: the timeline, the viewer, the
    // inspector's buttons, colour wells and pop-up lists.
    view,
};

// What the key is, for the table.
enum class KeyKind {
    // The keys the window's key handler answers: Space, the delete keys,
    // Home, End and the arrows, with Shift at most.
    windowKey,
    // Any other character typed, with Shift at most.
    character,
    // A text field's own Cut, Copy, Paste, Undo, Redo and Select All, by
    // the platform's bindings.
    fieldCommand,
    // Any other key with Ctrl, Alt or Super held.
    command,
    // Return, Tab, Escape, the page and function keys, with Shift at most.
    other,
};

enum class KeyRoute {
    // The focused widget's alone: neither a shortcut nor the window's key
    // handler sees it.
    focused,
    // The window's key handler first; what it leaves goes to the focused
    // widget.
    window,
    // The shortcuts first (the menus' keys), whatever the focused widget
    // would make of it; a key no shortcut has goes to the focused widget.
    // The editing alternates of Qt's line edit on X11 (Ctrl+E for the end
    // of the line, Ctrl+U…) give way to the menus' keys so.
    shortcuts,
    // As Qt dispatches it: the focused widget may take it before the
    // shortcuts do (a field's Cut, Copy, Paste, Undo, Redo, Select All).
    asUsual,
};

// What kind of thing `focus` is, walking up to its window: a widget inside
// a field (a number box's line field) is the field.
KeyFocus keyFocus(const QWidget* focus);

KeyKind keyKind(const QKeyEvent& key);

// The table.
KeyRoute keyRoute(KeyFocus focus, KeyKind key);

} // namespace ravelmoss
