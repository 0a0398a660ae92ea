#pragma once

// A look's blur in pixels, worked out once for the drawn look and for the
// processor path that makes the same frame (the bloom's glow in
// core/pipeline).

namespace ravelmoss::LookRadius {

// Below this standard deviation a Gaussian moves less than e^-50 of a pixel
// into its neighbours, and the built-in blur's weights underflow to 0/0 in
// single precision; the picture is its own blur there.
constexpr double smallestBlur = 0.1;

// `sigma` as a blur's radius: none (0) below the smallest blur, and for a
// radius that is not a number.
constexpr double blurRadius(double sigma) { return sigma >= smallestBlur ? sigma : 0.0; }

// The blur of a look whose "radius" setting scales with the frame (the
// bloom, the gloom, the tilt-shift): 3 % of the frame's height at radius 1.
constexpr double ofSetting(double height, double radius) { return blurRadius(0.03 * height * radius); }

} // namespace ravelmoss::LookRadius
