/*
 * Checks that audio clips and overlays stay with the video clip they are connected to when an edit
 * moves or cuts that clip, and that a clip's sound can be split off and taken back. Most tests
 * build a small project, connect its items, run an edit through commit() and compare starts,
 * connections and rows with the project before. One table of edits serves audio, overlays and a
 * repeated pass, so a new row in it is tested three ways. The later tests call connectedStart(),
 * detachAudio() and reattachAudio() directly.
 */
#include "core/model/Project.h"
#include "core/model/ProjectCommit.h"

#include "LayerFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace ravelmoss {
namespace followConnectionTests {
namespace {

using namespace fixtures;

// A and B are the video clips at indexes 0 and 1 of twoClips(), and X is its audio clip; the edits
// below use both the ids and the indexes.
const UUID A = id(10);
const UUID B = id(11);
const UUID X = id(20);

// Clips A (100 frames) and B (50 frames) of a 300-frame video, at [0, 100)
// and [100, 150); an audio clip X of 30 frames starting at `start`,
// connected as the project's own connection rule says.
Project twoClips(std::int64_t start)
{
    Project project = withLayers({});
    project.media = {video(1), video(2)};
    // The third argument is the in-point: A shows its media from frame 40 and B from frame 60. The
    // expected starts below are worked out from these numbers.
    project.clips = {Clip(A, id(1), 40, 100), Clip(B, id(1), 60, 50)};
    project.audioClips = {AudioClip(X, id(2), 0, 30, start, 0, AudioRole::music)};
    // Gives X its connection from where it lies: a start of 120 is 20 frames into B, and a start
    // of 5 is 5 frames into A.
    project.reconnectItems();
    return project;
}

// An edit as the document commits it; the project as it was when nothing changed.
Project committed(const Project& before, const std::function<void(Project&)>& edit)
{
    return commit(before, edit).value_or(before);
}

// One edit and what it should do to X. movedTo is the start expected afterwards, and an empty
// connection means that X ends up over no clip.
struct Scenario {
    const char* name;
    std::int64_t start; // of X before the edit
    std::function<void(Project&)> edit;
    std::int64_t movedTo;
    std::optional<ClipConnection> connection;
};

// X follows the source frame it lay over. At 120 it is 20 frames into B, over source frame 60 + 20
// = 80; cutting 10 frames off B's head moves the in-point to 70, so X goes to 100 + 10 = 110. At
// double speed the 20 frames shrink to 10. Where B just moves, the offset stays: A cut to 80
// frames puts X at 80 + 20 = 100, and a 10-frame transition puts it at 90 + 20 = 110. From 105, X
// would be at 100 + 65 - 70 = 95, which is over A.
const Scenario scenarios[] = {
    {"shortening A carries X with B", 120, [](Project& p) { p.trimClipEnd(0, -20); }, 100, ClipConnection{B, 20}},
    {"cutting B's head keeps X over its source frame", 120, [](Project& p) { p.trimClipStart(1, 10); }, 110,
     ClipConnection{B, 10}},
    {"B at double speed", 120, [](Project& p) { p.setSpeed(1, 2.0); }, 110, ClipConnection{B, 10}},
    {"a transition pulls B in", 120,
     [](Project& p) { p.setTransition(Transition{TransitionKind::crossDissolve, 10, {}, {}}, 0); }, 110,
     ClipConnection{B, 20}},
    {"X's source frame now lies before B: over A", 105, [](Project& p) { p.trimClipStart(1, 10); }, 95,
     ClipConnection{A, 95}},
    {"a start before frame 0 stops at 0", 5, [](Project& p) { p.trimClipStart(0, 10); }, 0, ClipConnection{A, 0}},
    {"B removed: X stays over nothing", 120, [](Project& p) { p.removeClip(B); }, 120, std::nullopt},
    {"reversed B keeps the offset", 120,
     [](Project& p) {
         // On a forward clip the same cut takes X to 110. On a reversed clip X stays 20 frames
         // after B's start.
         p.setReversed(1, true);
         p.trimClipStart(1, 10);
         p.clips.editAt(1).sourceStart += 10; // even with a new in-point
     },
     120, ClipConnection{B, 20}},
    {"held B keeps the offset", 120,
     [](Project& p) {
         // A held clip shows one frame for its whole length, so a new in-point gives no reason to
         // move X.
         p.clips.editAt(1).freezeFrame = true;
         p.clips.editAt(1).sourceStart += 10;
     },
     120, ClipConnection{B, 20}},
    {"an edit that moves X itself", 120, [](Project& p) { p.moveAudio(X, 130, std::nullopt); }, 130,
     ClipConnection{B, 30}},
    {"nothing moved", 120, [](Project&) {}, 120, ClipConnection{B, 20}},
};

TEST(FollowConnections, AudioFollowsItsClip)
{
    for (const Scenario& s : scenarios) {
        const Project after = committed(twoClips(s.start), s.edit);
        EXPECT_EQ(after.audioClips[0].start, s.movedTo) << s.name;
        EXPECT_EQ(after.audioClips[0].connection, s.connection) << s.name;
        // Following changes where an item starts and not how long it is.
        EXPECT_EQ(after.audioClips[0].duration, 30) << s.name;
    }
}

TEST(FollowConnections, OverlaysFollowAndLeaveNoOverlapOnTheirRow)
{
    for (const Scenario& s : scenarios) {
        Project before = twoClips(s.start);
        before.overlays = {OverlayClip(id(30), id(2), 0, 30, s.start, 0, OverlayFrame::full())};
        // The audio goes so that the overlay alone is tested, and the items are connected again
        // because the overlay was added after twoClips() had done so.
        before.audioClips = {};
        before.reconnectItems();
        // That row of the table moves audio clip X, which this project does not have, so the
        // overlay is moved to the same frame instead. The name is compared as a string_view to
        // compare its characters and not two pointers.
        const Project after = committed(before, [&](Project& p) {
            if (std::string_view(s.name) == "an edit that moves X itself")
                p.moveLayer(LayerID::overlay(id(30)), 130);
            else
                s.edit(p);
        });
        EXPECT_EQ(after.overlays[0].start, s.movedTo) << s.name;
        EXPECT_EQ(after.overlays[0].connection, s.connection) << s.name;
    }

    // The overlay lands on a title that shared its row: the earlier of the
    // two goes up a row.
    Project before = twoClips(120);
    before.overlays = {OverlayClip(id(30), id(2), 0, 30, 120, 0, OverlayFrame::full())};
    before.texts = {TextOverlay::make(id(40), 90, 25, "Hi")};
    before.reconnectItems();
    // Before the edit the overlay covers [120, 150) and the title [90, 115), so both fit on row 0.
    // Once the overlay has followed B to 100 they overlap over [100, 115).
    const Project after = committed(before, [](Project& p) { p.trimClipEnd(0, -20); });
    EXPECT_EQ(after.overlays[0].start, 100);
    EXPECT_EQ(after.texts[0].row, 1);
    EXPECT_EQ(after.overlays[0].row, 0);
}

TEST(FollowConnections, MovedAudioOpensRowsWhereItLands)
{
    Project before = twoClips(120);
    // Y sits unconnected on X's row where X will land.
    AudioClip y(id(21), id(2), 0, 20, 85, 0, AudioRole::voice);
    // Y covers [85, 105) and X [120, 150), so they share row 0 at first. X lands on [100, 130),
    // and the two then overlap over [100, 105).
    before.audioClips.append(y);
    before.reconnectItems();
    const Project after = committed(before, [](Project& p) { p.trimClipEnd(0, -20); });
    ASSERT_EQ(after.audioClips.size(), 2u);
    EXPECT_EQ(after.audioClips[0].start, 100);
    EXPECT_EQ(after.audioClips[1].start, 85);
    // Which of the two changes row is left open; they must differ and use two rows in all.
    EXPECT_NE(after.audioClips[0].row, after.audioClips[1].row);
    EXPECT_EQ(after.audioRowCount(), 2);
}

TEST(FollowConnections, ASecondPassChangesNothing)
{
    // The table is copied so that two more cases can be added. In the first, X at 160 lies past
    // the end of B at 150 and is connected to nothing; 20 more frames at the head make B cover
    // [100, 170), and X is then 60 frames into it.
    std::vector<Scenario> cases(std::begin(scenarios), std::end(scenarios));
    // An item that the edit's clip moves under, newly connected by the pass,
    // must not be carried by that clip's new in-point in a second pass.
    cases.push_back({"B grows its head under X", 160, [](Project& p) { p.trimClipStart(1, -20); }, 160,
                     ClipConnection{B, 60}});
    // With A gone, B starts at 0 and its in-point is 70. X lay over source frame 80, so it lands
    // at 0 + 80 - 70 = 10.
    cases.push_back({"a removed clip and a moved one", 120,
                     [](Project& p) {
                         p.trimClipStart(1, 10);
                         p.removeClip(A);
                     },
                     10, ClipConnection{B, 10}});
    for (const Scenario& s : cases) {
        Project before = twoClips(s.start);
        // Overlay and title are there because the comparisons below take in the whole project,
        // rows included.
        before.overlays = {OverlayClip(id(30), id(2), 0, 30, s.start, 0, OverlayFrame::full())};
        before.texts = {TextOverlay::make(id(40), 90, 25, "Hi")};
        before.reconnectItems();
        const Project once = committed(before, s.edit);
        EXPECT_EQ(once.audioClips[0].start, s.movedTo) << s.name;
        EXPECT_EQ(once.audioClips[0].connection, s.connection) << s.name;

        Project twice = once;
        // Measured against the old project, B still seems to have moved although X has already
        // followed it. A pass that did not notice this would carry X a second time.
        twice.followConnections(before);
        EXPECT_EQ(twice, once) << s.name << ": again against the project before the edit";
        twice.followConnections(once);
        EXPECT_EQ(twice, once) << s.name << ": against its own result";
    }
}

TEST(FollowConnections, APassOverAnUnchangedProjectKeepsItsStorage)
{
    Project before = twoClips(120);
    before.overlays = {OverlayClip(id(30), id(2), 0, 30, 20, 0, OverlayFrame::full())};
    before.reconnectItems();
    Project after = before;
    after.followConnections(before);
    EXPECT_EQ(after, before);
    // Equal contents are not enough here: a copied list shares its storage until it is edited, so
    // a pass that wrote back the same values would pass the comparison above and fail this one.
    EXPECT_TRUE(after.audioClips.sharesStorageWith(before.audioClips));
    EXPECT_TRUE(after.overlays.sharesStorageWith(before.overlays));

    // Without clips there is nothing to follow.
    Project bare = before;
    bare.clips = {};
    // X still names B, which this project no longer has. Dropping that connection gives the commit
    // a change to work on, and X must stay at 120.
    const Project edited = committed(bare, [](Project& p) { p.audioClips.editAt(0).connection.reset(); });
    EXPECT_EQ(edited.audioClips[0].start, 120);
}

TEST(FollowConnections, ARateChangeCarriesItemsItself)
{
    // X at frame 0 over A, whose in-point 40 becomes 20 at half the rate:
    // frame 0 is the same moment at both rates, so X stays.
    Project before = twoClips(0);
    before.overlays = {OverlayClip(id(30), id(2), 0, 30, 0, 0, OverlayFrame::full())};
    before.reconnectItems();
    // Taken for a head trim, an in-point that falls from 40 to 20 would push the items 20 frames
    // later. The rate change has already converted their starts, so the pass must leave them
    // alone.
    const Project after = committed(before, [](Project& p) { p.changeFrameRate(15); });
    EXPECT_EQ(after.clips[0].sourceStart, 20);
    EXPECT_EQ(after.audioClips[0].start, 0);
    EXPECT_EQ(after.overlays[0].start, 0);
    EXPECT_EQ(after.audioClips[0].connection, (ClipConnection{A, 0}));
}

TEST(FollowConnections, ConnectedStartRules)
{
    const Project before = twoClips(120);
    Project edited = before;
    // B still starts at 100, but its in-point goes from 60 to 70 and it now ends at 140.
    edited.trimClipStart(1, 10);
    // Where the clips lie after the edit, by clip id. A clip that is not in this map has no place,
    // so items connected to it get no new start.
    std::unordered_map<UUID, ClipPlacement> placements;
    for (const ClipPlacement& p : edited.clipPlacements())
        placements.emplace(p.clipID, p);
    const auto clipsBefore = Project::clipsByID(before);
    const ClipConnection toB{B, 20};
    // The new start is B's start, plus the old offset, less the 10 frames cut: 100 + 20 - 10 =
    // 110.
    EXPECT_EQ(Project::connectedStart(toB, 120, 120, placements, clipsBefore, edited), 110);
    EXPECT_EQ(Project::connectedStart(std::nullopt, 120, 120, placements, clipsBefore, edited), std::nullopt);
    EXPECT_EQ(Project::connectedStart(toB, 120, std::nullopt, placements, clipsBefore, edited), std::nullopt);
    // The two starts have to agree. An item that the edit has moved itself, here from 120 to 125,
    // is left where the edit put it.
    EXPECT_EQ(Project::connectedStart(toB, 125, 120, placements, clipsBefore, edited), std::nullopt);
    EXPECT_EQ(Project::connectedStart(toB, 120, 120, {}, clipsBefore, edited), std::nullopt);
    EXPECT_EQ(Project::connectedStart(ClipConnection{id(99), 20}, 120, 120, placements, clipsBefore, edited), std::nullopt);
    EXPECT_EQ(Project::connectedStart(ClipConnection{B, 10}, 110, 110, placements, clipsBefore, edited), 100);
    // The clip is new in the edit: the offset stays.
    const Project without = withLayers({});
    // There is no earlier in-point to compare with, so the result is 100 + 20 = 120. The start of
    // 130 passed in does not enter the sum.
    EXPECT_EQ(Project::connectedStart(toB, 130, 130, placements, Project::clipsByID(without), edited), 120);
}

// A 30 fps project whose video clip 1 of 150 frames (from source frame 30)
// starts at 200 after a 12-frame transition.
Project detachable()
{
    Project project = withLayers({});
    project.media = {video(1), video(2)};
    // The clip is 12 frames longer than 200 because the transition overlaps the next clip by that
    // much: 212 - 12 = 200.
    Clip first(id(10), id(1), 0, 212);
    first.transitionOut = Transition{TransitionKind::crossDissolve, 12, {}, {}};
    project.clips = {first, Clip(id(11), id(1), 30, 150)};
    project.audioClips = {AudioClip(id(20), id(2), 0, 50, 250, 0, AudioRole::music)};
    project.reconnectItems();
    return project;
}

TEST(DetachedAudio, DetachingMakesAVoiceClipOfTheMovingPart)
{
    Project project = detachable();
    // Volume and isolation are set before detaching, because the new audio clip takes them over
    // from the video clip.
    Clip& clip = project.clips.editAt(1);
    clip.volume = 0.5;
    clip.isolation = 0.25;
    ASSERT_TRUE(project.canDetachAudio(1));
    const auto made = project.detachAudio(1);
    ASSERT_TRUE(made);
    const AudioClip sound = *project.audioClip(*made);
    EXPECT_EQ(sound.start, 200);
    EXPECT_EQ(sound.sourceStart, 30);
    EXPECT_EQ(sound.duration, 150);
    // The transition into the clip lasts 12 frames, and the sound gets a fade in of the same
    // length. No transition follows the clip, so the fade out is 0.
    EXPECT_EQ(sound.fadeIn, 12);
    EXPECT_EQ(sound.fadeOut, 0);
    EXPECT_EQ(sound.role, AudioRole::voice);
    EXPECT_EQ(sound.volume, 0.5);
    EXPECT_EQ(sound.isolation, 0.25);
    EXPECT_FALSE(sound.duck);
    EXPECT_EQ(sound.row, 1) << "row 0 is taken over [250, 300)";
    EXPECT_EQ(sound.connection, (ClipConnection{id(11), 0}));
    // The connection must be the one the general rule gives for this start, so that connecting the
    // items again would not change it.
    EXPECT_EQ(sound.connection, Project::connectionAt(sound.start, sound.connection, ClipPlacementIndex(project.clipPlacements())));
    EXPECT_TRUE(project.clips[1].isAudioDetached());
    EXPECT_FALSE(project.canDetachAudio(1));
    // The clip is now marked as detached, and a second call must not make a second copy of its
    // sound.
    EXPECT_FALSE(project.detachAudio(1));
}

TEST(DetachedAudio, AHeldHeadDelaysTheSoundAndKeepsTheClipsOwnFade)
{
    Project project = detachable();
    project.clips.editAt(1).sourceStart = -20; // 20 held frames before the media starts
    project.clips.editAt(1).audioFadeIn = 4;
    const auto made = project.detachAudio(1);
    ASSERT_TRUE(made);
    const AudioClip sound = *project.audioClip(*made);
    // The 20 held frames have no sound. It starts at 200 + 20, lasts 150 - 20 = 130 frames from
    // source frame 0, and is connected 20 frames into the clip.
    EXPECT_EQ(sound.start, 220);
    EXPECT_EQ(sound.sourceStart, 0);
    EXPECT_EQ(sound.duration, 130);
    // This is the clip's own fade of 4 frames, not the 12 of the transition.
    EXPECT_EQ(sound.fadeIn, 4);
    EXPECT_EQ(sound.connection, (ClipConnection{id(11), 20}));
}

TEST(DetachedAudio, ClipsWhoseSoundCannotBeDetached)
{
    struct Case {
        const char* name;
        std::function<void(Project&)> change;
        std::int64_t index;
    };
    // Both clips of the project use the first media item, so changing that item affects clip 1. An
    // in-point of 400 lies beyond the 300 frames of a 10-second video at 30 frames per second,
    // which leaves held frames alone. Index 2 is one past the last clip.
    const Case cases[] = {
        {"a still", [](Project& p) { p.media.editAt(0).kind = MediaKind::image; }, 1},
        {"a video without sound", [](Project& p) { p.media.editAt(0).hasAudio = false; }, 1},
        {"missing media", [](Project& p) { p.media = {}; }, 1},
        {"a reversed clip", [](Project& p) { p.clips.editAt(1).reversed = true; }, 1},
        {"a freeze frame", [](Project& p) { p.clips.editAt(1).freezeFrame = true; }, 1},
        {"already detached", [](Project& p) { p.clips.editAt(1).audioDetached = true; }, 1},
        {"only held frames", [](Project& p) { p.clips.editAt(1).sourceStart = 400; }, 1},
        {"no such clip", [](Project&) {}, 2},
        {"a negative index", [](Project&) {}, -1},
    };
    for (const Case& c : cases) {
        Project project = detachable();
        c.change(project);
        // Copied after the change, so the last comparison shows that the refused call altered
        // nothing.
        const Project before = project;
        EXPECT_FALSE(project.canDetachAudio(c.index)) << c.name;
        EXPECT_FALSE(project.detachAudio(c.index)) << c.name;
        EXPECT_EQ(project, before) << c.name;
    }
}

TEST(DetachedAudio, ReattachingRemovesEveryConnectedPartOfTheSameMedia)
{
    Project project = detachable();
    const UUID voice = *project.detachAudio(1);
    // The voice covers [200, 350) and is cut into [200, 260) and [260, 350). Reattaching has to
    // find both parts, not just the id that detachAudio() returned.
    ASSERT_TRUE(project.splitAudio(voice, 260));
    // A music clip of the clip's media connected to it goes too; a clip of
    // other media connected to it stays.
    project.audioClips.append(AudioClip(id(22), id(1), 0, 10, 300, 2, AudioRole::music));
    // With the first music clip, the two voice parts and these two additions there are five audio
    // clips. Three of them use the media of clip 1 and are connected to it, so two remain.
    project.audioClips.append(AudioClip(id(23), id(2), 0, 10, 310, 3, AudioRole::music));
    project.reconnectItems();
    ASSERT_EQ(project.audioClips.size(), 5u);
    project.reattachAudio(1);
    ASSERT_EQ(project.audioClips.size(), 2u);
    EXPECT_EQ(project.audioClips[0].id, id(20));
    EXPECT_EQ(project.audioClips[1].id, id(23));
    // It was on row 3. Rows 1 and 2 were emptied by the removal, so it moves down to close them
    // up.
    EXPECT_EQ(project.audioClips[1].row, 1);
    EXPECT_FALSE(project.clips[1].audioDetached);
    EXPECT_TRUE(project.canDetachAudio(1));

    const Project before = project;
    // There is no clip 5, and the call must leave the project as it is.
    project.reattachAudio(5);
    EXPECT_EQ(project, before);
}

} // namespace
} // namespace followConnectionTests
} // namespace ravelmoss
