#pragma once

// The countdown leader: numbered cards with a sweeping clock, then black,
// then the next shot.

#include "core/transitions/TransitionDispatch.h"
#include "core/transitions/internal/TransitionBodies.h"
#include <optional>

#include <cstdint>

namespace ravelmoss::transitions {
Drawn drawCountdownLeader(const TransitionCall& call);
}

namespace ravelmoss::TransitionRenderer {

// One card of the film leader: the number with the clock swept to `sweep`
// (none on the last card), dust, flicker, vignette, weave and grain of frame.
image::Image renderCountdownLeader(int number, std::optional<double> sweep, std::int64_t frame, const Rect& extent);

// What the leader shows on a frame of a transition `frames` long.
struct LeaderFrame {
    enum class Show { from, card, black, to } show = Show::from;
    int number = 0;
    std::optional<double> sweep;
    bool operator==(const LeaderFrame&) const = default;
};
LeaderFrame countdownLeaderFrame(std::int64_t frame, std::int64_t frames);

} // namespace ravelmoss::TransitionRenderer
