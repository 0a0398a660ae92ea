#pragma once

#include "core/model/Easing.h"
#include "core/model/JSONCodec.h"
#include "core/model/RawValue.h"

#include <array>
#include <string_view>
#include <utility>

namespace ravelmoss {

// How a title comes in over its `fadeIn` frames or goes out over its
// `fadeOut` frames; absent on a title means `fade`. The case order is the
// order of the inspector's menus.
enum class TitleAnimation { fade, slideUp, slideDown, slideLeft, slideRight, pop, typewriter };

template <>
struct RawValues<TitleAnimation> {
    static constexpr std::array cases{
        std::pair{TitleAnimation::fade, std::string_view("fade")},
        std::pair{TitleAnimation::slideUp, std::string_view("slideUp")},
        std::pair{TitleAnimation::slideDown, std::string_view("slideDown")},
        std::pair{TitleAnimation::slideLeft, std::string_view("slideLeft")},
        std::pair{TitleAnimation::slideRight, std::string_view("slideRight")},
        std::pair{TitleAnimation::pop, std::string_view("pop")},
        std::pair{TitleAnimation::typewriter, std::string_view("typewriter")},
    };
};

// "Fade", "Slide Up", "Slide Down", "Slide Left", "Slide Right", "Pop", "Typewriter".
std::string_view displayName(TitleAnimation animation);

// The target of a move text effect: where the title's centre ends, as
// fractions of the frame from its top-left corner, and how it gets there.
// The move starts where the previous move left the title.
struct TitleMove {
    double endX = 0;
    double endY = 0;
    Easing easing = Easing::linear;

    bool operator==(const TitleMove&) const = default;
};

// "endX", "endY" and "easing", all required.
void toJSON(JSONObjectWriter& out, const TitleMove& move);
void fromJSON(const JSONObjectReader& in, TitleMove& move);

} // namespace ravelmoss
