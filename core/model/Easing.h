#pragma once

#include "core/model/RawValue.h"

#include <array>
#include <string_view>
#include <utility>

namespace ravelmoss {

// The timing curves of every animated move (zoom-and-pan, overlay and title moves).
enum class Easing { linear, easeIn, easeOut, easeInOut };

template <>
struct RawValues<Easing> {
    static constexpr std::array cases{
        std::pair{Easing::linear, std::string_view("linear")},
        std::pair{Easing::easeIn, std::string_view("easeIn")},
        std::pair{Easing::easeOut, std::string_view("easeOut")},
        std::pair{Easing::easeInOut, std::string_view("easeInOut")},
    };
};

// The eased value of a progress t, t clamped to 0…1 first.
double apply(Easing easing, double t);
// "Linear", "Ease In", "Ease Out", "Ease In and Out".
std::string_view displayName(Easing easing);

} // namespace ravelmoss
