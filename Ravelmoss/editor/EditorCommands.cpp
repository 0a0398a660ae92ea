/*
 * Turns one snapshot of project, selection and playhead into proposed edits for the editor. Target
 * finders work out which clips, junctions, audio clips, overlays or titles an action applies to.
 * Commands use those answers to write a mutation, which change() runs through commit() to give the
 * resulting project, or nothing when the mutation made no difference. Around that project a
 * command puts an undo name, often the selection to assign next and, for added media, the frames
 * to reveal. The snapshot itself isn't altered, so two commands called on the same object both
 * start from the same project and don't build on each other.
 */
#include "Ravelmoss/editor/EditorCommands.h"

#include "Ravelmoss/editor/ShownProject.h"

#include "core/model/Effect.h"
#include "core/model/EffectLayer.h"
#include "core/model/ProjectCommit.h"
#include "core/model/TextOverlay.h"
#include "core/model/Transition.h"

#include <algorithm>
#include <limits>

namespace ravelmoss {

namespace {

// "Add Clip" for one, "Add Clips" otherwise.
std::string counted(std::size_t count, const std::string& one, const std::string& many)
{
    return count == 1 ? one : many;
}

// The smallest span covering all the given ones, gaps included: {10, 40} and {100, 130} give {10,
// 130}. The spans may come in any order.
std::optional<FrameSpan> spanOf(const std::vector<FrameSpan>& spans)
{
    // Without this check an empty list would return the inverted starting span below, whose start
    // is greater than its end.
    if (spans.empty())
        return std::nullopt;
    // Starts with the two extremes swapped, so the first span in the loop replaces both ends
    // whatever its values are, negative frames included.
    FrameSpan span{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
    for (const FrameSpan& s : spans) {
        span.start = std::min(span.start, s.start);
        span.end = std::max(span.end, s.end);
    }
    return span;
}

// Ids come out in the iteration order of the SelectionSet, which need not be their order on the
// timeline. Callers that need timeline order must sort for themselves.
std::vector<UUID> idsOf(const SelectionSet& selection, Selection::Kind kind)
{
    std::vector<UUID> ids;
    for (const Selection& item : selection)
        if (item.kind == kind)
            ids.push_back(item.id);
    return ids;
}

// The singular noun that deleteUndoName puts in the undo name. It adds a plain "s" for several
// items, so a new name here has to form its plural that way.
const char* kindName(Selection::Kind kind)
{
    // There is no default case, which lets a compiler warn when a new kind is added without a
    // name. The empty string after the switch is reached only by a value outside the enum.
    switch (kind) {
    case Selection::Kind::clip:
        return "Clip";
    case Selection::Kind::text:
        return "Title";
    case Selection::Kind::textEffect:
        return "Text Effect";
    case Selection::Kind::transition:
        return "Transition";
    case Selection::Kind::effect:
        return "Effect";
    case Selection::Kind::audio:
        return "Audio Clip";
    case Selection::Kind::overlay:
        return "Overlay";
    }
    return "";
}

} // namespace

// Takes its arguments by value and moves them in, so the object owns its snapshot. Later changes
// to the caller's project, selection or playhead don't reach it.
EditorCommands::EditorCommands(Project project, SelectionSet selection, std::int64_t playhead)
    : project_(std::move(project)), selection_(std::move(selection)), playhead_(playhead)
{
}

// The one route by which commands produce a project. Mutations capture locals by reference and
// fill in ids for the command to read afterwards, so they must have run by the time this returns.
std::optional<Project> EditorCommands::change(const std::function<void(Project&)>& mutation) const
{
    return commit(project_, mutation);
}

// ---- Target finders ----

SelectionSet EditorCommands::selectAllBody() const
{
    // Text effects are left out: only their titles are selected.
    SelectionSet all;
    for (const Clip& clip : project_.clips) {
        all.insert(Selection::clip(clip.id));
        // A transition has no id of its own in a selection. It is named by the id of the clip it
        // leaves, so the same UUID can appear twice here, once as a clip and once as a transition.
        if (clip.transitionOut)
            all.insert(Selection::transition(clip.id));
    }
    for (const TextOverlay& title : project_.texts)
        all.insert(Selection::text(title.id));
    for (const EffectLayer& layer : project_.effects)
        all.insert(Selection::effect(layer.id));
    for (const AudioClip& clip : project_.audioClips)
        all.insert(Selection::audio(clip.id));
    for (const OverlayClip& overlay : project_.overlays)
        all.insert(Selection::overlay(overlay.id));
    return all;
}

std::vector<std::int64_t> EditorCommands::selectedJunctions() const
{
    // Junction i lies between clip i and clip i + 1 and counts only when both are selected. With
    // clips A, B, C, D and A, B, D selected the answer is {0}, since C is missing from the other
    // two pairs.
    std::vector<std::int64_t> junctions;
    // Signed on purpose: the loop tests i + 1 < count, and the indexes go on to setTransition as
    // signed values. An empty project gives 1 < 0, so the loop doesn't run.
    const auto count = static_cast<std::int64_t>(project_.clips.size());
    for (std::int64_t i = 0; i + 1 < count; ++i)
        if (selection_.contains(Selection::clip(project_.clips[i].id))
            && selection_.contains(Selection::clip(project_.clips[i + 1].id)))
            junctions.push_back(i);
    return junctions;
}

std::vector<UUID> EditorCommands::splitAudioTargets() const
{
    std::vector<UUID> ids;
    for (const UUID& id : idsOf(selection_, Selection::Kind::audio)) {
        const auto clip = project_.audioClip(id);
        // Both comparisons are strict because a cut on an edge would leave one side with no
        // frames. For a clip that starts at 100 and lasts 50, playheads 101 to 149 qualify, while
        // 100 and 150 don't. Ids no longer in the project are dropped here too.
        if (clip && clip->start < playhead_ && playhead_ < clip->start + clip->duration)
            ids.push_back(id);
    }
    return ids;
}

std::vector<UUID> EditorCommands::splitOverlayTargets() const
{
    std::vector<UUID> ids;
    for (const UUID& id : idsOf(selection_, Selection::Kind::overlay)) {
        const auto index = project_.overlayIndex(id);
        if (!index)
            continue;
        const OverlayClip& overlay = project_.overlays[*index];
        // The same strict test as for audio clips, so both halves of a split overlay have at least
        // one frame.
        if (overlay.start < playhead_ && playhead_ < overlay.start + overlay.duration)
            ids.push_back(id);
    }
    return ids;
}

std::optional<std::int64_t> EditorCommands::targetClipIndex() const
{
    // A single selected clip wins over the playhead. If its id isn't in the project the answer is
    // absent rather than the clip under the playhead, so a command can't land on a clip the user
    // didn't pick. With several items selected, or one of another kind, the playhead decides.
    if (const auto single = singleSelection(selection_); single && single->kind == Selection::Kind::clip) {
        const auto index = project_.clipIndex(single->id);
        if (!index)
            return std::nullopt;
        return static_cast<std::int64_t>(*index);
    }
    const auto index = project_.clipIndexAtFrame(playhead_);
    if (!index)
        return std::nullopt;
    return static_cast<std::int64_t>(*index);
}

std::optional<std::int64_t> EditorCommands::selectedClipIndex() const
{
    // The strict version of targetClipIndex: the playhead is not consulted, and a selection of two
    // clips gives nothing.
    const auto single = singleSelection(selection_);
    if (!single || single->kind != Selection::Kind::clip)
        return std::nullopt;
    const auto index = project_.clipIndex(single->id);
    if (!index)
        return std::nullopt;
    return static_cast<std::int64_t>(*index);
}

bool EditorCommands::canAddFreezeFrame() const
{
    // The refusal is tested first because a clip can be found under the playhead inside a
    // transition as well, and that must not enable the command.
    if (freezeFrameRefusal())
        return false;
    const auto index = project_.clipIndexAtFrame(playhead_);
    if (!index)
        return false;
    // Only video media qualify, so a clip of another media kind, or one whose media item is gone,
    // answers false.
    const auto media = project_.mediaItem(project_.clips[*index].mediaID);
    return media && media->kind == MediaKind::video;
}

bool EditorCommands::canSplit() const
{
    // The refusal concerns the main row only. When it applies, the placements are skipped, but a
    // selected audio clip or overlay under the playhead still makes the split possible. A playhead
    // exactly on a clip's edge doesn't count.
    if (!clipSplitRefusal())
        for (const ClipPlacement& placement : project_.clipPlacements())
            if (placement.start < playhead_ && playhead_ < placement.end)
                return true;
    return !splitAudioTargets().empty() || !splitOverlayTargets().empty();
}

std::optional<std::string> EditorCommands::clipSplitRefusal() const
{
    // Asks whether a cut at this frame would break a transition, whereas freezeFrameRefusal asks
    // whether a transition shows at the frame. Keep the two questions apart when changing either.
    if (!project_.cutsTransition(playhead_))
        return std::nullopt;
    return "A clip can't be split inside a transition. Move the playhead out of the transition first.";
}

std::optional<std::string> EditorCommands::splitRefusal() const
{
    // Has to use the same two target lists as splitAtPlayhead. That command leaves the main row
    // alone when either list has an entry, so a transition there is no reason to refuse.
    if (!splitAudioTargets().empty() || !splitOverlayTargets().empty())
        return std::nullopt;
    return clipSplitRefusal();
}

std::optional<std::string> EditorCommands::freezeFrameRefusal() const
{
    if (!project_.transitionIndexAtFrame(playhead_))
        return std::nullopt;
    return "A freeze frame can't be added inside a transition. Move the playhead out of the transition first.";
}

std::vector<UUID> EditorCommands::selectedTitleIDs() const
{
    std::vector<UUID> ids = idsOf(selection_, Selection::Kind::text);
    // Selected titles take precedence: once there is one, the owners of selected text effects are
    // not added.
    if (!ids.empty())
        return ids;
    for (const UUID& effectID : idsOf(selection_, Selection::Kind::textEffect))
        if (const auto found = project_.textEffect(effectID))
            if (std::find(ids.begin(), ids.end(), found->first.id) == ids.end())
                ids.push_back(found->first.id);
    return ids;
}

// ---- Commands ----

EditorEdit EditorCommands::addCrossDissolve() const
{
    // The junctions are found in the snapshot and reused as indexes inside the mutation. That
    // holds because setting a transition adds or removes no clips.
    const auto junctions = selectedJunctions();
    if (junctions.empty())
        return {};
    EditorEdit edit;
    edit.actionName = "Add Cross Dissolve";
    edit.project = change([&](Project& project) {
        for (std::int64_t i : junctions) {
            // A reference into the project being edited. The duration is copied out of it before
            // setTransition replaces the transition it refers to.
            const auto& existing = project.clips[static_cast<std::size_t>(i)].transitionOut;
            Transition dissolve;
            dissolve.kind = TransitionKind::crossDissolve;
            // An existing transition keeps its length and only changes kind. A new one gets half a
            // second in whole frames: 15 at a frame rate of 30, and 12 at 25 because the division
            // rounds down.
            dissolve.duration = existing ? existing->duration : project.frameRate / 2;
            project.setTransition(dissolve, i);
        }
    });
    // The transitions are selected even when they were there already.
    SelectionSet selected;
    for (std::int64_t i : junctions)
        selected.insert(Selection::transition(project_.clips[static_cast<std::size_t>(i)].id));
    edit.selection = std::move(selected);
    return edit;
}

EditorEdit EditorCommands::splitAtPlayhead() const
{
    // Both lists are taken from the snapshot before anything is cut, so the pieces made by the
    // mutation are not themselves split again.
    const auto audio = splitAudioTargets();
    const auto overlays = splitOverlayTargets();
    EditorEdit edit;
    // The main row is cut only when no selected audio clip or overlay lies under the playhead.
    // This branch leaves the selection as it is.
    if (audio.empty() && overlays.empty()) {
        edit.actionName = "Split Clip";
        edit.project = change([&](Project& project) { project.splitClip(playhead_); });
        return edit;
    }
    edit.actionName = !audio.empty() && !overlays.empty() ? "Split" : !audio.empty() ? "Split Audio" : "Split Overlay";
    SelectionSet added;
    edit.project = change([&](Project& project) {
        for (const UUID& id : audio)
            if (const auto second = project.splitAudio(id, playhead_))
                added.insert(Selection::audio(*second));
        for (const UUID& id : overlays)
            if (const auto second = project.splitOverlay(id, playhead_))
                added.insert(Selection::overlay(*second));
    });
    // The new second pieces join the old selection instead of replacing it, so whatever was
    // selected before stays selected.
    if (edit.project && !added.empty()) {
        SelectionSet selected = selection_;
        selected.insert(added.begin(), added.end());
        edit.selection = std::move(selected);
    }
    return edit;
}

EditorEdit EditorCommands::splitItem(const Selection& item) const
{
    EditorEdit edit;
    std::optional<UUID> second;
    // Splits one given item, whether or not it is in the selection. Kinds that can't be split fall
    // to the default and return an edit with no project and no name.
    switch (item.kind) {
    case Selection::Kind::clip:
        edit.actionName = "Split Clip";
        edit.project = change([&](Project& project) { project.splitClip(playhead_); });
        return edit;
    case Selection::Kind::audio:
        edit.actionName = "Split Audio";
        edit.project = change([&](Project& project) { second = project.splitAudio(item.id, playhead_); });
        if (edit.project && second) {
            SelectionSet selected = selection_;
            // Adds the new piece to the current selection, as splitAtPlayhead does, but for this
            // one item.
            selected.insert(Selection::audio(*second));
            edit.selection = std::move(selected);
        }
        return edit;
    case Selection::Kind::overlay:
        edit.actionName = "Split Overlay";
        edit.project = change([&](Project& project) { second = project.splitOverlay(item.id, playhead_); });
        if (edit.project && second) {
            SelectionSet selected = selection_;
            selected.insert(Selection::overlay(*second));
            edit.selection = std::move(selected);
        }
        return edit;
    default:
        return edit;
    }
}

EditorEdit EditorCommands::addFreezeFrame() const
{
    EditorEdit edit;
    edit.actionName = "Add Freeze Frame";
    // Filled in by the mutation and read after change() returns. It stays absent when the model
    // makes no clip, and then the selection is left alone.
    std::optional<UUID> made;
    // The length is given in frames, so twice the frame rate holds the picture for two seconds: 60
    // frames at a rate of 30.
    edit.project = change([&](Project& project) { made = project.addFreezeFrame(playhead_, 2 * project.frameRate); });
    if (edit.project && made)
        edit.selection = SelectionSet{Selection::clip(*made)};
    return edit;
}

EditorEdit EditorCommands::trimFreezeFrames(std::int64_t index) const
{
    EditorEdit edit;
    edit.actionName = "Trim Freeze Frames";
    edit.project = change([&](Project& project) { project.trimFreezeFrames(index); });
    return edit;
}

EditorEdit EditorCommands::detachAudio(std::int64_t index) const
{
    EditorEdit edit;
    edit.actionName = "Detach Audio";
    std::optional<UUID> made;
    edit.project = change([&](Project& project) {
        // When the audio can't be detached the mutation does nothing, so change() returns no
        // project and no undo step follows.
        if (project.canDetachAudio(index))
            made = project.detachAudio(index);
    });
    if (edit.project && made)
        edit.selection = SelectionSet{Selection::audio(*made)};
    return edit;
}

EditorEdit EditorCommands::reattachAudio(std::int64_t index) const
{
    EditorEdit edit;
    edit.actionName = "Reattach Audio";
    edit.project = change([&](Project& project) { project.reattachAudio(index); });
    return edit;
}

EditorEdit EditorCommands::toggleMute(bool muted, std::int64_t index) const
{
    EditorEdit edit;
    edit.actionName = muted ? "Mute Clip" : "Unmute Clip";
    // The caller passes a valid index; one from elsewhere changes nothing.
    if (index < 0 || index >= static_cast<std::int64_t>(project_.clips.size()))
        return edit;
    // The list is indexed directly here, which is why the range is checked above. Writing goes
    // through editAt, while the plain brackets are used for reading.
    edit.project = change(
        [&](Project& project) { project.clips.editAt(static_cast<std::size_t>(index)).muted = muted; });
    return edit;
}

EditorEdit EditorCommands::toggleReverse(bool reversed, std::int64_t index) const
{
    EditorEdit edit;
    edit.actionName = reversed ? "Reverse Clip" : "Play Clip Forwards";
    edit.project = change([&](Project& project) { project.setReversed(index, reversed); });
    return edit;
}

EditorEdit EditorCommands::duplicateSelection() const
{
    EditorEdit edit;
    edit.actionName = selection_.size() == 1 ? "Duplicate" : "Duplicate " + std::to_string(selection_.size()) + " Items";
    // Copies are gathered in a set of their own, because the loop walks selection_ and the copies
    // must not be duplicated in turn. Afterwards they replace the selection, so a following move
    // acts on them and not on the originals.
    SelectionSet copies;
    edit.project = change([&](Project& project) {
        for (const Selection& item : selection_) {
            switch (item.kind) {
            case Selection::Kind::text:
                // duplicateLayer serves several kinds of layer and returns a LayerID. The kind is
                // checked before its uuid is wrapped as a title selection; the effect and overlay
                // cases do the same.
                if (const auto id = project.duplicateLayer(LayerID::text(item.id)); id && id->kind == LayerID::Kind::text)
                    copies.insert(Selection::text(id->uuid));
                break;
            case Selection::Kind::textEffect:
                if (const auto id = project.duplicateTextEffect(item.id))
                    copies.insert(Selection::textEffect(*id));
                break;
            case Selection::Kind::effect:
                if (const auto id = project.duplicateLayer(LayerID::effect(item.id));
                    id && id->kind == LayerID::Kind::effect)
                    copies.insert(Selection::effect(id->uuid));
                break;
            case Selection::Kind::audio:
                if (const auto id = project.duplicateAudioClip(item.id))
                    copies.insert(Selection::audio(*id));
                break;
            case Selection::Kind::overlay:
                if (const auto id = project.duplicateLayer(LayerID::overlay(item.id));
                    id && id->kind == LayerID::Kind::overlay)
                    copies.insert(Selection::overlay(id->uuid));
                break;
            // Clips and transitions are not duplicated. They are listed by name instead of under a
            // default, so a new kind shows up as an unhandled case.
            case Selection::Kind::clip:
            case Selection::Kind::transition:
                break;
            }
        }
    });
    if (edit.project && !copies.empty())
        edit.selection = std::move(copies);
    return edit;
}

std::string EditorCommands::deleteUndoName(const SelectionSet& selection)
{
    // Holds the noun shared by the items seen so far, and the first different noun ends the
    // search. Three audio clips keep "Audio Clip" and give "Delete Audio Clips"; a clip and a
    // title give plain "Delete", as does an empty selection.
    std::optional<std::string> shared;
    for (const Selection& item : selection) {
        const std::string name = kindName(item.kind);
        if (shared && *shared != name)
            return "Delete";
        shared = name;
    }
    if (!shared)
        return "Delete";
    return "Delete " + *shared + (selection.size() > 1 ? "s" : "");
}

EditorEdit EditorCommands::deleteSelection() const
{
    EditorEdit edit;
    if (selection_.empty())
        return edit;
    edit.actionName = deleteUndoName(selection_);
    edit.project = change([&](Project& project) {
        // Transitions go first, in a pass of their own. Each is found through the id of its clip,
        // and that lookup would fail once the clip had been removed by the second pass.
        for (const Selection& item : selection_)
            if (item.kind == Selection::Kind::transition)
                if (const auto index = project.clipIndex(item.id))
                    project.setTransition(std::nullopt, static_cast<std::int64_t>(*index));
        for (const Selection& item : selection_) {
            switch (item.kind) {
            case Selection::Kind::clip:
                project.removeClip(item.id);
                break;
            case Selection::Kind::text:
                project.removeTitle(item.id);
                break;
            case Selection::Kind::textEffect:
                project.removeTextEffect(item.id);
                break;
            case Selection::Kind::effect:
                project.removeEffectLayer(item.id);
                break;
            case Selection::Kind::audio:
                project.removeAudioClip(item.id);
                break;
            case Selection::Kind::overlay:
                project.removeOverlay(item.id);
                break;
            // Already cleared in the first pass.
            case Selection::Kind::transition:
                break;
            }
        }
    });
    // Emptied even when nothing was removed.
    edit.selection = SelectionSet{};
    return edit;
}

EditorEdit EditorCommands::removeTransitions() const
{
    SelectionSet transitions;
    for (const Selection& item : selection_)
        if (item.kind == Selection::Kind::transition)
            transitions.insert(item);
    if (transitions.empty())
        return {};
    // Runs the ordinary delete on a copy of this object whose selection holds only the
    // transitions, so the naming and removal rules stay in one place. The edit it returns empties
    // the whole selection, including clips that were selected alongside.
    return EditorCommands(project_, transitions, playhead_).deleteSelection();
}

std::vector<UUID> EditorCommands::audioOf(const std::vector<UUID>& mediaIDs) const
{
    std::vector<UUID> audio;
    for (const UUID& id : mediaIDs)
        if (const auto media = project_.mediaItem(id); media && media->kind == MediaKind::audio)
            audio.push_back(id);
    return audio;
}

EditorEdit EditorCommands::addClips(const std::vector<UUID>& mediaIDs, std::int64_t index) const
{
    std::vector<UUID> clipIDs;
    for (const UUID& id : mediaIDs) {
        const auto media = project_.mediaItem(id);
        // An id without a media item passes this filter and is skipped later, inside the mutation.
        // If audio is all that was given, the list ends up empty and the edit has neither project
        // nor name.
        if (!media || media->kind != MediaKind::audio)
            clipIDs.push_back(id);
    }
    EditorEdit edit;
    if (clipIDs.empty())
        return edit;
    edit.actionName = counted(clipIDs.size(), "Add Clip", "Add Clips");
    // The next insertion point, which moves on only after a real insertion. Media therefore land
    // in the order given, without holes for skipped ids.
    std::int64_t at = index;
    std::optional<UUID> first;
    edit.project = change([&](Project& project) {
        for (const UUID& id : clipIDs) {
            const auto media = project.mediaItem(id);
            if (!media)
                continue;
            const Clip clip = project.insertClip(*media, at);
            if (!first)
                first = clip.id;
            ++at;
        }
    });
    // Only the first new clip is selected, while the reveal covers the whole run.
    if (edit.project && first) {
        edit.selection = SelectionSet{Selection::clip(*first)};
        // Positions are read from the committed project, since the snapshot doesn't contain the
        // new clips.
        const auto placements = edit.project->clipPlacements();
        // Guards the two lookups below. Three media added at index 2 leave `at` at 5, so the
        // reveal runs from the start of placement 2 to the end of placement 4.
        if (at > index && at >= 1 && at <= static_cast<std::int64_t>(placements.size()) && index >= 0)
            edit.reveal = FrameSpan{placements[static_cast<std::size_t>(index)].start,
                                    placements[static_cast<std::size_t>(at - 1)].end};
    }
    return edit;
}

EditorEdit EditorCommands::addAudio(const std::vector<UUID>& mediaIDs, std::int64_t frame,
                                    std::optional<std::int64_t> row, AudioRole role) const
{
    EditorEdit edit;
    edit.actionName = counted(mediaIDs.size(), "Add Audio", "Add Audio Clips");
    std::vector<FrameSpan> spans;
    SelectionSet made;
    edit.project = change([&](Project& project) {
        // Frames before the start of the timeline are raised to 0.
        std::int64_t cursor = std::max<std::int64_t>(frame, 0);
        for (const UUID& id : mediaIDs) {
            const auto media = project.mediaItem(id);
            // The test is for sound, not for the audio kind, so a video with a sound track can be
            // added as an audio clip too.
            if (!media || !media->hasAudio)
                continue;
            const AudioClip clip = project.addAudio(*media, cursor, row, role);
            // The next clip starts where this one really ended, using the start the model returned
            // and not the one asked for. From frame 0, a first clip of 90 frames puts the second
            // request at 90.
            cursor = clip.start + clip.duration;
            made.insert(Selection::audio(clip.id));
        }
    });
    if (edit.project && !made.empty()) {
        // Spans are looked up in the committed project instead of being noted during the mutation,
        // so the reveal matches where the clips finally are.
        for (const Selection& item : made)
            if (const auto span = item.frameSpan(*edit.project))
                spans.push_back(*span);
        edit.selection = std::move(made);
        edit.reveal = spanOf(spans);
    }
    return edit;
}

EditorEdit EditorCommands::addOverlays(const std::vector<UUID>& mediaIDs, std::int64_t frame,
                                       std::optional<std::int64_t> row) const
{
    EditorEdit edit;
    edit.actionName = counted(mediaIDs.size(), "Add Overlay", "Add Overlays");
    std::vector<FrameSpan> spans;
    SelectionSet made;
    edit.project = change([&](Project& project) {
        std::int64_t cursor = std::max<std::int64_t>(frame, 0);
        for (const UUID& id : mediaIDs) {
            const auto media = project.mediaItem(id);
            if (!media)
                continue;
            // The model may decline to make an overlay. The cursor then stays put, and the next
            // medium is tried at the same frame.
            if (const auto overlay = project.addOverlay(*media, cursor, row)) {
                cursor = overlay->start + overlay->duration;
                made.insert(Selection::overlay(overlay->id));
            }
        }
    });
    if (edit.project && !made.empty()) {
        for (const Selection& item : made)
            if (const auto span = item.frameSpan(*edit.project))
                spans.push_back(*span);
        edit.selection = std::move(made);
        edit.reveal = spanOf(spans);
    }
    return edit;
}

EditorEdit EditorCommands::insertTitle(const TitleMaker& make, std::int64_t frame, std::optional<std::int64_t> row,
                                       std::optional<TextEffectKind> kind) const
{
    // The title is made outside the mutation so that its id is known for the selection afterwards.
    TextOverlay title = make(std::max<std::int64_t>(frame, 0), project_.frameRate);
    if (kind)
        title.addEffect(*kind, 0, project_.frameRate);
    EditorEdit edit;
    edit.actionName = "Add Title";
    edit.project = change([&](Project& project) {
        project.addTitle(title);
        // addTitle picks a row by itself. A requested row is applied as a move that keeps the
        // title's start.
        if (row)
            project.moveLayer(LayerID::text(title.id), title.start, row);
    });
    if (edit.project)
        edit.selection = SelectionSet{Selection::text(title.id)};
    return edit;
}

std::optional<EditorEdit> EditorCommands::changeTitle(const TitleMaker& make) const
{
    const auto ids = idsOf(selection_, Selection::Kind::text);
    if (ids.empty())
        return std::nullopt;
    EditorEdit edit;
    edit.actionName = counted(ids.size(), "Change Title", "Change Titles");
    edit.project = change([&](Project& project) {
        for (const UUID& id : ids) {
            const auto index = project.textIndex(id);
            if (!index)
                continue;
            // A copy, not a reference, because the entry it comes from is overwritten at the end
            // of the loop.
            const TextOverlay old = project.texts[*index];
            // Builds a fresh title in the new look, then puts back what belongs to the user: id,
            // duration, text and row. Whatever isn't copied back comes from the maker.
            TextOverlay styled = make(old.start, project.frameRate);
            styled.id = old.id;
            styled.duration = old.duration;
            styled.string = old.string;
            styled.row = old.row;
            // Each fade is held to half the kept duration so that the two can't overlap. With 40
            // frames, a fade of 30 becomes 20.
            styled.fadeIn = std::min(styled.fadeIn, old.duration / 2);
            styled.fadeOut = std::min(styled.fadeOut, old.duration / 2);
            // Must come after the old duration is restored, since the effects were laid out for
            // the length the maker chose.
            styled.clampEffects();
            project.texts.editAt(*index) = std::move(styled);
        }
    });
    return edit;
}

EditorEdit EditorCommands::addTextEffect(TextEffectKind kind, const std::vector<UUID>& titleIDs,
                                         std::int64_t frame) const
{
    EditorEdit edit;
    edit.actionName = "Add " + std::string(kind.displayName());
    SelectionSet made;
    edit.project = change([&](Project& project) {
        for (const UUID& id : titleIDs) {
            const auto index = project.textIndex(id);
            if (!index)
                continue;
            TextOverlay& title = project.texts.editAt(*index);
            // Effects are timed from the start of their title, so the timeline frame is converted:
            // frame 130 in a title starting at 100 becomes 30.
            made.insert(Selection::textEffect(title.addEffect(kind, frame - title.start, project.frameRate)));
        }
    });
    // The selection is assigned in either case. When nothing changed it becomes empty instead of
    // being left as it was.
    edit.selection = edit.project ? made : SelectionSet{};
    return edit;
}

std::optional<EditorEdit> EditorCommands::changeTextEffect(TextEffectKind kind) const
{
    const auto ids = idsOf(selection_, Selection::Kind::textEffect);
    // Selected text effects win over selected titles. Only when there are none does the command
    // add the effect to the titles, at the playhead.
    if (!ids.empty()) {
        EditorEdit edit;
        edit.actionName = "Change Text Effect";
        edit.project = change([&](Project& project) {
            for (const UUID& id : ids)
                project.changeTextEffectKind(id, kind);
        });
        return edit;
    }
    const auto titles = idsOf(selection_, Selection::Kind::text);
    if (titles.empty())
        return std::nullopt;
    return addTextEffect(kind, titles, playhead_);
}

EditorEdit EditorCommands::addTransition(TransitionKind kind, std::int64_t index) const
{
    EditorEdit edit;
    if (index < 0 || index >= static_cast<std::int64_t>(project_.clips.size()))
        return edit;
    const Clip& clip = project_.clips[static_cast<std::size_t>(index)];
    // A length the user changed is kept; a default one follows the new kind.
    std::int64_t duration = kind.defaultFrames(project_.frameRate);
    // The old length is compared with the default of the old kind, not the new one. If that
    // default is 15, a stored 15 counts as untouched and gives way to the new kind's default,
    // while a stored 40 is carried over.
    if (clip.transitionOut && clip.transitionOut->duration != clip.transitionOut->kind.defaultFrames(project_.frameRate))
        duration = clip.transitionOut->duration;
    edit.actionName = "Add Transition";
    edit.project = change([&](Project& project) {
        Transition transition;
        transition.kind = kind;
        transition.duration = duration;
        project.setTransition(transition, index);
    });
    // The transition is selected even if the project came out unchanged, so choosing the same kind
    // again still selects it.
    edit.selection = SelectionSet{Selection::transition(clip.id)};
    return edit;
}

EditorEdit EditorCommands::addEffect(EffectKind kind, std::int64_t start, std::int64_t length,
                                     std::optional<std::int64_t> row) const
{
    // The start is raised to 0 and the length to at least 1, each on its own: start -10 with
    // length 30 gives 30 frames from 0, not 20. The layer is built before the mutation so its id
    // can be selected afterwards.
    EffectLayer layer = EffectLayer::make(UUID::random(), std::max<std::int64_t>(start, 0),
                                          std::max<std::int64_t>(length, 1), Effect::make(UUID::random(), kind));
    EditorEdit edit;
    edit.actionName = "Add " + std::string(kind.displayName());
    edit.project = change([&](Project& project) {
        project.addEffect(layer);
        if (row)
            project.moveLayer(LayerID::effect(layer.id), layer.start, row);
    });
    if (edit.project)
        edit.selection = SelectionSet{Selection::effect(layer.id)};
    return edit;
}

EditorEdit EditorCommands::addEffectUnderPlayhead(EffectKind kind) const
{
    const FrameSpan span = clipSpanAt(project_, playhead_);
    // The span's end is the frame after its last, so the difference is the length. Passing no row
    // leaves the choice to addEffect on the project.
    return addEffect(kind, span.start, span.end - span.start, std::nullopt);
}

std::optional<EditorEdit> EditorCommands::changeEffect(EffectKind kind) const
{
    const auto ids = idsOf(selection_, Selection::Kind::effect);
    if (ids.empty())
        return std::nullopt;
    EditorEdit edit;
    edit.actionName = counted(ids.size(), "Change Effect", "Change Effects");
    edit.project = change([&](Project& project) {
        for (const UUID& id : ids)
            if (const auto index = project.effectIndex(id)) {
                EffectLayer& layer = project.effects.editAt(*index);
                // Makes a new effect of the given kind under the old effect's id, so adjustments
                // to the old effect aren't carried over. The layer keeps its own id and its place
                // in time.
                layer.effect = Effect::make(layer.effect.id, kind);
            }
    });
    return edit;
}

std::optional<EditorEdit> EditorCommands::changeTransitions(TransitionKind kind) const
{
    const auto ids = idsOf(selection_, Selection::Kind::transition);
    if (ids.empty())
        return std::nullopt;
    EditorEdit edit;
    edit.actionName = counted(ids.size(), "Change Transition", "Change Transitions");
    edit.project = change([&](Project& project) {
        for (const UUID& id : ids) {
            const auto index = project.clipIndex(id);
            // The selection may name a clip whose transition is gone. Skipping it keeps this
            // command from creating a transition where there was none.
            if (!index || !project.clips[*index].transitionOut)
                continue;
            Transition transition;
            transition.kind = kind;
            // The length is kept even when it is the old kind's default, unlike in addTransition.
            transition.duration = project.clips[*index].transitionOut->duration;
            project.setTransition(transition, static_cast<std::int64_t>(*index));
        }
    });
    return edit;
}

EditorEdit EditorCommands::removeMediaItems(const std::vector<UUID>& mediaIDs) const
{
    EditorEdit edit;
    if (mediaIDs.empty())
        return edit;
    edit.actionName = mediaIDs.size() == 1 ? "Remove Media" : "Remove " + std::to_string(mediaIDs.size()) + " Media Items";
    // All ids are removed in a single mutation, so one undo brings every item back.
    edit.project = change([&](Project& project) {
        for (const UUID& id : mediaIDs)
            project.removeMediaItems(id);
    });
    return edit;
}

EditorEdit EditorCommands::pasteStyle(const TextStyle& style) const
{
    EditorEdit edit;
    edit.actionName = "Paste Style";
    // Selecting only text effects is enough, because their titles are then the targets. With no
    // target the mutation does nothing and the edit carries no project.
    const auto ids = selectedTitleIDs();
    edit.project = change([&](Project& project) {
        for (const UUID& id : ids)
            if (const auto index = project.textIndex(id))
                project.texts.editAt(*index).styled(style);
    });
    return edit;
}

} // namespace ravelmoss
