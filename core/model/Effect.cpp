#include "core/model/Effect.h"

#include "core/model/KindJSON.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ravelmoss {

namespace {

// Whether any kind of the catalogue has a parameter under this key.
bool isCatalogueKey(std::string_view key)
{
    for (EffectKind kind : EffectKind::allCases())
        for (const ParameterRow& row : kind.parameterRows())
            if (row.key == key)
                return true;
    return false;
}

} // namespace

Effect Effect::make(const UUID& id, EffectKind kind)
{
    Effect effect{id, kind, {}};
    for (const ParameterRow& row : kind.parameterRows())
        effect.parameters.emplace(std::string(row.key), row.defaultValue);
    return effect;
}

Effect Effect::withStrength(EffectKind kind, double strength)
{
    Effect effect = make(UUID::random(), kind);
    double s = 0;
    if (strength > 1)
        s = 1;
    else if (strength >= 0)
        s = strength;
    const ParameterRow& row = kind.strengthParameterRow();
    effect.parameters[std::string(row.key)] = row.lower + s * (row.upper - row.lower);
    // The clone count alone would keep the default spacing; a stronger preview
    // also packs the copies closer: 1.5 seconds at 0, 0.1 at 1.
    if (kind == EffectKind::clones)
        effect.parameters["interval"] = 1.5 - 1.4 * s;
    return effect;
}

double Effect::value(std::string_view key) const
{
    auto stored = parameters.find(std::string(key));
    for (const ParameterRow& row : kind.parameterRows()) {
        if (row.key != key)
            continue;
        double v = row.defaultValue;
        if (stored != parameters.end() && std::isfinite(stored->second))
            v = stored->second;
        return std::clamp(v, row.lower, row.upper);
    }
    // A key no kind has is a misspelling in the code that asks, never data
    // read from a file (a stored key is only ever read back by its name):
    // it fails as loudly as an unknown filter key.
    if (key != EffectParameter::enlargeKey && !isCatalogueKey(key))
        throw std::logic_error("no effect has a parameter \"" + std::string(key) + "\"");
    if (stored != parameters.end() && std::isfinite(stored->second))
        return stored->second;
    return 0;
}

double Effect::enlarge() const
{
    auto stored = parameters.find(std::string(EffectParameter::enlargeKey));
    if (stored == parameters.end() || !std::isfinite(stored->second))
        return 1;
    return std::max(stored->second, 1.0);
}

void toJSON(JSONObjectWriter& out, const Effect& effect)
{
    out.write("id", effect.id);
    writeKind(out, "kind", effect.kind);
    out.write("parameters", effect.parameters);
}

void fromJSON(const JSONObjectReader& in, Effect& effect)
{
    in.read("id", effect.id);
    effect.kind = readKind<EffectKind>(in, "kind");
    in.read("parameters", effect.parameters);
}

} // namespace ravelmoss
