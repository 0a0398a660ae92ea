#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace CubePhysics {

// A small first-in-first-out cache of running simulations by key, shared by
// every renderer thread. A simulation enters on its first request and starts
// simulating in the background at once; the oldest leaves when the cache is
// over capacity (readers holding it keep it alive).
template <typename Simulation>
class SimulationCache {
public:
    explicit SimulationCache(std::size_t capacity) : capacity_(capacity) {}

    // The simulation cached under key; on a miss make() builds it. Any thread.
    std::shared_ptr<Simulation> findOrMake(const std::string& key,
                                           const std::function<std::shared_ptr<Simulation>()>& make)
    {
        std::lock_guard guard(lock_);
        for (const auto& [existing, simulation] : entries_) {
            if (existing == key)
                return simulation;
        }
        std::shared_ptr<Simulation> simulation = make();
        if (!simulation)
            return simulation;
        entries_.emplace_back(key, simulation);
        if (entries_.size() > capacity_)
            entries_.erase(entries_.begin(), entries_.end() - static_cast<std::ptrdiff_t>(capacity_));
        simulation->startSimulating();
        return simulation;
    }

private:
    const std::size_t capacity_;
    std::mutex lock_;
    std::vector<std::pair<std::string, std::shared_ptr<Simulation>>> entries_;
};

} // namespace CubePhysics
