/*
 * Holds one static table that ties each command name to plain functions: one that carries the
 * command out, and optional ones that say whether it can apply, refresh its menu item or explain a
 * refusal. A name goes through editorAction to its row, whose functions get what they need as
 * arguments, since the rows keep no state. Some commands have EditorCommands make an edit through
 * applyCommand; the others call the editor or one of its parts directly. Perform receives nothing
 * from validate, so several commands look their target up again when they run.
 */
#include "Ravelmoss/editor/EditorActions.h"

#include "Ravelmoss/editor/EditorCamera.h"
#include "Ravelmoss/editor/EditorCaptions.h"
#include "Ravelmoss/editor/EditorCommands.h"
#include "Ravelmoss/editor/EditorVoiceover.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "core/model/TitlePreset.h"

#include <QAction>

#include <algorithm>

namespace ravelmoss {

namespace {

using Editor = EditorWindowController;
using State = EditorAction::State;
using Pane = EditorWindowController::Pane;

// Applies one of the editor's commands, made on whichever project the
// document makes it on.
template <EditorEdit (EditorCommands::*command)() const>
void applying(Editor& editor, QAction*)
{
    // The command is a template argument, so the lambda captures nothing and each applying<...> is
    // its own plain function, which is what the table's perform pointer can hold.
    editor.applyCommand([](const EditorCommands& commands) { return (commands.*command)(); });
}

void retitle(QAction& item, bool shown, const char* hide, const char* show)
{
    // The item names what choosing it will do next, so a shown pane gets the hide text.
    item.setText(QString::fromUtf8(shown ? hide : show));
}

// Without an anchor the zoom keeps the playhead where it is on screen.
void zoomBy(Editor& editor, double factor)
{
    // Without a timeline nothing happens. The factors 1.5 and 2/3 undo each other: from 100 points
    // per second, zooming in asks for 150, and zooming out from there asks for 100 again.
    if (TimelineViewController* timeline = editor.timeline())
        timeline->setZoom(timeline->timelineView()->pointsPerSecond() * factor);
}

using enum CommandReach;

// Fields go by position: name, reach, perform, validate, title, refusal. A row that ends after
// title leaves refusal null. A null validate still has to be written when a title follows it, or
// the title function would land in the wrong field.
const EditorAction actions[] = {
    // ---- Edit ----
    {"delete:", edits, [](Editor& e, QAction*) { e.deleteCommand(); },
     [](const State& s) { return !s.editor.selection().empty() || s.editor.libraryGridToDelete(); }, nullptr},
    {"selectAll:", moves, [](Editor& e, QAction*) { e.selectAllCommand(); },
     [](const State& s) { return s.editor.libraryGridToSelectAll() || !s.commands.selectAllBody().empty(); },
     nullptr},
    {"deselectAll:", moves, [](Editor& e, QAction*) { e.setSelection({}); },
     [](const State& s) { return !s.editor.selection().empty(); }, nullptr},
    {"copyStyle:", outside, [](Editor& e, QAction*) { e.copyStyle(); },
     [](const State& s) { return s.commands.selectedTitleIDs().size() == 1; }, nullptr},
    {"pasteStyle:", edits, [](Editor& e, QAction*) { e.pasteStyle(); },
     [](const State& s) { return !s.commands.selectedTitleIDs().empty() && Editor::hasStyleOnClipboard(); },
     nullptr},
    {"addCrossDissolve:", edits, applying<&EditorCommands::addCrossDissolve>,
     [](const State& s) { return !s.commands.selectedJunctions().empty(); }, nullptr},
    {"addTitle:", edits,
     [](Editor& e, QAction*) {
         // The menu command takes the first preset, so TitlePreset::all() must not be empty:
         // front() on an empty list is undefined.
         e.insertTitle(TitlePreset::all().front().make, e.playhead(), std::nullopt, std::nullopt);
     },
     nullptr, nullptr},
    {"addOverlay:", edits, [](Editor& e, QAction*) { e.addOverlays(e.addSelectedMediaAsOverlay(), e.playhead(), std::nullopt); },
     [](const State& s) { return !s.editor.addSelectedMediaAsOverlay().empty() && !s.editor.isEditingText(); },
     nullptr},
    {"addCaptions:", edits,
     [](Editor& e, QAction*) {
         // The target is found and tested afresh, because the selection may have changed, or a
         // transcription of the same media begun, since the item was enabled.
         EditorCaptions& captions = e.captions();
         if (const auto target = captions.target(); target && captions.canAdd(*target))
             captions.add(*target);
     },
     [](const State& s) {
         const EditorCaptions& captions = s.editor.captions();
         const auto target = captions.target();
         return !s.editor.isEditingText() && target && captions.canAdd(*target);
     },
     nullptr},
    // An Add Effect item's data is the kind's place in declaration order.
    {"addEffectFromMenu:", edits,
     [](Editor& e, QAction* sender) {
         // No sender gives -1, which the range check turns away. A sender without data gives 0,
         // since an empty QVariant converts to that, and so means the first kind.
         const int tag = sender ? sender->data().toInt() : -1;
         const auto kinds = EffectKind::allCases();
         if (tag >= 0 && static_cast<std::size_t>(tag) < kinds.size())
             e.addEffectUnderPlayhead(kinds[static_cast<std::size_t>(tag)]);
     },
     [](const State& s) { return s.length > 0; }, nullptr},

    // ---- Modify ----
    {"splitClip:", edits, applying<&EditorCommands::splitAtPlayhead>,
     [](const State& s) { return s.commands.canSplit(); }, nullptr,
     [](const State& s) { return s.commands.splitRefusal(); }},
    {"removeTransition:", edits, applying<&EditorCommands::removeTransitions>,
     [](const State& s) {
         // One transition among the selected items is enough, whatever else is selected.
         return std::any_of(s.editor.selection().begin(), s.editor.selection().end(),
                            [](const Selection& item) { return item.kind == Selection::Kind::transition; });
     },
     nullptr},
    {"addFreezeFrame:", edits, [](Editor& e, QAction*) { e.addFreezeFrame(); },
     [](const State& s) { return s.commands.canAddFreezeFrame(); }, nullptr,
     [](const State& s) { return s.commands.freezeFrameRefusal(); }},
    // The clip each finds in the project it is made on: the selected one
    // (and for Detach Audio, without one, the clip under the playhead).
    {"trimFreezeFrames:", edits,
     [](Editor& e, QAction*) {
         e.applyCommand([](const EditorCommands& c) -> std::optional<EditorEdit> {
             const auto index = c.selectedClipIndex();
             if (!index)
                 return std::nullopt;
             return c.trimFreezeFrames(*index);
         });
     },
     [](const State& s) {
         const auto index = s.commands.selectedClipIndex();
         // Enabled as soon as either count is nonzero: {0, 3} passes, {0, 0} does not. The index
         // is tested first because it is dereferenced.
         return index && s.project.freezeFrameCounts(*index) != std::pair<std::int64_t, std::int64_t>{0, 0};
     },
     nullptr},
    {"detachAudio:", edits,
     [](Editor& e, QAction*) {
         // The editor is captured because canDetachAudio is its own question, while the project
         // and the clip index both come from the commands, so index and project match.
         e.applyCommand([&e](const EditorCommands& c) -> std::optional<EditorEdit> {
             const auto index = c.targetClipIndex();
             if (!index || !e.canDetachAudio(c.project(), *index))
                 return std::nullopt;
             return c.detachAudio(*index);
         });
     },
     [](const State& s) {
         const auto index = s.commands.targetClipIndex();
         return index && s.editor.canDetachAudio(s.project, *index);
     },
     nullptr},
    {"recordVoiceover:", opens, [](Editor& e, QAction*) { e.voiceover().record(); }, nullptr, nullptr},

    // ---- File ----
    {"importMedia:", opens, [](Editor& e, QAction*) { e.importMedia(); }, nullptr, nullptr},
    {"exportVideo:", opens, [](Editor& e, QAction*) { e.presentExportSheet(); },
     [](const State& s) { return s.length > 0 && !s.editor.exportSheetShown(); }, nullptr},

    // ---- View ----
    {"togglePlayback:", moves, [](Editor& e, QAction*) { e.togglePlayback(); },
     [](const State& s) { return s.length > 0 && !s.editor.isEditingText(); }, nullptr},
    {"goToBeginning:", moves, [](Editor& e, QAction*) { e.goToBeginning(); },
     [](const State& s) { return !s.editor.isEditingText(); }, nullptr},
    {"goToEnd:", moves, [](Editor& e, QAction*) { e.goToEnd(); }, [](const State& s) { return !s.editor.isEditingText(); },
     nullptr},
    {"toggleLoopPlayback:", view, [](Editor& e, QAction*) { e.toggleLoopPlayback(); }, nullptr,
     [](const Editor& e, QAction& item) {
         // A QAction shows a check mark only while checkable, so that is set along with the mark;
         // setting it again on later refreshes changes nothing.
         item.setCheckable(true);
         item.setChecked(e.loops());
     }},
    {"zoomIn:", view, [](Editor& e, QAction*) { zoomBy(e, 1.5); }, nullptr, nullptr},
    {"zoomOut:", view, [](Editor& e, QAction*) { zoomBy(e, 2.0 / 3.0); }, nullptr, nullptr},
    {"zoomToFit:", view,
     [](Editor& e, QAction*) {
         if (TimelineViewController* timeline = e.timeline())
             timeline->zoomToFit();
     },
     nullptr, nullptr},
    {"toggleMediaBrowser:", view, [](Editor& e, QAction*) { e.setPaneShown(Pane::library, !e.isPaneShown(Pane::library)); },
     nullptr,
     [](const Editor& e, QAction& item) {
         retitle(item, e.isPaneShown(Pane::library), "Hide Media Browser", "Show Media Browser");
     }},
    {"toggleTimeline:", view, [](Editor& e, QAction*) { e.setPaneShown(Pane::timeline, !e.isPaneShown(Pane::timeline)); },
     nullptr,
     [](const Editor& e, QAction& item) {
         retitle(item, e.isPaneShown(Pane::timeline), "Hide Timeline", "Show Timeline");
     }},
    {"toggleCamera:", hidesCanvas, [](Editor& e, QAction*) { e.camera().setOn(!e.camera().isOn()); }, nullptr,
     [](const Editor& e, QAction& item) { retitle(item, e.camera().isOn(), "Hide Live Camera", "Show Live Camera"); }},
    {"toggleAudioMeters:", view, [](Editor& e, QAction*) { e.toggleAudioMeters(); }, nullptr,
     [](const Editor& e, QAction& item) {
         retitle(item, e.showsAudioMeters(), "Hide Audio Meters", "Show Audio Meters");
     }},
    {"toggleFullScreenPreview:", hidesCanvas, [](Editor& e, QAction*) { e.toggleFullScreenPreview(); }, nullptr, nullptr},
    // The viewer's camera menu calls chooseCamera with its device; the name
    // is the editor's all the same.
    {"chooseCamera:", view, [](Editor&, QAction*) {}, nullptr, nullptr},
};

} // namespace

std::span<const EditorAction> editorActions()
{
    return actions;
}

const EditorAction* editorAction(const QString& name)
{
    // Taken by reference: the address returned must be that of the table's own row, not of a loop
    // copy. Names match exactly, with case and colon, so "splitClip:" is found and "splitClip"
    // gives null.
    for (const EditorAction& action : actions)
        if (name == QLatin1String(action.name))
            return &action;
    return nullptr;
}

} // namespace ravelmoss
