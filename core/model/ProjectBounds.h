#pragma once

#include "core/model/JSONError.h"

#include <cstdint>
#include <optional>

namespace ravelmoss {

struct Project;

// The numbers of a project file size pictures, count loops and are added and
// multiplied all over the application. A file is outside input: one that
// holds a number no real project reaches is refused when it is read, instead
// of every consumer guarding against it. The bounds are far beyond anything
// the application makes (frame sizes up to 8192, rates up to 120, movies of
// a few hours), so no project it wrote is refused.
struct ProjectBounds {
    static constexpr std::int64_t largestSide = 8192;
    static constexpr std::int64_t fastestFrameRate = 1000;
    // Every time, length, fade and offset, in seconds either way.
    static constexpr std::int64_t longestSeconds = 48 * 3600;

    // The frame bound at a rate inside the bounds: 48 hours.
    static constexpr std::int64_t longestFrames(std::int64_t frameRate) { return longestSeconds * frameRate; }
};

// The first number of `project` outside the bounds, by its member path in the
// file ("clips[2].duration"); absent when every one is inside. Rows are not
// bounded here: reading renumbers them densely.
std::optional<JSONError> outOfBounds(const Project& project);

} // namespace ravelmoss
