#pragma once

namespace ravelmoss {

// What running a command changes, named by each command's table (the
// editor's, the window's, the application's). Whether typing into a title
// in place goes on through the command follows from it alone: a command
// that changes neither the project, the selection nor the playhead, and
// leaves the viewer's canvas shown, never ends the typing. What it opens
// borrows the keyboard and gives it back to the title as it closes,
// however it closed.
enum class CommandReach {
    // Opens a popover, panel, sheet, question or window, and changes
    // nothing by itself: what the user does there is its own step.
    opens,
    // Only how the window shows things: the timeline's zoom, the panes and
    // meters, looping, which camera the live view would use.
    view,
    // Windows: minimising, zooming, bringing to the front, closing and
    // quitting. A window that does close ends its typing as it goes, once
    // any question about unsaved work has been answered.
    windows,
    // Outside the project: the clipboard, the list of recent projects.
    outside,
    // Takes back or makes again the document's steps, the typing's own
    // among them; the open editor shows the text each step leaves.
    steps,
    // The project (and with it, maybe, the selection or the playhead).
    edits,
    // Only the selection or the playhead: selecting, going to the start or
    // the end, playing.
    moves,
    // Hides the viewer's canvas: the live camera, the full-screen preview.
    hidesCanvas,
};

// Whether typing into a title goes on through a command of that reach;
// any other ends it first, keeping what was typed (a title left blank gets
// its text back).
constexpr bool keepsTitleTyping(CommandReach reach)
{
    switch (reach) {
    case CommandReach::opens:
    case CommandReach::view:
    case CommandReach::windows:
    case CommandReach::outside:
    case CommandReach::steps:
        return true;
    case CommandReach::edits:
    case CommandReach::moves:
    case CommandReach::hidesCanvas:
        return false;
    }
    return false;
}

} // namespace ravelmoss
