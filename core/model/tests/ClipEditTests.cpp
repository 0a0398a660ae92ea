/*
 * Runs Project's clip edits on small projects and checks the clip list they leave behind. Edits
 * address a clip by its index, except removeClip, which takes an id, and splitClip and
 * addFreezeFrame, which take a timeline frame. An edit that reorders or inserts therefore changes
 * what a later index means, and the checks follow the new order. Many cases copy a Project and
 * compare whole values, so an edit that should do nothing is caught if it touches a compared
 * field.
 */
#include "core/model/Project.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace clipEditTests {
namespace {

using fixtures::id;
using Counts = std::pair<std::int64_t, std::int64_t>;

Transition dissolve(std::int64_t frames)
{
    return Transition{TransitionKind::crossDissolve, frames, {}, {}};
}

// A 30 fps project with a 100-frame video (media 1), a still (media 2) and
// clips A, B, C of the given lengths on the video.
Project abc(std::int64_t a = 100, std::int64_t b = 100, std::int64_t c = 100)
{
    Project project(1920, 1080, 30);
    // The still is a video fixture with only its kind changed, so it keeps everything else the
    // fixture sets.
    MediaItem still = fixtures::video(2);
    still.kind = MediaKind::image;
    // The length is in seconds: 100 / 30 s at 30 fps gives the 100 frames the tests count on.
    project.media = {fixtures::video(1, 100.0 / 30), still};
    // The ids 10, 11 and 12 are fixed, so two separate calls of abc() compare equal. A length
    // above 100 runs past the end of the video.
    project.clips = {Clip(id(10), id(1), 0, a), Clip(id(11), id(1), 0, b), Clip(id(12), id(1), 0, c)};
    return project;
}

// Reduces a project to its clip ids, so that a move is compared by order alone.
std::vector<UUID> order(const Project& project)
{
    std::vector<UUID> ids;
    for (const Clip& clip : project.clips)
        ids.push_back(clip.id);
    return ids;
}

TEST(ClipEdits, InsertAndMove)
{
    Project project = abc();
    // Index 99 is beyond the three clips and is taken as the end. The still gets 90 frames, which
    // is three seconds at 30 fps.
    const Clip still = project.insertClip(project.media[1], 99);
    EXPECT_EQ(still.duration, 90);
    EXPECT_EQ(still.fit, FitMode::fill);
    EXPECT_EQ(project.clips.back(), still);
    // Index -1 is taken as the front, and the 5 does not shorten a video.
    const Clip first = project.insertClip(project.media[0], -1, 5);
    EXPECT_EQ(first.duration, 100); // a video is inserted whole
    EXPECT_EQ(project.clips.front().id, first.id);
    Project zero = abc();
    // With a frame rate of 0 a length worked out from the rate would be 0 frames; a clip must keep
    // at least one.
    zero.frameRate = 0;
    EXPECT_EQ(zero.insertClip(zero.media[1], 0).duration, 1);

    struct Case {
        std::int64_t from, to;
        std::vector<UUID> result;
    };
    // The target is a gap in the list as it stands before the clip is taken out. Moving 0 to 2
    // puts A in front of C, giving B, A, C, and 3 is the gap after the last clip. Targets outside
    // the list are pulled to its nearest end, while a source index outside it changes nothing.
    const Case cases[] = {
        {0, 2, {id(11), id(10), id(12)}}, {2, 0, {id(12), id(10), id(11)}}, {0, 3, {id(11), id(12), id(10)}},
        {1, 99, {id(10), id(12), id(11)}}, {1, -4, {id(11), id(10), id(12)}}, {3, 0, {id(10), id(11), id(12)}},
        {-1, 0, {id(10), id(11), id(12)}},
    };
    for (const Case& c : cases) {
        Project moved = abc();
        moved.moveClip(c.from, c.to);
        EXPECT_EQ(order(moved), c.result) << c.from << " → " << c.to;
    }
}

TEST(ClipEdits, MovingAClipToTheEndDropsItsTransition)
{
    // A transition on the last clip leads nowhere; after the move it would
    // come back into force as soon as a clip is appended.
    Project project = abc();
    project.setTransition(dissolve(20), 0);
    project.setTransition(dissolve(10), 1);
    // A goes last and loses its 20-frame transition; B, now first, keeps its own.
    project.moveClip(0, 3);
    EXPECT_EQ(order(project), (std::vector{id(11), id(12), id(10)}));
    EXPECT_FALSE(project.clips[2].transitionOut);
    EXPECT_TRUE(project.clips[0].transitionOut);
    // A move that leaves the last clip in place keeps what is stored there.
    Project kept = abc();
    kept.setTransition(dissolve(20), 2);
    // Gap 1 lies directly after A, so A stays where it was and C is still last. setTransition does
    // store a transition on the last clip, and this move must not clear it.
    kept.moveClip(0, 1);
    EXPECT_TRUE(kept.clips[2].transitionOut);
    // The clip that becomes last when the last one moves away.
    Project other = abc();
    other.setTransition(dissolve(20), 1);
    other.moveClip(2, 0);
    EXPECT_EQ(order(other), (std::vector{id(12), id(10), id(11)}));
    EXPECT_FALSE(other.clips[2].transitionOut);
}

TEST(ClipEdits, TrimsKeepTheRightSourceFrames)
{
    Project project = abc();
    project.clips.editAt(0).speed = 2;
    project.clips.editAt(1).reversed = true;
    // At speed 2, ten timeline frames are 20 source frames, so the source start moves to 20 and
    // the end of the clip stays put.
    project.trimClipStart(0, 10);
    EXPECT_EQ(project.clips[0].sourceStart, 20);
    EXPECT_EQ(project.clips[0].duration, 90);
    // A reversed clip opens on its highest source frame. Trimming its start takes frames off the
    // source end, so sourceStart stays 0.
    project.trimClipStart(1, 10);
    EXPECT_EQ(project.clips[1].sourceStart, 0);
    // Trimming by more than the clip holds stops at one remaining frame.
    project.trimClipStart(2, 500);
    EXPECT_EQ(project.clips[2].duration, 1);
    // A negative amount lengthens the clip again: 5 frames at speed 2 move sourceStart from 20
    // back to 10, and the duration grows from 90 to 95.
    project.trimClipStart(0, -5);
    EXPECT_EQ(project.clips[0].sourceStart, 10);
    EXPECT_EQ(project.clips[0].duration, 95);

    Project reversed = abc();
    reversed.clips.editAt(0).sourceStart = 10;
    reversed.clips.editAt(0).reversed = true;
    // The clip plays source frames 109 down to 10. Its last 20 timeline frames show 29 to 10, so
    // cutting them raises sourceStart to 30.
    reversed.trimClipEnd(0, -20);
    EXPECT_EQ(reversed.clips[0].duration, 80);
    EXPECT_EQ(reversed.clips[0].sourceStart, 30);
    EXPECT_EQ(reversed.clips[0].sourceEnd() - 1, 109); // its first frame still shows source frame 109
    reversed.trimClipEnd(0, -1000);
    EXPECT_EQ(reversed.clips[0].duration, 1);

    // Each edit names an index outside the list, an id no clip has, or, for moveJunction, the last
    // clip, which has no neighbour to join. All must leave the project equal to the copy.
    const Project before = abc();
    Project untouched = before;
    untouched.trimClipStart(3, 5);
    untouched.trimClipEnd(-1, 5);
    untouched.setClipDuration(7, 5);
    untouched.setSpeed(3, 2);
    untouched.setReversed(-1, true);
    untouched.setTransition(dissolve(5), 3);
    untouched.moveJunction(2, Project::TransitionEdge::end, 10);
    untouched.removeClip(id(99));
    EXPECT_EQ(untouched, before);
}

TEST(ClipEdits, Split)
{
    Project project = abc();
    Clip& clip = project.clips.editAt(0);
    clip.speed = 2;
    clip.sourceStart = 10;
    // A transition leads to the following clip, so after the split it has to sit on the second
    // part. Left on the first, it would blend the two halves into each other.
    clip.transitionOut = dissolve(10);
    ASSERT_TRUE(project.splitClip(40));
    ASSERT_EQ(project.clips.size(), 4u);
    EXPECT_EQ(project.clips[0].duration, 40);
    EXPECT_EQ(project.clips[0].sourceStart, 10);
    EXPECT_FALSE(project.clips[0].transitionOut);
    EXPECT_EQ(project.clips[1].duration, 60);
    // 40 timeline frames at speed 2 use 80 source frames, so the second part starts at 10 + 80 =
    // 90.
    EXPECT_EQ(project.clips[1].sourceStart, 90);
    EXPECT_NE(project.clips[1].id, id(10));
    EXPECT_TRUE(project.clips[1].transitionOut);
    EXPECT_EQ(project.clips[1].speed, 2.0);

    Project reversed = abc();
    reversed.clips.editAt(0).reversed = true;
    reversed.clips.editAt(0).sourceStart = 10;
    ASSERT_TRUE(reversed.splitClip(40));
    // Reversed, the first 40 frames play source 109 down to 70. The first part therefore gets the
    // upper range from 70, and the second keeps 10 to 69.
    EXPECT_EQ(reversed.clips[0].sourceStart, 70);
    EXPECT_EQ(reversed.clips[1].sourceStart, 10);

    // Frames 0, 100 and 300 are clip edges, where a cut would leave a part without frames; -5 lies
    // before the first clip.
    for (std::int64_t frame : {0, 100, 300, -5}) {
        Project same = abc();
        EXPECT_FALSE(same.splitClip(frame)) << frame;
        EXPECT_EQ(same, abc());
    }

    Project moving = abc();
    // The move runs from frame 10 to 60. Cut at 30, the second part has 30 frames of it left,
    // beginning at its own frame 0.
    moving.clips.editAt(0).cropMove = CropMove{{0.25, 0.25, 0.5, 0.5}, 10, 50, Easing::linear};
    ASSERT_TRUE(moving.splitClip(30));
    const Clip& second = moving.clips[1];
    EXPECT_EQ(second.cropMove->start, 0);
    EXPECT_EQ(second.cropMove->duration, 30);
    // The second part must open on the rectangle reached at the cut, 20 / 50 = 0.4 of the way, or
    // the picture would jump there. The first part can still supply that value because its move is
    // kept.
    EXPECT_EQ(second.crop, moving.clips[0].cropAt(30, 1920.0 / 1080, 1920.0 / 1080));
    EXPECT_EQ(moving.clips[0].cropMove->start, 10);
    EXPECT_FALSE(moving.clips[0].crop);
}

TEST(ClipEdits, RemoveAndTransitions)
{
    Project project = abc();
    project.setTransition(dissolve(20), 0);
    project.setTransition(dissolve(10), 1);
    Project first = project;
    // Removing A moves B to index 0, still followed by C, so B's transition stays in force.
    first.removeClip(id(10));
    EXPECT_TRUE(first.clips[0].transitionOut);
    // Without C, B is last and its transition is dropped; A's still leads to B.
    project.removeClip(id(12));
    EXPECT_FALSE(project.clips[1].transitionOut);
    EXPECT_TRUE(project.clips[0].transitionOut);
    project.setTransition(std::nullopt, 0);
    EXPECT_FALSE(project.clips[0].transitionOut);
}

TEST(ClipEdits, DraggingATransitionEdge)
{
    Project project = abc();
    project.clips.editAt(1).speed = 1.5;
    project.setTransition(dissolve(20), 0);
    // A covers 0 to 100 and overlaps B by 20, so B starts at 80.
    const std::int64_t nextStart = project.clipPlacements()[1].start;

    Project end = project;
    // The 30 is the new transition length, not a change to it. Dragging the end edge lengthens A
    // by 10, so the overlap grows while B stays at 80.
    end.moveJunction(0, Project::TransitionEdge::end, 30);
    EXPECT_EQ(end.clips[0].duration, 110);
    EXPECT_EQ(end.clipPlacements()[1].start, nextStart);
    EXPECT_EQ(end.transitionLength(0), 30);
    EXPECT_EQ(end.clips[0].transitionOut->duration, 30);

    Project start = project;
    start.clips.editAt(1).sourceStart = 50;
    // Dragging the start edge makes B begin 10 frames earlier, at 70. B gains those frames at its
    // head, so its end stays at 180 and A keeps its length.
    start.moveJunction(0, Project::TransitionEdge::start, 30);
    EXPECT_EQ(start.clips[1].duration, 110);
    EXPECT_EQ(start.clips[1].sourceStart, 35); // 10 × 1.5 back
    EXPECT_EQ(start.clipPlacements()[1].end, project.clipPlacements()[1].end);
    EXPECT_EQ(start.clips[0].duration, 100);

    Project tiny = project;
    // A transition cannot be dragged away entirely; one frame is the least.
    tiny.moveJunction(0, Project::TransitionEdge::end, 0);
    EXPECT_EQ(tiny.transitionLength(0), 1);

    Project none = abc();
    none.moveJunction(0, Project::TransitionEdge::end, 30);
    EXPECT_EQ(none, abc());
}

TEST(ClipEdits, SpeedAndDirection)
{
    Project project = abc();
    // A change of speed keeps the source range and alters the duration: 100 source frames at speed
    // 2 take 50 timeline frames.
    project.setSpeed(0, 2);
    EXPECT_EQ(project.clips[0].duration, 50);
    EXPECT_EQ(project.clips[0].speed, 2.0);
    // A speed this close to 1 is stored as no speed at all, and the full 100 frames come back.
    project.setSpeed(0, 1.0000000001);
    EXPECT_FALSE(project.clips[0].speed);
    EXPECT_EQ(project.clips[0].duration, 100);
    project.setSpeed(0, 1000); // stored as asked, played at 20
    EXPECT_EQ(project.clips[0].speed, 1000.0);
    EXPECT_EQ(project.clips[0].duration, 5);

    Project reversed = abc();
    reversed.clips.editAt(0).sourceStart = 10;
    reversed.setReversed(0, true);
    EXPECT_EQ(reversed.clips[0].reversed, true);
    const std::int64_t end = reversed.clips[0].sourceEnd();
    // Half speed doubles the duration, but the source end, where a reversed clip opens, must stay
    // at 110.
    reversed.setSpeed(0, 0.5);
    EXPECT_EQ(reversed.clips[0].duration, 200);
    EXPECT_EQ(reversed.clips[0].sourceEnd(), end);
    reversed.setReversed(0, false);
    EXPECT_FALSE(reversed.clips[0].reversed);

    Project frozen = abc();
    // A freeze frame shows a single picture, so speed and direction are left alone instead of
    // being stored without effect.
    frozen.clips.editAt(0).freezeFrame = true;
    const Project before = frozen;
    frozen.setSpeed(0, 2);
    frozen.setReversed(0, true);
    EXPECT_EQ(frozen, before);
}

TEST(ClipEdits, FreezeFrames)
{
    Project atStart = abc();
    atStart.clips.editAt(1).fit = FitMode::fill;
    atStart.clips.editAt(1).sourceStart = 20;
    // Frame 100 is the edge between A and B, so nothing is split. The held clip goes in front of
    // B, shows B's first source frame, 20, and takes over B's fit.
    const auto held = atStart.addFreezeFrame(100, 45);
    ASSERT_TRUE(held);
    ASSERT_EQ(atStart.clips.size(), 4u);
    const Clip& clip = atStart.clips[1];
    EXPECT_EQ(clip.id, *held);
    EXPECT_EQ(clip.sourceStart, 20);
    EXPECT_EQ(clip.duration, 45);
    EXPECT_TRUE(clip.muted);
    EXPECT_TRUE(clip.isFreezeFrame());
    EXPECT_EQ(clip.fit, FitMode::fill);
    EXPECT_FALSE(clip.transitionOut);
    EXPECT_EQ(atStart.clips[2].id, id(11));

    Project middle = abc();
    middle.setTransition(dissolve(10), 0);
    // Frame 40 lies inside A, which is split into 40 and 60 frames around the held clip. The
    // requested length 0 becomes 1, and the transition ends up on the second part, next to B.
    const auto inside = middle.addFreezeFrame(40, 0);
    ASSERT_TRUE(inside);
    ASSERT_EQ(middle.clips.size(), 5u);
    EXPECT_EQ(middle.clips[0].duration, 40);
    EXPECT_EQ(middle.clips[1].id, *inside);
    EXPECT_EQ(middle.clips[1].duration, 1);
    EXPECT_EQ(middle.clips[1].sourceStart, 40);
    EXPECT_EQ(middle.clips[2].duration, 60);
    EXPECT_TRUE(middle.clips[2].transitionOut);

    Project still = abc();
    still.clips.editAt(0).mediaID = id(2);
    // A still has no motion to hold, and frame 1000 is past the last clip; both are refused and
    // add no clip.
    EXPECT_FALSE(still.addFreezeFrame(10, 30));
    EXPECT_FALSE(still.addFreezeFrame(1000, 30));
    EXPECT_EQ(still.clips.size(), 3u);

    // 8 held frames at the head, 5 at the tail of a 100-frame video.
    Project held2 = abc(113);
    // The clip now asks for source frames -8 to 104, of which only 0 to 99 exist.
    held2.clips.editAt(0).sourceStart = -8;
    EXPECT_EQ(held2.freezeFrameCounts(0), (Counts{8, 5}));
    held2.trimFreezeFrames(0);
    EXPECT_EQ(held2.clips[0].duration, 100);
    EXPECT_EQ(held2.clips[0].sourceStart, 0);
    EXPECT_EQ(held2.freezeFrameCounts(0), (Counts{0, 0}));
    EXPECT_EQ(held2.freezeFrameCounts(9), (Counts{0, 0}));
}

} // namespace
} // namespace clipEditTests
} // namespace ravelmoss
