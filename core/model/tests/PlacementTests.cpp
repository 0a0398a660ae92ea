/*
 * Checks how a project derives positions on its main row from clip lengths and the transitions
 * stored on the clips. A transition makes the next clip start early, so placements, the end of the
 * row, frame lookup, junctions and drop positions all depend on it. The row() helper builds a
 * project from plain numbers, and tests then edit single clips through editAt to reach special
 * cases. Later tests map clip frames to source frames and feed in extreme lengths.
 */
#include "core/model/Project.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace placementTests {
namespace {

using fixtures::id;

// A 30 fps project whose clips have the given lengths and transitions
// (0: none) after them, all showing a 100-frame video.
Project row(std::vector<std::int64_t> durations, std::vector<std::int64_t> transitions = {})
{
    Project project(1920, 1080, 30);
    // 100.0 / 30 seconds at the project's 30 fps make the 100 source frames that the clamping
    // tests count on.
    project.media = {fixtures::video(1, 100.0 / 30)};
    std::vector<Clip> clips;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        Clip clip(id(int(10 + i)), id(1), 0, durations[i]);
        // The transition list may be shorter than the clip list; clips without an entry, or with
        // 0, get no transition.
        if (i < transitions.size() && transitions[i] > 0)
            clip.transitionOut = Transition{TransitionKind::crossDissolve, transitions[i], {}, {}};
        clips.push_back(clip);
    }
    project.clips = clips;
    return project;
}

TEST(Placement, WithoutClips)
{
    // Without clips, index 0 names nothing: lookups give an empty optional, while lengths and the
    // end are 0.
    const Project project = row({});
    EXPECT_TRUE(project.clipPlacements().empty());
    EXPECT_EQ(project.clipsEnd(), 0);
    EXPECT_EQ(project.insertionIndex(10), 0u);
    EXPECT_FALSE(project.nearestJunction(0, 100));
    EXPECT_FALSE(project.clipIndexAtFrame(0));
    EXPECT_EQ(project.transitionLength(0), 0);
    EXPECT_EQ(project.maxTransitionLength(0), 0);
}

TEST(Placement, TransitionsOverlapNeighbours)
{
    const Project two = row({100, 50}, {30});
    // The second clip starts 30 frames before the first one ends, at 100 - 30 = 70, and so ends at
    // 70 + 50 = 120.
    const auto p = two.clipPlacements();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], (ClipPlacement{0, id(10), 0, 100, 0, 30}));
    EXPECT_EQ(p[1], (ClipPlacement{1, id(11), 70, 120, 30, 0}));
    EXPECT_EQ(two.clipsEnd(), 120);
    // Frame 80 lies in both [0, 100) and [70, 120), and the later clip wins. Frame 69 is the last
    // one that belongs to the first clip alone.
    EXPECT_EQ(two.clipIndexAtFrame(80), 1u);
    EXPECT_EQ(two.clipIndexAtFrame(69), 0u);
    EXPECT_FALSE(two.clipIndexAtFrame(120));
    EXPECT_FALSE(two.clipIndexAtFrame(-1));
    // A junction sits in the middle of its transition, 100 - 30 / 2 = 85. The distance limit is
    // inclusive: 0 accepts an exact hit, while frame 80 is 5 away and a limit of 4 rejects it.
    EXPECT_EQ(two.nearestJunction(85, 0), 0u);
    EXPECT_FALSE(two.nearestJunction(80, 4));

    // A stored length of 200 is cut to 50, the length of the shorter neighbour.
    const Project tooLong = row({100, 50}, {200});
    EXPECT_EQ(tooLong.transitionLength(0), 50);
    EXPECT_EQ(tooLong.maxTransitionLength(0), 50);

    Project three = row({100, 50, 100}, {20, 10});
    auto q = three.clipPlacements();
    EXPECT_EQ(q[0].transitionOut, 20);
    EXPECT_EQ(q[1].transitionOut, 10);
    // The middle clip's 50 frames are shared by the transitions at both its ends: the second uses
    // 10, which leaves 40 for the first.
    EXPECT_EQ(three.maxTransitionLength(0), 40);
    // Written directly, a length above that limit still counts, and the earlier transition is
    // served first: 45 of the 50 frames are gone, so the second one's stored 10 shrinks to 5.
    three.clips.editAt(0).transitionOut->duration = 45;
    EXPECT_EQ(three.transitionLength(1), 5);
    EXPECT_EQ(three.maxTransitionLength(5), 0);
    EXPECT_EQ(three.maxTransitionLength(-1), 0);

    // The stored 25 has no effect, since no clip follows the last one to overlap with.
    const Project last = row({100, 50}, {0, 25});
    EXPECT_EQ(last.clipPlacements()[1].transitionOut, 0);
    EXPECT_EQ(last.transitionLength(1), 0);
    EXPECT_EQ(last.transitionLength(-1), 0);
}

TEST(Placement, JunctionsAndDropPositions)
{
    // Integer division takes 7 / 2 as 3, which puts the junction on frame 97.
    const Project odd = row({100, 50}, {7});
    EXPECT_EQ(odd.nearestJunction(97, 0), 0u); // 100 − 7/2
    // Junctions at 100 and 200; frame 150 is as far from both: the earlier wins.
    const Project three = row({100, 100, 100});
    EXPECT_EQ(three.nearestJunction(150, 60), 0u);
    EXPECT_EQ(three.nearestJunction(151, 60), 1u);
    EXPECT_FALSE(three.nearestJunction(150, 49));
    // Midpoints at 50, 150, 250; the comparison is strict.
    EXPECT_EQ(three.insertionIndex(49), 0u);
    // A frame exactly on a midpoint already counts as past it, so a drop at 50 goes after the
    // first clip.
    EXPECT_EQ(three.insertionIndex(50), 1u);
    EXPECT_EQ(three.insertionIndex(149), 1u);
    EXPECT_EQ(three.insertionIndex(1000), 3u);
    EXPECT_EQ(three.insertionIndex(-1000), 0u);
}

TEST(Placement, SourceFramesAndSegmentsThroughTheMedia)
{
    Project project = row({10});
    Clip& reversed = project.clips.editAt(0);
    reversed.sourceStart = 90;
    reversed.reversed = true;
    // The clip covers source frames 90 to 99 and plays them backwards: its frame 0 shows 90 + 10 -
    // 1 = 99 and its frame 9 shows 90.
    EXPECT_EQ(project.sourceFrame(project.clips[0], 0), 99);
    EXPECT_EQ(project.sourceFrame(project.clips[0], 9), 90);
    // Forward frames are clamped into the media.
    Project forward = row({10});
    forward.clips.editAt(0).sourceStart = 95;
    // 95 + 9 = 104 lies past the media, so its last frame, 99, is used.
    EXPECT_EQ(forward.sourceFrame(forward.clips[0], 9), 99);
    forward.clips.editAt(0).sourceStart = -5;
    EXPECT_EQ(forward.sourceFrame(forward.clips[0], 0), 0);

    // An image or missing media: one normal run, frame 0.
    Project still = row({40});
    still.media.editAt(0).kind = MediaKind::image;
    EXPECT_EQ(still.segments(still.clips[0]), (ClipSegments{0, 40, 0, 0, 40}));
    EXPECT_EQ(still.sourceFrame(still.clips[0], 17), 0);
    Project missing = row({40});
    missing.media.clear();
    EXPECT_EQ(missing.segments(missing.clips[0]), (ClipSegments{0, 40, 0, 0, 40}));
    EXPECT_EQ(missing.sourceFrame(missing.clips[0], 17), 0);
    // A reversed clip's segments come from its reversed view.
    Project back = row({30});
    back.clips.editAt(0).sourceStart = 80;
    back.clips.editAt(0).reversed = true;
    // The clip asks for source frames 80 to 109, but the media ends after 99. Played backwards,
    // the 10 frames that do not exist come first and the 20 real ones follow.
    EXPECT_EQ(back.segments(back.clips[0]), (ClipSegments{10, 20, 0, 0, 20}));
}

TEST(Placement, DamagedLengthsGiveDefinedAnswers)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    Project project = row({max, max, -5}, {max, max});
    project.frameRate = 0;
    // The first clip can still end exactly at max, but adding a second such length would overflow
    // a signed 64-bit integer. The test therefore leaves the later positions open, asking that the
    // second start is not negative and that clipsEnd agrees with the last placement. The calls
    // cast to void merely have to return.
    const auto p = project.clipPlacements();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].end, max);
    EXPECT_GE(p[1].start, 0);
    EXPECT_EQ(project.clipsEnd(), p[2].end);
    (void)project.insertionIndex(max);
    (void)project.nearestJunction(std::numeric_limits<std::int64_t>::min(), max);
    (void)project.sourceFrame(project.clips[0], max);
}

} // namespace
} // namespace placementTests
} // namespace ravelmoss
