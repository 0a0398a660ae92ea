#pragma once

#include <optional>

namespace ravelmoss {

// Guide lines shown while something is moved, as fractions of the frame.
struct CanvasGuides {
    std::optional<double> x;
    std::optional<double> y;
    bool operator==(const CanvasGuides&) const = default;
};

struct SnappedAxis {
    double value = 0;
    // The guide line the snap shows, when it snapped.
    std::optional<double> guide;
    bool operator==(const SnappedAxis&) const = default;
};

namespace CanvasSnapping {

// Snaps are taken within this fraction of the axis's length.
inline constexpr double tolerance = 0.012;
// The title-safe margin: this share of the frame's shorter side.
inline constexpr double marginShare = 0.04;

// Snaps a centre `v` of an item of half-size `half` (fractions of the axis
// of `axisLength` pixels) to the frame's centre, its edges or its margins.
SnappedAxis snapCentre(double v, double half, double axisLength, double shortSide);

// A rotation in degrees, wrapped to (−180, 180]: to 15° steps with Shift,
// else to a quarter turn within 2° unless `free` (Option), else to a tenth.
double snapAngle(double degrees, bool shift, bool free);

// Halves away from zero.
double roundHalfAway(double v);

} // namespace CanvasSnapping
} // namespace ravelmoss
