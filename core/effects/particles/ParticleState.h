#pragma once

// The state particle and fog effects keep from frame to frame, in small
// process-wide caches. Each entry belongs to one effect layer (its effect's
// identifier) and the parameters that shape it: two layers, or one layer
// before and after an edit, never share wind, wakes or popped bubbles, and a
// preview and an export of one layer find the same state whoever asked
// first.

#include "base/UUID.h"
#include "core/effects/particles/Gusts.h"
#include "core/effects/particles/Wake.h"

#include <array>
#include <memory>

namespace ravelmoss {

// The parameters of a gusts entry, as each effect builds them.
using GustsKey = std::array<float, 4>;

// The wind of a layer; made with (carry, still, drag) on a miss.
std::shared_ptr<Gusts> gustsValue(const UUID& layer, const GustsKey& key, float carry, float still, float drag);

// The wind of embers, fireflies and sunlit dust, with their own constants.
std::shared_ptr<Gusts> gustsForEmbers(const UUID& layer, const GustsKey& key);
std::shared_ptr<Gusts> gustsForFireflies(const UUID& layer, const GustsKey& key);
std::shared_ptr<Gusts> gustsForSunlitDust(const UUID& layer, const GustsKey& key);

// The fog wake of a layer, new and clear on a miss.
std::shared_ptr<Wake> wakeValue(const UUID& layer, Wake::Look look);

// Most entries each cache keeps: the oldest leave first.
constexpr int gustsCacheLimit = 8;
constexpr int wakeCacheLimit = 4;

} // namespace ravelmoss
