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

// A value set on top of a project (a number being dragged) and a change made
// from the project with it (a command, an import landing): rebased, the
// change made on the project without that value is the change made on it
// afresh, to the last bit, wherever the change did not set the value itself.
TEST(Rebase, AChangeMadeWithAValueOnTopIsMadeWithoutIt)
{
    Project base = twoClipsWithItems();
    TextOverlay first = TextOverlay::make(id(40), 10, 60, "First");
    first.rotation = 12.34;
    first.fontSize = 0.098;
    base.texts = {first, TextOverlay::make(id(41), 20, 30, "Second")};
    const auto title = [](Project& p, int n) -> TextOverlay& { return p.texts.editAt(*p.textIndex(id(n))); };
    struct Case {
        const char* name;
        // The value set on top, and the change made with it.
        std::function<void(Project&)> onTop, change;
    };
    const auto rotated = [&](Project& p) { title(p, 40).rotation = 13.6; };
    const Case cases[] = {
        {"a title added", rotated, [](Project& p) { p.texts.append(TextOverlay::make(id(42), 0, 5, "New")); }},
        {"the same title moved in time", rotated, [&](Project& p) { title(p, 40).start = 45; }},
        {"the same value set by the change", rotated, [&](Project& p) { title(p, 40).rotation = 20; }},
        {"the title removed", rotated, [](Project& p) { p.texts.remove(0); }},
        {"the titles in another order, one moved",
         rotated,
         [&](Project& p) {
             p.texts = {p.texts[1], p.texts[0]};
             title(p, 40).centerX = 0.25;
         }},
        {"a clip trimmed, an item following it", rotated, [](Project& p) { p.trimClipEnd(0, -20); }},
        {"a value taken away on top",
         [&](Project& p) { title(p, 40).rotation.reset(); },
         [&](Project& p) { title(p, 40).start = 45; }},
        {"a value set where there was none",
         [&](Project& p) { title(p, 41).rotation = 5; },
         [&](Project& p) { title(p, 41).duration = 90; }},
        {"the size on top, the background changed",
         [&](Project& p) { title(p, 40).fontSize = 0.11; },
         [](Project& p) { p.backgroundColor.g = 0.5; }},
        {"the background on top, the width changed",
         [](Project& p) { p.backgroundColor.r = 0.75; },
         [](Project& p) { p.width = 1280; }},
    };
    for (const Case& c : cases) {
        Project withValue = base;
        c.onTop(withValue);
        ASSERT_NE(withValue, base) << c.name;
        Project changed = withValue;
        c.change(changed);
        changed.followConnections(withValue);
        Project afresh = base;
        c.change(afresh);
        afresh.followConnections(base);

        const Project result = rebased(changed, withValue, base);
        EXPECT_EQ(result, afresh) << c.name;
        // Lists the value on top left alone are the change's own, not copies.
        EXPECT_TRUE(result.media.sharesStorageWith(changed.media) || result.media.isEmpty()) << c.name;
        EXPECT_TRUE(result.clips == changed.clips) << c.name;
    }
}

} // namespace
} // namespace projectCommitTests
} // namespace ravelmoss
