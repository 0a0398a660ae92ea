/*
 * Simulates waves on a row of water columns and plays them back by time. stepHeld() advances the
 * heights and speeds by one small step, advance() records the heights after every sixth step, and
 * heights() blends the two recorded samples around a time. One lock guards the samples and the
 * running state, so a background run and readers can extend the same recording. The draws depend
 * only on the step number, which makes the samples the same whichever thread computes them.
 */
#include "physics/WaterSurface.h"

#include "physics/SampledTime.h"
#include "physics/SeededUnit.h"
#include "physics/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace CubePhysics {

namespace {

// The square of the wave speed 1.6, and the damping of the columns' speeds.
constexpr float waveSpeedSquared = 2.5600002f;
constexpr float damping = 0.3f;
constexpr float viscosity = 0.0005f;
constexpr float largestHeight = 0.2f;

// Negative and NaN ends become 0, so the sample count worked out from the end stays finite.
float clampedEnd(float end)
{
    if (!(end >= 0))
        return 0;
    return std::min(end, WaterSurface::longestEnd);
}

} // namespace

// Passkey is private, so outside code has to come through here. That gives each surface the shared
// owner startSimulating() needs.
std::shared_ptr<WaterSurface> WaterSurface::make(int columns, float width, float end, PourFunction pour)
{
    return std::make_shared<WaterSurface>(Passkey{}, columns, width, end, std::move(pour));
}

WaterSurface::WaterSurface(Passkey, int columns, float width, float end, PourFunction pour)
    : columns_(std::clamp(columns, fewestColumns, mostColumns))
    , width_(width)
    , end_(clampedEnd(end))
    , pour_(std::move(pour))
    , heights_(static_cast<std::size_t>(columns_), 0.0f)
    , velocities_(static_cast<std::size_t>(columns_), 0.0f)
{
}

void WaterSurface::step()
{
    std::lock_guard guard(lock_);
    stepHeld();
}

// The caller must hold lock_; the mutex is not recursive, so taking it here again would hang
// advance() and step().
void WaterSurface::stepHeld()
{
    const int n = columns_;
    const int k = step_;
    step_ = k + 1;
    const Pour pour = pour_ ? pour_(static_cast<float>(k) * stepLength) : Pour{};
    const float r1 = seededUnit(k + 1, 1);
    const float r2 = seededUnit(k + 1, 2);
    const bool pouring = pour.strength > 0;
    // The strength varies between 0.55 and 1.45 times the given one, and the width below between
    // 0.5 and 0.7 times.
    const float jitter = pouring ? 0.9f * r1 + 0.55f : 0.0f;
    const float streamWidth = pour.width * (0.2f * r2 + 0.5f);

    const float dx = width_ / static_cast<float>(n);
    const float dx2 = dx * dx;
    const float a = waveSpeedSquared / dx2;
    const float b = viscosity / dx2;

    std::vector<float>& h = heights_;
    std::vector<float>& v = velocities_;
    // A missing neighbour beyond either end is the end column itself.
    std::vector<float> curvature(static_cast<std::size_t>(n));
    // Taken from the heights before any speed changes, so all columns see the same surface.
    for (int i = 0; i < n; ++i) {
        const float left = h[std::max(i - 1, 0)];
        const float right = h[std::min(i + 1, n - 1)];
        curvature[i] = left + right - 2 * h[i];
    }
    // In place: the left neighbour's speed is already this step's.
    for (int i = 0; i < n; ++i) {
        const float left = v[std::max(i - 1, 0)];
        const float right = v[std::min(i + 1, n - 1)];
        const float viscous = left + right - 2 * v[i];
        float acceleration = a * curvature[i] - damping * v[i] + b * viscous;
        if (pouring) {
            // Distance from the column's centre to the stream's, in stream widths; the push
            // downwards fades as a bell curve around it.
            const float offset = (dx * (static_cast<float>(i) + 0.5f) - pour.x) / streamWidth;
            acceleration -= pour.strength * jitter * std::exp(-(offset * offset));
        }
        v[i] += acceleration * stepLength;
    }
    // The heights move by the new speeds. Using the old ones would feed energy into the waves.
    for (int i = 0; i < n; ++i)
        h[i] += v[i] * stepLength;

    // The water neither gains nor loses volume or momentum.
    float heightSum = 0;
    float velocitySum = 0;
    for (int i = 0; i < n; ++i) {
        heightSum += h[i];
        velocitySum += v[i];
    }
    const float meanHeight = heightSum / static_cast<float>(n);
    const float meanVelocity = velocitySum / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        // Limited after the mean is taken off, so the limit holds for the heights that get
        // recorded.
        h[i] = std::min(std::max(h[i] - meanHeight, -largestHeight), largestHeight);
        v[i] -= meanVelocity;
    }
}

void WaterSurface::advance(int target)
{
    std::lock_guard guard(lock_);
    if (samples_.empty())
        samples_.push_back(heights_);
    // Sample k is the state after 6k steps, 360 / 60 being 6, and sample 0 is the flat start.
    // Calling step() in between shifts the later samples.
    while (target >= static_cast<int>(samples_.size())) {
        for (int i = 0; i < 6; ++i)
            stepHeld();
        samples_.push_back(heights_);
    }
}

std::vector<float> WaterSurface::heights(double time)
{
    // lock_ must be free here, as advance() and the blending each take it. Time 0.51 falls at
    // 30.6, so samples 30 and 31 blend with fraction 0.6.
    return sampleAtTime(time, end_, sampleRate, lock_, samples_, [this](int n) { advance(n); }, &blend);
}

std::vector<float> WaterSurface::blend(const std::vector<float>& a, const std::vector<float>& b, float fraction)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::vector<float> result(n);
    for (std::size_t i = 0; i < n; ++i)
        result[i] = a[i] + fraction * (b[i] - a[i]);
    return result;
}

void WaterSurface::startSimulating()
{
    // The task holds its own reference, so the surface outlives its removal from the cache.
    WorkerPool::background().submit([surface = shared_from_this()] { surface->simulateToEnd(); });
}

void WaterSurface::simulateToEnd()
{
    // An end of 2 seconds asks for sample 120, which makes 121 samples. Readers arriving meanwhile
    // wait for the lock.
    advance(static_cast<int>(std::ceil(end_ * sampleRate)));
}

WaterSurface::Motion WaterSurface::motion() const
{
    // Copied under the lock so that heights, speeds and step number belong together.
    std::lock_guard guard(lock_);
    return {heights_, velocities_, step_};
}

int WaterSurface::sampleCount() const
{
    std::lock_guard guard(lock_);
    return static_cast<int>(samples_.size());
}

WaterSurface::Cache& WaterSurface::Cache::shared()
{
    static Cache cache;
    return cache;
}

std::shared_ptr<WaterSurface> WaterSurface::Cache::surface(
    const std::string& key, const std::function<std::shared_ptr<WaterSurface>()>& make)
{
    return entries_.findOrMake(key, make);
}

} // namespace CubePhysics
