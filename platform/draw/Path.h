#pragma once

#include "base/Geometry.h"

#include <optional>
#include <vector>

namespace ravelmoss::draw {

// A vector path in user space (y up): subpaths of lines and quadratic and
// cubic curves. Arcs, ellipses and rounded rectangles are stored as cubic
// curves, so a path is plain data that any thread may build and share.
class Path {
public:
    enum class Verb { move, line, quad, cubic, close };
    struct Element {
        Verb verb;
        // move/line: points[0]; quad: control, end; cubic: control 1, control 2, end.
        Point points[3];
        bool operator==(const Element&) const = default;
    };

    void moveTo(Point p);
    void lineTo(Point p);
    void quadTo(Point control, Point end);
    void cubicTo(Point control1, Point control2, Point end);
    void close();

    // Adds an arc of a circle. Angles are in radians, counter-clockwise from
    // +x with y up; `clockwise` picks the direction of travel from start to
    // end. With a current point a line joins it to the arc's start, otherwise
    // the arc starts a new subpath. Sweeps are at most one full turn.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    // A closed ellipse inscribed in `rect`, starting at its right middle and
    // running counter-clockwise.
    void addEllipse(const Rect& rect);
    void addRect(const Rect& rect);
    // Corner ellipses of the given width and height, each clamped to half the
    // rectangle's side; zero corners give a plain rectangle.
    void addRoundedRect(const Rect& rect, double cornerWidth, double cornerHeight);
    // A polyline through the points as one open subpath.
    void addLines(const std::vector<Point>& points);
    void addPath(const Path& other, const AffineTransform& transform = {});

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    std::optional<Point> currentPoint() const;
    // The bounds of every point, control points included.
    Rect controlBounds() const;
    // False when any coordinate is NaN or infinite: such paths are not drawn.
    bool isFinite() const;
    Path transformed(const AffineTransform& transform) const;

    bool operator==(const Path&) const = default;

private:
    std::vector<Element> elements_;
    Point subpathStart_;
    bool hasCurrent_ = false;
};

} // namespace ravelmoss::draw
