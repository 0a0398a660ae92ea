#pragma once

#include "core/model/JSONCodec.h"
#include "core/model/TransitionKind.h"

#include <cstdint>
#include <optional>

namespace ravelmoss {

// The transition a clip hands over to the next clip with
// (`Clip::transitionOut`). Stored as read: nothing is validated or clamped;
// the effective values clamp on every read.
struct Transition {
    TransitionKind kind = TransitionKind::crossDissolve;
    // The wanted length in frames; the clips around it may shorten it.
    std::int64_t duration = 0;
    // Edge softness of the kinds that have one; absent means `defaultSoftness`.
    std::optional<double> softness;
    // The kind's extra setting; absent means the setting's default.
    std::optional<double> setting;

    static constexpr double defaultSoftness = 50.0;

    double effectiveSoftness() const;
    // The setting clamped into its range, for the kinds that have one.
    std::optional<double> effectiveSetting() const;

    bool operator==(const Transition&) const = default;
};

// "kind" and "duration" required; "softness" and "setting" only when present.
void toJSON(JSONObjectWriter& out, const Transition& transition);
void fromJSON(const JSONObjectReader& in, Transition& transition);

} // namespace ravelmoss
