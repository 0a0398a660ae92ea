/*
 * Checks the project's audio edits (rows, adding, moving, trimming, splitting, fades, removal) and
 * how items attach to the main-track clips below them. Each test builds a small project with
 * `withAudio`, edits it and compares exact frame numbers at 30 fps. Rows are compared in list
 * order, so the position in an expected list tells which clip is meant and the number tells its
 * row. Several tests keep editing one project, so their later numbers depend on the earlier steps.
 */
#include "core/model/Project.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace audioEditTests {
namespace {

using fixtures::id;

// A video fixture without picture size; 10 seconds of it are 300 frames in these projects.
MediaItem sound(int n, double seconds)
{
    MediaItem item = fixtures::video(n, seconds);
    item.kind = MediaKind::audio;
    item.pixelWidth = 0;
    item.pixelHeight = 0;
    return item;
}

// A 30 fps project with a 300-frame sound (media 1) and audio clips given as
// (id, start, duration, row).
struct Placed {
    int id;
    std::int64_t start, duration, row;
};

// The clips play media 1 from its first frame. `Placed` gives the start before the duration, while
// the `AudioClip` constructor takes them the other way round. Lengths and overlaps aren't checked,
// so a test can set up states that need repair.
Project withAudio(std::vector<Placed> placed)
{
    Project project(1920, 1080, 30);
    project.media = {sound(1, 10)};
    std::vector<AudioClip> clips;
    for (const Placed& p : placed)
        clips.push_back(AudioClip(id(p.id), id(1), 0, p.duration, p.start, p.row, AudioRole::music));
    project.audioClips = clips;
    return project;
}

std::vector<std::int64_t> rows(const Project& project)
{
    std::vector<std::int64_t> result;
    for (const AudioClip& clip : project.audioClips)
        result.push_back(clip.row);
    return result;
}

TEST(AudioRows, CountFreeRowsCompactAndRepair)
{
    EXPECT_EQ(withAudio({}).audioRowCount(), 0);
    Project project = withAudio({{1, 0, 100, 0}, {2, 0, 100, 1}, {3, 0, 100, 2}});
    EXPECT_EQ(project.audioRowCount(), 3);
    // Clip 2 covers frames 0 to 99 of row 1, so 50 to 60 is free only when that clip is left out
    // of the check.
    EXPECT_FALSE(project.isAudioRowFree(1, 50, 60));
    EXPECT_TRUE(project.isAudioRowFree(1, 50, 60, id(2)));
    // Ranges exclude their end: a clip that ends at 100 leaves frame 100 free.
    EXPECT_TRUE(project.isAudioRowFree(1, 100, 160));
    EXPECT_TRUE(project.isAudioRowFree(-1, 0, 10));
    EXPECT_EQ(project.freeAudioRow(50, 60, 1), 3);
    // A negative first row counts as 0 in this search, though row −1 itself is free.
    EXPECT_EQ(project.freeAudioRow(50, 60, -5, id(1)), 0);
    // A free row is returned as asked, even with empty rows above it.
    EXPECT_EQ(withAudio({}).freeAudioRow(0, 10, 4), 4);

    Project sparse = withAudio({{1, 0, 10, 7}, {2, 0, 10, 0}, {3, 0, 10, 3}});
    sparse.compactAudioRows();
    // The used rows 0, 3 and 7 become 0, 1 and 2; the clips keep their places in the list.
    EXPECT_EQ(rows(sparse), (std::vector<std::int64_t>{2, 0, 1}));
    EXPECT_EQ(sparse.audioClips[0].id, id(1));

    Project overlapping = withAudio({{2, 50, 100, 0}, {1, 0, 100, 0}});
    overlapping.resolveAudioOverlaps();
    // Clip 2 is first in the list and keeps row 0, although it starts later than clip 1.
    EXPECT_EQ(rows(overlapping), (std::vector<std::int64_t>{0, 1}));

    Project opened = withAudio({{1, 0, 10, 0}, {2, 0, 10, 1}});
    opened.insertAudioRow(1);
    // Rows from 1 on move down by one, and the new row stays empty.
    EXPECT_EQ(rows(opened), (std::vector<std::int64_t>{0, 2}));
}

TEST(AudioEdits, Add)
{
    Project project = withAudio({});
    // A start before the timeline becomes 0, and 10 seconds of sound become 300 frames.
    const AudioClip added = project.addAudio(project.media[0], -50, std::nullopt, AudioRole::voice);
    EXPECT_EQ(added.duration, 300);
    EXPECT_EQ(added.start, 0);
    EXPECT_EQ(added.row, 0);
    EXPECT_EQ(added.role, AudioRole::voice);
    EXPECT_EQ(project.audioClips.back(), added);
    Project empty = withAudio({});
    // Media of no length still gives a clip of one frame.
    EXPECT_EQ(empty.addAudio(sound(2, 0), 0, std::nullopt, AudioRole::music).duration, 1);

    // Row 2 taken there, row 0 free: the first free row from 0.
    Project taken = withAudio({{1, 1000, 50, 0}, {2, 0, 400, 1}, {3, 0, 400, 2}});
    EXPECT_EQ(taken.addAudio(taken.media[0], 0, 2, AudioRole::music).row, 0);
    // Row −1 is free: it becomes the new row 0 and the others move down.
    Project above = withAudio({{1, 0, 400, 0}, {2, 0, 400, 1}});
    const AudioClip top = above.addAudio(above.media[0], 0, -1, AudioRole::music);
    EXPECT_EQ(top.row, 0);
    EXPECT_EQ(rows(above), (std::vector<std::int64_t>{1, 2, 0}));
    // A new clip over a main-track clip is connected to it.
    Project connected = withAudio({});
    connected.clips = {Clip(id(50), id(1), 0, 100)};
    // The second value is the distance from the start of the main clip: 30 − 0.
    EXPECT_EQ(connected.addAudio(connected.media[0], 30, 0, AudioRole::music).connection,
              (ClipConnection{id(50), 30}));
}

TEST(AudioEdits, MoveOpensRowsWhereNeeded)
{
    Project down = withAudio({{1, 0, 100, 0}, {2, 0, 100, 1}, {3, 0, 100, 2}});
    down.moveAudio(id(1), 50, 2);
    // Row 3 opened below row 2, then compacted (row 0 is now empty).
    EXPECT_EQ(rows(down), (std::vector<std::int64_t>{2, 0, 1}));
    EXPECT_EQ(down.audioClips[0].start, 50);

    Project up = withAudio({{1, 0, 100, 0}, {2, 0, 100, 1}, {3, 0, 100, 2}});
    // Row 0 is taken at that time. Moving up opens the new row above it, while moving down opened
    // it below.
    up.moveAudio(id(3), 0, 0);
    EXPECT_EQ(rows(up), (std::vector<std::int64_t>{1, 2, 0}));

    Project far = withAudio({{1, 0, 100, 0}, {2, 0, 100, 1}, {3, 0, 100, 2}});
    far.moveAudio(id(1), 0, 7);
    // Row 7 is free, so nothing has to open; compacting turns rows 1, 2 and 7 into 0, 1 and 2.
    EXPECT_EQ(rows(far), (std::vector<std::int64_t>{2, 0, 1}));
    Project keep = withAudio({{1, 0, 100, 0}, {2, 0, 100, 1}, {3, 200, 100, 1}});
    keep.moveAudio(id(1), -10, 7);
    // Clips 2 and 3 share row 1 and move up together once clip 1 has left row 0.
    EXPECT_EQ(rows(keep), (std::vector<std::int64_t>{1, 0, 0}));
    EXPECT_EQ(keep.audioClips[0].start, 0);

    const Project before = withAudio({{1, 0, 100, 0}});
    Project same = before;
    same.moveAudio(id(9), 10, 0);
    // An unknown id leaves the whole project as it was.
    EXPECT_EQ(same, before);
}

TEST(AudioEdits, Trims)
{
    Project project = withAudio({{1, 100, 50, 0}});
    project.audioClips.editAt(0).sourceStart = 12;
    project.audioClips.editAt(0).speed = 2.0;
    project.trimAudioStart(id(1), 80);
    // At double speed the 12 source frames before the clip last only 6 timeline frames, so the
    // start stops at 100 − 6 = 94 instead of 80. The end stays at 150.
    EXPECT_EQ(project.audioClips[0].start, 94);
    EXPECT_EQ(project.audioClips[0].duration, 56);
    EXPECT_EQ(project.audioClips[0].sourceStart, 0);

    Project past = withAudio({{1, 100, 50, 0}});
    past.trimAudioStart(id(1), 500);
    // The end at 150 is fixed and one frame must remain, so 149 is the last possible start.
    EXPECT_EQ(past.audioClips[0].start, 149);
    EXPECT_EQ(past.audioClips[0].duration, 1);

    Project end = withAudio({{1, 10, 50, 0}});
    end.audioClips.editAt(0).sourceStart = 100;
    end.trimAudioEnd(id(1), 510);
    // The wanted length is 500, but only 300 − 100 = 200 source frames are left. At half speed,
    // below, they last 400.
    EXPECT_EQ(end.audioClips[0].duration, 200);
    end.audioClips.editAt(0).speed = 0.5;
    end.trimAudioEnd(id(1), 510);
    EXPECT_EQ(end.audioClips[0].duration, 400);
    end.trimAudioEnd(id(1), 10);
    EXPECT_EQ(end.audioClips[0].duration, 1);

    // Without its media the clip can only shrink.
    Project orphan = withAudio({{1, 0, 50, 0}});
    orphan.media.clear();
    orphan.trimAudioEnd(id(1), 80);
    EXPECT_EQ(orphan.audioClips[0].duration, 50);
    orphan.trimAudioEnd(id(1), 20);
    EXPECT_EQ(orphan.audioClips[0].duration, 20);

    // A trim that runs into a neighbour moves the earlier clip to a new row.
    Project neighbours = withAudio({{1, 0, 50, 0}, {2, 60, 50, 0}});
    neighbours.trimAudioEnd(id(1), 80);
    // Clip 1 now reaches frame 80 and overlaps clip 2, which starts at 60.
    EXPECT_EQ(rows(neighbours), (std::vector<std::int64_t>{1, 0}));
    // Fades follow the length.
    Project faded = withAudio({{1, 0, 100, 0}});
    faded.setAudioFades(id(1), 30, 40);
    faded.trimAudioEnd(id(1), 50);
    EXPECT_EQ(faded.audioClips[0].fadeIn, 30);
    // The fade-in keeps its 30 frames, and the fade-out gets the remaining 50 − 30 = 20.
    EXPECT_EQ(faded.audioClips[0].fadeOut, 20);
}

TEST(AudioEdits, SplitDuplicateFadesRemove)
{
    Project project = withAudio({{1, 100, 100, 0}});
    AudioClip& clip = project.audioClips.editAt(0);
    clip.speed = 1.5;
    clip.sourceStart = 10;
    clip.fadeIn = 50;
    clip.fadeOut = 10;
    const auto second = project.splitAudio(id(1), 140);
    ASSERT_TRUE(second);
    ASSERT_EQ(project.audioClips.size(), 2u);
    EXPECT_EQ(project.audioClips[0].duration, 40);
    // The fade-in of 50 is cut to the 40 frames of the first half. Neither half fades at the cut,
    // so the sound runs on across it.
    EXPECT_EQ(project.audioClips[0].fadeIn, 40);
    EXPECT_EQ(project.audioClips[0].fadeOut, 0);
    EXPECT_EQ(project.audioClips[1].id, *second);
    EXPECT_EQ(project.audioClips[1].start, 140);
    EXPECT_EQ(project.audioClips[1].duration, 60);
    // The 40 timeline frames before the cut use 40 × 1.5 = 60 source frames, and 10 + 60 = 70.
    EXPECT_EQ(project.audioClips[1].sourceStart, 70);
    EXPECT_EQ(project.audioClips[1].fadeIn, 0);
    EXPECT_EQ(project.audioClips[1].fadeOut, 10);
    // Frame 100 is the clip's start and 140 is now its end; a cut there would leave one side
    // empty.
    EXPECT_FALSE(project.splitAudio(id(1), 100));
    EXPECT_FALSE(project.splitAudio(id(1), 140));
    EXPECT_FALSE(project.splitAudio(id(9), 120));

    Project rowsInUse = withAudio({{1, 0, 100, 0}, {2, 0, 100, 1}, {3, 0, 100, 2}});
    const auto copy = rowsInUse.duplicateAudioClip(id(2));
    ASSERT_TRUE(copy);
    // The copy has the same time as clip 2, so it gets a new row 2 right below, which pushes clip
    // 3 to row 3. The copy itself goes to the end of the list.
    EXPECT_EQ(rows(rowsInUse), (std::vector<std::int64_t>{0, 1, 3, 2}));
    EXPECT_EQ(rowsInUse.audioClips[3].id, *copy);
    EXPECT_EQ(rowsInUse.audioClips[3].start, 0);
    EXPECT_FALSE(rowsInUse.duplicateAudioClip(id(9)));

    Project fades = withAudio({{1, 0, 100, 0}});
    fades.setAudioFades(id(1), 80, 50);
    // 80 + 50 is more than the 100 frames, and here the fade-in gives way: 100 − 50 = 50.
    EXPECT_EQ(fades.audioClips[0].fadeIn, 50);
    EXPECT_EQ(fades.audioClips[0].fadeOut, 50);
    fades.setAudioFades(id(1), std::nullopt, 30);
    fades.setAudioFades(id(1), 80, std::nullopt);
    // An absent value leaves that fade alone: the fade-out is still 30, so the fade-in can reach
    // 70.
    EXPECT_EQ(fades.audioClips[0].fadeIn, 70);
    fades.setAudioFades(id(1), -5, std::nullopt);
    EXPECT_EQ(fades.audioClips[0].fadeIn, 0);

    // Two clips share id 1 on purpose: removal takes both, and rows 1 and 3 are then compacted.
    Project removal = withAudio({{1, 0, 10, 0}, {2, 0, 10, 1}, {1, 0, 10, 2}, {3, 0, 10, 3}});
    removal.removeAudioClip(id(1));
    EXPECT_EQ(rows(removal), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(removal.audioClips[1].id, id(3));
}

TEST(Connections, ItemsFollowTheClipUnderTheirFirstFrame)
{
    Project project = withAudio({{1, 120, 10, 0}, {2, 100, 10, 1}, {3, 150, 10, 2}, {4, 95, 10, 3}});
    // The main clips cover frames 0 to 99 and 100 to 149.
    project.clips = {Clip(id(50), id(1), 0, 100), Clip(id(51), id(1), 0, 50)};
    project.overlays = {OverlayClip(id(60), id(1), 0, 10, 160, 0, OverlayFrame::full()),
                        OverlayClip(id(61), id(1), 0, 10, 0, 1, OverlayFrame::full())};
    project.overlays.editAt(0).connection = ClipConnection{id(99), 3}; // names a removed clip
    project.reconnectItems();
    EXPECT_EQ(project.audioClips[0].connection, (ClipConnection{id(51), 20}));
    // Frame 100 is already the first frame of the second clip.
    EXPECT_EQ(project.audioClips[1].connection, (ClipConnection{id(51), 0}));
    // Frame 150 is past the last main clip, so there is nothing to attach to. The overlay at 160
    // loses its old connection for the same reason.
    EXPECT_FALSE(project.audioClips[2].connection);
    EXPECT_EQ(project.audioClips[3].connection, (ClipConnection{id(50), 95}));
    EXPECT_FALSE(project.overlays[0].connection);
    EXPECT_EQ(project.overlays[1].connection, (ClipConnection{id(50), 0}));

    // Inside a transition: a new item goes to the later clip, a connected one stays.
    project.clips.editAt(0).transitionOut = Transition{TransitionKind::crossDissolve, 10, {}, {}};
    // Built after the transition is set, because the 10 shared frames move the second clip to 90
    // and the end to 140.
    const ClipPlacementIndex placements(project.clipPlacements());
    // Frame 95 now lies in both clips; in the later one it is 95 − 90 = 5.
    EXPECT_EQ(Project::connectionAt(95, std::nullopt, placements), (ClipConnection{id(51), 5}));
    // Only the clip is kept from the old connection; the offset is worked out anew, from 0 to 95.
    EXPECT_EQ(Project::connectionAt(95, ClipConnection{id(50), 0}, placements), (ClipConnection{id(50), 95}));
    // A connection to a clip that isn't there counts as none.
    EXPECT_EQ(Project::connectionAt(95, ClipConnection{id(99), 0}, placements), (ClipConnection{id(51), 5}));
    EXPECT_FALSE(Project::connectionAt(140, std::nullopt, placements));
    EXPECT_FALSE(Project::connectionAt(-1, std::nullopt, placements));
}

} // namespace
} // namespace audioEditTests
} // namespace ravelmoss
