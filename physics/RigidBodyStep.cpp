/*
 * Moves the rigid bodies on by one time step. step() releases bodies that are due, adds gravity,
 * and has broadphase() list the pairs close enough to touch. Impulses at planes and pairs then
 * change the velocities, the velocities move the bodies, and a second set of passes pushes
 * overlapping bodies apart. Last, bodies that have been slow for long enough are put to rest. The
 * per-body arrays share one index, and the pairs found before the move serve the whole step.
 */
#include "physics/RigidBodies.h"

#include <algorithm>
#include <cmath>

namespace CubePhysics {

namespace {

constexpr int largestGridSize = 40;

// How many cells of the given size cover a span, 1 … 40. Decided in floating
// point so that no span, however wide or undefined, yields an index outside the table.
int gridSize(float span, float cellSize)
{
    const float cells = std::floor(span / cellSize);
    // Written as a negation so that NaN, such as 0 / 0 when no body has any reach, also ends here.
    if (!(cells >= 0))
        return 1;
    // Tested before the cast, since converting infinity or a huge float to int is undefined.
    if (cells >= largestGridSize - 1)
        return largestGridSize;
    // A span of 5 with cells of 2 gives floor(2.5) + 1 = 3 cells.
    return static_cast<int>(cells) + 1;
}

int cellIndex(float offset, float cellSize, int size)
{
    const float cell = std::floor(offset / cellSize);
    if (!(cell >= 0))
        return 0;
    // Bodies beyond a capped grid share its last cell. Clamping never moves two bodies further
    // apart in cells, so neighbours stay neighbours.
    if (cell >= static_cast<float>(size - 1))
        return size - 1;
    return static_cast<int>(cell);
}

} // namespace

RigidBodies::Cell RigidBodies::State::cellOf(Float3 p, Float3 lowest, float cellSize, Cell dimensions)
{
    return {cellIndex(p.x - lowest.x, cellSize, dimensions.x), cellIndex(p.y - lowest.y, cellSize, dimensions.y),
            cellIndex(p.z - lowest.z, cellSize, dimensions.z)};
}

std::vector<RigidBodies::Pair> RigidBodies::State::broadphase()
{
    std::vector<Pair> pairs;
    const int n = count();
    // The bounds below start from position[0], which needs at least one body.
    if (n == 0)
        return pairs;

    float largestReach = 0;
    for (float r : reach)
        largestReach = std::max(largestReach, r);
    // Two bodies can touch only within the sum of their reaches, at most one cell size, so looking
    // one cell to each side finds them all.
    const float cellSize = reach.empty() ? 2 : 2 * largestReach;

    Float3 lo = position[0];
    Float3 hi = position[0];
    for (const Float3& p : position) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const Cell dims = {gridSize(hi.x - lo.x, cellSize), gridSize(hi.y - lo.y, cellSize),
                       gridSize(hi.z - lo.z, cellSize)};
    const auto index = [&](Cell c) { return (c.z * dims.y + c.y) * dims.x + c.x; };

    const std::size_t total = static_cast<std::size_t>(dims.x) * dims.y * dims.z;
    // The table is kept between steps and only grows; just the part this grid uses is cleared.
    if (cells.size() < total)
        cells.assign(total, -1);
    else
        std::fill(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(total), -1);

    std::vector<int> next(n, -1);
    std::vector<Cell> cellOfBody(n);
    for (int i = 0; i < n; ++i) {
        cellOfBody[i] = cellOf(position[i], lo, cellSize, dims);
        const int k = index(cellOfBody[i]);
        // Each cell heads a linked list threaded through next. If bodies 3 and 7 share a cell,
        // cells[k] is 7, next[7] is 3 and next[3] is -1.
        next[i] = cells[k];
        cells[k] = i;
    }

    for (int i = 0; i < n; ++i) {
        if (!moving[i])
            continue;
        const Cell c = cellOfBody[i];
        for (int z = std::max(c.z - 1, 0); z <= std::min(c.z + 1, dims.z - 1); ++z) {
            for (int y = std::max(c.y - 1, 0); y <= std::min(c.y + 1, dims.y - 1); ++y) {
                for (int x = std::max(c.x - 1, 0); x <= std::min(c.x + 1, dims.x - 1); ++x) {
                    for (int j = cells[index({x, y, z})]; j != -1; j = next[j]) {
                        // Lists each pair once, with a moving body first. Moving bodies 2 and 5
                        // are paired from 2 only, but a resting body 2 is still found from 5.
                        if (j == i || (j < i && moving[j]))
                            continue;
                        const float r = reach[i] + reach[j];
                        if (lengthSquared(position[i] - position[j]) < r * r)
                            pairs.push_back({i, j});
                    }
                }
            }
        }
    }
    return pairs;
}

void RigidBodies::State::step(float dt)
{
    time += dt;
    const int n = count();

    for (int i = 0; i < n; ++i) {
        // A settled body is not released again, and a release time of NaN never comes.
        if (moving[i] || settled[i] || !(bodies[i].release <= time))
            continue;
        moving[i] = 1;
        velocity[i] = bodies[i].velocity;
        spin[i] = bodies[i].spin;
    }

    const Float3 fall = settings.down * (dt * settings.gravity);
    for (int i = 0; i < n; ++i) {
        if (moving[i])
            velocity[i] += fall;
    }

    // Asked once, at the time the step ends, so all passes see the same planes.
    const std::vector<Plane> planes = settings.planes ? settings.planes(time) : std::vector<Plane>{};
    const std::vector<Pair> pairs = broadphase();

    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < n; ++i) {
            if (!moving[i])
                continue;
            for (const Plane& plane : planes)
                planeImpulses(plane.normal, plane.offset, dt, i);
        }
        for (const Pair& pair : pairs) {
            const int i = pair.first, j = pair.second;
            if (isBall_[i] && isBall_[j]) {
                ballContact(i, j, dt);
            } else if (!isBall_[i] && !isBall_[j]) {
                boxCornerContacts(i, j, dt);
                boxCornerContacts(j, i, dt);
            }
            // A ball and a box pass through each other.
        }
    }

    const float halfStep = dt / 2;
    const float keptVelocity = 1 - dt * settings.drag;
    const float keptSpin = 1 - dt * settings.spinDrag;
    for (int i = 0; i < n; ++i) {
        if (!moving[i])
            continue;
        position[i] += velocity[i] * dt;
        // The spin is about world axes, so it multiplies from the left.
        const Quaternion q = orientation[i];
        const Quaternion omega = {spin[i].x, spin[i].y, spin[i].z, 0};
        // A first-order step: the derivative of q is half of omega times q. The sum drifts off
        // unit length, hence the normalising.
        orientation[i] = normalised(q + (omega * q) * halfStep);
        refreshRotation(i);
        velocity[i] = velocity[i] * keptVelocity;
        spin[i] = spin[i] * keptSpin;
    }

    // One entry per pair, kept across the six passes.
    std::vector<SeparatingAxes> axes(pairs.size());
    for (int pass = 0; pass < 6; ++pass) {
        for (int i = 0; i < n; ++i) {
            if (!moving[i])
                continue;
            for (const Plane& plane : planes)
                pushOutOfPlane(plane.normal, plane.offset, i);
        }
        for (std::size_t p = 0; p < pairs.size(); ++p)
            separate(pairs[p].first, pairs[p].second, axes[p]);
    }

    // Separating pairs can push a body back through a plane, so the first plane has the last word.
    // The order of the planes therefore matters.
    if (!planes.empty()) {
        for (int i = 0; i < n; ++i) {
            if (moving[i])
                pushOutOfPlane(planes.front().normal, planes.front().offset, i);
        }
    }

    for (int i = 0; i < n; ++i) {
        if (!moving[i])
            continue;
        const bool slow = lengthSquared(velocity[i]) < 0.08f && lengthSquared(spin[i]) < 0.3f
            && time > bodies[i].release + settings.settleAfter;
        if (!slow) {
            still[i] = 0;
            continue;
        }
        still[i] += 1;
        // Eleven slow steps in a row are needed, as one faster step resets the count. A resting
        // body is no longer moved here but still pairs with moving ones.
        if (still[i] >= 11) {
            moving[i] = 0;
            settled[i] = 1;
            velocity[i] = {};
            spin[i] = {};
        }
    }
}

} // namespace CubePhysics
