/*
 * Cuts a pane into crack cells round a point of impact, gives the kept cells the numbers of their
 * motion, and turns those into a pose for a given time. Pane::init drives the work: shardPolygons
 * lays out the web and clips it to the frame, then a loop centres the cells and draws their seeded
 * values. The order of cells matters, because a cell's index seeds its values and its place among
 * the kept ones ties the shard to its outline. A pose depends on nothing but the shard and the
 * time, so frames can be drawn in any order.
 */
#include "core/render/stage/GlassPane.h"

#include "base/Numeric.h"
#include "core/render/kit/SeededRandoms.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::Stage {

namespace glassPane {
namespace {

constexpr float pi = 3.1415925f;

float u(std::uint64_t n, std::uint64_t c) { return float(seededRandoms(n, c)); }

float cross(Float2 a, Float2 b) { return a.x * b.y - a.y * b.x; }

// A zero vector comes back as it is, which keeps a division by zero from putting NaN into an axis.
Float3 normalize(Float3 v)
{
    const float l = CubePhysics::length(v);
    return l > 0 ? v / l : v;
}

Quaternion rotation(Float3 axis, float angle)
{
    const float s = std::sin(angle / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}

// Spherical interpolation from the identity to q, the shorter way round.
Quaternion slerpFromIdentity(Quaternion q, float t)
{
    // q and -q are the same rotation, and the one with w ≥ 0 is the shorter way: w = -0.5 is a
    // turn of 240°, its negative one of 120°.
    if (q.w < 0) q = -q;
    const float cosine = std::clamp(q.w, -1.0f, 1.0f);
    const float angle = std::acos(cosine);
    const float s = std::sin(angle);
    // Near the identity s approaches zero and the weights below would divide by it, so a straight
    // blend stands in.
    if (s < 1e-6f) return CubePhysics::normalised(Quaternion::identity() * (1 - t) + q * t);
    const float a = std::sin((1 - t) * angle) / s, b = std::sin(t * angle) / s;
    return CubePhysics::normalised(Quaternion::identity() * a + q * b);
}

} // namespace
} // namespace glassPane

// Cuts by one clipper edge after another, keeping what lies on the edge or to its left, so the
// corners stay in order. A concave polygon cut into separate parts comes back as one outline, its
// parts joined along the clip edge.
Polygon Pane::clip(const Polygon& polygon, const Polygon& clipper)
{
    Polygon current = polygon;
    const std::size_t m = clipper.size();
    for (std::size_t e = 0; e < m && !current.empty(); ++e) {
        const Float2 a = clipper[e], b = clipper[(e + 1) % m];
        const Float2 d{b.x - a.x, b.y - a.y};
        auto inside = [&](Float2 x) { return glassPane::cross(d, {x.x - a.x, x.y - a.y}) >= 0; };
        auto crossing = [&](Float2 p, Float2 q) {
            const Float2 pq{q.x - p.x, q.y - p.y};
            // Used for a p and q on opposite sides of the edge, which keeps the divisor from zero.
            // With the edge from (0, 0) to (10, 0), p (2, 3) and q (4, -1), lambda is 30 / 40 and
            // the point (3.5, 0).
            const float lambda = (d.y * (a.x - p.x) - d.x * (a.y - p.y)) / (d.y * pq.x - d.x * pq.y);
            return Float2{p.x + pq.x * lambda, p.y + pq.y * lambda};
        };
        Polygon next;
        const std::size_t n = current.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Float2 p = current[i], q = current[(i + 1) % n];
            if (inside(p)) {
                next.push_back(p);
                if (!inside(q)) next.push_back(crossing(p, q));
            } else if (inside(q)) {
                next.push_back(crossing(p, q));
            }
        }
        current = std::move(next);
    }
    return current;
}

std::vector<Polygon> Pane::shardPolygons(float width, float height, Float2 impact)
{
    static constexpr float ring[10] = {0.6f, 1.4f, 2.5f, 4.0f, 6.0f, 8.6f, 12.0f, 16.5f, 23.0f, 60.0f};
    static constexpr int cellWidth[9] = {8, 8, 4, 4, 2, 2, 1, 1, 1};
    // Each step equals the next band's cell width, so the outer corners of one band are the inner
    // corners of the next and no gap opens. Change the two tables together.
    static constexpr int outerStep[9] = {8, 4, 4, 2, 2, 1, 1, 1, 1};
    float angle[48];
    // The spokes stand 7.5° apart and shift by at most 0.4 of that either way, so neighbours keep
    // their order.
    for (int s = 0; s < 48; ++s)
        angle[s] = 2 * glassPane::pi * (float(s) + 0.8f * (glassPane::u(std::uint64_t(s), 2) - 0.5f)) / 48 + 5.184818f;
    // The same spoke and ring give the same point, so neighbouring cells share their corners
    // exactly; spoke 48 wraps to 0. A shift of at most 15 per cent keeps the rings from crossing
    // on a spoke.
    auto point = [&](int s, int k) {
        s = ((s % 48) + 48) % 48;
        const float r = ring[k] * height / 20;
        const float f = k < 9 ? 1 + 0.3f * (glassPane::u(std::uint64_t(31 * s + k), 3) - 0.5f) : 1.0f;
        return Float2{impact.x + std::cos(angle[s]) * r * f, impact.y + std::sin(angle[s]) * r * f};
    };
    std::vector<Polygon> cells;
    for (int s = 0; s < 48; s += 8) cells.push_back({impact, point(s, 0), point(s + 8, 0)});
    for (int k = 0; k < 9; ++k) {
        const int W = cellWidth[k], S = outerStep[k];
        for (int s0 = 0; s0 < 48; s0 += W) {
            Polygon cell{point(s0, k)};
            for (int s = s0; s <= s0 + W; s += S) cell.push_back(point(s, k + 1));
            cell.push_back(point(s0 + W, k));
            cells.push_back(std::move(cell));
        }
    }
    const Polygon frame{{0, 0}, {width, 0}, {width, height}, {0, height}};
    std::vector<Polygon> kept;
    for (const Polygon& cell : cells) {
        Polygon clipped = clip(cell, frame);
        if (clipped.size() > 2) kept.push_back(std::move(clipped));
    }
    return kept;
}

std::shared_ptr<Pane> Pane::init(float width, float height)
{
    const Float2 impact{0.46f * width, 0.56f * height};
    const std::vector<Polygon> polygons = shardPolygons(width, height, impact);
    float far = 0;
    for (Float2 c : {Float2{0, 0}, Float2{width, 0}, Float2{0, height}, Float2{width, height}})
        far = std::max(far, std::hypot(c.x - impact.x, c.y - impact.y));
    auto pane = std::make_shared<Pane>();
    std::vector<Polygon> centred;
    for (std::size_t index = 0; index < polygons.size(); ++index) {
        const Polygon& p = polygons[index];
        const std::uint64_t n = index;
        float area2 = 0, cx = 0, cy = 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const Float2 a = p[i], b = p[(i + 1) % p.size()];
            const float c = glassPane::cross(a, b);
            area2 += c;
            cx += (a.x + b.x) * c;
            cy += (a.y + b.y) * c;
        }
        const float area = area2 / 2;
        // Slivers are dropped before either list grows, so shards and centred keep matching
        // indices, and the division below has no area near zero.
        if (area <= 0.02f) continue; // its number n is not reused
        const Float2 centroid{cx / (6 * area), cy / (6 * area)};
        Polygon moved;
        for (Float2 q : p) moved.push_back({q.x - centroid.x, q.y - centroid.y});
        centred.push_back(std::move(moved));

        const float dist = std::hypot(centroid.x - impact.x, centroid.y - impact.y);
        const float r = dist / far;
        const Float2 dir = dist > 0.001f ? Float2{(centroid.x - impact.x) / dist, (centroid.y - impact.y) / dist}
                                         : Float2{0, 1};
        const bool near = r < 0.08f;
        const float close = 1 - std::min(2.5f * r, 1.0f);
        const float speed = 1 + 6 * close;
        Shard shard;
        shard.rest = {{centroid.x, centroid.y, 0}, Quaternion::identity()};
        shard.cracks = 0.1f * r;
        // The tilt is complete at 0.1 × r + 0.05, so by 0.15 at the latest, ahead of the earliest
        // release at 0.17. At r = 0.5 the release falls between 0.795 and 1.045.
        shard.release = near ? 0.05f * glassPane::u(n, 1) + 0.17f : 0.25f * glassPane::u(n, 1) + 0.42f + 0.75f * r;
        // close falls from 1 at the blow to 0 at r = 0.4. At r = 0.2 it is 0.5, which gives a
        // speed of 4 outward and 8.5 to 11.5 towards -z.
        shard.velocity = {dir.x * speed, dir.y * speed + 2 * (glassPane::u(n, 2) - 0.5f), -3 * glassPane::u(n, 3) - (26 * close * close + 2)};
        shard.spin = glassPane::normalize({glassPane::u(n, 4) - 0.5f, glassPane::u(n, 5) - 0.5f, 0.3f * (glassPane::u(n, 6) - 0.5f)})
            * ((2 + 5 * glassPane::u(n, 7)) / std::max(0.6f * std::sqrt(area), 0.6f));
        const float tilt = (0.006f + 0.014f * glassPane::u(n, 10)) * (glassPane::u(n, 11) < 0.5f ? -1.0f : 1.0f);
        shard.settle = glassPane::rotation(glassPane::normalize({glassPane::u(n, 8) - 0.5f, glassPane::u(n, 9) - 0.5f, 0}), tilt);
        shard.catching = 0.4f + 0.6f * glassPane::u(n, 12);
        pane->shards.push_back(shard);
    }
    pane->shapes = Shapes::init(centred, 0.12f);
    if (!pane->shapes) return nullptr;
    return pane;
}

Pose Pane::Shard::pose(float time) const
{
    const float s = smoothstep(cracks, cracks + 0.05f, time);
    const Quaternion tilt = glassPane::slerpFromIdentity(settle, s);
    if (time <= release) return {rest.position, tilt};
    const float dt = time - release;
    // The fall term alone takes a shard down 24.5 units in a dt of 0.5, more than a pane 20 units
    // high.
    const Float3 position = rest.position + velocity * dt + Float3{0, -98 * dt * dt, 0};
    const float turn = CubePhysics::length(spin) * dt;
    // Without a turn there is no axis to divide out. Otherwise the turn starts from zero on top of
    // the finished tilt, so the orientation does not jump at release.
    if (turn <= 0.00001f) return {position, tilt};
    return {position, glassPane::rotation(spin / CubePhysics::length(spin), turn) * tilt};
}

Pane::Cache& Pane::cache()
{
    // A pane of many cells holds a large mesh twice, on the CPU and the GPU:
    // besides the three newest, at most 64 MiB of them are kept.
    static Cache shared(3, std::size_t(64) << 20, [](const Pane& pane) {
        const std::size_t mesh = pane.shapes ? pane.shapes->vertices().size() * sizeof(float) * 2 : 0;
        return pane.shards.size() * sizeof(Shard) + mesh;
    });
    return shared;
}

// The key has to stand for the size, since width and height are read just when the key is missing
// from the cache.
std::shared_ptr<Pane> Pane::paneValue(Cache& cache, std::pair<float, float> key, float width, float height)
{
    // Making a pane builds its vertices on this thread; the GPU buffer is
    // made later, on the device thread, never under the cache's lock.
    return cache.value(key, [&] { return init(width, height); });
}

} // namespace ravelmoss::Stage
