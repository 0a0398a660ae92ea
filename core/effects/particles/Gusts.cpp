/*
 * Moves particles aside by the motion of people, read from how two successive height maps differ.
 * Speed and offset are remembered per particle index between calls, so frames have to arrive in
 * playback order; a jump starts over and a repeated time advances nothing. One mutex guards all of
 * this state.
 */
#include "core/effects/particles/Gusts.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace ravelmoss {

Gusts::Gusts(float carry, float still, float drag) : carry_(carry), still_(still), drag_(drag) {}

std::size_t Gusts::remembered() const
{
    std::lock_guard lock(mutex_);
    return drift_.size();
}

std::vector<SceneVector> Gusts::drift(const std::vector<Drifter>& drifters, const Air* air, double time)
{
    std::lock_guard lock(mutex_);
    std::vector<SceneVector> out(drifters.size());
    if (!std::isfinite(time))
        return out;

    const bool fresh = last_ && *last_ < time && time - *last_ <= 0.25;
    const bool repeat = last_ && *last_ == time;
    if (repeat) {
        // The frame drawn again: the same displacements, nothing advanced.
        for (std::size_t n = 0; n < drifters.size(); ++n)
            if (const auto found = drift_.find(drifters[n].index); found != drift_.end())
                out[n] = found->second.offset;
        return out;
    }
    if (!fresh) {
        // A seek, a jump or a new playback: start from the particles' own paths.
        drift_.clear();
    }

    if (air) {
        if (!fresh) {
            latest_ = Recorded{time, *air};
            // An unchanged map is not recorded, so when frames come faster than the mattes, the
            // pair still spans a real change.
            earlier_.reset();
        } else if (latest_ && latest_->air.height != air->height) {
            earlier_ = std::move(latest_);
            latest_ = Recorded{time, *air};
        }
    }

    const bool moving = fresh && latest_ && earlier_;
    const double previous = last_.value_or(time);
    const float dt = float(time - previous);
    const float decay = std::exp(-drag_ * dt);
    const double span = (latest_ && earlier_) ? latest_->time - earlier_->time : 0.0;
    // The estimate expires soon after the mattes stop changing: maps 0.04 s apart count for less
    // than 0.06 s after the later one. Particles then coast and slow by drag.
    const bool usable = moving && span > 0 && span <= 0.25 && time - latest_->time < 1.5 * span;

    for (std::size_t n = 0; n < drifters.size(); ++n) {
        const Drifter& d = drifters[n];
        const auto found = drift_.find(d.index);
        Motion m = found != drift_.end() ? found->second : Motion{};
        if (!moving) {
            out[n] = m.offset;
            continue;
        }
        SceneVector v;
        if (usable) {
            const SceneVector p = d.position + m.offset;
            const Air::Sample now = latest_->air.sample(p), before = earlier_->air.sample(p);
            float rate = (now.height - before.height) / float(span);
            if (rate <= 0)
                rate *= 0.1f; // a person leaving pushes a tenth as hard as one arriving
            const SceneVector g = (now.gradient + before.gradient) * 0.5f;
            // Pushes down the slope where the height rises. The 0.01 avoids division by zero on
            // flat ground: gradient (1, 0) and rate 2 give about −1.98.
            v = g * (-rate / (g.lengthSquared() + 0.01f));
            const float speed = v.length();
            if (speed > 25)
                v = v * (25 / speed);
        }
        const float speed = v.length();
        const float excess = std::max(speed - still_, 0.0f);
        const SceneVector target = excess > 0 ? v * (carry_ * excess / speed) : SceneVector{};
        // Full effect within 0.25 of the people's depth, none from 0.6 away; depth 1.425 gets
        // half.
        const float u = std::clamp((std::abs(d.depth - 1) - 0.25f) / 0.35f, 0.0f, 1.0f);
        const float w = 1 - u * u * (3 - 2 * u);
        const float follow = 1 - std::exp(-10 * dt * std::min(excess / 10, 1.0f) * w);
        m.speed = m.speed * decay + (target - m.speed) * follow;
        m.offset = m.offset + m.speed * dt;
        drift_[d.index] = m;
        out[n] = m.offset;
    }

    // Waiting for twice the current count spares a cleanup in every frame while still bounding the
    // memory.
    if (fresh && drift_.size() > 2 * drifters.size()) {
        std::unordered_set<std::int64_t> current;
        current.reserve(drifters.size());
        for (const Drifter& d : drifters)
            current.insert(d.index);
        std::erase_if(drift_, [&](const auto& entry) { return !current.contains(entry.first); });
    }
    // Set last, because the step length above needs the previous time.
    last_ = time;
    return out;
}

} // namespace ravelmoss
