/*
 * Checks the collapsing cube wall from its starting layout to its final heap. The first tests read
 * the bodies, settings and planes without simulating, and pin down positions, release times,
 * pushes and the sweep of the pusher. Others cover the cache key and grids that must give no
 * bodies. The last runs a small wall to its end and checks where the cubes lie.
 */
#include "physics/CubeCollapse.h"
#include "physics/SeededUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace CubePhysics {
namespace cubeCollapseTests {
namespace {

TEST(CubeCollapse, SingleCubeWall)
{
    auto world = CubeCollapse::makeWorld(1, 1);
    ASSERT_EQ(world->bodies().size(), 1u);
    const RigidBodies::Body& cube = world->bodies()[0];
    // Cubes have edges of 1 and are placed by their centres, so the wall stands on y = 0 and fills
    // z from -1 to 0.
    EXPECT_EQ(cube.position, (Float3{0.5f, 0.5f, -0.5f}));
    EXPECT_EQ(cube.orientation, Quaternion::identity());
    EXPECT_EQ(std::get<RigidBodies::Box>(cube.shape).halfExtents, (Float3{0.5f, 0.5f, 0.5f}));
    EXPECT_NEAR(seededUnit(0, 1), 0.9492f, 1e-4f);
    // Agrees with a draw spread over 0.03 … 0.10: 0.03 + 0.07 × 0.9492 = 0.0964.
    EXPECT_NEAR(cube.release, 0.0964f, 1e-4f);
    EXPECT_EQ(world->settings().touching, 0);
    EXPECT_EQ(world->settings().end, 1.9f);
}

TEST(CubeCollapse, LowerRowsGoFirstAndEveryCubeIsPushedBackwards)
{
    struct Case {
        int rows;
        int row;
        float earliest;
        float latest;
    };
    // Each window is 0.07 wide, and its start rises by 0.2 from the bottom row to the top: row 1
    // of 3 starts at 0.03 + 0.1 = 0.13. A single row has no row above to measure against and must
    // still start at 0.03.
    const Case cases[] = {{1, 0, 0.03f, 0.10f}, {20, 0, 0.03f, 0.10f}, {20, 19, 0.23f, 0.30f}, {3, 1, 0.13f, 0.20f}};
    for (const Case& c : cases) {
        const int columns = 9;
        auto world = CubeCollapse::makeWorld(columns, c.rows);
        ASSERT_EQ(world->bodies().size(), static_cast<std::size_t>(columns * c.rows));
        for (int column = 0; column < columns; ++column) {
            // Bodies are stored row by row from the bottom; row 1, column 4 of 9 is body 13.
            const RigidBodies::Body& cube = world->bodies()[c.row * columns + column];
            EXPECT_EQ(cube.position, (Float3{column + 0.5f, c.row + 0.5f, -0.5f}));
            EXPECT_GE(cube.release, c.earliest - 1e-6f);
            EXPECT_LE(cube.release, c.latest + 1e-6f);
            EXPECT_LE(cube.velocity.z, -2.2f);
            EXPECT_GE(cube.velocity.z, -3.8f);
            EXPECT_LE(std::fabs(cube.velocity.x), 0.8f);
            EXPECT_LE(std::fabs(cube.spin.x), 4.0f);
        }
    }
}

TEST(CubeCollapse, PusherSweepsBehindTheWallInHalfASecond)
{
    struct Case {
        float time;
        float offset;
    };
    // The offset grows by 2.3 a second from 0.01 and stops after half a second: 0.01 + 2.3 × 0.25
    // = 0.585.
    for (const Case c : {Case{0, 0.01f}, Case{0.25f, 0.585f}, Case{0.5f, 1.16f}, Case{3, 1.16f}}) {
        const std::vector<RigidBodies::Plane> planes = CubeCollapse::planes(c.time);
        ASSERT_EQ(planes.size(), 2u);
        // The floor has to come first, because the step gives the first plane its final push.
        EXPECT_EQ(planes[0], (RigidBodies::Plane{{0, 1, 0}, 0}));
        EXPECT_EQ(planes[1].normal, (Float3{0, 0, -1}));
        EXPECT_NEAR(planes[1].offset, c.offset, 1e-6f) << c.time;
    }
}

TEST(CubeCollapse, KeyNamesTheGridWithAMultiplicationSign)
{
    // The literal is split because a hex escape takes in all hex digits that follow, and would
    // swallow the 20.
    EXPECT_EQ(CubeCollapse::key(36, 20), "cubeCollapse 36\xC3\x97" "20");
}

TEST(CubeCollapse, EmptyAndAbsurdGridsGiveWorldsWithoutBodies)
{
    // Two negative sides have a positive product, so each side counts by itself. The last two
    // grids have products too large for a 32-bit int.
    for (auto [columns, rows] : {std::pair{0, 20}, std::pair{36, 0}, std::pair{-3, 5}, std::pair{-3, -5},
                                 std::pair{100000, 100000}, std::pair{2147483647, 2}}) {
        auto world = CubeCollapse::makeWorld(columns, rows);
        EXPECT_TRUE(world->bodies().empty());
        EXPECT_TRUE(world->poses(1).empty());
    }
}

// What the viewer sees: the wall stands until its first release, then falls
// backwards onto the floor without sinking into it.
TEST(CubeCollapse, WallFallsBackwardsOntoTheFloor)
{
    const int columns = 8, rows = 6;
    auto world = CubeCollapse::makeWorld(columns, rows);
    // Earlier than 0.03, the soonest any cube is released, so the positions must match exactly.
    const std::vector<Pose> standing = world->poses(0.0166);
    for (int i = 0; i < columns * rows; ++i)
        EXPECT_EQ(standing[i].position, world->bodies()[i].position);

    world->simulateToEnd();
    const std::vector<Pose> fallen = world->poses(1.9);
    float highest = 0;
    float lowestCorner = 1;
    for (const Pose& pose : fallen) {
        // The centres start at z = -0.5, so each cube must have moved back by more than half its
        // edge.
        EXPECT_LT(pose.position.z, -1);
        highest = std::max(highest, pose.position.y);
        for (int c = 0; c < 8; ++c) {
            // The three bits of c choose the signs: c = 5 gives (0.5, -0.5, 0.5).
            const Float3 corner = {c & 4 ? 0.5f : -0.5f, c & 2 ? 0.5f : -0.5f, c & 1 ? 0.5f : -0.5f};
            lowestCorner = std::min(lowestCorner, (pose.position + rotate(pose.orientation, corner)).y);
        }
    }
    // The top row's centres start at 5.5 and must end below 3.
    EXPECT_LT(highest, rows / 2.0f);
    // Allows a corner to sink by a hundredth of a cube's edge at most.
    EXPECT_GT(lowestCorner, -0.01f);
}

} // namespace
} // namespace cubeCollapseTests
} // namespace CubePhysics
