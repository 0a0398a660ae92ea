/*
 * Shapes linear progress into eased progress and names each curve for display. Input is limited to
 * 0…1 first, so each curve starts at 0 and ends at 1.
 */
#include "core/model/Easing.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

double apply(Easing easing, double t)
{
    // NaN counts as the start, like any progress below 0.
    t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
    switch (easing) {
    case Easing::linear:
        return t;
    case Easing::easeIn:
        return t * t * t;
    // The cubic of easeIn mirrored: 0.5 gives 0.875 here and 0.125 there.
    case Easing::easeOut: {
        const double u = 1 - t;
        return 1 - u * u * u;
    }
    // Both halves meet at 0.5, so there is no jump in the middle.
    case Easing::easeInOut: {
        if (t < 0.5)
            return 4 * t * t * t;
        const double u = 2 - 2 * t;
        return 1 - u * u * u / 2;
    }
    }
    // Reached only by a value outside the enumerators, which then moves linearly.
    return t;
}

std::string_view displayName(Easing easing)
{
    switch (easing) {
    case Easing::linear: return "Linear";
    case Easing::easeIn: return "Ease In";
    case Easing::easeOut: return "Ease Out";
    case Easing::easeInOut: return "Ease In and Out";
    }
    return {};
}

} // namespace ravelmoss
