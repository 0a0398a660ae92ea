#pragma once

#include "physics/Float3.h"
#include "physics/Quaternion.h"

namespace CubePhysics {

// Where a body is: its centre and its rotation from its own axes to world axes.
struct Pose {
    Float3 position;
    Quaternion orientation;

    bool operator==(const Pose&) const = default;
};

} // namespace CubePhysics
