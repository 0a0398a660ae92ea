// How fast the physics runs against the time it simulates. A ratio below 1
// means a world is ready before a preview playing in real time needs it; the
// background simulation has to stay well below that.
#include "physics/CubeCollapse.h"
#include "physics/DominoField.h"
#include "physics/WaterSurface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

using namespace CubePhysics;

// Seconds of computation per simulated second.
void reportRatio(benchmark::State& state, double computed, double simulated)
{
    state.counters["simulated_s"] = simulated / static_cast<double>(state.iterations());
    state.counters["ratio_to_real_time"] = computed / simulated;
}

// The widest wall a project preset gives: 16:9 at 20 rows is 36 columns.
void cubeWall(benchmark::State& state)
{
    const int columns = static_cast<int>(state.range(0));
    double computed = 0;
    double simulated = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto world = CubeCollapse::makeWorld(columns, 20);
        world->simulateToEnd();
        computed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        simulated += world->settings().end;
        benchmark::DoNotOptimize(world->poses(1.9));
    }
    reportRatio(state, computed, simulated);
}
BENCHMARK(cubeWall)->Arg(12)->Arg(27)->Arg(36)->Unit(benchmark::kMillisecond)->UseRealTime();

// The flood's surface of a 16:9 frame: 249 columns for 4 seconds.
void waterSurface(benchmark::State& state)
{
    double computed = 0;
    double simulated = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto surface = WaterSurface::make(249, 1.7777778f, 4, [](float t) {
            return WaterSurface::Pour{0.3f + 0.2f * t, 0.08f, t < 2 ? 40.0f : 0.0f};
        });
        surface->simulateToEnd();
        computed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        simulated += surface->end();
        benchmark::DoNotOptimize(surface->heights(4));
    }
    reportRatio(state, computed, simulated);
}
BENCHMARK(waterSurface)->Unit(benchmark::kMillisecond)->UseRealTime();

// A finished domino field: the fall time and the resting tilts.
void dominoField(benchmark::State& state)
{
    for (auto _ : state) {
        const float span = DominoField::fallTime(24, 12);
        benchmark::DoNotOptimize(DominoField::tilts(24, 12, span));
    }
}
BENCHMARK(dominoField)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
