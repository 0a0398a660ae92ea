/*
 * Converts between view points and fractions of the picture, and works out new crops from pointer
 * positions. Everything rests on imageRect: viewRect maps a crop through it, handleAt tests the
 * press against those rectangles, and dragged and pinched divide by its size to get back to
 * fractions. Nothing here changes the geometry's own fields; a new crop is returned for the caller
 * to store.
 */
#include "Ravelmoss/canvas/CropGeometry.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

Rect CropGeometry::imageRect() const
{
    const double w = sourceSize.width, h = sourceSize.height;
    // Written as !(> 0) so that a NaN size also ends here. The result is an empty rectangle at the
    // middle of the bounds, which callers must not divide by unguarded.
    if (!(w > 0) || !(h > 0) || bounds.isEmpty())
        return {bounds.midX(), bounds.midY(), 0, 0};
    // The smaller scale fits both sides: 1600 × 900 in 800 × 800 gives min(0.5, 0.89) = 0.5, so
    // 800 × 450 with 175 left above and below.
    const double s = std::min(bounds.width / w, bounds.height / h);
    return {bounds.x + (bounds.width - w * s) / 2, bounds.y + (bounds.height - h * s) / 2, w * s, h * s};
}

Rect CropGeometry::viewRect(const CropRect& c) const
{
    const Rect I = imageRect();
    return {I.minX() + c.x * I.width, I.minY() + c.y * I.height, c.width * I.width, c.height * I.height};
}

double CropGeometry::sourceAspect() const
{
    const double aspect = sourceSize.height > 1 ? sourceSize.width / sourceSize.height : sourceSize.width;
    return std::max(aspect, 0.000001);
}

double CropGeometry::shapeFactor() const
{
    return canvasAspect / sourceAspect();
}

double CropGeometry::minimumWidth() const
{
    // A width w goes with a height w / k, so this keeps both at 0.1 or more: k = 2 gives 0.2 by
    // 0.1, k = 0.5 gives 0.1 by 0.2.
    return std::max(0.1 * shapeFactor(), 0.1);
}

std::array<Rect, 4> CropGeometry::handleRects(const Rect& r)
{
    const double h = handleSide / 2;
    return {Rect{r.minX() - h, r.minY() - h, handleSide, handleSide},
            Rect{r.maxX() - h, r.minY() - h, handleSide, handleSide},
            Rect{r.minX() - h, r.maxY() - h, handleSide, handleSide},
            Rect{r.maxX() - h, r.maxY() - h, handleSide, handleSide}};
}

std::optional<CropGeometry::Handle> CropGeometry::handleAt(Point p) const
{
    const Rect R = viewRect(crop);
    const auto squares = handleRects(R);
    // Must follow the order of handleRects. Corners are tried before the bodies, since their
    // squares reach half inside the crop; where squares overlap, the first listed wins.
    constexpr Handle corners[] = {Handle::topLeft, Handle::topRight, Handle::bottomLeft, Handle::bottomRight};
    for (int i = 0; i < 4; ++i)
        if (squares[i].contains(p))
            return corners[i];
    // Where the two ends overlap, the narrower one takes the press; the crop wins a tie.
    if (otherCrop) {
        const Rect O = viewRect(*otherCrop);
        if (O.contains(p) && !(R.contains(p) && O.width >= R.width))
            return Handle::other;
    }
    if (R.contains(p))
        return Handle::move;
    return std::nullopt;
}

std::optional<CropRect> CropGeometry::dragged(Handle handle, const CropRect& original, Point start, Point p,
                                              bool symmetric) const
{
    const Rect I = imageRect();
    if (!(I.width > 0) || !(I.height > 0) || handle == Handle::other)
        return std::nullopt;
    const double ox = original.x, oy = original.y, ow = original.width, oh = original.height;
    // The whole way since the press, applied to `original`, so rounding doesn't build up over
    // moves and the pointer keeps its distance from the corner.
    const double dx = (p.x - start.x) / I.width, dy = (p.y - start.y) / I.height;

    // The inner max keeps the upper limit at 0 for a crop larger than the picture, which then
    // stays at the origin.
    if (handle == Handle::move)
        return CropRect{std::min(std::max(ox + dx, 0.0), std::max(1 - ow, 0.0)),
                        std::min(std::max(oy + dy, 0.0), std::max(1 - oh, 0.0)), ow, oh};

    const bool left = handle == Handle::topLeft || handle == Handle::bottomLeft;
    const bool top = handle == Handle::topLeft || handle == Handle::topRight;
    const double px = (left ? ox : ox + ow) + dx;
    const double py = (top ? oy : oy + oh) + dy;
    const double mx = ox + ow / 2, my = oy + oh / 2;

    if (!keepsShape) {
        const double nx = std::clamp(px, 0.0, 1.0), ny = std::clamp(py, 0.0, 1.0);
        if (symmetric) {
            // The room to the nearer edge is applied last and so wins: with mx = 0.3 and the
            // pointer at 0.9, the half width 0.6 becomes 0.3 and the crop runs from 0 to 0.6.
            const double hw = std::min({std::max(std::fabs(nx - mx), freeMinimum / 2), mx, 1 - mx});
            const double hh = std::min({std::max(std::fabs(ny - my), freeMinimum / 2), my, 1 - my});
            return CropRect{mx - hw, my - hh, 2 * hw, 2 * hh};
        }
        // The grabbed edges follow the pointer; the opposite ones stay.
        const double x0 = left ? std::min(nx, ox + ow - freeMinimum) : ox;
        const double x1 = left ? ox + ow : std::max(nx, ox + freeMinimum);
        const double y0 = top ? std::min(ny, oy + oh - freeMinimum) : oy;
        const double y1 = top ? oy + oh : std::max(ny, oy + freeMinimum);
        return CropRect{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
    }

    // Keeping the canvas's shape: the pointer is not clamped, the room left
    // in the picture bounds the size instead.
    const double k = shapeFactor();
    const double m = minimumWidth();
    if (symmetric) {
        // Multiplying by k turns a height into the width that goes with it. The larger demand
        // wins, so the crop follows whichever axis the pointer has moved further on.
        const double need = std::max(std::fabs(px - mx), k * std::fabs(py - my));
        const double room = 2 * std::min(std::min(mx, 1 - mx), k * std::min(my, 1 - my));
        // When the room is less than the minimum width, the room wins: staying in the picture
        // comes before the minimum size.
        const double w = std::min(std::max(2 * need, std::min(m, room)), room);
        const double h = w / k;
        return CropRect{mx - w / 2, my - h / 2, w, h};
    }
    // The corner opposite the grabbed one stays put. With it at (0.2, 0.2), k = 1 and the bottom
    // right pulled to (0.9, 0.7), need is max(0.7, 0.5) = 0.7 and room 0.8, so the crop becomes
    // 0.7 by 0.7.
    const double ax = left ? ox + ow : ox, ay = top ? oy + oh : oy;
    const double need = std::max(std::fabs(px - ax), k * std::fabs(py - ay));
    const double rx = left ? ax : 1 - ax, ry = top ? ay : 1 - ay;
    const double room = std::min(rx, k * ry);
    const double w = std::min(std::max(need, std::min(m, room)), room);
    const double h = w / k;
    return CropRect{left ? ax - w : ax, top ? ay - h : ay, w, h};
}

CropRect CropGeometry::pinched(const CropRect& current, double magnification, Point p) const
{
    const Rect I = imageRect();
    // The floor of 1 avoids dividing by zero when the picture has no area.
    const double fx = (p.x - I.minX()) / std::max(I.width, 1.0);
    const double fy = (p.y - I.minY()) / std::max(I.height, 1.0);
    return current.zoomed(1 + magnification, fx, fy, sourceSize.width / std::max(sourceSize.height, 1.0), canvasAspect,
                          minimumWidth());
}

} // namespace ravelmoss
