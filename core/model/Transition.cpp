#include "core/model/Transition.h"

#include "core/model/KindJSON.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

double Transition::effectiveSoftness() const
{
    return softness.value_or(defaultSoftness);
}

std::optional<double> Transition::effectiveSetting() const
{
    const ParameterRow* row = kind.settingParameterRow();
    if (!row)
        return std::nullopt;
    double value = setting.value_or(row->defaultValue);
    // A value that is not a number has no place in the range.
    if (std::isnan(value))
        value = row->defaultValue;
    return std::clamp(value, row->lower, row->upper);
}

void toJSON(JSONObjectWriter& out, const Transition& transition)
{
    writeKind(out, "kind", transition.kind);
    out.write("duration", transition.duration);
    out.write("softness", transition.softness);
    out.write("setting", transition.setting);
}

void fromJSON(const JSONObjectReader& in, Transition& transition)
{
    transition.kind = readKind<TransitionKind>(in, "kind");
    in.read("duration", transition.duration);
    in.read("softness", transition.softness);
    in.read("setting", transition.setting);
}

} // namespace ravelmoss
