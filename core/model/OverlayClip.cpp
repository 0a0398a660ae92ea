/*
 * Works out an overlay's place, opacity, corner radius and shadow from its stored values, and
 * carries those values to and from JSON. frameAt blends the resting frame towards the move's end
 * by the move's progress; rect turns such fractions into pixels and needs the picture's aspect,
 * which visibleAspect adjusts for a crop. The two clocks differ: frameAt counts from the overlay's
 * first frame, while opacityAt takes timeline frames. Only resetPlacement and the fromJSON
 * functions change an overlay.
 */
#include "core/model/OverlayClip.h"

#include "core/model/CropMove.h"
#include "core/model/FrameMath.h"
#include "core/model/JSON.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

OverlayFrame OverlayFrame::interpolated(const OverlayFrame& to, double t) const
{
    // Both ends return the stored frames exactly, free of rounding from the arithmetic below.
    if (t <= 0)
        return *this;
    if (t >= 1)
        return to;
    // Equal steps of t scale the width by equal factors: from 0.2 to 0.8, halfway gives 0.2 *
    // 4^0.5 = 0.4, not 0.5. The floor avoids a division by zero; a starting width of 0 stays 0
    // until t reaches 1.
    return {centerX + t * (to.centerX - centerX), centerY + t * (to.centerY - centerY),
            width * std::pow(to.width / std::max(width, 1e-9), t)};
}

OverlayFrame::Rect OverlayFrame::rect(double frameWidth, double frameHeight, double aspect) const
{
    const double w = frameWidth * width;
    // The height comes from the pixel width, not from the frame's height: width 0.5 in 1920 × 1080
    // at aspect 16/9 gives 960 × 540, with its corner at (480, 270) when centred.
    const double h = w / std::max(aspect, 1e-6);
    return {frameWidth * centerX - w / 2, frameHeight * centerY - h / 2, w, h};
}

double OverlayMove::progress(std::int64_t frame) const
{
    return moveProgress(frame, start, duration, easing);
}

std::int64_t OverlayClip::end() const
{
    return addFrames(start, duration);
}

OverlayFrame OverlayClip::frameAt(std::int64_t f) const
{
    if (!move)
        return frame;
    // A move without length has no span to progress through, so the place jumps to its end at
    // move->start.
    if (move->duration < 1)
        return f < move->start ? frame : move->end;
    const double p = move->progress(f);
    if (p <= 0)
        return frame;
    if (p >= 1)
        return move->end;
    return frame.interpolated(move->end, p);
}

double OverlayClip::opacityAt(std::int64_t f) const
{
    // Ramps in floating point: a damaged file's starts and fades cannot overflow.
    const double frameIndex = static_cast<double>(f);
    const double first = static_cast<double>(start);
    const double last = static_cast<double>(start) + static_cast<double>(duration);
    // With fadeIn 4 the first frame gets 1/5 and the fifth 5/5. fadeOut mirrors this, so the last
    // frame gets 1/5 and neither ramp reaches 0 inside the clip.
    const double a = fadeIn >= 1 ? (frameIndex - first + 1) / (static_cast<double>(fadeIn) + 1) : 1.0;
    const double b = fadeOut >= 1 ? (last - frameIndex) / (static_cast<double>(fadeOut) + 1) : 1.0;
    // Where the fades overlap, the lower ramp wins. Outside the clip the clamp gives 0 on a side
    // that has a fade; a side without one keeps the full opacity.
    const double m = std::clamp(std::min({a, b, 1.0}), 0.0, 1.0);
    return opacity * m;
}

double OverlayClip::visibleAspect(double mediaAspect) const
{
    // Half the width at full height turns 16/9 into 8/9. A crop without height counts as none,
    // since it cannot divide.
    if (crop && crop->height > 0)
        return mediaAspect * crop->width / crop->height;
    return mediaAspect;
}

void OverlayClip::resetPlacement(double aspect, double frameWidth, double frameHeight)
{
    move.reset();
    crop.reset();
    // Limits the picture to 0.35 of the frame's width and half its height: in 1920 × 1080, aspect
    // 16/9 gives 672 × 378 and 9/16 gives 303.75 × 540.
    const double w = std::min(defaultWidth * frameWidth, 0.5 * frameHeight * aspect);
    const double h = w / std::max(aspect, 1e-6);
    const double m = margin * std::min(frameWidth, frameHeight);
    // Both frame sides must be non-zero, as they divide here. The 16/9 case above has a margin of
    // 43.2 and its centre at (0.8025, 0.785).
    frame = {(frameWidth - m - w / 2) / frameWidth, (frameHeight - m - h / 2) / frameHeight, w / frameWidth};
}

double OverlayClip::cornerRadius(double rectWidth, double rectHeight, double scale) const
{
    const double r = corners && *corners >= 0 ? *corners : 0.0;
    // Half the shorter side is the largest radius: corners of 30 at scale 2 on 200 × 100 give 50,
    // not 60.
    return std::min(0.5 * std::min(rectWidth, rectHeight), scale * r);
}

std::optional<OverlayClip::Shadow> OverlayClip::shadow(double scale) const
{
    // The negated comparison also turns away NaN, which `<= 0` would let through.
    if (!shadowRadius || !(*shadowRadius > 0))
        return std::nullopt;
    const double spread = scale * *shadowRadius;
    return Shadow{spread, shadowOffset * spread};
}

void toJSON(JSONObjectWriter& out, const OverlayFrame& frame)
{
    out.write("centerX", frame.centerX);
    out.write("centerY", frame.centerY);
    out.write("width", frame.width);
}

void fromJSON(const JSONObjectReader& in, OverlayFrame& frame)
{
    in.read("centerX", frame.centerX);
    in.read("centerY", frame.centerY);
    in.read("width", frame.width);
}

void toJSON(JSONObjectWriter& out, const OverlayMove& move)
{
    out.write("end", move.end);
    out.write("start", move.start);
    out.write("duration", move.duration);
    out.write("easing", move.easing);
}

void fromJSON(const JSONObjectReader& in, OverlayMove& move)
{
    in.read("end", move.end);
    in.read("start", move.start);
    in.read("duration", move.duration);
    in.read("easing", move.easing);
}

void toJSON(JSONObjectWriter& out, const OverlayBorder& border)
{
    out.write("width", border.width);
    out.write("color", border.color);
}

void fromJSON(const JSONObjectReader& in, OverlayBorder& border)
{
    in.read("width", border.width);
    in.read("color", border.color);
}

// The keys are the stored format: each must match the one fromJSON reads, or its value is lost
// between saving and loading.
void toJSON(JSONObjectWriter& out, const OverlayClip& overlay)
{
    out.write("id", overlay.id);
    out.write("mediaID", overlay.mediaID);
    out.write("sourceStart", overlay.sourceStart);
    out.write("duration", overlay.duration);
    out.write("start", overlay.start);
    out.write("row", overlay.row);
    out.write("connection", overlay.connection);
    out.write("frame", overlay.frame);
    out.write("opacity", overlay.opacity);
    out.write("crop", overlay.crop);
    out.write("move", overlay.move);
    out.write("fadeIn", overlay.fadeIn);
    out.write("fadeOut", overlay.fadeOut);
    out.write("corners", overlay.corners);
    out.write("shadowRadius", overlay.shadowRadius);
    out.write("border", overlay.border);
    out.write("volume", overlay.volume);
    out.write("muted", overlay.muted);
    out.write("isolation", overlay.isolation);
}

void fromJSON(const JSONObjectReader& in, OverlayClip& overlay)
{
    in.read("id", overlay.id);
    in.read("mediaID", overlay.mediaID);
    in.read("sourceStart", overlay.sourceStart);
    in.read("duration", overlay.duration);
    in.read("start", overlay.start);
    in.read("row", overlay.row);
    in.read("connection", overlay.connection);
    in.read("frame", overlay.frame);
    in.read("opacity", overlay.opacity);
    in.read("crop", overlay.crop);
    in.read("move", overlay.move);
    in.read("fadeIn", overlay.fadeIn);
    in.read("fadeOut", overlay.fadeOut);
    in.read("corners", overlay.corners);
    in.read("shadowRadius", overlay.shadowRadius);
    in.read("border", overlay.border);
    in.read("volume", overlay.volume);
    in.read("muted", overlay.muted);
    in.read("isolation", overlay.isolation);
}

} // namespace ravelmoss
