// The lookups that keep a clip edit from costing clips × connected items:
// the clip under a frame, found by search, and the check that nothing
// overlaps on a row, each against a reading of every clip or every pair.

#include "core/model/Project.h"
#include "core/model/RowOverlaps.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace ravelmoss {
namespace editLookupTests {
namespace {

using fixtures::id;

// The rule read straight: the clip the item is connected to while it still
// covers the frame, else the last clip covering it.
std::optional<ClipConnection> connectionByScan(std::int64_t frame, const std::optional<ClipConnection>& present,
                                               const std::vector<ClipPlacement>& placements)
{
    for (const ClipPlacement& p : placements)
        if (present && p.clipID == present->clipID && p.start <= frame && frame < p.end)
            return ClipConnection{p.clipID, frame - p.start};
    for (auto p = placements.rbegin(); p != placements.rend(); ++p)
        if (p->start <= frame && frame < p->end)
            return ClipConnection{p->clipID, frame - p->start};
    return std::nullopt;
}

// Rows of a few clips with transitions; some rows damaged the way a file can
// be (clips of no or negative length, so that starts go backwards).
TEST(EditLookups, TheClipUnderAFrameIsTheOneAScanFinds)
{
    std::mt19937 random(11);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 300; ++round) {
        const bool damaged = round % 3 == 0;
        Project project(1920, 1080, 30);
        project.media = {fixtures::video(1)};
        std::vector<Clip> clips;
        const int count = pick(0, 8);
        for (int i = 0; i < count; ++i) {
            Clip clip(id(10 + i), id(1), 0, damaged && pick(0, 3) == 0 ? pick(-6, 0) : pick(1, 20));
            if (pick(0, 1))
                clip.transitionOut = Transition{TransitionKind::crossDissolve, pick(1, 12), {}, {}};
            clips.push_back(clip);
        }
        project.clips = clips;
        const std::vector<ClipPlacement> placements = project.clipPlacements();
        const ClipPlacementIndex index(placements);
        const std::int64_t end = project.clipsEnd();
        for (std::int64_t frame = -8; frame <= end + 3; ++frame) {
            for (const int connectedTo : {-1, 10 + pick(0, 8), 99}) {
                std::optional<ClipConnection> present;
                if (connectedTo >= 0)
                    present = ClipConnection{id(connectedTo), 0};
                ASSERT_EQ(Project::connectionAt(frame, present, index), connectionByScan(frame, present, placements))
                    << "round " << round << ", frame " << frame << ", connected to " << connectedTo;
            }
        }
    }
}

TEST(EditLookups, AnOverlapOnARowIsFoundWhereEveryPairShowsOne)
{
    std::mt19937 random(5);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    int overlapping = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<RowSpan<int>> spans;
        const int count = pick(0, 7);
        for (int i = 0; i < count; ++i) {
            const int start = pick(0, 60);
            spans.push_back({pick(0, 2), start, start + pick(1, 12), pick(0, 3)});
        }
        bool expected = false;
        for (std::size_t a = 0; a < spans.size(); ++a)
            for (std::size_t b = 0; b < spans.size(); ++b)
                expected = expected
                    || (a != b && spans[a].id != spans[b].id && spans[a].row == spans[b].row
                        && spans[a].start < spans[b].end && spans[b].start < spans[a].end);
        overlapping += expected;
        ASSERT_EQ(anyOverlapOnARow(spans), expected) << "round " << round;
    }
    EXPECT_GT(overlapping, 200);
    EXPECT_LT(overlapping, 1800);

    // Of no length, an item is left to the full pass.
    EXPECT_TRUE(anyOverlapOnARow(std::vector<RowSpan<int>>{{0, 5, 5, 1}}));
}

} // namespace
} // namespace editLookupTests
} // namespace ravelmoss
