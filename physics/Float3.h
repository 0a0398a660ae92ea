#pragma once

#include <cmath>

namespace CubePhysics {

// Three single-precision components. Every operation is written out in a fixed
// order so that the same inputs round the same way on every build: the
// simulation must repeat bit for bit.
struct Float3 {
    float x = 0;
    float y = 0;
    float z = 0;

    float operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    bool operator==(const Float3&) const = default;
};

inline Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float3 operator-(Float3 a) { return {-a.x, -a.y, -a.z}; }
inline Float3 operator*(Float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Float3 operator/(Float3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
// Component-wise product.
inline Float3 operator*(Float3 a, Float3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline Float3& operator+=(Float3& a, Float3 b) { return a = a + b; }
inline Float3& operator-=(Float3& a, Float3 b) { return a = a - b; }

inline float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float lengthSquared(Float3 a) { return dot(a, a); }
inline float length(Float3 a) { return std::sqrt(dot(a, a)); }
inline Float3 abs(Float3 a) { return {std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)}; }

inline Float3 cross(Float3 a, Float3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline bool isFinite(Float3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

} // namespace CubePhysics
