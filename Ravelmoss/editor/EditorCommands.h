#pragma once

#include "Ravelmoss/editor/Selection.h"
#include "core/model/AudioClip.h"
#include "core/model/EffectKind.h"
#include "core/model/Project.h"
#include "core/model/TextEffectKind.h"
#include "core/model/TransitionKind.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

struct TextOverlay;
struct TextStyle;

// What one editor command decided: the project to commit (absent when the
// command changes nothing, so no undo step is made), its undo name, the
// selection to assign afterwards (absent: leave it) and the frames the
// timeline should scroll to show.
struct EditorEdit {
    std::optional<Project> project;
    std::string actionName;
    std::optional<SelectionSet> selection;
    std::optional<FrameSpan> reveal;

    bool changes() const { return project.has_value(); }
};

// The editing commands of the editor window as pure functions of the
// project, the selection and the playhead: each builds its change with the
// model's edits, lets connected items follow their clips, and answers what
// to commit. Nothing here touches a document or a window.
class EditorCommands {
public:
    using TitleMaker = std::function<TextOverlay(std::int64_t start, std::int64_t fps)>;

    EditorCommands(Project project, SelectionSet selection, std::int64_t playhead);

    // What the commands are made of: a command reads the project it acts on
    // (the clip under the playhead, a span, an index) from here, never from
    // another project.
    const Project& project() const { return project_; }

    // ---- Target finders (also used to enable menu items) ----

    SelectionSet selectAllBody() const;
    std::vector<std::int64_t> selectedJunctions() const;
    std::vector<UUID> splitAudioTargets() const;
    std::vector<UUID> splitOverlayTargets() const;
    std::optional<std::int64_t> targetClipIndex() const;
    std::optional<std::int64_t> selectedClipIndex() const;
    bool canAddFreezeFrame() const;
    bool canSplit() const;
    // What is said when a cut of the main row at the playhead is asked for
    // where it would fall inside a transition; absent where it can be made
    // or nothing is there to cut.
    std::optional<std::string> clipSplitRefusal() const;
    // The same for Split Clip at Playhead, which has nothing to refuse while
    // it cuts selected audio clips or overlays instead.
    std::optional<std::string> splitRefusal() const;
    // What is said when a freeze frame is asked for where a transition
    // shows; absent outside every transition.
    std::optional<std::string> freezeFrameRefusal() const;
    // The ids of the selected titles, or of the titles that own the selected
    // text effects when no title is selected.
    std::vector<UUID> selectedTitleIDs() const;

    // ---- Commands ----

    EditorEdit addCrossDissolve() const;
    EditorEdit splitAtPlayhead() const;
    EditorEdit splitItem(const Selection& item) const;
    EditorEdit addFreezeFrame() const;
    EditorEdit trimFreezeFrames(std::int64_t index) const;
    EditorEdit detachAudio(std::int64_t index) const;
    EditorEdit reattachAudio(std::int64_t index) const;
    EditorEdit toggleMute(bool muted, std::int64_t index) const;
    EditorEdit toggleReverse(bool reversed, std::int64_t index) const;
    EditorEdit duplicateSelection() const;
    EditorEdit deleteSelection() const;
    EditorEdit removeTransitions() const;

    // Media that isn't audio goes to the main row at `index`; audio media are
    // left for addAudio (see audioOf).
    EditorEdit addClips(const std::vector<UUID>& mediaIDs, std::int64_t index) const;
    // The ids among `mediaIDs` whose media are audio, in order.
    std::vector<UUID> audioOf(const std::vector<UUID>& mediaIDs) const;
    EditorEdit addAudio(const std::vector<UUID>& mediaIDs, std::int64_t frame, std::optional<std::int64_t> row,
                        AudioRole role) const;
    EditorEdit addOverlays(const std::vector<UUID>& mediaIDs, std::int64_t frame,
                           std::optional<std::int64_t> row) const;
    EditorEdit insertTitle(const TitleMaker& make, std::int64_t frame, std::optional<std::int64_t> row,
                           std::optional<TextEffectKind> kind) const;
    // Absent when no title is selected.
    std::optional<EditorEdit> changeTitle(const TitleMaker& make) const;
    EditorEdit addTextEffect(TextEffectKind kind, const std::vector<UUID>& titleIDs, std::int64_t frame) const;
    // Absent when neither a text effect nor a title is selected.
    std::optional<EditorEdit> changeTextEffect(TextEffectKind kind) const;
    EditorEdit addTransition(TransitionKind kind, std::int64_t index) const;
    EditorEdit addEffect(EffectKind kind, std::int64_t start, std::int64_t length,
                         std::optional<std::int64_t> row) const;
    // Over the clip under the playhead, inside the halves of its transitions.
    EditorEdit addEffectUnderPlayhead(EffectKind kind) const;
    // Absent when no effect layer (transition) is selected.
    std::optional<EditorEdit> changeEffect(EffectKind kind) const;
    std::optional<EditorEdit> changeTransitions(TransitionKind kind) const;
    EditorEdit removeMediaItems(const std::vector<UUID>& mediaIDs) const;
    EditorEdit pasteStyle(const TextStyle& style) const;

    // The undo name of deleting `selection`: "Delete Clip", "Delete Titles", "Delete".
    static std::string deleteUndoName(const SelectionSet& selection);

private:
    // The project after `change`, or absent when it ends where it began.
    std::optional<Project> change(const std::function<void(Project&)>& mutation) const;

    Project project_;
    SelectionSet selection_;
    std::int64_t playhead_;
};

} // namespace ravelmoss
