// Rectangles: which pairs share an area, and growing one on every side.

#include "base/Geometry.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

// Each case is tried against the unit square from both sides, so the answer may not depend on
// which rectangle asks. A shared edge or corner has no area and counts as no meeting. The last
// case would cover x from 0.3 to 0.8 if its negative width were turned round; the expected false
// says it is not.
TEST(Rect, intersectsOnlyWhereTheTwoShareAnArea)
{
    const Rect unit{0, 0, 1, 1};
    const struct {
        const char* what;
        Rect other;
        bool meets;
    } cases[] = {
        {"itself", unit, true},
        {"overlapping a corner", {0.5, 0.5, 1, 1}, true},
        {"inside", {0.25, 0.25, 0.5, 0.5}, true},
        {"holding it", {-1, -1, 3, 3}, true},
        {"touching the right edge", {1, 0, 1, 1}, false},
        {"touching the top edge", {0, 1, 1, 1}, false},
        {"touching a corner", {1, 1, 1, 1}, false},
        {"apart", {2, 2, 1, 1}, false},
        {"empty, inside", {0.5, 0.5, 0, 0}, false},
        {"negative width across it", {0.8, 0, -0.5, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(unit.intersects(c.other), c.meets);
        EXPECT_EQ(c.other.intersects(unit), c.meets);
    }
}

TEST(Rect, outsetGrowsEverySideAndANegativeOneShrinks)
{
    // The origin moves by the amount and each size grows by twice it: width 3 + 2 × 0.5 = 4.
    EXPECT_EQ((Rect{1, 2, 3, 4}.outsetBy(0.5)), (Rect{0.5, 1.5, 4, 5}));
    EXPECT_EQ((Rect{1, 2, 3, 4}.outsetBy(-1)), (Rect{2, 3, 1, 2}));
    // Shrinking by 2 leaves width 3 − 4 = −1 and height 0, which counts as empty.
    EXPECT_TRUE((Rect{1, 2, 3, 4}.outsetBy(-2)).isEmpty());
}

} // namespace
} // namespace ravelmoss
