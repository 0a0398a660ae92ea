/*
 * Computes crop rectangles for zooming, reshaping and animating a picture, and converts them to
 * and from JSON. Shapes rest on the ratio r of frame aspect to source aspect: in fractions of the
 * picture, a rectangle of the frame's shape has height width / r. Sizes are settled first and
 * origins clamped afterwards, since the allowed origin depends on the size.
 */
#include "core/model/CropRect.h"

#include "core/model/JSON.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

// The origin that keeps a span of `size` inside 0…1 (a span wider than the
// picture starts at 0).
double clampedOrigin(double origin, double size)
{
    return std::min(std::max(1 - size, 0.0), std::max(origin, 0.0));
}

} // namespace

CropRect CropRect::interpolated(const CropRect& end, double t) const
{
    if (t <= 0)
        return *this;
    if (t >= 1)
        return end;
    const double w = width * std::pow(end.width / std::max(width, 1e-9), t);
    const double h = height * std::pow(end.height / std::max(height, 1e-9), t);
    // The share of the width change done so far. From width 1 to 0.25 at t = 0.5, w is 0.5 and p
    // is 2/3, so the left edge moves in step with the width too. Equal widths would divide by
    // zero, so a plain pan uses t.
    const double p = std::abs(end.width - width) > 1e-9 ? (w - width) / (end.width - width) : t;
    const double centerX = midX() + (end.midX() - midX()) * p;
    const double centerY = midY() + (end.midY() - midY()) * p;
    return {centerX - w / 2, centerY - h / 2, w, h};
}

CropRect CropRect::zoomed(double factor, double focusX, double focusY, double sourceAspect, double frameAspect,
                          double minimumWidth) const
{
    const double px = std::min(std::max(focusX, x), x + width);
    const double py = std::min(std::max(focusY, y), y + height);
    // Where the focus lies within the old rectangle; the new origin keeps it at the same fraction
    // unless clamping shifts it.
    const double fx = width > 0 ? (px - x) / width : 0.5;
    const double fy = height > 0 ? (py - y) / height : 0.5;
    const double r = frameAspect / std::max(sourceAspect, 1e-6);
    const double maxWidth = std::min(r, 1.0);
    // The minimum is itself capped at maxWidth, so it cannot push the rectangle outside the
    // picture. A factor below 1 widens up to that cap.
    const double w = std::min(maxWidth, std::max(std::min(minimumWidth, maxWidth), width / std::max(factor, 1e-6)));
    const double h = w / r;
    return {clampedOrigin(px - w * fx, w), clampedOrigin(py - h * fy, h), w, h};
}

// A source of aspect 2 in a square frame gives r = 0.5: width 0.5, height 1, x 0.25.
CropRect CropRect::filling(double sourceAspect, double frameAspect)
{
    const double r = frameAspect / std::max(sourceAspect, 1e-6);
    const double w = std::min(r, 1.0);
    const double h = std::min(1 / r, 1.0);
    return {(1 - w) / 2, (1 - h) / 2, w, h};
}

CropRect CropRect::fitted(double sourceAspect, double frameAspect) const
{
    const double r = frameAspect / std::max(sourceAspect, 1e-6);
    double w = width;
    double h = width / r;
    if (h > 1) {
        h = 1;
        w = r;
    }
    // Must follow the height test, which can set w to an r above 1. Here r is above 1, so 1 / r
    // stays below 1.
    if (w > 1) {
        w = 1;
        h = 1 / r;
    }
    return {clampedOrigin(midX() - w / 2, w), clampedOrigin(midY() - h / 2, h), w, h};
}

// Keeps the size, so a rectangle larger than the picture still extends past it.
CropRect CropRect::clamped() const
{
    return {clampedOrigin(x, width), clampedOrigin(y, height), width, height};
}

void toJSON(JSONObjectWriter& out, const CropRect& rect)
{
    out.write("x", rect.x);
    out.write("y", rect.y);
    out.write("width", rect.width);
    out.write("height", rect.height);
}

void fromJSON(const JSONObjectReader& in, CropRect& rect)
{
    in.read("x", rect.x);
    in.read("y", rect.y);
    in.read("width", rect.width);
    in.read("height", rect.height);
}

} // namespace ravelmoss
