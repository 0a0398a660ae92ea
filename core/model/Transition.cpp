#include "core/model/Transition.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

double Transition::effectiveSoftness() const
{
    return softness.value_or(defaultSoftness);
}

std::optional<double> Transition::effectiveSetting() const
{
    const ParameterSpec* spec = kind.settingParameterSpec();
    if (!spec)
        return std::nullopt;
    double value = setting.value_or(spec->defaultValue);
    // A value that is not a number has no place in the range.
    if (std::isnan(value))
        value = spec->defaultValue;
    return std::clamp(value, spec->lower, spec->upper);
}

} // namespace ravelmoss
