#pragma once

#include "physics/Float3.h"

#include <cmath>

namespace CubePhysics {

// A rotation as four single-precision floats: the vector part x, y, z, then
// the real part w. The identity is (0, 0, 0, 1).
struct Quaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;

    static Quaternion identity() { return {0, 0, 0, 1}; }
    Float3 vector() const { return {x, y, z}; }
    bool operator==(const Quaternion&) const = default;
};

inline Quaternion operator+(Quaternion a, Quaternion b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Quaternion operator-(Quaternion a, Quaternion b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline Quaternion operator-(Quaternion a) { return {-a.x, -a.y, -a.z, -a.w}; }
inline Quaternion operator*(Quaternion a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

// The Hamilton product a ⊗ b.
inline Quaternion operator*(Quaternion a, Quaternion b)
{
    const Float3 v = b.vector() * a.w + a.vector() * b.w + cross(a.vector(), b.vector());
    return {v.x, v.y, v.z, a.w * b.w - dot(a.vector(), b.vector())};
}

inline float dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float length(Quaternion a) { return std::sqrt(dot(a, a)); }

// A quaternion of length zero has no direction; it becomes the identity.
inline Quaternion normalised(Quaternion a)
{
    const float l = length(a);
    if (l == 0)
        return Quaternion::identity();
    return {a.x / l, a.y / l, a.z / l, a.w / l};
}

inline bool isFinite(Quaternion a)
{
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z) && std::isfinite(a.w);
}

// The rotation matrix of a unit quaternion, kept as its three columns.
struct Matrix3 {
    Float3 c0;
    Float3 c1;
    Float3 c2;

    static Matrix3 rotation(Quaternion q)
    {
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        return {
            {w * w + x * x - y * y - z * z, 2 * (x * y + z * w), 2 * (x * z - y * w)},
            {2 * (x * y - z * w), w * w - x * x + y * y - z * z, 2 * (y * z + x * w)},
            {2 * (x * z + y * w), 2 * (y * z - x * w), w * w - x * x - y * y + z * z},
        };
    }

    const Float3& column(int axis) const { return axis == 0 ? c0 : axis == 1 ? c1 : c2; }

    Float3 operator*(Float3 v) const { return c0 * v.x + c1 * v.y + c2 * v.z; }
    // Rᵀ v: a world vector in the body's own axes.
    Float3 transposeTimes(Float3 v) const { return {dot(c0, v), dot(c1, v), dot(c2, v)}; }
};

inline Float3 rotate(Quaternion q, Float3 v) { return Matrix3::rotation(q) * v; }

} // namespace CubePhysics
