/*
 * Builds paths as a flat list of move, line, curve and close elements, and measures, checks and
 * transforms them. The shape methods reduce to the same few elements, so code that reads a path
 * handles five verbs and no special shapes. hasCurrent_ records that a path has begun, and
 * subpathStart_ where its latest subpath did; moveTo() sets both, and close() relies on them.
 * Drawing without a current point doesn't fail but starts a subpath at the first point given.
 */
#include "platform/draw/Path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss::draw {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

} // namespace

// The one place that sets subpathStart_, so a subpath begun in another way would close to the
// wrong point.
void Path::moveTo(Point p)
{
    elements_.push_back({Verb::move, {p, {}, {}}});
    subpathStart_ = p;
    hasCurrent_ = true;
}

void Path::lineTo(Point p)
{
    if (!hasCurrent_) {
        moveTo(p);
        return;
    }
    elements_.push_back({Verb::line, {p, {}, {}}});
}

void Path::quadTo(Point control, Point end)
{
    // With no current point, the curve starts at its own control point; cubicTo() does the same
    // with its first.
    if (!hasCurrent_)
        moveTo(control);
    elements_.push_back({Verb::quad, {control, end, {}}});
}

void Path::cubicTo(Point control1, Point control2, Point end)
{
    if (!hasCurrent_)
        moveTo(control1);
    elements_.push_back({Verb::cubic, {control1, control2, end}});
}

// Does nothing on an empty path or straight after another close, so callers may close freely. The
// element stores the subpath's start, which is where currentPoint() then finds the pen.
void Path::close()
{
    if (!hasCurrent_ || elements_.empty() || elements_.back().verb == Verb::close)
        return;
    elements_.push_back({Verb::close, {subpathStart_, {}, {}}});
}

std::optional<Point> Path::currentPoint() const
{
    if (!hasCurrent_ || elements_.empty())
        return std::nullopt;
    const Element& last = elements_.back();
    switch (last.verb) {
    case Verb::move:
    case Verb::line:
    case Verb::close:
        return last.points[0];
    case Verb::quad:
        return last.points[1];
    case Verb::cubic:
        return last.points[2];
    }
    return std::nullopt;
}

// Angles are in radians, counter-clockwise with y up. The arc joins an open subpath with a line;
// after a close or on an empty path it starts a new one.
void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    // Written this way round so that NaN is refused along with negative radii.
    if (!(radius >= 0))
        return;
    double sweep = endAngle - startAngle;
    if (clockwise) {
        // A sweep against the asked direction goes the other way round: from 0 to a quarter turn
        // clockwise is 1/4 - 1 = -3/4 of a turn. Sweeps already in the right direction are cut to
        // one full turn.
        if (sweep > 0)
            sweep = std::fmod(sweep, twoPi) - twoPi;
        sweep = std::max(sweep, -twoPi);
    } else {
        if (sweep < 0)
            sweep = twoPi - std::fmod(-sweep, twoPi);
        sweep = std::min(sweep, twoPi);
    }
    auto at = [&](double angle) {
        return Point{center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
    };
    Point start = at(startAngle);
    if (hasCurrent_ && !elements_.empty() && elements_.back().verb != Verb::close)
        lineTo(start);
    else
        moveTo(start);

    // One cubic per quarter turn or less keeps the radial error below 3e-4.
    int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    double step = sweep / pieces;
    // The handle length for an arc of this step on a unit circle, about 0.5523 for a quarter turn.
    // It is negative for clockwise steps, which turns the handles round without a separate case.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double angle = startAngle;
    for (int i = 0; i < pieces; ++i) {
        double next = angle + step;
        Point p0 = at(angle), p3 = at(next);
        Point c1{p0.x - k * radius * std::sin(angle), p0.y + k * radius * std::cos(angle)};
        Point c2{p3.x + k * radius * std::sin(next), p3.y - k * radius * std::cos(next)};
        elements_.push_back({Verb::cubic, {c1, c2, p3}});
        angle = next;
    }
}

// Four quarter arcs, counter-clockwise from the rightmost point.
void Path::addEllipse(const Rect& rect)
{
    double rx = rect.width / 2, ry = rect.height / 2;
    double cx = rect.midX(), cy = rect.midY();
    // A unit circle's arc scaled into the rectangle.
    constexpr double k = 0.5522847498307936;
    moveTo({cx + rx, cy});
    cubicTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    cubicTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    cubicTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    cubicTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    close();
}

void Path::addRect(const Rect& rect)
{
    moveTo({rect.minX(), rect.minY()});
    lineTo({rect.maxX(), rect.minY()});
    lineTo({rect.maxX(), rect.maxY()});
    lineTo({rect.minX(), rect.maxY()});
    close();
}

void Path::addRoundedRect(const Rect& rect, double cornerWidth, double cornerHeight)
{
    // A corner can take at most half a side: a width of 10 cuts a corner of 8 to 5. If either
    // radius ends up zero, the result is a plain rectangle.
    double rx = std::clamp(cornerWidth, 0.0, std::abs(rect.width) / 2);
    double ry = std::clamp(cornerHeight, 0.0, std::abs(rect.height) / 2);
    if (!(rx > 0) || !(ry > 0)) {
        addRect(rect);
        return;
    }
    constexpr double k = 0.5522847498307936;
    double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    moveTo({x0 + rx, y0});
    lineTo({x1 - rx, y0});
    cubicTo({x1 - rx + k * rx, y0}, {x1, y0 + ry - k * ry}, {x1, y0 + ry});
    lineTo({x1, y1 - ry});
    cubicTo({x1, y1 - ry + k * ry}, {x1 - rx + k * rx, y1}, {x1 - rx, y1});
    lineTo({x0 + rx, y1});
    cubicTo({x0 + rx - k * rx, y1}, {x0, y1 - ry + k * ry}, {x0, y1 - ry});
    lineTo({x0, y0 + ry});
    cubicTo({x0, y0 + ry - k * ry}, {x0 + rx - k * rx, y0}, {x0 + rx, y0});
    close();
}

void Path::addLines(const std::vector<Point>& points)
{
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            moveTo(points[i]);
        else
            lineTo(points[i]);
    }
}

// Goes through the public methods so that subpathStart_ follows the transformed points; a close
// takes its point from there, not from the copied element.
void Path::addPath(const Path& other, const AffineTransform& transform)
{
    for (const Element& e : other.elements_) {
        Point p0 = transform.apply(e.points[0]);
        Point p1 = transform.apply(e.points[1]);
        Point p2 = transform.apply(e.points[2]);
        switch (e.verb) {
        case Verb::move: moveTo(p0); break;
        case Verb::line: lineTo(p0); break;
        case Verb::quad: quadTo(p0, p1); break;
        case Verb::cubic: cubicTo(p0, p1, p2); break;
        case Verb::close: close(); break;
        }
    }
}

// Bounds the control points too, so the box can exceed the curve: a quad from (0,0) by (5,10) to
// (10,0) peaks at 5 but gives a height of 10. An empty path gives a zero rectangle.
Rect Path::controlBounds() const
{
    if (elements_.empty())
        return {};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Element& e : elements_) {
        // Points beyond a verb's count are unused zeros and would pull the box towards the origin.
        int count = e.verb == Verb::cubic ? 3 : e.verb == Verb::quad ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            x0 = std::min(x0, e.points[i].x);
            y0 = std::min(y0, e.points[i].y);
            x1 = std::max(x1, e.points[i].x);
            y1 = std::max(y1, e.points[i].y);
        }
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Checks all three points of every element; unused ones are zero and pass.
bool Path::isFinite() const
{
    for (const Element& e : elements_)
        for (const Point& p : e.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return false;
    return true;
}

Path Path::transformed(const AffineTransform& transform) const
{
    Path result;
    result.addPath(*this, transform);
    return result;
}

} // namespace ravelmoss::draw
