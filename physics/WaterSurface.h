#pragma once

#include "physics/SimulationCache.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace CubePhysics {

// A one-dimensional water surface: a row of columns across a width whose
// heights move as waves under a pouring stream. Simulated at 360 steps a
// second, recorded 60 times a second, ahead on the background pool, and read
// back by time.
class WaterSurface : public std::enable_shared_from_this<WaterSurface> {
    struct Passkey {};

public:
    // The stream at a time: its centre (in the surface's units), its width
    // before the random widening, and its strength (0 or less pours nothing).
    struct Pour {
        float x = 0;
        float width = 0;
        float strength = 0;
    };
    // Called from whichever thread simulates; the same time must give the same pour.
    using PourFunction = std::function<Pour(float)>;

    // What a step changes, as one copy.
    struct Motion {
        std::vector<float> heights;
        std::vector<float> velocities;
        int step = 0;
    };

    class Cache;

    static constexpr int sampleRate = 60;
    static constexpr float stepLength = 0.0027777778f;
    static constexpr int fewestColumns = 8;
    // Beyond these a surface would only exhaust memory or time.
    static constexpr int mostColumns = 16384;
    static constexpr float longestEnd = 60;

    // A flat surface at rest; nothing is simulated yet.
    static std::shared_ptr<WaterSurface> make(int columns, float width, float end, PourFunction pour);
    WaterSurface(Passkey, int columns, float width, float end, PourFunction pour);

    int columns() const { return columns_; }
    float width() const { return width_; }
    float end() const { return end_; }

    // The height of every column at a time in seconds, clamped to 0 … end;
    // missing samples are simulated on the calling thread. Any thread.
    std::vector<float> heights(double time);
    static std::vector<float> blend(const std::vector<float>& a, const std::vector<float>& b, float fraction);

    void startSimulating();
    void simulateToEnd();
    // Makes sure samples 0 … target exist, all under one turn of the lock.
    void advance(int target);
    // One step of 1/360 second.
    void step();

    Motion motion() const;
    int sampleCount() const;

private:
    void stepHeld();

    const int columns_;
    const float width_;
    const float end_;
    const PourFunction pour_;

    mutable std::mutex lock_;
    std::vector<std::vector<float>> samples_;
    std::vector<float> heights_;
    std::vector<float> velocities_;
    int step_ = 0;
};

// The last few surfaces by key.
class WaterSurface::Cache {
public:
    static constexpr std::size_t capacity = 4;

    static Cache& shared();
    // The surface cached under key; on a miss make() builds it, it is kept
    // and its background simulation started. Any thread.
    std::shared_ptr<WaterSurface> surface(const std::string& key,
                                          const std::function<std::shared_ptr<WaterSurface>()>& make);

private:
    SimulationCache<WaterSurface> entries_{capacity};
};

} // namespace CubePhysics
