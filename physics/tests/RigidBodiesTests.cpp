/*
 * Checks the rigid body simulation at two levels. Whole worlds made by RigidBodies::make show how
 * input is cleaned, derived values are set up and bodies come to rest; a bare State is stepped, or
 * has single solver methods called on it, to pin down exact numbers. A body waits until its
 * release time, then moves, then settles for good, and while waiting or settled it acts as an
 * immovable wall. Tests that call a solver method directly set the moving flags and velocities on
 * the State by hand, since a new State holds its bodies still until a step releases them.
 */
#include "physics/RigidBodies.h"
#include "physics/SeededUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace CubePhysics {
namespace rigidBodiesTests {
namespace {

using Body = RigidBodies::Body;
using State = RigidBodies::State;

// The step is 1/180 s, so 180 steps make a second; the 180 in the contact bias further down is its
// inverse.
constexpr float dt = RigidBodies::stepLength;

Body box(Float3 halfExtents, Float3 position, float release = 0, float mass = 1)
{
    Body body;
    body.shape = RigidBodies::Box{halfExtents};
    body.position = position;
    body.release = release;
    body.mass = mass;
    return body;
}

Body ball(float radius, Float3 position, float release = 0, float mass = 1)
{
    Body body;
    body.shape = RigidBodies::Ball{radius};
    body.position = position;
    body.release = release;
    body.mass = mass;
    return body;
}

RigidBodies::Settings withoutPlanes()
{
    RigidBodies::Settings settings = RigidBodies::Settings::defaults();
    // Planes are supplied by a function of time. Returning an empty list removes the floor, so
    // nothing but gravity, drag and other bodies acts.
    settings.planes = [](float) { return std::vector<RigidBodies::Plane>{}; };
    return settings;
}

RigidBodies::Settings weightless()
{
    RigidBodies::Settings settings = withoutPlanes();
    // With gravity gone as well, a body keeps its velocity apart from drag and contacts, which
    // keeps the expected numbers short.
    settings.gravity = 0;
    return settings;
}

void expectNear(Float3 actual, Float3 expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(RigidBodiesModel, DerivesInverseInertiaEvennessAndReach)
{
    struct Case {
        Body body;
        Float3 inverseInertia;
        bool evenlyTurning;
        float reach;
    };
    // A unit cube of mass 1 has moment (1 + 1) / 12 = 1/6, inverse 6. Doubling its x length gives
    // (4 + 1) / 12 about y and z, inverse 2.4. The ball has 2/5 × 2 × 0.25 = 0.2, inverse 5. Reach
    // is half the diagonal of a box, or the radius of a ball.
    const Case cases[] = {
        {box({0.5f, 0.5f, 0.5f}, {}), {6, 6, 6}, true, std::sqrt(0.75f)},
        {box({1, 0.5f, 0.5f}, {}), {6, 2.4f, 2.4f}, false, std::sqrt(1.5f)},
        {ball(0.5f, {}, 0, 2), {5, 5, 5}, true, 0.5f},
        {box({0.5f, 0.5f, 0.5f}, {}, 0, 4), {1.5f, 1.5f, 1.5f}, true, std::sqrt(0.75f)},
    };
    for (const Case& c : cases) {
        auto world = RigidBodies::make({c.body});
        expectNear(world->inverseInertia()[0], c.inverseInertia, 1e-5f);
        EXPECT_EQ(world->evenlyTurning()[0] != 0, c.evenlyTurning);
        EXPECT_FLOAT_EQ(world->reach()[0], c.reach);
        EXPECT_FLOAT_EQ(world->inverseMass()[0], 1 / c.body.mass);
    }
}

TEST(RigidBodiesModel, NewWorldWaitsAndHasNoSamples)
{
    auto world = RigidBodies::make({box({0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}), ball(1, {3, 1, 0})});
    EXPECT_EQ(world->phases(), (std::vector<int>{0, 0}));
    // Not even the initial poses count as a sample before the first read.
    EXPECT_EQ(world->sampleCount(), 0);
    EXPECT_EQ(world->time(), 0);

    auto empty = RigidBodies::make({});
    EXPECT_TRUE(empty->phases().empty());
    EXPECT_TRUE(empty->poses(1).empty());
}

TEST(RigidBodiesModel, DefaultSettings)
{
    const RigidBodies::Settings s = RigidBodies::Settings::defaults();
    EXPECT_EQ(s.gravity, 98);
    EXPECT_EQ(s.down, (Float3{0, -1, 0}));
    EXPECT_EQ(s.end, 2);
    EXPECT_EQ(s.friction, 0.6f);
    EXPECT_EQ(s.bounce, 0.2f);
    EXPECT_EQ(s.bounceSpeed, 2);
    EXPECT_EQ(s.drag, 0.05f);
    EXPECT_EQ(s.spinDrag, 0.8f);
    EXPECT_EQ(s.settleAfter, 0.3f);
    EXPECT_EQ(s.touching, 0.01f);
    // A plane is a normal and an offset along it, here the floor at y = 0. The default floor does
    // not change with time, as the next line checks.
    EXPECT_EQ(s.planes(0), (std::vector<RigidBodies::Plane>{{{0, 1, 0}, 0}}));
    EXPECT_EQ(s.planes(7.5f), s.planes(0));
}

TEST(SeededUnit, IsAPureDrawInTheUnitInterval)
{
    EXPECT_EQ(seededUnit(0, 0), 0.0f);
    EXPECT_NE(seededUnit(1, 1), seededUnit(1, 2));
    EXPECT_NEAR(seededUnit(0, 1), 0.9492f, 0.0001f);
    EXPECT_EQ(seededUnit(12345, 7), seededUnit(12345, 7));
    double sum = 0;
    for (int i = 0; i < 1000; ++i) {
        const float u = seededUnit(i, 3);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        sum += u;
    }
    // The mean of 1000 even draws strays by about 0.009 (0.289 / √1000), so 0.05 leaves wide room.
    // The draws are fixed, so the outcome cannot vary between runs.
    EXPECT_NEAR(sum / 1000, 0.5, 0.05);
}

TEST(Quaternions, RotateComposeAndNormalise)
{
    // A quaternion holds half the angle, so a quarter turn needs the sine and cosine of 45°.
    const float s = std::sin(0.25f * 3.14159265f), c = std::cos(0.25f * 3.14159265f);
    const Quaternion quarterAboutZ = {0, 0, s, c};
    expectNear(rotate(quarterAboutZ, {1, 0, 0}), {0, 1, 0}, 1e-6f);
    const Quaternion quarterAboutX = {s, 0, 0, c};
    expectNear(rotate(quarterAboutX, {0, 1, 0}), {0, 0, 1}, 1e-6f);
    // a ⊗ b rotates by b first, then by a.
    expectNear(rotate(quarterAboutZ * quarterAboutX, {0, 1, 0}), rotate(quarterAboutZ, {0, 0, 1}), 1e-6f);
    // A zero quaternion has no direction to scale to length 1; the identity stands in for it,
    // where a division would give NaN.
    EXPECT_EQ(normalised({0, 0, 0, 0}), Quaternion::identity());
    EXPECT_NEAR(length(normalised({1, 2, 3, 4})), 1, 1e-6f);
}

TEST(RigidBodyStep, BodyStaysExactlyPutUntilReleasedAndFallsWithGravityFromItsFirstStep)
{
    Body late = ball(0.5f, {0, 10, 0}, 0.1f);
    // This velocity is held back until release: the State reports zero for the waiting body, and
    // the last check finds it again in x.
    late.velocity = {1, 0, 0};
    late.orientation = normalised({0.1f, 0.2f, 0.3f, 0.9f});
    Body early = ball(0.5f, {5, 10, 0}, 0);
    early.velocity = {0, 3, 0};
    State state({late, early}, withoutPlanes());

    state.step(dt);
    EXPECT_TRUE(state.moving[1]);
    // Released with its own velocity, gravity added the same step, then damped.
    const float vy = (3 + -1 * (dt * 98)) * (1 - dt * 0.05f);
    // In numbers: 3 − 98/180 ≈ 2.4556 after gravity, then × (1 − 0.05/180) ≈ 2.4549 after drag.
    EXPECT_FLOAT_EQ(state.velocity[1].y, vy);
    // The position moves with the speed before drag, so the order is gravity, move, damp. Damping
    // before the move would shift this result.
    EXPECT_FLOAT_EQ(state.position[1].y, 10 + (3 + -1 * (dt * 98)) * dt);

    // Stops while the next step would still end before the release time, so the body must not have
    // moved in any of these steps.
    while (state.time + dt < 0.1f) {
        state.step(dt);
        ASSERT_FALSE(state.moving[0]);
        ASSERT_EQ(state.position[0], late.position);
        ASSERT_EQ(state.orientation[0], late.orientation);
        ASSERT_EQ(state.velocity[0], Float3{});
    }
    // Eighteen steps of 1/180 s make 0.1 s on paper, so rounding decides which step releases the
    // body. Looping until it moves avoids depending on that.
    while (!state.moving[0])
        state.step(dt);
    EXPECT_GE(state.time, 0.1f);
    EXPECT_GT(state.velocity[0].x, 0.99f);
}

TEST(RigidBodyStep, SettlesOnTheEleventhSlowStepAfterReleasePlusSettleTime)
{
    Body drifting = ball(0.5f, {0, 5, 0}, 0.05f);
    drifting.velocity = {0.2f, 0, 0}; // |v|² = 0.04 < 0.08
    drifting.spin = {0.3f, 0, 0};
    // Without gravity the body stays slow throughout, so the settle delay and the slow count alone
    // decide when it stops.
    State state({drifting}, weightless());

    int slowSteps = 0;
    while (!state.settled[0]) {
        state.step(dt);
        ASSERT_LT(state.time, 1.0f);
        // Counting begins only after release plus settleAfter, 0.05 + 0.3 = 0.35 s. Slow steps
        // before then do not bring settling nearer.
        if (state.time > 0.05f + 0.3f)
            ++slowSteps;
        if (!state.settled[0]) {
            ASSERT_LT(slowSteps, 11);
        }
    }
    EXPECT_EQ(slowSteps, 11);
    EXPECT_FALSE(state.moving[0]);
    EXPECT_EQ(state.velocity[0], Float3{});
    EXPECT_EQ(state.spin[0], Float3{});
    // Phase 2 is settled; a waiting body reports 0.
    EXPECT_EQ(state.phases(), std::vector<int>{2});
}

TEST(RigidBodyStep, SpeedAboveThresholdResetsTheSlowCount)
{
    Body body = ball(0.5f, {0, 5, 0}, 0);
    body.velocity = {0.3f, 0, 0}; // |v|² = 0.09: not slow
    State state({body}, weightless());
    // 120 steps last 0.67 s, well past the settle delay of 0.3 s. Drag brings the speed to about
    // 0.290, whose square 0.084 is still above 0.08; a run of about 1.2 s would fall below it and
    // let the count start.
    for (int i = 0; i < 120; ++i)
        state.step(dt);
    EXPECT_EQ(state.still[0], 0);
    EXPECT_TRUE(state.moving[0]);
}

TEST(RigidBodyStep, SettledBodyIsNeverReleasedAgainEvenWhenStruck)
{
    Body target = ball(0.5f, {0, 0, 0}, 0);
    // The target settles after about 0.36 s, before the bullet leaves at 0.5 s. The bullet then
    // has 2 units to cover at speed 20, so it strikes about 0.1 s later, well within the 90 steps
    // watched below.
    Body bullet = ball(0.5f, {-3, 0, 0}, 0.5f);
    bullet.velocity = {20, 0, 0};
    State state({target, bullet}, weightless());
    while (!state.settled[0])
        state.step(dt);
    const Float3 rest = state.position[0];
    for (int i = 0; i < 90; ++i) {
        state.step(dt);
        ASSERT_TRUE(state.settled[0]);
        ASSERT_FALSE(state.moving[0]);
        ASSERT_EQ(state.position[0], rest);
    }
    // The bullet bounced off the settled ball as off a wall.
    EXPECT_LT(state.velocity[1].x, 0);
    // The surfaces meet at a centre distance of 1; the 0.01 allows for a slight overlap during the
    // contact.
    EXPECT_LE(state.position[1].x, -0.99f);
}

TEST(RigidBodyStep, WithoutPlanesBodiesFallForever)
{
    State state({box({0.5f, 0.5f, 0.5f}, {0, 0.5f, 0})}, withoutPlanes());
    for (int i = 0; i < 180; ++i)
        state.step(dt);
    // One second of free fall covers ½ × 98 = 49 units, so the box is near −48 after drag.
    EXPECT_LT(state.position[0].y, -40);
    EXPECT_TRUE(state.moving[0]);
}

TEST(RigidBodyStep, BoxComesToRestOnTheFloor)
{
    Body dropped = box({0.5f, 0.5f, 0.5f}, {0, 3, 0});
    dropped.spin = {0.5f, 0, 0.5f};
    auto world = RigidBodies::make({dropped});
    world->simulateToEnd();
    const Pose end = world->poses(2).front();
    float lowest = std::numeric_limits<float>::max();
    for (int c = 0; c < 8; ++c) {
        // The three bits of c choose the sign on each axis, which visits all eight corners.
        const Float3 sign = {c & 4 ? 0.5f : -0.5f, c & 2 ? 0.5f : -0.5f, c & 1 ? 0.5f : -0.5f};
        lowest = std::min(lowest, (end.position + rotate(end.orientation, sign)).y);
    }
    EXPECT_NEAR(lowest, 0, 0.01f);
    // Together with the lowest corner this shows the box lying on a face: balanced on an edge its
    // centre would be at about 0.707.
    EXPECT_NEAR(end.position.y, 0.5f, 0.02f);
    EXPECT_EQ(world->phases(), std::vector<int>{2});
}

TEST(RigidBodyBroadphase, PairsStartWithAMovingBodyAndNeverJoinTwoIdleOnes)
{
    // Indices: 0 waiting, 1 moving, 2 waiting, 3 moving, 4 waiting far away.
    State state({ball(0.5f, {0, 0, 0}), ball(0.5f, {0.8f, 0, 0}), ball(0.5f, {0.4f, 0.6f, 0}),
                 ball(0.5f, {0.4f, -0.6f, 0}), ball(0.5f, {30, 0, 0})},
                weightless());
    // Set by hand so that moving and waiting bodies are mixed without stepping, which would
    // release them all.
    state.moving = {0, 1, 0, 1, 0};
    const std::vector<RigidBodies::Pair> pairs = state.broadphase();
    std::vector<RigidBodies::Pair> sorted = pairs;
    // The order of pairs follows the cell lists and is tested separately, so it is removed here.
    std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) {
        return std::pair(a.first, a.second) < std::pair(b.first, b.second);
    });
    // Two moving bodies are listed once, lower index first. 0 and 2 are near each other but both
    // wait; 2 and 3 are 1.2 apart, more than their two radii of 0.5 reach.
    const std::vector<RigidBodies::Pair> expected = {{1, 0}, {1, 2}, {1, 3}, {3, 0}};
    EXPECT_EQ(sorted, expected);
}

TEST(RigidBodyBroadphase, CellListsRunFromHighestIndexAndTheGridClampsAt40)
{
    // Three bodies in one cell, pairs listed from the highest index down.
    State together({ball(0.5f, {0, 0, 0}), ball(0.5f, {0.1f, 0, 0}), ball(0.5f, {0.2f, 0, 0})}, weightless());
    together.moving = {1, 0, 0};
    EXPECT_EQ(together.broadphase(), (std::vector<RigidBodies::Pair>{{0, 2}, {0, 1}}));

    // Spread far beyond 40 cells: the outermost cells take everything beyond.
    State spread({ball(0.5f, {0, 0, 0}), ball(0.5f, {0.5f, 0, 0}), ball(0.5f, {1000, 0, 0}),
                  ball(0.5f, {999.5f, 0, 0})},
                 weightless());
    spread.moving = {1, 0, 1, 0};
    EXPECT_EQ(spread.broadphase(), (std::vector<RigidBodies::Pair>{{0, 1}, {2, 3}}));
    // The bodies differ in x only, so the grid is 40 × 1 × 1 cells although they are spread over
    // 1000 units.
    EXPECT_EQ(spread.cells.size(), 40u);

    const RigidBodies::Cell dims = {40, 40, 40};
    // With cells of size 2, x gives 1000 and is cut to 39, y gives −2.5 and is raised to 0, and z
    // gives 1.5, which is cell 1.
    EXPECT_EQ(State::cellOf({2000, -5, 3}, {0, 0, 0}, 2, dims), (RigidBodies::Cell{39, 0, 1}));
}

TEST(RigidBodyBroadphase, UndefinedCoordinatesNeverLeaveTheGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const RigidBodies::Cell dims = {3, 4, 5};
    // Converting NaN, infinity or a float too large for an int to an int is undefined in C++, so
    // the limits must be applied before the conversion.
    const Float3 hostile[] = {{nan, nan, nan}, {inf, -inf, inf}, {-inf, inf, nan}, {3e38f, -3e38f, 0}};
    for (const Float3& p : hostile) {
        const RigidBodies::Cell c = State::cellOf(p, {0, 0, 0}, 1, dims);
        EXPECT_TRUE(c.x >= 0 && c.x < 3 && c.y >= 0 && c.y < 4 && c.z >= 0 && c.z < 5);
        // A cell size of zero makes the division itself yield infinity or NaN, which must end
        // inside the grid too.
        const RigidBodies::Cell zeroCell = State::cellOf(p, {0, 0, 0}, 0, dims);
        EXPECT_TRUE(zeroCell.x >= 0 && zeroCell.x < 3 && zeroCell.y >= 0 && zeroCell.y < 4);
    }
    // A body whose motion has run away to infinity still steps safely.
    State state({ball(0.5f, {0, 0, 0}), ball(0.5f, {1, 0, 0})}, weightless());
    state.moving = {1, 1};
    state.position[0] = {inf, nan, -inf};
    for (int i = 0; i < 3; ++i)
        state.step(dt);
    // An infinite extent must not ask for an endless grid: 40 cells on each axis is the ceiling,
    // 64000 in all.
    EXPECT_LE(state.cells.size(), 40u * 40u * 40u);
}

TEST(RigidBodyStep, BallAndBoxPassThroughEachOther)
{
    // A ball resting on a waiting box is not held up by it.
    State state({box({1, 0.5f, 1}, {0, 0.5f, 0}, 10), ball(0.5f, {0, 1.5f, 0})}, withoutPlanes());
    state.step(dt);
    // The broadphase does report the pair, so the ball falls through because no contact is made
    // for a ball and a box, not because the two were missed.
    EXPECT_EQ(state.broadphase().size(), 1u);
    for (int i = 0; i < 60; ++i)
        state.step(dt);
    EXPECT_LT(state.position[1].y, 0);
}

TEST(RigidBodyContacts, BallWithinTouchingGetsAContactWithoutBias)
{
    // The ball's lowest point is 0.005 above the plane, within touching (0.01). An approach of 1
    // is also below the bounce speed, so the result is exactly at rest.
    State state({ball(0.5f, {0, 0.505f, 0})}, withoutPlanes());
    state.moving[0] = 1;
    state.velocity[0] = {0, -1, 0};
    state.planeImpulses({0, 1, 0}, 0, dt, 0);
    // Only the approaching speed is cancelled: no push away from the plane.
    EXPECT_NEAR(state.velocity[0].y, 0, 1e-6f);
    EXPECT_EQ(state.velocity[0].x, 0);

    state.position[0].y = 0.52f; // beyond touching: no contact
    state.velocity[0] = {0, -1, 0};
    state.planeImpulses({0, 1, 0}, 0, dt, 0);
    EXPECT_EQ(state.velocity[0].y, -1);
}

TEST(RigidBodyContacts, OnlyContactsFasterThanBounceSpeedBounce)
{
    struct Case {
        float approach;
        float after;
    };
    // Above a speed of 2 the body leaves with 0.2 of its approach: 3 gives 0.6 and 10 gives 2.
    // Exactly 2 does not bounce, so the comparison is strict.
    const Case cases[] = {{1, 0}, {2, 0}, {3, 0.6f}, {10, 2}};
    for (const Case& c : cases) {
        State state({ball(0.5f, {0, 0.5f, 0})}, withoutPlanes());
        state.moving[0] = 1;
        state.velocity[0] = {0, -c.approach, 0};
        state.planeImpulses({0, 1, 0}, 0, dt, 0);
        EXPECT_NEAR(state.velocity[0].y, c.after, 1e-5f) << "approach " << c.approach;
    }
}

TEST(RigidBodyContacts, CoincidentBallsAreNeitherPushedNorSeparated)
{
    State state({ball(0.5f, {1, 1, 1}), ball(0.5f, {1, 1, 1})}, weightless());
    state.moving = {1, 1};
    state.velocity = {{1, 0, 0}, {-1, 0, 0}};
    state.ballContact(0, 1, dt);
    state.separatePair(0, 1);
    EXPECT_EQ(state.velocity[0], (Float3{1, 0, 0}));
    // With no distance between the centres there is no normal to push along. Dividing by that
    // distance would give NaN, which is unequal even to itself and would fail these checks.
    EXPECT_EQ(state.position[0], state.position[1]);
}

TEST(RigidBodyContacts, IdleBodyIsAWallToAMovingOne)
{
    // Waiting and settled targets must behave alike: neither takes any velocity or shift, so the
    // moving ball bears the whole correction.
    for (bool settledTarget : {false, true}) {
        State state({ball(0.5f, {0, 0, 0}), ball(0.5f, {0.99f, 0, 0})}, weightless());
        state.moving = {0, 1};
        state.settled = {settledTarget, 0};
        state.velocity[1] = {-3, 0, 0};
        state.ballContact(1, 0, dt);
        state.separatePair(1, 0);
        EXPECT_EQ(state.velocity[0], Float3{});
        EXPECT_EQ(state.position[0], Float3{});
        // Bounced (3 > bounceSpeed: 0.2 × 3) plus the bias of the overlap
        // beyond the slop ((0.01 − 0.005) × 0.1 × 180), then pushed out by the
        // whole overlap less the slop.
        EXPECT_NEAR(state.velocity[1].x, 0.6f + 0.09f, 1e-3f);
        // Separation leaves a slop of 0.002, not the 0.005 of the velocity bias: 0.99 + (0.01 −
        // 0.002) = 0.998.
        EXPECT_NEAR(state.position[1].x, 0.998f, 1e-5f);
    }
}

TEST(RigidBodyContacts, OneCornerInsideGivesExactlyThatCornersContact)
{
    // Box A turned 45° about z so that its lowest corner edge pokes into B
    // from above; with a slight turn about x only one corner is inside.
    Body a = box({0.5f, 0.5f, 0.5f}, {0, 1.18f, 0});
    a.orientation = normalised(Quaternion{0.05f, 0, 0.38268343f, 0.92387953f});
    State state({a, box({1, 0.5f, 1}, {0, 0, 0})}, weightless());
    state.moving = {1, 0};
    state.velocity[0] = {0, -1, 0};

    // Find the corners inside B by hand.
    int inside = 0;
    // A copy of the same state receives the contact worked out by hand, so that the results can be
    // compared for exact equality.
    State expected = state;
    const Matrix3 ra = Matrix3::rotation(state.orientation[0]);
    for (int k = 0; k < 8; ++k) {
        const Float3 c = {k & 4 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 1 ? 1.0f : -1.0f};
        const Float3 rA = ra * (Float3{0.5f, 0.5f, 0.5f} * c);
        const Float3 q = rA + state.position[0] - state.position[1];
        // The overlap includes the touching margin of 0.01, which decides whether there is a
        // contact; the margin is taken off again below to pass the true depth.
        const float o = 0.5f + 0.01f - std::fabs(q.y);
        if (std::fabs(q.x) < 1.01f && std::fabs(q.z) < 1.01f && o > 0) {
            ++inside;
            // The normal points from B towards A. rA is the contact point seen from A's centre and
            // q the same point seen from B's.
            expected.applyContact(0, 1, rA, {0, 1, 0}, o - 0.01f, dt, q);
        }
    }
    ASSERT_EQ(inside, 1);
    state.boxCornerContacts(0, 1, dt);
    EXPECT_EQ(state.velocity[0], expected.velocity[0]);
    EXPECT_EQ(state.spin[0], expected.spin[0]);
    EXPECT_GT(state.velocity[0].y, -1);
}

TEST(RigidBodyContacts, CornerOverlapTiesTakeTheLaterAxis)
{
    // Unit cubes stacked face to face: with no margin nothing overlaps at all.
    {
        State state({box({0.5f, 0.5f, 0.5f}, {0, 1, 0}), box({0.5f, 0.5f, 0.5f}, {0, 0, 0})}, weightless());
        state.moving = {1, 0};
        // The lower corners lie exactly on B's faces, so their overlap is 0.5 − 0.5 = 0, which
        // does not count as inside.
        state.settings.touching = 0;
        state.velocity[0] = {0, -1, -1};
        state.boxCornerContacts(0, 1, dt);
        EXPECT_EQ(state.velocity[0], (Float3{0, -1, -1}));
    }
    // With the margin every lower corner overlaps 0.01 on all three axes and
    // takes B's z axis: moving along −z is resisted, moving down is not.
    {
        State state({box({0.5f, 0.5f, 0.5f}, {0, 1, 0}), box({0.5f, 0.5f, 0.5f}, {0, 0, 0})}, weightless());
        state.moving = {1, 0};
        state.velocity[0] = {0, -1, 0};
        state.boxCornerContacts(0, 1, dt);
        EXPECT_EQ(state.velocity[0], (Float3{0, -1, 0}));
        state.velocity[0] = {0, 0, -1};
        state.boxCornerContacts(0, 1, dt);
        EXPECT_GT(state.velocity[0].z, -0.99f);
    }
    // Overlaps equal on x and y, larger on z: y wins over x.
    {
        State state({box({0.5f, 0.5f, 0.5f}, {0, 1, 0.3f}), box({0.5f, 0.5f, 0.5f}, {0, 0, 0})}, weightless());
        // The corners at z = −0.2 overlap 0.51 − 0.2 = 0.31 on z but only 0.01 on x and y, so z
        // drops out of the tie. The corners at z = 0.8 are outside B.
        state.moving = {1, 0};
        state.velocity[0] = {0, -1, 0};
        state.boxCornerContacts(0, 1, dt);
        EXPECT_GT(state.velocity[0].y, -0.99f);
    }
}

TEST(RigidBodyContacts, PairSeparationLeavesTheSlop)
{
    struct Case {
        float overlap;
        float eachMoves;
    };
    // Overlap up to the slop of 0.002 is left as it is, the limit included. Beyond it two moving
    // bodies of equal mass share the rest: (0.012 − 0.002) / 2 = 0.005 each.
    const Case cases[] = {{0.0015f, 0}, {0.002f, 0}, {0.012f, 0.005f}};
    for (const Case& c : cases) {
        State state({box({0.5f, 0.5f, 0.5f}, {0, 0, 0}), box({0.5f, 0.5f, 0.5f}, {1 - c.overlap, 0, 0})},
                    weightless());
        state.moving = {1, 1};
        state.velocity = {{1, 0, 0}, {-1, 0, 0}};
        state.separatePair(0, 1);
        EXPECT_NEAR(state.position[0].x, -c.eachMoves, 1e-6f) << c.overlap;
        EXPECT_NEAR(state.position[1].x, 1 - c.overlap + c.eachMoves, 1e-6f) << c.overlap;
        // Approaching velocities along the normal are removed only when separating.
        EXPECT_EQ(state.velocity[0].x, c.eachMoves > 0 ? 0.0f : 1.0f);
    }
    // Boxes apart on one axis are left alone.
    State apart({box({0.5f, 0.5f, 0.5f}, {0, 0, 0}), box({0.5f, 0.5f, 0.5f}, {0.9f, 1.2f, 0})}, weightless());
    // They overlap by 0.1 on x but are 0.2 apart on y; a single gap is enough to rule out contact.
    apart.moving = {1, 1};
    apart.separatePair(0, 1);
    EXPECT_EQ(apart.position[0], Float3{});
}

TEST(RigidBodyContacts, FrictionNeverExceedsItsShareAndStopsSlowSlidingExactly)
{
    // Fast sliding: the friction impulse is capped at friction × normal impulse.
    {
        State state({box({0.5f, 0.5f, 0.5f}, {0, 0.5f, 0})}, withoutPlanes());
        state.moving[0] = 1;
        state.velocity[0] = {10, -1, 0};
        state.applyContact(0, State::noBody, {0, -0.5f, 0}, {0, 1, 0}, 0, dt);
        // The mass is 1, so a change of velocity equals the impulse. The speed started at −1,
        // hence the + 1.
        const float normalImpulse = state.velocity[0].y + 1;
        const float frictionImpulse = 10 - state.velocity[0].x;
        // Stopping the slide needs 10 / (1 + 0.25 × 6) = 4, because the push also spins the box,
        // but friction may give no more than 0.6 of the normal impulse.
        EXPECT_GT(frictionImpulse, 0);
        EXPECT_LE(frictionImpulse, 0.6f * normalImpulse + 1e-5f);
    }
    // Slow sliding: the contact point stops.
    {
        State state({box({0.5f, 0.5f, 0.5f}, {0, 0.5f, 0})}, withoutPlanes());
        state.moving[0] = 1;
        state.velocity[0] = {0.01f, -1, 0};
        const Float3 rA = {0, -0.5f, 0};
        state.applyContact(0, State::noBody, rA, {0, 1, 0}, 0, dt);
        // Friction acts on the contact point, whose velocity is that of the centre plus spin ×
        // arm. The point stops while the centre may keep moving and the box turns. The impulse
        // needed is 0.01 / 2.5 = 0.004, far below the limit.
        const Float3 u = state.velocity[0] + cross(state.spin[0], rA);
        EXPECT_NEAR(u.x, 0, 1e-6f);
        EXPECT_NEAR(u.z, 0, 1e-6f);
    }
}

TEST(RigidBodyContacts, PushOutOfPlaneMovesTheWholeDepthAndStopsApproach)
{
    State state({box({0.5f, 0.5f, 0.5f}, {0, 0.4f, 0}), ball(0.5f, {3, 0.3f, 0})}, withoutPlanes());
    state.moving = {1, 1};
    state.velocity = {{1, -2, 0}, {0, 1, 0}};
    state.pushOutOfPlane({0, 1, 0}, 0, 0);
    state.pushOutOfPlane({0, 1, 0}, 0, 1);
    // The bottom was at −0.1 and ends at 0: a plane leaves no slop, unlike a pair of bodies.
    EXPECT_NEAR(state.position[0].y, 0.5f, 1e-6f);
    // Only the velocity into the plane is removed; the sideways part stays.
    EXPECT_EQ(state.velocity[0], (Float3{1, 0, 0}));
    EXPECT_NEAR(state.position[1].y, 0.5f, 1e-6f);
    EXPECT_EQ(state.velocity[1], (Float3{0, 1, 0})); // leaving already: kept
}

TEST(RigidBodyContacts, InverseInertiaTurnsWithAnUnevenBody)
{
    Body longBox = box({1, 0.5f, 0.5f}, {});
    const float s = std::sin(0.25f * 3.14159265f), c = std::cos(0.25f * 3.14159265f);
    longBox.orientation = {0, 0, s, c}; // long axis along world y
    State state({longBox, box({0.5f, 0.5f, 0.5f}, {})}, weightless());
    // About world y (the long axis) the box turns most easily: inverse moment 6.
    expectNear(state.applyInverseInertia({0, 1, 0}, 0), {0, 6, 0}, 1e-5f);
    // Across the long axis the inverse moment is 2.4. Applying the values of the unturned body
    // would swap the two results.
    expectNear(state.applyInverseInertia({1, 0, 0}, 0), {2.4f, 0, 0}, 1e-5f);
    // A cube turns equally about every axis, so its rotation does not matter and the product with
    // 6 is exact.
    EXPECT_EQ(state.applyInverseInertia({1, 2, 3}, 1), (Float3{6, 12, 18}));
}

TEST(RigidBodiesInput, HostileBodiesAreClampedBeforeTheyReachTheGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Body unplaced = box({0.5f, 0.5f, 0.5f}, {nan, inf, -inf});
    Body flat = box({0, 0, 0}, {0, 1, 0});
    Body point = ball(-1, {2, 1, 0});
    // Mass 0 would make the inverse mass infinite; it is replaced by 1.
    Body weightlessBody = box({0.5f, nan, 0.5f}, {4, 1, 0}, 0, 0);
    weightlessBody.velocity = {nan, 1, inf};
    weightlessBody.orientation = {nan, 0, 0, 1};
    auto world = RigidBodies::make({unplaced, flat, point, weightlessBody});

    EXPECT_EQ(world->bodies()[0].position, (Float3{0, 0, 0}));
    EXPECT_GT(std::get<RigidBodies::Box>(world->bodies()[1].shape).halfExtents.x, 0);
    EXPECT_GT(std::get<RigidBodies::Ball>(world->bodies()[2].shape).radius, 0);
    EXPECT_EQ(world->bodies()[3].mass, 1);
    EXPECT_EQ(world->bodies()[3].orientation, Quaternion::identity());
    // The comparison is also false for NaN, so this catches sizes that were never made finite.
    for (float r : world->reach())
        EXPECT_GT(r, 0);
    // Clean input is not enough by itself: the run must also produce no position that is infinite
    // or NaN.
    world->simulateToEnd();
    for (const Pose& pose : world->poses(2))
        EXPECT_TRUE(isFinite(pose.position));
}

TEST(RigidBodiesInput, AbsurdBodyCountsAndEndsAreRefused)
{
    // One body over the limit empties the world; the list is not cut to the allowed length.
    std::vector<Body> many(static_cast<std::size_t>(RigidBodies::largestBodyCount) + 1,
                           box({0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}));
    auto crowd = RigidBodies::make(std::move(many));
    EXPECT_TRUE(crowd->bodies().empty());
    EXPECT_TRUE(crowd->poses(1).empty());

    RigidBodies::Settings forever = RigidBodies::Settings::defaults();
    forever.end = std::numeric_limits<float>::infinity();
    // An infinite end is cut to the longest allowed, while NaN below becomes 0, so that neither
    // can make a simulation run on without end.
    EXPECT_EQ(RigidBodies::make({}, forever)->settings().end, RigidBodies::longestEnd);
    forever.end = std::numeric_limits<float>::quiet_NaN();
    auto undefined = RigidBodies::make({ball(1, {0, 1, 0})}, forever);
    EXPECT_EQ(undefined->settings().end, 0);
    // With an end of 0 the initial sample is the only one, and a later time still reads it.
    EXPECT_EQ(undefined->poses(5).size(), 1u);
    EXPECT_EQ(undefined->sampleCount(), 1);
}

} // namespace
} // namespace rigidBodiesTests
} // namespace CubePhysics
