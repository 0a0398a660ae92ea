#pragma once

#include "base/UUID.h"
#include "core/model/EffectKind.h"
#include "core/model/JSONCodec.h"

#include <map>
#include <string>
#include <string_view>

namespace ravelmoss {

// One configured effect: a kind and the values of its parameters. The same
// value serves effect layers, the live camera's effect, library icons and
// hover previews.
struct Effect {
    // The movie pipeline keys per-effect analyses and caches by it.
    UUID id;
    EffectKind kind = EffectKind::exposure;
    // Stored values by key. May lack keys of the kind's list and may hold
    // others; `value` clamps and falls back on every read.
    std::map<std::string, double> parameters;

    // Every parameter of the kind at its default, and nothing else.
    static Effect make(const UUID& id, EffectKind kind);
    // A fresh effect at the kind's defaults whose strength parameter is set
    // from a strength of 0 to 1 (the library's hover preview).
    static Effect withStrength(EffectKind kind, double strength);

    // The value the renderer uses for a key: for a key of the kind's list the
    // stored value (else the default) clamped into the range; for any other
    // key the stored value, else 0. A stored value that is not finite reads
    // as the default, so no renderer ever turns a NaN into an integer.
    double value(std::string_view key) const;
    // The size factor stored under `EffectParameter::enlargeKey`, at least 1.
    double enlarge() const;

    bool operator==(const Effect&) const = default;
};

// "id", "kind" (a raw value; any other text fails the read) and "parameters"
// (any member names, numbers only; not checked against the kind).
void toJSON(JSONObjectWriter& out, const Effect& effect);
void fromJSON(const JSONObjectReader& in, Effect& effect);

} // namespace ravelmoss
