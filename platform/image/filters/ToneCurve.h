#pragma once

// The tone curve's program for kernels outside the filter that apply the
// curve among steps of their own, in one pass instead of one pass each.

#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <array>
#include <optional>
#include <string>

namespace ravelmoss::image {

// The tone-curve filter's program text (the filters' shared helpers and
// the curve's own), to begin a kernel's source with. It defines
//   vec3 toneCurveValue(vec3 v, vec4 knots, vec4 tail, vec4 s0, vec4 s1, vec4 s2, vec4 s3)
// the curve applied to each channel of v on the filter's perceptual scale
// (v already the square root of linear light), and
//   vec4 filterUnpremultiply(vec4), filterPremultiply(vec4), filterLuminance(vec3).
std::string toneCurveProgramText();

// toneCurveValue's arguments after v (knots, tail, s0 to s3) for the curve
// through `points`, which the filter makes of them (points whose x does not
// increase are dropped); nothing when the curve leaves every value as it is
// (fewer than two points kept).
std::optional<std::array<Vec4, 6>> toneCurveArguments(const std::array<FilterVector, 5>& points);

} // namespace ravelmoss::image
