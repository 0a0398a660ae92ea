#pragma once

#include "physics/RigidBodies.h"

#include <memory>
#include <string>
#include <vector>

namespace CubePhysics {

// A wall of unit cubes standing on the floor that collapses backwards, the
// lower rows first, shoved by a plane sweeping through it during the first
// half second. Cube i is column i mod columns and row i div columns (row 0 at
// the bottom), centred at rest on (column + 0.5, row + 0.5, −0.5).
namespace CubeCollapse {

// The floor, then the pusher at a simulated time.
std::vector<RigidBodies::Plane> planes(float time);
RigidBodies::Settings settings();
// A new world of the wall, not started. Sizes below 1 give a world without
// bodies, and so do walls of more than RigidBodies::largestBodyCount cubes.
std::shared_ptr<RigidBodies> makeWorld(int columns, int rows);
// The cache key of a wall: "cubeCollapse 36×20".
std::string key(int columns, int rows);
// The shared world of the wall from the process's cache, already simulating
// in the background. Any thread.
std::shared_ptr<RigidBodies> simulation(int columns, int rows);

} // namespace CubeCollapse

} // namespace CubePhysics
