#pragma once

// The small numeric helpers the renderers' reference formulas share, written
// once. Most mirror the GLSL built-ins of the same name, so a kernel and its
// CPU twin read alike; each keeps the exact operations of the copies it
// replaced, so results are the same to the bit.

#include <algorithm>
#include <cmath>

namespace ravelmoss {

// GLSL's smoothstep: 0 below e0, 1 above e1, the Hermite curve t²(3 − 2t)
// between. A NaN x gives NaN.
constexpr double smoothstep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

constexpr float smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// smoothstep(0, 1, x).
constexpr double smoothstep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// The Hermite curve t²(3 − 2t) itself, for a t the caller already holds in
// [0, 1] (outside it the curve turns back).
constexpr double smoothCurve(double t) { return t * t * (3 - 2 * t); }

// GLSL's fract: x − floor(x), in [0, 1) for finite x.
inline double fract(double x) { return x - std::floor(x); }
inline float fract(float x) { return x - std::floor(x); }

// x held to [0, 1]; NaN reads as 0.
inline double clamp01(double x) { return std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0); }

// Halves away from zero (std::round), as the reference formulas round sizes
// and positions; rint and nearbyint would round halves to even.
inline double roundHalfAway(double v) { return std::round(v); }

// A double as a float for a kernel argument; NaN and infinities read as 0.
inline float finiteFloat(double v) { return std::isfinite(v) ? float(v) : 0.0f; }

// The shaders' classic hash of a number into [0, 1): fract(sin(v)·43758.5453).
inline double sineHash(double v) { return fract(std::sin(v) * 43758.5453); }

// 1 / (1 + e^−v), with v held to ±80 so that the exponential stays finite.
inline float logistic(float v) { return 1 / (1 + std::exp(-std::clamp(v, -80.0f, 80.0f))); }

} // namespace ravelmoss
