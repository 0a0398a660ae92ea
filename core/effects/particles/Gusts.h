#pragma once

// The wind of one particle effect layer: people moving in the picture stir
// the air, and the air pushes the particles near their depth along, with
// inertia and drag. Shared by reference between the frames of the layer
// (ParticleState.h keeps it); every call locks it.

#include "core/effects/particles/Air.h"
#include "core/effects/particles/SceneVector.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ravelmoss {

class Gusts {
public:
    // One particle handed to drift(): its identity across frames, its own
    // position before the wind (scene units) and its depth (1 = the people).
    struct Drifter {
        std::int64_t index = 0;
        SceneVector position;
        float depth = 1;
        bool operator==(const Drifter&) const = default;
    };

    // carry: the share of the air's speed beyond `still` a particle takes on;
    // still: how fast the air must move (units per second) to push at all;
    // drag: the per-second decay of a particle's own speed.
    Gusts(float carry, float still, float drag);

    // Advances the wind to `time` and returns one displacement per drifter,
    // in order. `air` is null when the frame has no person matte.
    //
    // The wind advances only while calls come forward in time at most 0.25 s
    // apart. Any other call starts over: the displacements are dropped, so a
    // frame drawn after a seek shows the particles where their own paths put
    // them, as a fresh playback from that frame would. A second call for the
    // time of the previous one gives back the same displacements.
    std::vector<SceneVector> drift(const std::vector<Drifter>& drifters, const Air* air, double time);

    // How many particles the wind remembers (tests and diagnostics).
    std::size_t remembered() const;

    float carry() const { return carry_; }
    float still() const { return still_; }
    float drag() const { return drag_; }

private:
    struct Motion {
        SceneVector offset;
        SceneVector speed;
    };
    struct Recorded {
        double time = 0;
        Air air;
    };

    const float carry_, still_, drag_;
    mutable std::mutex mutex_;
    std::unordered_map<std::int64_t, Motion> drift_;
    std::optional<Recorded> latest_, earlier_;
    std::optional<double> last_;
};

} // namespace ravelmoss
