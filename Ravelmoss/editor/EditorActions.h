#pragma once

// The editor's commands by action name, as one table: what each does, when
// it can apply, and how its menu item's text or check mark follows the
// state. The menus, the toolbar and the panes' buttons all send these names;
// EditorWindowController::perform and validate look them up here.

#include "Ravelmoss/document/CommandReach.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class QAction;

namespace ravelmoss {

class EditorCommands;
class EditorWindowController;
struct Project;

struct EditorAction {
    // What validation reads once for every command it asks about.
    struct State {
        const EditorWindowController& editor;
        const Project& project;
        const EditorCommands& commands;
        // The movie's length in frames; 0 without a document.
        std::int64_t length;
    };

    const char* name; // "splitClip:"
    // What the command changes: typing into a title in place goes on
    // through it or ends first as keepsTitleTyping says.
    CommandReach reach;
    // `sender`: the menu item or button that sent it (an Add Effect item
    // carries its kind), or null.
    void (*perform)(EditorWindowController& editor, QAction* sender);
    // Whether the command can apply now; null: always.
    bool (*validate)(const State& state);
    // Gives the item the text (or check mark) of the state; null: none.
    void (*title)(const EditorWindowController& editor, QAction& item) = nullptr;
    // Why the command can't apply now, where that is worth telling: said
    // when it is asked for all the same (by a tool button, or by its key
    // while its menu item is off), and it then does nothing. Absent where
    // it can apply, or where a disabled item says enough; null: never.
    std::optional<std::string> (*refusal)(const State& state) = nullptr;
};

// Every command of the editor, each name once.
std::span<const EditorAction> editorActions();
// The command of that name; null when it isn't the editor's.
const EditorAction* editorAction(const QString& name);

} // namespace ravelmoss
