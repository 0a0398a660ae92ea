/*
 * Checks a field of dominoes whose tilts can be asked for at any time. Each column starts at its
 * own moment, and within a column the back row, with the highest row index and the lowest z, falls
 * first and knocks over the row in front. Tilts come back as one flat list indexed row × columns +
 * column, 0 for upright and a quarter turn for flat. The fall time and the cached fallen state are
 * checked against these tilts.
 */
#include "physics/DominoField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace CubePhysics {
namespace dominoFieldTests {
namespace {

// A quarter turn in radians. Several tests compare with it exactly, so a front domino must end on
// this very float, not merely near it.
constexpr float flat = 1.5707963f;

TEST(DominoField, ColumnsStartFromLeftToRightWithinTheSpread)
{
    // A lone column gets the same window as the first of ten: having no other column to spread
    // over must not upset the result.
    EXPECT_GE(DominoField::startTime(0, 1), 0.02f);
    EXPECT_LT(DominoField::startTime(0, 1), 0.04f);
    EXPECT_GE(DominoField::startTime(0, 10), 0.02f);
    EXPECT_LT(DominoField::startTime(0, 10), 0.04f);
    // Both windows are 0.02 s wide and lie 0.35 s apart, so the last of ten starts between 0.33 s
    // and 0.37 s after the first.
    EXPECT_GE(DominoField::startTime(9, 10), 0.37f);
    EXPECT_LT(DominoField::startTime(9, 10), 0.39f);
}

TEST(DominoField, RestingAndFallenPoses)
{
    EXPECT_EQ(DominoField::restingPosition(2, 3), (Float3{2.08f, 1, -3.75f}));
    for (auto [c, r] : {std::pair{0, 0}, std::pair{2, 3}, std::pair{7, 11}}) {
        const Pose upright = DominoField::pose(c, r, 0);
        const Float3 resting = DominoField::restingPosition(c, r);
        EXPECT_NEAR(upright.position.x, resting.x, 1e-5f);
        EXPECT_NEAR(upright.position.y, resting.y, 1e-5f);
        EXPECT_NEAR(upright.position.z, resting.z, 1e-5f);
        EXPECT_EQ(upright.orientation, Quaternion::identity());

        // Flat on its front, in front of its place, half its thickness up.
        const Pose lying = DominoField::pose(c, r, flat);
        EXPECT_NEAR(lying.position.y, 0.16f, 1e-5f);
        // The domino turns on its front bottom edge, 0.16 ahead of its centre, and then reaches
        // its half height of 1 further forward. For row 3 that gives 0.16 − 3.75 + 1 = −2.59.
        EXPECT_NEAR(lying.position.z, 0.16f - 1.25f * r + 1, 1e-5f);
        EXPECT_NEAR(lying.orientation.x, std::sqrt(0.5f), 1e-6f);
    }
}

TEST(DominoField, NothingTiltsBeforeAColumnStarts)
{
    const std::vector<float> early = DominoField::tilts(5, 4, 0.01f);
    ASSERT_EQ(early.size(), 20u);
    for (float tilt : early)
        EXPECT_EQ(tilt, 0);
    for (float tilt : DominoField::tilts(5, 4, std::numeric_limits<float>::quiet_NaN()))
        EXPECT_EQ(tilt, 0);
    // At 0.2 s the first column has started, the last not.
    const std::vector<float> partly = DominoField::tilts(5, 4, 0.2f);
    // Index 15 is the back domino of the first column, the one that falls first; index 19 is its
    // counterpart in the last column.
    EXPECT_GT(partly[3 * 5 + 0], 0);
    EXPECT_EQ(partly[3 * 5 + 4], 0);
}

TEST(DominoField, SingleDominoFallsFlatAndStays)
{
    const float span = DominoField::fallTime(1, 1);
    EXPECT_GT(span, 0.1f);
    EXPECT_LT(span, 10);
    EXPECT_EQ(DominoField::tilts(1, 1, span), std::vector<float>{flat});
    EXPECT_EQ(DominoField::tilts(1, 1, 9), std::vector<float>{flat});
    EXPECT_EQ(DominoField::tilts(1, 1, std::numeric_limits<float>::infinity()), std::vector<float>{flat});
    // One grid step earlier it was still falling.
    EXPECT_LT(DominoField::tilts(1, 1, span - 0.02f)[0], flat);
}

TEST(DominoField, FallenDominoLeansOnTheOneInFrontAtTheContactAngle)
{
    const int rows = 3;
    // Rows stand 1.25 apart and are 0.32 thick, which leaves a gap of 0.93. A domino of height 2
    // bridges it at asin(0.93 / 2) = asin(0.465) ≈ 0.4836.
    const float contact = std::asin((1.25f - 0.32f) / 2.0f);
    const float start = DominoField::startTime(0, 1);
    // Step through the fall finely until the back domino has handed over.
    bool found = false;
    // Contact with the next domino still upright is a brief moment, hence steps of a fifth of a
    // millisecond. The limit on t ends the search if it is missed.
    for (float t = start; t < start + 2 && !found; t += 0.0002f) {
        const std::vector<float> tilts = DominoField::tilts(1, rows, t);
        // While it falls the back domino stays below the contact angle.
        if (tilts[1] == 0 && tilts[2] >= contact) {
            EXPECT_NEAR(tilts[2], std::asin(0.465f), 1e-6f);
            EXPECT_NEAR(tilts[2], 0.4836f, 1e-4f);
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(DominoField, CompletelyFallenColumnRestsAtTheGeometricAngles)
{
    const DominoField::Fallen fallen = DominoField::Cache::shared().fallen(1, 4);
    ASSERT_EQ(fallen.tilts.size(), 4u);
    EXPECT_EQ(fallen.tilts[0], flat);
    EXPECT_NEAR(fallen.tilts[1], 1.4101f, 1e-4f);
    // Both lean angles fit t + asin((1.25 · cos t − 0.32) / 2), where t is the tilt of the domino
    // in front. Upright, t = 0 gives asin(0.465); flat, cos t = 0 gives flat − asin(0.16) ≈
    // 1.4101.
    EXPECT_NEAR(fallen.tilts[1], flat + std::asin(-0.16f), 1e-5f);
    EXPECT_LT(fallen.tilts[2], fallen.tilts[1]);
    EXPECT_GT(fallen.span, 0.2f);
}

TEST(DominoField, LastColumnHasFallenAtTheSpan)
{
    const int columns = 6, rows = 5;
    const float span = DominoField::fallTime(columns, rows);
    const std::vector<float> tilts = DominoField::tilts(columns, rows, span);
    // Index columns − 1 is the front domino of the last column, whose landing sets the span.
    EXPECT_EQ(tilts[columns - 1], flat);
    EXPECT_LT(DominoField::tilts(columns, rows, span - 0.02f)[columns - 1], flat);
    EXPECT_EQ(DominoField::tilts(columns, rows, span), tilts);
}

TEST(DominoField, CacheKeepsTheLastFourFields)
{
    DominoField::Cache cache;
    const DominoField::Fallen first = cache.fallen(3, 2);
    EXPECT_EQ(cache.fallen(3, 2), first);
    EXPECT_EQ(first.span, DominoField::fallTime(3, 2));
    // Four more sizes push out 3 × 2, the oldest. Asking for it again below must compute an equal
    // result.
    for (int rows = 3; rows <= 6; ++rows)
        cache.fallen(3, rows);
    EXPECT_FALSE(cache.holds(3, 2));
    EXPECT_TRUE(cache.holds(3, 3));
    EXPECT_TRUE(cache.holds(3, 6));
    EXPECT_EQ(cache.fallen(3, 2), first);
}

TEST(DominoField, EmptyAndAbsurdFieldsHaveNoTilts)
{
    EXPECT_TRUE(DominoField::tilts(0, 4, 1).empty());
    EXPECT_TRUE(DominoField::tilts(4, 0, 1).empty());
    // The product of two negative counts is a positive 16, so each count has to be checked by
    // itself.
    EXPECT_TRUE(DominoField::tilts(-4, -4, 1).empty());
    // A million squared does not fit a 32-bit int, so the size must be judged without overflowing.
    EXPECT_TRUE(DominoField::tilts(1000000, 1000000, 1).empty());
    const int most = std::numeric_limits<int>::max(), least = std::numeric_limits<int>::min();
    EXPECT_TRUE(DominoField::tilts(most, most, 1).empty());
    EXPECT_TRUE(DominoField::tilts(least, 2, 1).empty());
    EXPECT_TRUE(std::isfinite(DominoField::startTime(least, least)));
    EXPECT_TRUE(std::isfinite(DominoField::fallTime(least, 3)));
}

} // namespace
} // namespace dominoFieldTests
} // namespace CubePhysics
