/*
 * Turns a raw position or rotation into a snapped one with plain arithmetic and no stored state.
 * Centres compete among five fixed targets and angles among fixed steps; both are judged by
 * distance alone, so the same input gives the same result.
 */
#include "Ravelmoss/canvas/CanvasSnapping.h"

#include <array>
#include <cmath>
#include <utility>

namespace ravelmoss::CanvasSnapping {

double roundHalfAway(double v)
{
    return std::round(v); // std::round already rounds halves away from zero
}

SnappedAxis snapCentre(double v, double half, double axisLength, double shortSide)
{
    // The margin is equally wide in pixels on both axes: in a 1920 × 1080 frame it is 0.04 × 1080
    // / 1920 = 0.0225 across and 0.04 down.
    const double g = marginShare * shortSide / axisLength;
    // (centre, guide line), in order of preference among equals.
    const std::array<std::pair<double, double>, 5> candidates{{
        {0.5, 0.5},
        {half, 0},
        {1 - half, 1},
        {g + half, g},
        {1 - g - half, 1 - g},
    }};
    const std::pair<double, double>* best = nullptr;
    // The strict comparison keeps the earlier of equals: an item filling the axis (`half` 0.5) has
    // its first three candidates all at 0.5, and shows the centre line.
    for (const auto& candidate : candidates)
        if (!best || std::fabs(candidate.first - v) < std::fabs(best->first - v)) best = &candidate;
    if (std::fabs(best->first - v) < tolerance) return {best->first, best->second};
    return {v, std::nullopt};
}

double snapAngle(double degrees, bool shift, bool free)
{
    double a = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its input, so one turn is enough: 270 becomes -90, and -180 becomes
    // 180.
    if (a > 180)
        a -= 360;
    else if (a <= -180)
        a += 360;
    if (shift) return roundHalfAway(a / 15) * 15;
    if (!free) {
        const double n = roundHalfAway(a / 90) * 90;
        if (std::fabs(a - n) < 2) return n;
    }
    return roundHalfAway(a * 10) / 10;
}

} // namespace ravelmoss::CanvasSnapping
