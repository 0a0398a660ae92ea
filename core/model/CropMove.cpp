/*
 * Turns a frame number into eased progress for a move and converts crop moves to and from JSON.
 */
#include "core/model/CropMove.h"

#include "core/model/JSON.h"

namespace ravelmoss {

double moveProgress(std::int64_t frame, std::int64_t start, std::int64_t duration, Easing easing)
{
    // Avoids dividing by zero, and makes the jump land on the start frame itself.
    if (duration < 1)
        return frame < start ? 0.0 : 1.0;
    // In floating point, so that hostile starts cannot overflow the difference.
    const double t = (static_cast<double>(frame) - static_cast<double>(start)) / static_cast<double>(duration);
    // May be outside 0…1 before or after the move; apply() clamps it. Frame 15 of a move starting
    // at 10 and lasting 20 gives 0.25.
    return apply(easing, t);
}

double CropMove::progress(std::int64_t frame) const
{
    return moveProgress(frame, start, duration, easing);
}

void toJSON(JSONObjectWriter& out, const CropMove& move)
{
    out.write("end", move.end);
    out.write("start", move.start);
    out.write("duration", move.duration);
    out.write("easing", move.easing);
}

void fromJSON(const JSONObjectReader& in, CropMove& move)
{
    in.read("end", move.end);
    in.read("start", move.start);
    in.read("duration", move.duration);
    in.read("easing", move.easing);
}

} // namespace ravelmoss
