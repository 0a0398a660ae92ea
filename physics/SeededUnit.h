#pragma once

#include <cstdint>

namespace CubePhysics {

// The module's random draw in [0, 1): a pure function of the index of the
// thing it varies (a body, a column, a step) and a salt of each use's own,
// so draws repeat exactly whatever order they are made in.
float seededUnit(std::int64_t index, std::int64_t salt);

} // namespace CubePhysics
