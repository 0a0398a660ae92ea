/*
 * Owns a simulated world and its recording: bodies are cleaned and unpacked into parallel arrays,
 * stepped forward, and their poses stored 60 times per simulated second. advance is the one place
 * that steps the state and appends samples; poses calls it for missing samples, and
 * startSimulating reaches it through a background task. The mutex guards the changing state and
 * the samples, while the bodies, settings and derived constants are read without it because they
 * stay fixed after construction.
 */
#include "physics/RigidBodies.h"

#include "physics/SampledTime.h"
#include "physics/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace CubePhysics {

namespace {

// Sizes outside this range cannot be simulated sensibly (a zero size gives an
// infinite inverse inertia and a zero-sized broad-phase cell).
constexpr float smallestSize = 0.0001f;
constexpr float largestSize = 1000000;

float clampedSize(float size)
{
    // Written as a negation so that NaN also ends up at the smallest size.
    if (!(size >= smallestSize))
        return smallestSize;
    return std::min(size, largestSize);
}

Float3 finiteOrZero(Float3 v)
{
    return {std::isfinite(v.x) ? v.x : 0, std::isfinite(v.y) ? v.y : 0, std::isfinite(v.z) ? v.z : 0};
}

// Keeps outside values that would make the world undefined (and its grid
// indices meaningless) from entering it.
RigidBodies::Body sanitised(RigidBodies::Body body)
{
    if (auto* box = std::get_if<RigidBodies::Box>(&body.shape)) {
        box->halfExtents = {clampedSize(box->halfExtents.x), clampedSize(box->halfExtents.y),
                            clampedSize(box->halfExtents.z)};
    } else {
        auto& ball = std::get<RigidBodies::Ball>(body.shape);
        ball.radius = clampedSize(ball.radius);
    }
    body.position = finiteOrZero(body.position);
    if (!isFinite(body.orientation) || length(body.orientation) == 0)
        body.orientation = Quaternion::identity();
    body.velocity = finiteOrZero(body.velocity);
    body.spin = finiteOrZero(body.spin);
    if (!std::isfinite(body.mass) || !(body.mass > 0))
        body.mass = 1;
    return body;
}

float sinc(float x)
{
    // The limit at 0, where the division would be 0 / 0.
    return x == 0 ? 1.0f : std::sin(x) / x;
}

Quaternion slerp(Quaternion a, Quaternion b, float f)
{
    // q and −q are the same rotation; flipping one keeps the blend on the shorter arc.
    if (dot(a, b) < 0)
        b = -b;
    // The angle between the two quaternions, taken from atan2 because acos of their dot product
    // loses precision when they are nearly equal.
    const float theta = 2 * std::atan2(length(a - b), length(a + b));
    const float s = sinc(theta);
    // Equals sin((1 − f)θ) / sin θ, but stays defined at θ = 0, where the weights become 1 − f and
    // f. For θ = π/2 and f = 0.5 both weights are 0.707.
    const float wa = (1 - f) * sinc((1 - f) * theta) / s;
    const float wb = f * sinc(f * theta) / s;
    return normalised(a * wa + b * wb);
}

} // namespace

RigidBodies::Settings RigidBodies::Settings::defaults()
{
    Settings settings;
    settings.planes = [](float) { return std::vector<Plane>{{{0, 1, 0}, 0}}; };
    return settings;
}

RigidBodies::State::State(std::vector<Body> givenBodies, Settings givenSettings)
    : settings(std::move(givenSettings))
{
    // Too many bodies leave the list empty, and every array below then has length 0.
    if (static_cast<std::int64_t>(givenBodies.size()) <= largestBodyCount) {
        bodies.reserve(givenBodies.size());
        for (const Body& body : givenBodies)
            bodies.push_back(sanitised(body));
    }
    // Also catches NaN, which must be gone before the std::min below.
    if (!(settings.end >= 0))
        settings.end = 0;
    settings.end = std::min(settings.end, longestEnd);

    const std::size_t n = bodies.size();
    position.reserve(n);
    orientation.reserve(n);
    // Velocity and spin start at zero; the values given for the release remain in bodies.
    velocity.assign(n, {});
    spin.assign(n, {});
    moving.assign(n, 0);
    settled.assign(n, 0);
    still.assign(n, 0);
    for (const Body& body : bodies) {
        position.push_back(body.position);
        orientation.push_back(body.orientation);
        inverseMass.push_back(1 / body.mass);
        if (const auto* ball = std::get_if<Ball>(&body.shape)) {
            const float r = ball->radius;
            // The inverse of 2/5 m r²: a ball of mass 1 and radius 0.5 gets 10.
            const float inertia = 2.5f / (body.mass * (r * r));
            inverseInertia.push_back({inertia, inertia, inertia});
            evenlyTurning.push_back(1);
            reach.push_back(r);
            isBall_.push_back(1);
            // A filler, as is the box's radius below, so that index i means the same body in every
            // array.
            halfExtents_.push_back({});
            radius_.push_back(r);
        } else {
            const Float3 h = std::get<Box>(body.shape).halfExtents;
            const float a2 = h.x * h.x, b2 = h.y * h.y, c2 = h.z * h.z;
            // The inverse of m/3 (b² + c²) and its counterparts, about the box's own axes. A unit
            // cube of mass 1 gets 3 / 0.5 = 6 on each.
            inverseInertia.push_back({3 / (body.mass * (b2 + c2)), 3 / (body.mass * (a2 + c2)),
                                      3 / (body.mass * (a2 + b2))});
            evenlyTurning.push_back(h.x == h.y && h.y == h.z);
            reach.push_back(length(h));
            isBall_.push_back(0);
            halfExtents_.push_back(h);
            radius_.push_back(0);
        }
    }
    // Must come last: the corners are built from the shape arrays filled above.
    refreshRotations();
}

void RigidBodies::State::refreshRotations()
{
    rotation_.resize(orientation.size());
    corners_.resize(orientation.size());
    for (int i = 0; i < count(); ++i)
        refreshRotation(i);
}

std::vector<int> RigidBodies::State::phases() const
{
    std::vector<int> result(moving.size());
    // Moving takes precedence over settled if both flags are set.
    for (std::size_t i = 0; i < moving.size(); ++i)
        result[i] = moving[i] ? 1 : settled[i] ? 2 : 0;
    return result;
}

std::vector<Pose> RigidBodies::State::currentPoses() const
{
    const std::size_t n = std::min(position.size(), orientation.size());
    std::vector<Pose> poses(n);
    for (std::size_t i = 0; i < n; ++i)
        poses[i] = {position[i], orientation[i]};
    return poses;
}

std::shared_ptr<RigidBodies> RigidBodies::make(std::vector<Body> bodies, Settings settings)
{
    // The world must be owned by a shared_ptr, since startSimulating calls shared_from_this.
    return std::make_shared<RigidBodies>(Passkey{}, std::move(bodies), std::move(settings));
}

RigidBodies::RigidBodies(Passkey, std::vector<Body> bodies, Settings settings)
    : state_(std::make_unique<State>(std::move(bodies), std::move(settings)))
{
}

// Defined here because State is still incomplete where the class declares its unique_ptr.
RigidBodies::~RigidBodies() = default;

const std::vector<RigidBodies::Body>& RigidBodies::bodies() const { return state_->bodies; }
const RigidBodies::Settings& RigidBodies::settings() const { return state_->settings; }
const std::vector<float>& RigidBodies::inverseMass() const { return state_->inverseMass; }
const std::vector<Float3>& RigidBodies::inverseInertia() const { return state_->inverseInertia; }
const std::vector<std::uint8_t>& RigidBodies::evenlyTurning() const { return state_->evenlyTurning; }
const std::vector<float>& RigidBodies::reach() const { return state_->reach; }

std::vector<int> RigidBodies::phases() const
{
    std::lock_guard guard(lock_);
    return state_->phases();
}

int RigidBodies::sampleCount() const
{
    std::lock_guard guard(lock_);
    return static_cast<int>(samples_.size());
}

float RigidBodies::time() const
{
    std::lock_guard guard(lock_);
    return state_->time;
}

std::vector<Pose> RigidBodies::currentPoses() const
{
    std::lock_guard guard(lock_);
    return state_->currentPoses();
}

void RigidBodies::advance(int target)
{
    for (;;) {
        // Taken afresh on each turn, so readers and other advancing threads can get in between
        // samples. The size is checked again under the lock, which lets a thread continue from
        // whatever another has recorded.
        std::lock_guard guard(lock_);
        // Sample 0 is the starting pose, recorded before any step, even when the target is
        // negative.
        if (samples_.empty())
            samples_.push_back(state_->currentPoses());
        if (static_cast<int>(samples_.size()) > target)
            return;
        // Three steps of 1/180 second make one sample interval of 1/60.
        for (int i = 0; i < 3; ++i)
            state_->step(stepLength);
        samples_.push_back(state_->currentPoses());
    }
}

std::vector<Pose> RigidBodies::poses(double time)
{
    // The callback locks lock_ itself, and the mutex is not recursive, so it must be called with
    // the lock released.
    return sampleAtTime(time, settings().end, sampleRate, lock_, samples_, [this](int n) { advance(n); }, &blend);
}

std::vector<Pose> RigidBodies::blend(const std::vector<Pose>& a, const std::vector<Pose>& b, float fraction)
{
    // Bodies beyond the shorter list are left out.
    const std::size_t n = std::min(a.size(), b.size());
    std::vector<Pose> result(n);
    for (std::size_t i = 0; i < n; ++i) {
        result[i].position = a[i].position + (b[i].position - a[i].position) * fraction;
        result[i].orientation = slerp(a[i].orientation, b[i].orientation, fraction);
    }
    return result;
}

void RigidBodies::startSimulating()
{
    // The captured shared_ptr keeps the world alive until the task has finished, even if every
    // other owner lets go.
    WorkerPool::background().submit([world = shared_from_this()] { world->simulateToEnd(); });
}

void RigidBodies::simulateToEnd()
{
    // Rounded up so the last sample is not before the end: 2 seconds need sample 120, and 0.51
    // seconds need sample 31.
    advance(static_cast<int>(std::ceil(settings().end * sampleRate)));
}

RigidBodies::Cache& RigidBodies::Cache::shared()
{
    // Initialised on first use, once, even when several threads arrive together.
    static Cache cache;
    return cache;
}

std::shared_ptr<RigidBodies> RigidBodies::Cache::simulation(
    const std::string& key, const std::function<std::shared_ptr<RigidBodies>()>& make)
{
    return entries_.findOrMake(key, make);
}

} // namespace CubePhysics
