/*
 * Turns flat polygons into extruded solids, each with a front face, a back face and a wall along
 * every edge, all in one vertex list. Polygons whose edges all run counterclockwise round the
 * origin are filled with fans from it; the others go through triangulate(). The vertices stay in
 * memory, and buffer() uploads them on first use and again when the device has changed.
 */
#include "core/render/stage/StageShapes.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"

#include <cmath>

namespace ravelmoss::Stage {

namespace {

// Positive when b lies counterclockwise of a; its size is twice the area of the triangle they form
// with the origin.
float cross(Float2 a, Float2 b) { return a.x * b.y - a.y * b.x; }
Float2 minus(Float2 a, Float2 b) { return {a.x - b.x, a.y - b.y}; }
float distance(Float2 a, Float2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

} // namespace

Shapes::Shapes(std::vector<float> vertices) : vertices_(std::move(vertices)) {}

// The cached buffer is set without a lock, so calls belong on the device thread, where render()'s
// job makes them.
std::shared_ptr<gpu::Buffer> Shapes::buffer() const
{
    // Made again on a device brought up after the one that made it was released.
    if (!buffer_ || buffer_->stale()) buffer_ = gpu::Buffer::make(vertices_.data(), vertices_.size() * sizeof(float));
    return buffer_;
}

std::shared_ptr<const Shapes> Shapes::init(const std::vector<Polygon>& polygons, float thickness)
{
    const float t = thickness / 2;
    std::vector<float> v;
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        const Polygon& p = polygons[k];
        const std::size_t n = p.size();
        // A skipped polygon still uses up its index, so the ones after it keep matching their
        // pieces.
        if (n < 3) continue;
        const float piece = float(k);
        auto put = [&](Float2 at, float z, Float3 normal, float fx, float fy, float side) {
            v.insert(v.end(), {at.x, at.y, z, normal.x, normal.y, normal.z, fx, fy, side, piece});
        };
        bool star = true;
        // The negated comparison also rejects NaN. Passing means that no edge has zero length, so
        // the division by distance(a, b) below is sound.
        for (std::size_t i = 0; i < n; ++i)
            if (!(cross(p[i], p[(i + 1) % n]) > 0.000001f)) star = false;
        if (star) {
            // Fans from the origin: interpolated across each triangle, face.x
            // is the distance to the polygon's edge on its outer side.
            for (std::size_t i = 0; i < n; ++i) {
                const Float2 a = p[i], b = p[(i + 1) % n];
                // Twice the triangle's area over its base is its height. For the edge (−1, −1) to
                // (1, −1) that is 2 / 2 = 1.
                const float dist = cross(a, b) / distance(a, b);
                put({0, 0}, t, {0, 0, 1}, dist, 0, 0);
                put(a, t, {0, 0, 1}, 0, 0, 0);
                put(b, t, {0, 0, 1}, 0, 0, 0);
                put({0, 0}, -t, {0, 0, -1}, dist, 0, 1);
                put(b, -t, {0, 0, -1}, 0, 0, 1);
                put(a, -t, {0, 0, -1}, 0, 0, 1);
            }
        } else {
            for (const auto& tri : triangulate(p)) {
                // These triangles have no corner at the centre to measure from, so face.x is a
                // constant 100 over the whole face.
                put(p[std::size_t(tri[0])], t, {0, 0, 1}, 100, 0, 0);
                put(p[std::size_t(tri[1])], t, {0, 0, 1}, 100, 0, 0);
                put(p[std::size_t(tri[2])], t, {0, 0, 1}, 100, 0, 0);
                put(p[std::size_t(tri[0])], -t, {0, 0, -1}, 100, 0, 1);
                put(p[std::size_t(tri[2])], -t, {0, 0, -1}, 100, 0, 1);
                put(p[std::size_t(tri[1])], -t, {0, 0, -1}, 100, 0, 1);
            }
        }
        // Length walked along the outline. A square of side 2 ends its walls at 2, 4, 6 and 8; the
        // last stays 8 and does not return to 0, so the value rises evenly along each wall.
        float s = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Float2 a = p[i], b = p[(i + 1) % n];
            const float s2 = s + distance(a, b);
            // The edge turned clockwise by a quarter, which points outwards when the outline is
            // counterclockwise: (2, 0) gives (0, −2), then (0, −1). A zero-length edge keeps a
            // zero normal.
            Float3 normal{b.y - a.y, -(b.x - a.x), 0};
            const float l = CubePhysics::length(normal);
            if (l > 0) normal = normal / l;
            put(a, t, normal, s, 1, 2);
            put(b, t, normal, s2, 1, 2);
            put(b, -t, normal, s2, 0, 2);
            put(a, t, normal, s, 1, 2);
            put(b, -t, normal, s2, 0, 2);
            put(a, -t, normal, s, 0, 2);
            s = s2;
        }
    }
    if (v.empty() || !gpu::Device::shared()) return nullptr;
    return std::make_shared<const Shapes>(std::move(v));
}

// Ear clipping on a counterclockwise outline: cuts off a convex corner whose triangle holds no
// other point, until three points remain. For (0, 0), (4, 0), (1, 1), (0, 4), corner 0 fails
// because point 2 lies inside, corner 1 gives {0, 1, 2}, and {0, 2, 3} is left. Fewer than three
// points give nothing.
std::vector<std::array<int, 3>> triangulate(const Polygon& points)
{
    std::vector<std::array<int, 3>> result;
    const int n = int(points.size());
    std::vector<int> list;
    for (int i = 0; i < n; ++i) list.push_back(i);
    auto P = [&](int index) { return points[std::size_t(index)]; };
    for (int round = 0; list.size() >= 4 && round < n * n; ++round) {
        bool found = false;
        const int m = int(list.size());
        for (int i = 0; i < m && !found; ++i) {
            const int prev = list[std::size_t((i + m - 1) % m)], here = list[std::size_t(i)],
                      next = list[std::size_t((i + 1) % m)];
            const Float2 a = P(prev), b = P(here), c = P(next);
            if (!(cross(minus(b, a), minus(c, a)) > 0)) continue;
            bool empty = true;
            for (int other : list) {
                if (other == prev || other == here || other == next) continue;
                const Float2 q = P(other);
                // Points on an edge count as inside, so such a corner is not cut.
                if (cross(minus(b, a), minus(q, a)) >= 0 && cross(minus(c, b), minus(q, b)) >= 0
                    && cross(minus(a, c), minus(q, c)) >= 0) {
                    empty = false;
                    break;
                }
            }
            if (!empty) continue;
            result.push_back({prev, here, next});
            list.erase(list.begin() + i);
            found = true;
        }
        // Without an ear the search ends, and the triangles found so far are returned.
        if (!found) break;
    }
    if (list.size() == 3) result.push_back({list[0], list[1], list[2]});
    return result;
}

} // namespace ravelmoss::Stage
