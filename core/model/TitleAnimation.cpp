#include "core/model/TitleAnimation.h"

#include "core/model/JSON.h"

namespace ravelmoss {

std::string_view displayName(TitleAnimation animation)
{
    switch (animation) {
    case TitleAnimation::fade: return "Fade";
    case TitleAnimation::slideUp: return "Slide Up";
    case TitleAnimation::slideDown: return "Slide Down";
    case TitleAnimation::slideLeft: return "Slide Left";
    case TitleAnimation::slideRight: return "Slide Right";
    case TitleAnimation::pop: return "Pop";
    case TitleAnimation::typewriter: return "Typewriter";
    }
    return {};
}

void toJSON(JSONObjectWriter& out, const TitleMove& move)
{
    out.write("endX", move.endX);
    out.write("endY", move.endY);
    out.write("easing", move.easing);
}

void fromJSON(const JSONObjectReader& in, TitleMove& move)
{
    in.read("endX", move.endX);
    in.read("endY", move.endY);
    in.read("easing", move.easing);
}

} // namespace ravelmoss
