#include "core/model/ProjectCommit.h"

#include "core/model/Project.h"
#include "core/model/ProjectConsistency.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace ravelmoss {
namespace projectCommitTests {
namespace {

using fixtures::id;

// Clips A [0, 100) and B [100, 150) of one video; then, made by the edits
// that add them, music X from frame 120 (on B, 20 frames in) and an overlay
// Y from frame 30 (on A).
Project twoClipsWithItems()
{
    Project project(1920, 1080, 30);
    project.media = {fixtures::video(1), fixtures::video(2)};
    project.clips = {Clip(id(10), id(1), 40, 100), Clip(id(11), id(1), 60, 50)};
    project.addAudio(project.media[1], 120, 0, AudioRole::music);
    project.addOverlay(project.media[1], 30);
    project.reconnectItems();
    return project;
}

TEST(Commit, ConnectedItemsFollowTheClipsTheEditMoved)
{
    const Project before = twoClipsWithItems();
    // Lists copied out of the shared storage, to see that nothing wrote through it.
    const std::vector<Clip> clipsBefore = before.clips.items();
    const std::vector<AudioClip> audioBefore = before.audioClips.items();
    int runs = 0;
    const auto after = commit(before, [&](Project& p) {
        ++runs;
        p.trimClipEnd(0, -20); // A now ends at 80: B and X move 20 frames earlier
    });
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->clips[0].duration, 80);
    EXPECT_EQ(after->audioClips[0].start, 100);
    EXPECT_EQ(after->audioClips[0].connection, (ClipConnection{id(11), 20}));
    EXPECT_EQ(after->overlays[0].start, 30); // A's head did not move
    EXPECT_EQ(checkConsistency(*after), std::vector<std::string>{});
    // The project committed from is left as it was.
    EXPECT_EQ(before.clips.items(), clipsBefore);
    EXPECT_EQ(before.audioClips.items(), audioBefore);
}

TEST(Commit, AnEditThatChangesNothingCommitsNothing)
{
    const Project before = twoClipsWithItems();
    EXPECT_FALSE(commit(before, [](Project&) {}));
    // An edit naming nothing.
    EXPECT_FALSE(commit(before, [](Project& p) { p.removeClip(id(99)); }));
    // An edit undone inside the same change.
    EXPECT_FALSE(commit(before, [](Project& p) {
        p.trimClipEnd(1, 10);
        p.trimClipEnd(1, -10);
    }));
    // A change the pass takes back: connections are derived from the starts.
    EXPECT_FALSE(commit(before, [](Project& p) { p.audioClips.editAt(0).connection.reset(); }));
}

TEST(Commit, ItemsTheEditMovedItselfStayWhereItPutThem)
{
    const Project before = twoClipsWithItems();
    const auto after = commit(before, [](Project& p) {
        p.trimClipEnd(0, -20);
        p.moveAudio(p.audioClips[0].id, 10, 0);
    });
    ASSERT_TRUE(after);
    EXPECT_EQ(after->audioClips[0].start, 10);
    EXPECT_EQ(after->audioClips[0].connection, (ClipConnection{id(10), 10}));
}

TEST(Commit, AnyRealChangeIsCommitted)
{
    const Project before = twoClipsWithItems();
    const auto after = commit(before, [](Project& p) { p.backgroundColor = {1, 0, 0, 1}; });
    ASSERT_TRUE(after);
    EXPECT_EQ(after->backgroundColor, (RGBAColor{1, 0, 0, 1}));
    EXPECT_TRUE(after->clips.sharesStorageWith(before.clips));
}

} // namespace
} // namespace projectCommitTests
} // namespace ravelmoss
