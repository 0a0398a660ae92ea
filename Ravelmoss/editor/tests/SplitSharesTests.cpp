// How a split shares a new size between a pane that holds its size and one
// that takes the window's changes: the library and the viewer side by side,
// the timeline and the top area stacked.
#include "Ravelmoss/editor/SplitShares.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

TEST(SplitShares, TheTakingPaneTakesTheChangeAndTheHoldingPaneGivesWayOnlyForItsLeast)
{
    const struct {
        int held, total, heldLeast, takingLeast;
        SplitShares expected;
        const char* what;
    } cases[] = {
        // Across: the library (least 280) beside the viewer (least 420).
        {400, 1600, 280, 420, {400, 1200}, "wider: all to the viewer"},
        {400, 900, 280, 420, {400, 500}, "narrower, the viewer above its least"},
        {560, 900, 280, 420, {480, 420}, "the viewer at its least: the library gives 80"},
        {400, 700, 280, 420, {280, 420}, "both at their least"},
        {400, 600, 280, 420, {280, 320}, "below both: the library keeps its least"},
        {400, 200, 280, 420, {200, 0}, "narrower than the library's least"},
        {0, 900, 280, 420, {0, 900}, "a hidden library stays hidden"},
        {200, 1000, 280, 420, {200, 800}, "a library left under its least is not widened"},
        // Stacked: the timeline (least 200) under the top area (least 340).
        {420, 1200, 200, 340, {420, 780}, "taller: all to the top area"},
        {420, 900, 200, 340, {420, 480}, "shorter, the top area above its least"},
        {420, 700, 200, 340, {360, 340}, "the top area at its least: the timeline gives 60"},
        {300, 540, 200, 340, {200, 340}, "both at their least"},
        {300, 500, 200, 340, {200, 300}, "below both: the timeline keeps its least"},
        {0, 800, 200, 340, {0, 800}, "a hidden timeline stays hidden and the top area fills the height"},
        {0, 300, 200, 340, {0, 300}, "a hidden timeline is not shown by a short window"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitSharesAfterResize(c.held, c.total, c.heldLeast, c.takingLeast), c.expected)
            << c.what << " (" << c.held << " in " << c.total << ")";
}

} // namespace
} // namespace ravelmoss
