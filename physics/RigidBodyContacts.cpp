/*
 * Finds where bodies touch planes and each other, and corrects first their velocities and spins
 * or, in separate functions, their positions. The plane, ball and box-corner finders hand each
 * contact to applyContact, which changes the velocities at once, so later contacts see the result
 * and the order of calls affects the motion. pushOutOfPlane and separate shift bodies apart and
 * remove the remaining approach speed. Both groups read the rotations and corners cached by
 * refreshRotation, which must match the current orientations. Normals point out of the plane, or
 * from the second body towards the first.
 */
#include "physics/RigidBodies.h"

#include <array>
#include <cmath>
#include <limits>

namespace CubePhysics {

namespace {

// Below these a ball pair has no normal, a contact no friction direction and
// an edge-edge axis no direction.
constexpr float shortestDistance = 0.00001f;
constexpr float shortestAxis = 0.001f;
// Penetration the velocity bias leaves alone, the share of the rest it removes
// per step, and its cap.
constexpr float velocitySlop = 0.005f;
constexpr float biasFactor = 0.1f;
constexpr float largestBias = 2;
// Overlap the pair separation leaves in place.
constexpr float positionSlop = 0.002f;
// Face axes are preferred over edge-edge axes of nearly the same overlap.
constexpr float edgeAxisBias = 1.1f;

// x outermost, z innermost, −1 before +1.
constexpr std::array<Float3, 8> cornerSigns = {{
    {-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, 1, 1},
    {1, -1, -1}, {1, -1, 1}, {1, 1, -1}, {1, 1, 1},
}};

} // namespace

void RigidBodies::State::refreshRotation(int body)
{
    rotation_[body] = Matrix3::rotation(orientation[body]);
    if (isBall_[body])
        return;
    // Offsets from the centre, already rotated, so moving a body does not make them stale; turning
    // it does.
    for (std::size_t k = 0; k < cornerSigns.size(); ++k)
        corners_[body][k] = rotation_[body] * (halfExtents_[body] * cornerSigns[k]);
}

Float3 RigidBodies::State::applyInverseInertia(Float3 v, int body) const
{
    // With equal inertia on all axes the rotation cancels out, so one factor is enough.
    if (evenlyTurning[body])
        return v * inverseInertia[body].x;
    const Matrix3& r = rotation_[body];
    // Into the body's axes, where the inertia is diagonal, then scaled and turned back to world
    // axes.
    return r * (inverseInertia[body] * r.transposeTimes(v));
}

// rA and rB run from each body's centre to the contact point, and n must have unit length. A body
// that is not moving takes no impulse and acts as if infinitely heavy.
void RigidBodies::State::applyContact(int a, int b, Float3 rA, Float3 n, float penetration, float dt, Float3 rB)
{
    const bool hasB = b != noBody;
    const bool movingA = moving[a];
    const bool movingB = hasB && moving[b];
    if (!movingA && !movingB)
        return;

    // Reads the current velocities at each call, so the friction part below sees the effect of the
    // normal impulse.
    const auto relativeVelocity = [&] {
        Float3 u = velocity[a] + cross(spin[a], rA);
        if (hasB)
            u = u - (velocity[b] + cross(spin[b], rB));
        return u;
    };
    // The change of relative velocity along the direction per unit of impulse. At least one body
    // moves here, so it is positive.
    const auto effectiveMass = [&](Float3 direction) {
        float k = 0;
        if (movingA) {
            const Float3 arm = cross(rA, direction);
            k = k + (inverseMass[a] + dot(arm, applyInverseInertia(arm, a)));
        }
        if (movingB) {
            const Float3 arm = cross(rB, direction);
            k = k + (inverseMass[b] + dot(arm, applyInverseInertia(arm, b)));
        }
        return k;
    };
    const auto applyImpulse = [&](Float3 impulse) {
        if (movingA) {
            velocity[a] += impulse * inverseMass[a];
            spin[a] += applyInverseInertia(cross(rA, impulse), a);
        }
        if (movingB) {
            velocity[b] -= impulse * inverseMass[b];
            spin[b] -= applyInverseInertia(cross(rB, impulse), b);
        }
    };

    const float un = dot(relativeVelocity(), n);
    const float p = std::max(penetration - velocitySlop, 0.0f);
    // Only approaches faster than bounceSpeed rebound; slower ones are just stopped, which lets
    // bodies come to rest.
    const float restitution = un < -settings.bounceSpeed ? settings.bounce : 0;
    const float k = effectiveMass(n);
    // Speed that works overlap off gradually. At dt = 1/180 an overlap of 0.025 gives 0.02 × 0.1 ×
    // 180 = 0.36 units per second.
    const float bias = std::min(p * biasFactor / dt, largestBias);
    // With k = 1, no bias and bounce 0.2, un = −5 gives an impulse of 6 and a rebound at 1; un =
    // −1 gives 1 and a standstill.
    const float lambda = (bias - un * (1 + restitution)) / k;
    // Separating fast enough already: no impulse, and so no friction either.
    if (!(lambda > 0))
        return;
    applyImpulse(n * lambda);

    const Float3 u = relativeVelocity();
    const Float3 ut = u - n * dot(u, n);
    const float slide = length(ut);
    if (slide <= shortestDistance)
        return;
    const Float3 t = ut / slide;
    const float kt = effectiveMass(t);
    // Enough to stop the sliding, but at most friction times the normal impulse: after an impulse
    // of 6 with friction 0.6, no more than 3.6.
    const float jt = std::min(settings.friction * lambda, slide / kt);
    applyImpulse(-t * jt);
}

void RigidBodies::State::planeImpulses(Float3 normal, float offset, float dt, int body)
{
    const Float3 p = position[body];
    if (isBall_[body]) {
        const float r = radius_[body];
        const float gap = dot(normal, p) - r - offset;
        // A small positive gap counts too; its negative penetration adds no bias, but the approach
        // is still stopped.
        if (gap < settings.touching)
            applyContact(body, noBody, -normal * r, normal, -gap, dt);
        return;
    }
    for (const Float3& r : corners_[body]) {
        const float gap = dot(normal, p + r) - offset;
        if (gap < settings.touching)
            applyContact(body, noBody, r, normal, -gap, dt);
    }
}

void RigidBodies::State::ballContact(int i, int j, float dt)
{
    const Float3 d = position[i] - position[j];
    const float l = length(d);
    const float depth = radius_[i] + radius_[j] - l;
    // Centres that coincide give no direction to push in, so such a pair is passed over.
    if (!(l > shortestDistance) || !(depth > -settings.touching))
        return;
    const Float3 n = d / l;
    applyContact(i, j, -n * radius_[i], n, depth, dt, n * radius_[j]);
}

// Tests only a's corners; b's corners inside a need a call with the two swapped.
void RigidBodies::State::boxCornerContacts(int a, int b, float dt)
{
    const Float3 hB = halfExtents_[b];
    if (!moving[a] && !moving[b])
        return;
    const Matrix3& rotationB = rotation_[b];
    const Float3 local = abs(rotationB.transposeTimes(position[a] - position[b]));
    // Cheap rejection: a's bounding sphere must reach b's box along every axis of b.
    if (!(local.x < hB.x + reach[a] && local.y < hB.y + reach[a] && local.z < hB.z + reach[a]))
        return;

    // Widened by touching to catch corners just outside; the same amount is subtracted again from
    // the penetration. For a half extent of 0.5 and touching 0.01, a corner at 0.48 has o = 0.03
    // and penetration 0.02.
    const Float3 limit = {hB.x + settings.touching, hB.y + settings.touching, hB.z + settings.touching};
    for (std::size_t k = 0; k < cornerSigns.size(); ++k) {
        const Float3 rA = corners_[a][k];
        const Float3 q = rA + position[a] - position[b];
        const Float3 l = rotationB.transposeTimes(q);
        const Float3 o = limit - abs(l);
        if (!(o.x > 0 && o.y > 0 && o.z > 0))
            continue;
        // The axis of least overlap; ties go to the later axis.
        const int axis = o.x < o.y ? (o.x < o.z ? 0 : 2) : (o.y < o.z ? 1 : 2);
        const float sign = l[axis] >= 0 ? 1.0f : -1.0f;
        // The outward normal of the face of b nearest to the corner.
        const Float3 n = rotationB.column(axis) * sign;
        applyContact(a, b, rA, n, o[axis] - settings.touching, dt, q);
    }
}

void RigidBodies::State::pushOutOfPlane(Float3 normal, float offset, int body)
{
    const Float3 p = position[body];
    float depth = 0;
    if (isBall_[body]) {
        depth = offset - dot(normal, p) + radius_[body];
    } else {
        // The deepest corner decides, so one shift along the normal clears them all.
        for (const Float3& r : corners_[body]) {
            const float corner = offset - dot(normal, p + r);
            if (corner > depth)
                depth = corner;
        }
    }
    if (!(depth > 0))
        return;
    // Moves the body whether or not it is marked moving; that choice is the caller's.
    position[body] += normal * depth;
    const float vn = dot(velocity[body], normal);
    if (vn < 0)
        velocity[body] -= normal * vn;
}

void RigidBodies::State::separatePair(int a, int b)
{
    // Starts with nothing known, so a single call works out its axes afresh.
    SeparatingAxes axes;
    separate(a, b, axes);
}

void RigidBodies::State::separate(int a, int b, SeparatingAxes& axes)
{
    // Two moving bodies share the correction equally whatever their masses; beside a body that is
    // not moving, the other takes all of it.
    const float wA = moving[a] ? (moving[b] ? 0.5f : 1.0f) : 0.0f;
    const float wB = moving[b] ? (moving[a] ? 0.5f : 1.0f) : 0.0f;
    if (!(wA + wB > 0))
        return;
    const Float3 d = position[a] - position[b];

    Float3 n;
    float depth = 0;
    if (isBall_[a] != isBall_[b]) {
        return;
    } else if (isBall_[a]) {
        const float l = length(d);
        if (!(l > shortestDistance))
            return;
        n = d / l;
        depth = radius_[a] + radius_[b] - l;
    } else {
        // Separating-axis test over the face axes of both boxes, then the
        // cross products of their edges (A's outer, B's inner); the axis of
        // least overlap wins, edge axes only by a clear margin.
        const Matrix3& ra = rotation_[a];
        const Matrix3& rb = rotation_[b];
        float best = std::numeric_limits<float>::max();
        for (int k = 0; k < 15; ++k) {
            const std::uint16_t bit = static_cast<std::uint16_t>(1u << k);
            // Axis and extent depend only on the orientations, so they can be reused after
            // positions change, as long as a and b keep their order.
            if (!(axes.known & bit)) {
                axes.known |= bit;
                const Float3 candidate = k < 3 ? ra.column(k)
                    : k < 6                    ? rb.column(k - 3)
                                               : cross(ra.column((k - 6) / 3), rb.column((k - 6) % 3));
                const float l = length(candidate);
                // Nearly parallel edges have a cross product close to zero, with no usable
                // direction.
                if (l <= shortestAxis) {
                    axes.tooShort |= bit;
                    continue;
                }
                const Float3 axis = candidate / l;
                const Float3 hA = halfExtents_[a];
                const Float3 hB = halfExtents_[b];
                axes.axis[k] = axis;
                axes.extent[k] = hA.x * std::fabs(dot(axis, ra.c0)) + hA.y * std::fabs(dot(axis, ra.c1))
                    + hA.z * std::fabs(dot(axis, ra.c2)) + hB.x * std::fabs(dot(axis, rb.c0))
                    + hB.y * std::fabs(dot(axis, rb.c1)) + hB.z * std::fabs(dot(axis, rb.c2));
            }
            if (axes.tooShort & bit)
                continue;
            const float s = dot(d, axes.axis[k]);
            // Two aligned unit cubes have extent 1 on a face axis; with centres 0.9 apart they
            // overlap by 0.1.
            const float overlap = axes.extent[k] - std::fabs(s);
            // One axis with a gap proves the boxes apart.
            if (overlap <= 0)
                return;
            // Against a face overlap of 0.1, an edge overlap of 0.095 loses (0.1045) and 0.09 wins
            // (0.099). The depth keeps the unscaled value.
            const float compared = k >= 6 ? overlap * edgeAxisBias : overlap;
            if (compared < best) {
                best = compared;
                depth = overlap;
                n = s >= 0 ? axes.axis[k] : -axes.axis[k];
            }
        }
    }

    // An overlap of 0.1 is corrected by 0.098, or 0.049 each when both move.
    depth = depth - positionSlop;
    if (!(depth > 0))
        return;
    if (wA > 0)
        position[a] += n * depth * wA;
    if (wB > 0)
        position[b] -= n * depth * wB;
    const float vn = dot(velocity[a] - velocity[b], n);
    // Removes the closing speed of the centres, leaving spin alone: at vn = −4 with both moving,
    // each changes by 2 and the approach stops.
    if (vn < 0) {
        if (wA > 0)
            velocity[a] -= n * vn * wA;
        if (wB > 0)
            velocity[b] += n * vn * wB;
    }
}

} // namespace CubePhysics
