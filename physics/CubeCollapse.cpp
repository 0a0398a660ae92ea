/*
 * Builds a standing wall of unit cubes that breaks up and falls under gravity. makeWorld lays the
 * grid and gives each cube its own release time, velocity and spin, and settings supplies the
 * forces and the time-dependent planes. simulation is the cached way in, calling makeWorld through
 * the cache under a key made of the grid's size.
 */
#include "physics/CubeCollapse.h"

#include "physics/SeededUnit.h"

#include <algorithm>
#include <cstdint>

namespace CubePhysics::CubeCollapse {

// A fixed floor at y = 0 and a plane facing -z whose offset eases from 0.01 to 1.16 over the first
// half second. At 0.25 s, s is 0.5 and the offset 0.585.
std::vector<RigidBodies::Plane> planes(float time)
{
    const float s = std::min(2 * time, 1.0f);
    const float offset = 1.15f * (s * s) * (3 - 2 * s) + 0.01f;
    return {{{0, 1, 0}, 0}, {{0, 0, -1}, offset}};
}

RigidBodies::Settings settings()
{
    RigidBodies::Settings settings;
    settings.gravity = 98;
    settings.down = {0, -1, 0};
    settings.end = 1.9f;
    settings.planes = planes;
    settings.friction = 0.6f;
    settings.bounce = 0.2f;
    settings.bounceSpeed = 2;
    settings.drag = 0.05f;
    settings.spinDrag = 0.8f;
    settings.settleAfter = 0.3f;
    // Neighbouring cubes touch face to face at rest; a margin would make the
    // standing wall push itself apart.
    settings.touching = 0;
    return settings;
}

std::shared_ptr<RigidBodies> makeWorld(int columns, int rows)
{
    std::vector<RigidBodies::Body> bodies;
    // Multiplied in 64 bits so that a huge grid can't overflow before the limit is tested. An
    // empty or oversized grid gives a world without bodies.
    const std::int64_t count = static_cast<std::int64_t>(columns) * rows;
    if (columns > 0 && rows > 0 && count <= RigidBodies::largestBodyCount) {
        bodies.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // Cubes run row by row from the floor: with 3 columns, cube 7 is row 2, column 1,
            // centred at (1.5, 2.5).
            const int r = i / columns;
            const int c = i - r * columns;
            const auto u = [i](int salt) { return seededUnit(i, salt); };
            // Height from 0 at the bottom row to 1 at the top, which delays the top's release by
            // 0.2 s. A single row takes 0, avoiding a division by zero.
            const float f = rows > 1 ? static_cast<float>(r) / static_cast<float>(rows - 1) : 0.0f;
            RigidBodies::Body body;
            body.shape = RigidBodies::Box{{0.5f, 0.5f, 0.5f}};
            body.position = {static_cast<float>(c) + 0.5f, static_cast<float>(r) + 0.5f, -0.5f};
            body.orientation = Quaternion::identity();
            body.release = u(1) * 0.07f + f * 0.2f + 0.03f;
            body.velocity = {(2 * u(10) - 1) * 0.8f, (2 * u(11) - 1) * 0.6f, -2.2f - 1.6f * u(12)};
            body.spin = {(2 * u(13) - 1) * 4, (2 * u(14) - 1) * 2, (2 * u(15) - 1) * 2.5f};
            body.mass = 1;
            bodies.push_back(body);
        }
    }
    return RigidBodies::make(std::move(bodies), settings());
}

// Must hold everything makeWorld varies by, or different walls would share one cached simulation.
std::string key(int columns, int rows)
{
    return "cubeCollapse " + std::to_string(columns) + "\u00D7" + std::to_string(rows);
}

std::shared_ptr<RigidBodies> simulation(int columns, int rows)
{
    return RigidBodies::Cache::shared().simulation(key(columns, rows),
                                                   [columns, rows] { return makeWorld(columns, rows); });
}

} // namespace CubePhysics::CubeCollapse
