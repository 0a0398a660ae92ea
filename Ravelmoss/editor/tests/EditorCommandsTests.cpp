/*
 * Each editing command is run as a calculation on a project, and the EditorEdit it returns is
 * checked before it goes into a document. A table of cases drives the first test: a fresh Scene is
 * prepared, EditorCommands is built from the document's project, a selection and a playhead, and
 * the returned project is put in as one named step, checked and undone. The second test takes cuts
 * and held frames across a dissolve and compares positions before and after with arithmetic on the
 * cut frame. The last one asks the command object what it would act on, without making an edit.
 */
#include "Ravelmoss/editor/EditorCommands.h"

#include "EditorFixtures.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "core/model/ProjectConsistency.h"
#include "core/model/Transition.h"

#include <gtest/gtest.h>

#include <functional>

namespace ravelmoss {
namespace {

using testing::mediaItem;

// Three 60-frame clips A, B, C of videos with sound (0 ..< 180 at 30 fps),
// two titles, a text effect on the first, an effect layer, a music clip and
// an overlay; spare media to add: two stills and a second music file.
struct Scene {
    // At 30 frames a second the two-second video fills 60 frames, the four-second music 120 and
    // the two-second song 60; the frame numbers in the cases follow from these.
    Project project{640, 360, 30};
    MediaItem video = mediaItem(MediaKind::video, 2, true, "a.mov");
    MediaItem music = mediaItem(MediaKind::audio, 4, true, "music.m4a");
    MediaItem song = mediaItem(MediaKind::audio, 2, true, "song.m4a");
    MediaItem still = mediaItem(MediaKind::image, 0, false, "still.png");
    MediaItem photo = mediaItem(MediaKind::image, 0, false, "photo.jpg");
    // Items are remembered by id rather than by index, because the commands insert, split and
    // remove items and so move the indices. The ids also let a check tell an original from its
    // copy.
    UUID a, b, c, title, title2, textEffect, layer, audio, overlay;

    Scene()
    {
        // All five are listed in the project, though the song and the photo are used by nothing
        // yet. Removing two of them later must therefore leave three.
        for (const MediaItem& item : {video, music, song, still, photo})
            project.media.append(item);
        // Each clip goes in at the index after the last, so A starts at frame 0, B at 60 and C at
        // 120.
        a = project.insertClip(video, 0).id;
        b = project.insertClip(video, 1).id;
        c = project.insertClip(video, 2).id;
        // The length and the text effect are set on the overlay before it is handed to the
        // project, and both ids are noted so that a case can select the title or its effect on its
        // own.
        TextOverlay first = TitlePreset::all().front().make(10, 30);
        first.duration = 60; // 10 ..< 70
        textEffect = first.addEffect(TextEffectKind::pop, 0, 30);
        title = first.id;
        project.addTitle(first);
        TextOverlay second = TitlePreset::all().back().make(100, 30);
        second.string = "Second";
        title2 = second.id;
        project.addTitle(second);
        // The layer's id is chosen here instead of being read back afterwards. The layer covers
        // frames 0 ..< 30.
        layer = UUID::random();
        project.addEffect(EffectLayer::make(layer, 0, 30, Effect::make(UUID::random(), EffectKind::exposure)));
        audio = project.addAudio(music, 20, std::nullopt, AudioRole::music).id; // 20 ..< 140
        overlay = project.addOverlay(still, 20)->id;                            // 20 ..< 110
    }
};

// One row of the table. The selection and the command are functions because they need ids that
// exist only once the row's own Scene has been built.
struct Case {
    const char* what;
    // Runs before the project enters the document, so what it changes belongs to the starting
    // state: it makes no undo step, and the undo must bring the project back to it.
    std::function<void(Scene&)> prepare; // may be empty
    std::function<SelectionSet(const Scene&)> selection;
    std::int64_t playhead;
    std::function<EditorEdit(const EditorCommands&, const Scene&)> command;
    // Also compared with both the edit's own name and the history's undo text. When it is empty
    // the row ends early and check is not run.
    std::string undoName; // empty: the command must change nothing
    // Gets the Scene as it was before the command, the project as it is afterwards and the edit,
    // whose optional selection is what the editor would select next.
    std::function<void(const Scene&, const Project& after, const EditorEdit&)> check;
};

// For rows where the command must work from the playhead, or from an index or id passed to it.
SelectionSet none(const Scene&)
{
    return {};
}

// Builds the rows against Scene's layout: frame 30 lies inside A, frame 50 inside A, the music and
// the overlay at once, and frame 60 is the cut between A and B, inside neither.
std::vector<Case> cases()
{
    return {
        {"cross dissolves on the two junctions of three selected clips", {},
         [](const Scene& s) { return SelectionSet{Selection::clip(s.a), Selection::clip(s.b), Selection::clip(s.c)}; },
         0, [](const EditorCommands& c, const Scene&) { return c.addCrossDissolve(); }, "Add Cross Dissolve",
         [](const Scene& s, const Project& p, const EditorEdit& e) {
             // A transition is stored on the clip it leaves, so the junction of A and B is clip 0
             // and that of B and C is clip 1. The last clip has no neighbour after it and gets
             // none.
             for (int i : {0, 1}) {
                 ASSERT_TRUE(p.clips[i].transitionOut);
                 EXPECT_EQ(p.clips[i].transitionOut->kind, TransitionKind::crossDissolve);
                 EXPECT_EQ(p.clips[i].transitionOut->duration, 15) << "half the frame rate";
             }
             EXPECT_FALSE(p.clips[2].transitionOut);
             // A transition has no id of its own here: it is selected by the id of the clip it
             // leaves.
             EXPECT_EQ(e.selection, (SelectionSet{Selection::transition(s.a), Selection::transition(s.b)}));
         }},
        {"a cross dissolve keeps the length of the transition it replaces",
         [](Scene& s) {
             // Twenty frames differ from the 15 a new dissolve would get at this frame rate, so
             // the check can tell a kept length from a fresh one.
             Transition wipe;
             wipe.kind = TransitionKind::wipeLeft;
             wipe.duration = 20;
             s.project.setTransition(wipe, 0);
         },
         [](const Scene& s) { return SelectionSet{Selection::clip(s.a), Selection::clip(s.b)}; }, 0,
         [](const EditorCommands& c, const Scene&) { return c.addCrossDissolve(); }, "Add Cross Dissolve",
         [](const Scene&, const Project& p, const EditorEdit&) {
             EXPECT_EQ(p.clips[0].transitionOut->kind, TransitionKind::crossDissolve);
             EXPECT_EQ(p.clips[0].transitionOut->duration, 20);
         }},
        {"split with nothing selected cuts the clip under the playhead", {}, none, 30,
         [](const EditorCommands& c, const Scene&) { return c.splitAtPlayhead(); }, "Split Clip",
         [](const Scene&, const Project& p, const EditorEdit& e) {
             // Frame 30 halves A, making four clips of three. The edit's selection stays unset,
             // which is not the same as an empty one: unset asks for no change of selection.
             EXPECT_EQ(p.clips.size(), 4u);
             EXPECT_FALSE(e.selection);
         }},
        {"split on a cut between clips splits nothing", {}, none, 60,
         [](const EditorCommands& c, const Scene&) { return c.splitAtPlayhead(); }, "", {}},
        {"split with an audio clip and an overlay selected cuts both", {},
         [](const Scene& s) { return SelectionSet{Selection::audio(s.audio), Selection::overlay(s.overlay)}; }, 50,
         [](const EditorCommands& c, const Scene&) { return c.splitAtPlayhead(); }, "Split",
         [](const Scene&, const Project& p, const EditorEdit& e) {
             // Frame 50 lies inside clip A too, but selected items that can be cut take precedence
             // over the clip under the playhead.
             EXPECT_EQ(p.clips.size(), 3u) << "the main row is left alone";
             EXPECT_EQ(p.audioClips.size(), 2u);
             EXPECT_EQ(p.overlays.size(), 2u);
             ASSERT_TRUE(e.selection);
             // Both halves of both items: two audio clips and two overlays.
             EXPECT_EQ(e.selection->size(), 4u);
         }},
        {"an audio clip starting at the playhead isn't cut: the clip is", {},
         [](const Scene& s) { return SelectionSet{Selection::audio(s.audio)}; }, 20,
         [](const EditorCommands& c, const Scene&) { return c.splitAtPlayhead(); }, "Split Clip",
         [](const Scene&, const Project& p, const EditorEdit&) {
             // The music starts at frame 20, so a cut there would leave an empty first piece. The
             // command falls back to the clip under the playhead, and its undo name is the clip's.
             EXPECT_EQ(p.audioClips.size(), 1u);
             EXPECT_EQ(p.clips.size(), 4u);
         }},
        {"split of one overlay from the context menu", {}, none, 50,
         [](const EditorCommands& c, const Scene& s) { return c.splitItem(Selection::overlay(s.overlay)); },
         "Split Overlay",
         [](const Scene& s, const Project& p, const EditorEdit& e) {
             // The overlay is named by the argument, so the empty selection doesn't matter. The
             // piece after the cut gets a new id, and that piece is the one selected.
             ASSERT_EQ(p.overlays.size(), 2u);
             ASSERT_TRUE(e.selection);
             EXPECT_TRUE(e.selection->contains(Selection::overlay(p.overlays[1].id)));
             EXPECT_NE(p.overlays[1].id, s.overlay);
         }},
        {"freeze frame of two seconds at 30 fps", {}, none, 30,
         [](const EditorCommands& c, const Scene&) { return c.addFreezeFrame(); }, "Add Freeze Frame",
         [](const Scene&, const Project& p, const EditorEdit& e) {
             // The held clip is found through the edit's selection. Two seconds at 30 frames make
             // its 60 frames, and the count goes from three to five because A is cut in two with
             // the held clip between the halves.
             ASSERT_TRUE(e.selection);
             const auto index = p.clipIndex(e.selection->begin()->id);
             ASSERT_TRUE(index);
             EXPECT_EQ(p.clips[*index].duration, 60);
             EXPECT_EQ(p.clips.size(), 5u);
         }},
        {"trimming the held frames of a clip longer than its media",
         [](Scene& s) { s.project.setClipDuration(2, 80); }, none, 0,
         [](const EditorCommands& c, const Scene&) { return c.trimFreezeFrames(2); }, "Trim Freeze Frames",
         [](const Scene&, const Project& p, const EditorEdit&) { EXPECT_EQ(p.clips[2].duration, 60); }},
        {"detaching a clip's sound selects the new audio clip", {}, none, 0,
         [](const EditorCommands& c, const Scene&) { return c.detachAudio(1); }, "Detach Audio",
         [](const Scene&, const Project& p, const EditorEdit& e) {
             // The flag is optional, and a missing value counts as not detached.
             EXPECT_TRUE(p.clips[1].audioDetached.value_or(false));
             EXPECT_EQ(p.audioClips.size(), 2u);
             ASSERT_TRUE(e.selection);
             // The detached sound is appended after Scene's music, hence index 1.
             EXPECT_EQ(*e.selection, SelectionSet{Selection::audio(p.audioClips[1].id)});
         }},
        {"reattaching it", [](Scene& s) { s.project.detachAudio(1); }, none, 0,
         [](const EditorCommands& c, const Scene&) { return c.reattachAudio(1); }, "Reattach Audio",
         [](const Scene&, const Project& p, const EditorEdit&) {
             // Detaching in the prepare step made a second audio clip. Reattaching must take that
             // one away again and leave only the music.
             EXPECT_FALSE(p.clips[1].audioDetached.value_or(false));
             EXPECT_EQ(p.audioClips.size(), 1u);
         }},
        {"mute", {}, none, 0, [](const EditorCommands& c, const Scene&) { return c.toggleMute(true, 0); }, "Mute Clip",
         [](const Scene&, const Project& p, const EditorEdit&) { EXPECT_TRUE(p.clips[0].muted); }},
        {"unmuting an unmuted clip", {}, none, 0,
         [](const EditorCommands& c, const Scene&) { return c.toggleMute(false, 0); }, "", {}},
        {"unmute", [](Scene& s) { s.project.clips.editAt(0).muted = true; }, none, 0,
         [](const EditorCommands& c, const Scene&) { return c.toggleMute(false, 0); }, "Unmute Clip",
         [](const Scene&, const Project& p, const EditorEdit&) { EXPECT_FALSE(p.clips[0].muted); }},
        {"reverse", {}, none, 0, [](const EditorCommands& c, const Scene&) { return c.toggleReverse(true, 0); },
         "Reverse Clip",
         [](const Scene&, const Project& p, const EditorEdit&) { EXPECT_TRUE(p.clips[0].reversed.value_or(false)); }},
        {"play forwards", [](Scene& s) { s.project.setReversed(0, true); }, none, 0,
         [](const EditorCommands& c, const Scene&) { return c.toggleReverse(false, 0); }, "Play Clip Forwards",
         [](const Scene&, const Project& p, const EditorEdit&) { EXPECT_FALSE(p.clips[0].reversed.value_or(false)); }},
        {"duplicating a title and a clip copies the title only", {},
         [](const Scene& s) { return SelectionSet{Selection::text(s.title), Selection::clip(s.a)}; }, 0,
         [](const EditorCommands& c, const Scene&) { return c.duplicateSelection(); }, "Duplicate 2 Items",
         [](const Scene& s, const Project& p, const EditorEdit& e) {
             // The undo name counts both selected items, while only the title is copied: clips
             // stay at three, titles go from two to three, and the new selection holds just the
             // copy.
             EXPECT_EQ(p.clips.size(), 3u);
             ASSERT_EQ(p.texts.size(), 3u);
             ASSERT_TRUE(e.selection);
             ASSERT_EQ(e.selection->size(), 1u);
             const Selection copy = *e.selection->begin();
             EXPECT_EQ(copy.kind, Selection::Kind::text);
             EXPECT_NE(copy.id, s.title);
         }},
        {"duplicating one audio clip", {}, [](const Scene& s) { return SelectionSet{Selection::audio(s.audio)}; }, 0,
         [](const EditorCommands& c, const Scene&) { return c.duplicateSelection(); }, "Duplicate",
         [](const Scene&, const Project& p, const EditorEdit&) { EXPECT_EQ(p.audioClips.size(), 2u); }},
        {"deleting one clip", {}, [](const Scene& s) { return SelectionSet{Selection::clip(s.b)}; }, 0,
         [](const EditorCommands& c, const Scene&) { return c.deleteSelection(); }, "Delete Clip",
         [](const Scene& s, const Project& p, const EditorEdit& e) {
             EXPECT_FALSE(p.clipIndex(s.b));
             // Here the selection is set and empty: the editor is told to clear it, so that it
             // doesn't go on naming a deleted clip.
             EXPECT_EQ(e.selection, SelectionSet{});
         }},
        {"deleting two titles", {},
         [](const Scene& s) { return SelectionSet{Selection::text(s.title), Selection::text(s.title2)}; }, 0,
         [](const EditorCommands& c, const Scene&) { return c.deleteSelection(); }, "Delete Titles",
         [](const Scene&, const Project& p, const EditorEdit&) { EXPECT_EQ(p.texts.size(), 0u); }},
        {"deleting a title with its text effect", {},
         [](const Scene& s) { return SelectionSet{Selection::text(s.title), Selection::textEffect(s.textEffect)}; },
         0, [](const EditorCommands& c, const Scene&) { return c.deleteSelection(); }, "Delete",
         [](const Scene& s, const Project& p, const EditorEdit&) { EXPECT_FALSE(p.textIndex(s.title)); }},
        {"detaching a transition leaves its clips", [](Scene& s) {
             // The dissolve leaves clip A, so the row selects it by A's id. B is selected with it
             // to show that this command passes over clips.
             Transition dissolve;
             dissolve.duration = 10;
             s.project.setTransition(dissolve, 0);
         },
         [](const Scene& s) { return SelectionSet{Selection::transition(s.a), Selection::clip(s.b)}; }, 0,
         [](const EditorCommands& c, const Scene&) { return c.removeTransitions(); }, "Delete Transition",
         [](const Scene&, const Project& p, const EditorEdit&) {
             EXPECT_FALSE(p.clips[0].transitionOut);
             EXPECT_EQ(p.clips.size(), 3u);
         }},
        {"adding three stills as clips at the end", {}, none, 0,
         [](const EditorCommands& c, const Scene& s) { return c.addClips({s.still.id, s.photo.id, s.still.id}, 3); },
         "Add Clips",
         [](const Scene&, const Project& p, const EditorEdit& e) {
             // The same still is given twice and makes two clips, so three ids add three clips to
             // the three already there.
             ASSERT_EQ(p.clips.size(), 6u);
             for (std::size_t i = 3; i < 6; ++i)
                 EXPECT_EQ(p.clips[i].duration, 90) << "three seconds of a still";
             EXPECT_EQ(e.selection, SelectionSet{Selection::clip(p.clips[3].id)}) << "only the first";
             // The span to bring into view covers every added clip, not just the selected one:
             // from the old end at 180 for 3 × 90 frames, up to 450.
             EXPECT_EQ(e.reveal, (FrameSpan{180, 450}));
         }},
        {"music among clips is left for the audio rows", {}, none, 0,
         [](const EditorCommands& c, const Scene& s) { return c.addClips({s.music.id, s.video.id}, 2); }, "Add Clip",
         [](const Scene&, const Project& p, const EditorEdit&) {
             // Only the video becomes a clip, and the undo name is singular to match. The one
             // audio clip is Scene's own music.
             EXPECT_EQ(p.clips.size(), 4u);
             EXPECT_EQ(p.audioClips.size(), 1u);
         }},
        {"two audio files follow each other", {}, none, 0,
         [](const EditorCommands& c, const Scene& s) {
             return c.addAudio({s.song.id, s.music.id}, 100, std::nullopt, AudioRole::music);
         },
         "Add Audio Clips",
         [](const Scene&, const Project& p, const EditorEdit& e) {
             // Index 0 is Scene's own music. The song takes 100 ..< 160, so the second file starts
             // at 160.
             ASSERT_EQ(p.audioClips.size(), 3u);
             EXPECT_EQ(p.audioClips[1].start, 100);
             EXPECT_EQ(p.audioClips[2].start, 160) << "after the first one's 60 frames";
             ASSERT_TRUE(e.selection);
             // Only the two added clips, not the music that was there before.
             EXPECT_EQ(e.selection->size(), 2u);
         }},
        {"an overlay at the playhead", {}, none, 0,
         [](const EditorCommands& c, const Scene& s) { return c.addOverlays({s.photo.id}, 40, std::nullopt); },
         "Add Overlay",
         [](const Scene&, const Project& p, const EditorEdit&) {
             ASSERT_EQ(p.overlays.size(), 2u);
             EXPECT_EQ(p.overlays[1].start, 40);
         }},
        {"a title at a negative frame starts at 0", {}, none, 0,
         [](const EditorCommands& c, const Scene&) {
             return c.insertTitle(TitlePreset::all().front().make, -20, std::nullopt, TextEffectKind::typeOn);
         },
         "Add Title",
         [](const Scene&, const Project& p, const EditorEdit& e) {
             // The frame -20 is raised to 0 rather than refused.
             ASSERT_EQ(p.texts.size(), 3u);
             const TextOverlay& added = p.texts[2];
             EXPECT_EQ(added.start, 0);
             // The effects are optional, so their presence is tested before the size is read.
             // ASSERT stops the check here, before the next line would index into them.
             ASSERT_TRUE(added.effects && added.effects->size() == 1u);
             EXPECT_EQ((*added.effects)[0].kind, TextEffectKind::typeOn);
             EXPECT_EQ(e.selection, SelectionSet{Selection::text(added.id)});
         }},
        {"changing the style of two titles keeps their text and timing", {},
         [](const Scene& s) { return SelectionSet{Selection::text(s.title), Selection::text(s.title2)}; }, 0,
         [](const EditorCommands& c, const Scene&) { return *c.changeTitle(TitlePreset::all()[1].make); },
         "Change Titles",
         [](const Scene& s, const Project& p, const EditorEdit&) {
             // Both titles are looked up by id. The text, the start at 100 and the 60-frame length
             // are values Scene set, which a title made afresh from the preset need not have.
             const TextOverlay& second = p.texts[*p.textIndex(s.title2)];
             EXPECT_EQ(second.string, "Second");
             EXPECT_EQ(second.start, 100);
             const TextOverlay& first = p.texts[*p.textIndex(s.title)];
             EXPECT_EQ(first.duration, 60);
         }},
        {"a text effect on a title", {}, none, 0,
         [](const EditorCommands& c, const Scene& s) { return c.addTextEffect(TextEffectKind::typeOn, {s.title2}, 110); },
         "Add " + std::string(TextEffectKind(TextEffectKind::typeOn).displayName()),
         [](const Scene& s, const Project& p, const EditorEdit& e) {
             // The new effect is the last in the title's list, and the selection moves to the
             // effect rather than to its title.
             const TextOverlay& title = p.texts[*p.textIndex(s.title2)];
             ASSERT_TRUE(title.effects && !title.effects->empty());
             EXPECT_EQ(e.selection, SelectionSet{Selection::textEffect(title.effects->back().id)});
         }},
        {"changing the selected text effect's kind", {},
         [](const Scene& s) { return SelectionSet{Selection::textEffect(s.textEffect)}; }, 0,
         [](const EditorCommands& c, const Scene&) { return *c.changeTextEffect(TextEffectKind::typeOn); },
         "Change Text Effect",
         [](const Scene& s, const Project& p, const EditorEdit&) {
             // Looked up by the old id, so the effect must have been changed in place and not
             // replaced by a new one.
             EXPECT_EQ(p.textEffect(s.textEffect)->second.kind, TextEffectKind::typeOn);
         }},
        {"a transition dropped on a bare boundary takes its kind's length", {}, none, 0,
         [](const EditorCommands& c, const Scene&) { return c.addTransition(TransitionKind::hyperspace, 0); },
         "Add Transition",
         [](const Scene& s, const Project& p, const EditorEdit& e) {
             // The stored length is the full 150 frames although the clips on either side have
             // only 60. How much of it can really be shown is a matter for the clip placements,
             // not for this value.
             EXPECT_EQ(p.clips[0].transitionOut->duration, 150) << "5 s at 30 fps";
             EXPECT_EQ(e.selection, SelectionSet{Selection::transition(s.a)});
         }},
        {"a transition keeps a length the user chose",
         [](Scene& s) {
             // Twenty frames stand for a length already chosen. Without them the same command
             // would store 150, as in the row before.
             Transition dissolve;
             dissolve.duration = 20;
             s.project.setTransition(dissolve, 0);
         },
         none, 0, [](const EditorCommands& c, const Scene&) { return c.addTransition(TransitionKind::hyperspace, 0); },
         "Add Transition",
         [](const Scene&, const Project& p, const EditorEdit&) {
             EXPECT_EQ(p.clips[0].transitionOut->kind, TransitionKind::hyperspace);
             EXPECT_EQ(p.clips[0].transitionOut->duration, 20);
         }},
        {"an effect layer over a span", {}, none, 0,
         [](const EditorCommands& c, const Scene&) { return c.addEffect(EffectKind::filmGrain, 30, 0, std::nullopt); },
         "Add " + std::string(EffectKind(EffectKind::filmGrain).displayName()),
         [](const Scene&, const Project& p, const EditorEdit&) {
             // The command was given a length of 0 at frame 30, which is raised to one frame so
             // that the layer covers something.
             ASSERT_EQ(p.effects.size(), 2u);
             EXPECT_EQ(p.effects[1].start, 30);
             EXPECT_EQ(p.effects[1].duration, 1) << "at least one frame";
             EXPECT_EQ(p.effects[1].effect.kind, EffectKind::filmGrain);
         }},
        {"changing the selected layer's effect", {},
         [](const Scene& s) { return SelectionSet{Selection::effect(s.layer)}; }, 0,
         [](const EditorCommands& c, const Scene&) { return *c.changeEffect(EffectKind::filmGrain); }, "Change Effect",
         [](const Scene& s, const Project& p, const EditorEdit&) {
             const EffectLayer& layer = p.effects[*p.effectIndex(s.layer)];
             // Compared with a new effect built under the same id: equality means the id was kept
             // and every parameter is back at its default for the new kind.
             EXPECT_EQ(layer.effect, Effect::make(layer.effect.id, EffectKind::filmGrain)) << "parameters reset";
             EXPECT_EQ(layer.duration, 30);
         }},
        {"changing a selected transition's kind",
         [](Scene& s) {
             // Set on clip 1, which is B, so the row selects it by B's id.
             Transition dissolve;
             dissolve.duration = 12;
             s.project.setTransition(dissolve, 1);
         },
         [](const Scene& s) { return SelectionSet{Selection::transition(s.b)}; }, 0,
         [](const EditorCommands& c, const Scene&) { return *c.changeTransitions(TransitionKind::wipeLeft); },
         "Change Transition",
         [](const Scene&, const Project& p, const EditorEdit&) {
             EXPECT_EQ(p.clips[1].transitionOut->kind, TransitionKind::wipeLeft);
             EXPECT_EQ(p.clips[1].transitionOut->duration, 12);
         }},
        {"a selected transition whose clip has none changes nothing", {},
         [](const Scene& s) { return SelectionSet{Selection::transition(s.c)}; }, 0,
         [](const EditorCommands& c, const Scene&) { return *c.changeTransitions(TransitionKind::wipeLeft); }, "", {}},
        {"removing two media items with their uses", {}, none, 0,
         [](const EditorCommands& c, const Scene& s) { return c.removeMediaItems({s.video.id, s.still.id}); },
         "Remove 2 Media Items",
         [](const Scene&, const Project& p, const EditorEdit&) {
             // All three clips come from the removed video and the only overlay from the removed
             // still, so both rows end up empty. Five media items less two leaves three.
             EXPECT_EQ(p.clips.size(), 0u);
             EXPECT_EQ(p.overlays.size(), 0u);
             EXPECT_EQ(p.media.size(), 3u);
         }},
        {"pasting a style onto a title keeps its text and place", {},
         [](const Scene& s) { return SelectionSet{Selection::text(s.title2)}; }, 0,
         [](const EditorCommands& c, const Scene& s) {
             // The style is taken from the first title, which isn't selected. The command applies
             // it to the selected second title.
             TextStyle style{s.project.texts[*s.project.textIndex(s.title)]};
             return c.pasteStyle(style);
         },
         "Paste Style",
         [](const Scene& s, const Project& p, const EditorEdit&) {
             // The source title was not touched, so its font can be read from the changed project.
             const TextOverlay& pasted = p.texts[*p.textIndex(s.title2)];
             const TextOverlay& source = p.texts[*p.textIndex(s.title)];
             EXPECT_EQ(pasted.string, "Second");
             EXPECT_EQ(pasted.start, 100);
             EXPECT_EQ(pasted.fontFamily, source.fontFamily);
             EXPECT_EQ(pasted.fontSize, source.fontSize);
         }},
    };
}

// Every command: its undo name, what it changes, and that one undo restores
// the project exactly; a command that changes nothing makes no undo step.
TEST(EditorCommands, EachIsOneUndoStepThatUndoRestores)
{
    // Each row gets its own Scene and its own document, so no row sees the edits or the history of
    // another.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        Scene scene;
        if (c.prepare)
            c.prepare(scene);
        ProjectDocument document;
        // Sets the starting point without making a step. The Scene keeps its own project,
        // unchanged, to compare with after the undo.
        document.setInitialProject(scene.project);
        // The commands work out a new project and hand it back. The document stays as it is until
        // replaceProject below.
        const EditorCommands commands(document.project(), c.selection(scene), c.playhead);
        const EditorEdit edit = c.command(commands, scene);
        // The early end matters: an edit that changes nothing has no project to put into the
        // document.
        if (c.undoName.empty()) {
            EXPECT_FALSE(edit.changes());
            continue;
        }
        ASSERT_TRUE(edit.changes());
        EXPECT_EQ(edit.actionName, c.undoName);
        document.replaceProject(*edit.project, QString::fromStdString(edit.actionName));
        EXPECT_EQ(document.history().undoText().toStdString(), c.undoName);
        if (c.check)
            c.check(scene, document.project(), edit);
        // A single undo must reach index 0 with the project whole. A command recorded as two steps
        // would stop short of that.
        document.undo();
        EXPECT_EQ(document.project(), scene.project);
        EXPECT_EQ(document.history().index(), 0);
    }
}

// Clips of 120, 120 and 90 frames, the first two joined by a 15-frame cross
// dissolve: the second starts at 105, the third at 225, and the dissolve is
// seen from frame 105 through 119. Sounds and an overlay lie over each clip,
// each connected to the clip under its start.
struct Dissolve {
    // The video is 150 frames long, more than any of the clips cut from it.
    Project project{640, 360, 30};
    MediaItem video = mediaItem(MediaKind::video, 5, true, "long.mov");
    MediaItem music = mediaItem(MediaKind::audio, 1, true, "music.m4a");
    MediaItem still = mediaItem(MediaKind::image, 0, false, "still.png");

    Dissolve()
    {
        for (const MediaItem& item : {video, music, still})
            project.media.append(item);
        // The index is the number of clips so far, so every clip is appended and then shortened
        // from the 150 frames of its media.
        for (std::int64_t length : {120, 120, 90}) {
            const auto end = std::int64_t(project.clips.size());
            project.insertClip(video, end);
            project.setClipDuration(end, length);
        }
        Transition dissolve;
        dissolve.kind = TransitionKind::crossDissolve;
        dissolve.duration = 15;
        project.setTransition(dissolve, 0);
        // Each sound lasts 30 frames. Their starts fall on both sides of the tested cuts: with a
        // cut at 160, those at 40 and 130 stay and those at 190 and 250 may be pushed.
        for (std::int64_t start : {40, 130, 190, 250})
            project.addAudio(music, start, std::nullopt, AudioRole::music);
        project.addOverlay(still, 140);
    }
};

// The one transition of a project, as long as it really is.
std::int64_t dissolveLength(const Project& project)
{
    // Reads the length from the placements, not the stored duration. Clips without a transition
    // should add nothing, so the sum is the one dissolve, and a cut that shortened or doubled it
    // would show.
    std::int64_t length = 0;
    for (const ClipPlacement& placement : project.clipPlacements())
        length += placement.transitionOut;
    return length;
}

// A cut at the playhead, or a held frame put there, moves nothing but what
// the held frames push along: every clip and item from the cut on stays on
// its frame (a held frame's length later), the movie keeps its length (that
// much longer) and the dissolve its 15 frames. Where that can't be, inside
// the dissolve, the command is refused, its menu item is off, and it says why.
TEST(EditorCommands, ACutAroundADissolveMovesNothingAfterIt)
{
    // One scene serves every cut, since the commands return a new project and leave this one
    // alone.
    const Dissolve scene;
    const Project& before = scene.project;
    ASSERT_EQ(before.clipPlacements()[1].start, 105);
    ASSERT_EQ(dissolveLength(before), 15);
    // The length of a held frame: two seconds, 60 frames here.
    const std::int64_t held = 2 * before.frameRate;
    // Splitting and freezing need separate answers, because on the dissolve's first frame a split
    // is possible and a held frame is not.
    struct Cut {
        const char* where;
        std::int64_t frame;
        bool splits;
        bool freezes;
    };
    // The dissolve covers 105 through 119, so the rows step over both of its edges: 105 is its
    // first frame and 120 the first one clear of it.
    const Cut cuts[] = {
        {"before the dissolve", 100, true, true},
        {"on its first frame", 105, true, false},
        {"inside it", 110, false, false},
        {"on its last frame", 119, false, false},
        {"just after it", 120, true, true},
        {"in the clip after it", 160, true, true},
    };
    for (const Cut& cut : cuts) {
        for (const bool freeze : {false, true}) {
            SCOPED_TRACE(std::string(freeze ? "freeze frame " : "split ") + cut.where);
            const EditorCommands commands(before, {}, cut.frame);
            const EditorEdit edit = freeze ? commands.addFreezeFrame() : commands.splitAtPlayhead();
            const bool made = freeze ? cut.freezes : cut.splits;
            EXPECT_EQ(edit.changes(), made);
            EXPECT_EQ(freeze ? commands.canAddFreezeFrame() : commands.canSplit(), made) << "the menu item";
            // The edit, the menu state and the refusal text must agree: a reason is given exactly
            // when the command does nothing.
            EXPECT_EQ((freeze ? commands.freezeFrameRefusal() : commands.splitRefusal()).has_value(), !made)
                << "said when pressed";
            if (!made)
                continue;
            const Project& after = *edit.project;
            EXPECT_TRUE(checkConsistency(after).empty());
            // A split adds no time, so for it every position below must stay as it was.
            const std::int64_t pushed = freeze ? held : 0;
            EXPECT_EQ(after.totalFrames(), before.totalFrames() + pushed);
            EXPECT_EQ(dissolveLength(after), 15);
            // A frame from the cut on goes later; an end just before it stays.
            const auto shifted = [&](std::int64_t frame) { return frame >= cut.frame ? frame + pushed : frame; };
            // The comparison is strict because an end is the frame after the last one. With a held
            // frame at 120, the first clip's end at 120 stays, while an item starting at 120 would
            // move to 180.
            const auto shiftedEnd = [&](std::int64_t end) { return end > cut.frame ? end + pushed : end; };
            // Each clip's end, and the start of each that didn't hold the cut.
            const auto placed = [](const Project& project, const UUID& id) {
                for (const ClipPlacement& placement : project.clipPlacements())
                    if (placement.clipID == id)
                        return placement;
                return ClipPlacement{};
            };
            for (const ClipPlacement& was : before.clipPlacements()) {
                // Both sides are strict, so a clip that merely starts or ends on the cut isn't
                // counted as holding it. The clip that does hold it keeps its id on the first
                // piece: its start can be compared, but its end is now the cut and is skipped.
                const bool cutHere = was.start < cut.frame && cut.frame < was.end;
                const ClipPlacement now = placed(after, was.clipID);
                EXPECT_EQ(now.start, shifted(was.start)) << "clip " << was.index;
                if (!cutHere) {
                    EXPECT_EQ(now.end, shiftedEnd(was.end)) << "clip " << was.index;
                }
            }
            // The clips end at 120 + 120 - 15 + 90 = 315, and with a held frame at 375.
            EXPECT_EQ(after.clipsEnd(), before.clipsEnd() + pushed);
            // Sounds are matched by id, so their order in the row doesn't matter. With a held
            // frame at 120, the one at 40 stays and the one at 130 goes to 190.
            for (std::size_t i = 0; i < before.audioClips.size(); ++i)
                EXPECT_EQ(after.audioClips[*after.audioClipIndex(before.audioClips[i].id)].start,
                          shifted(before.audioClips[i].start))
                    << "sound at " << before.audioClips[i].start;
            // It starts at 140, so a held frame at 100 or 120 moves it to 200 and one at 160
            // leaves it.
            EXPECT_EQ(after.overlays[0].start, shifted(before.overlays[0].start)) << "the overlay";
        }
    }
}

// The rules for what a command acts on: a lone selected clip comes before the playhead, and other
// selections may fall back to the clip under it.
TEST(EditorCommands, TargetsFollowTheSelectionAndThePlayhead)
{
    Scene s;
    // Every call builds new commands on the same untouched project, so the expectations don't
    // depend on their order.
    const auto at = [&](SelectionSet selection, std::int64_t playhead) {
        return EditorCommands(s.project, std::move(selection), playhead);
    };
    EXPECT_EQ(at({Selection::clip(s.a), Selection::clip(s.c)}, 0).selectedJunctions(), std::vector<std::int64_t>{})
        << "A and C are not neighbours";
    // Frame 90 lies in B, but the single selected clip wins.
    EXPECT_EQ(at({Selection::clip(s.a)}, 90).targetClipIndex(), 0) << "the selected clip";
    // Two selected clips name no single target, so the playhead decides. Frame 130 is in C, index
    // 2.
    EXPECT_EQ(at({Selection::clip(s.a), Selection::clip(s.b)}, 130).targetClipIndex(), 2)
        << "with two selected, the clip under the playhead";
    EXPECT_EQ(at({Selection::text(s.title), Selection::clip(s.b)}, 130).targetClipIndex(), 2) << "the shown clip";
    // A selected clip that isn't in the project gives no target at all, rather than the clip under
    // the playhead.
    EXPECT_EQ(at({Selection::clip(UUID::random())}, 130).targetClipIndex(), std::nullopt) << "no fall-back";
    // Unlike the target, the selected clip never comes from the playhead.
    EXPECT_EQ(at({}, 130).selectedClipIndex(), std::nullopt);
    EXPECT_TRUE(at({}, 30).canAddFreezeFrame());
    // Frame 500 is past the end of the clips at 180, so there is no picture to hold.
    EXPECT_FALSE(at({}, 500).canAddFreezeFrame());
    EXPECT_FALSE(at({}, 60).canSplit()) << "on a cut";
    // Frame 100 is inside the selected music, which runs over 20 ..< 140.
    EXPECT_TRUE(at({Selection::audio(s.audio)}, 500 - 400).canSplit());
    // A selected text effect stands for the title that carries it.
    EXPECT_EQ(at({Selection::textEffect(s.textEffect)}, 0).selectedTitleIDs(), std::vector<UUID>{s.title});
    // Three clips, two titles, and one each of layer, audio clip and overlay. The text effect on
    // the first title isn't counted separately.
    EXPECT_EQ(at({}, 0).selectAllBody().size(), 3u + 2u + 1u + 1u + 1u);
    EXPECT_TRUE(EditorCommands(Project(640, 360, 30), {}, 0).selectAllBody().empty());
}

} // namespace
} // namespace ravelmoss
