#pragma once

// A position, speed or slope in scene units: the space the particle and fog
// effects share, 20 units tall and 20 × (width ÷ height) wide, origin at the
// canvas rectangle's lower-left corner, y up. Single precision, as the
// particle formulas are written.

#include <cmath>

namespace ravelmoss {

struct SceneVector {
    float x = 0, y = 0;

    friend SceneVector operator+(SceneVector a, SceneVector b) { return {a.x + b.x, a.y + b.y}; }
    friend SceneVector operator-(SceneVector a, SceneVector b) { return {a.x - b.x, a.y - b.y}; }
    friend SceneVector operator*(SceneVector a, float k) { return {a.x * k, a.y * k}; }
    friend SceneVector operator*(float k, SceneVector a) { return {a.x * k, a.y * k}; }
    friend SceneVector operator/(SceneVector a, float k) { return {a.x / k, a.y / k}; }
    SceneVector& operator+=(SceneVector b) { x += b.x; y += b.y; return *this; }
    float lengthSquared() const { return x * x + y * y; }
    float length() const { return std::sqrt(lengthSquared()); }

    bool operator==(const SceneVector&) const = default;
};

} // namespace ravelmoss
