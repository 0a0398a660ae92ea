#include "platform/draw/Path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace pathTests {

using namespace ravelmoss;
using namespace ravelmoss::draw;

namespace {

constexpr double pi = std::numbers::pi;

// The arc's end point and how far it turned, read back from its curves.
struct Swept {
    Point end;
    double turned; // radians, counter-clockwise positive
};

Swept sweep(double start, double end, bool clockwise)
{
    Path path;
    path.addArc({0, 0}, 10, start, end, clockwise);
    double turned = 0;
    Point previous = path.elements().front().points[0];
    for (const Path::Element& e : path.elements()) {
        if (e.verb != Path::Verb::cubic)
            continue;
        double a0 = std::atan2(previous.y, previous.x), a1 = std::atan2(e.points[2].y, e.points[2].x);
        double d = a1 - a0;
        while (d > pi) d -= 2 * pi;
        while (d < -pi) d += 2 * pi;
        if (std::abs(std::abs(d) - pi) < 1e-9) // a half-turn piece: its direction is the control point's
            d = (e.points[0].x * previous.y - e.points[0].y * previous.x) < 0 ? pi : -pi;
        turned += d;
        previous = e.points[2];
    }
    return {*path.currentPoint(), turned};
}

} // namespace

TEST(Path, ArcSweepsFollowTheDirectionAndStayWithinOneTurn)
{
    struct Case {
        double start, end;
        bool clockwise;
        double turned;
    } cases[] = {
        {0, pi / 2, false, pi / 2},
        {0, pi / 2, true, -3 * pi / 2},
        {pi / 2, 0, true, -pi / 2},
        {0, -pi / 2, false, 3 * pi / 2},
        {0, 2 * pi, false, 2 * pi},
        {0, 5 * pi, false, 2 * pi}, // more than a turn draws one turn
        {0, -5 * pi, true, -2 * pi},
        {1, 1, false, 0},
    };
    for (const Case& c : cases) {
        Swept s = sweep(c.start, c.end, c.clockwise);
        EXPECT_NEAR(s.turned, c.turned, 1e-9) << c.start << " → " << c.end << (c.clockwise ? " clockwise" : "");
        double endAngle = c.start + c.turned;
        EXPECT_NEAR(s.end.x, 10 * std::cos(endAngle), 1e-9);
        EXPECT_NEAR(s.end.y, 10 * std::sin(endAngle), 1e-9);
    }
}

TEST(Path, ArcsStayOnTheirCircle)
{
    Path path;
    path.addArc({5, -3}, 7, 0.3, 2.9, false);
    Point previous = path.elements().front().points[0];
    for (const Path::Element& e : path.elements()) {
        if (e.verb != Path::Verb::cubic)
            continue;
        // Each piece's end and middle lie on the circle (the middle within the
        // cubic approximation's error).
        const Point* p = e.points;
        Point middle{(previous.x + 3 * p[0].x + 3 * p[1].x + p[2].x) / 8, (previous.y + 3 * p[0].y + 3 * p[1].y + p[2].y) / 8};
        EXPECT_NEAR(std::hypot(p[2].x - 5, p[2].y + 3), 7, 1e-9);
        EXPECT_NEAR(std::hypot(middle.x - 5, middle.y + 3), 7, 7 * 3e-4);
        previous = p[2];
    }
    // A line joins a current point to the arc's start.
    Path joined;
    joined.moveTo({0, 0});
    joined.addArc({10, 0}, 2, pi, 0, true);
    EXPECT_EQ(joined.elements()[1].verb, Path::Verb::line);
    EXPECT_NEAR(joined.elements()[1].points[0].x, 8, 1e-12);
}

TEST(Path, BoundsTransformsAndFiniteness)
{
    Path path;
    path.addRoundedRect({1, 2, 10, 4}, 3, 3); // corners clamped to half the height
    Rect bounds = path.controlBounds();
    EXPECT_DOUBLE_EQ(bounds.x, 1);
    EXPECT_DOUBLE_EQ(bounds.maxY(), 6);
    Path moved = path.transformed(AffineTransform::translation(5, -2).then(AffineTransform::scale(2, 2)));
    EXPECT_DOUBLE_EQ(moved.controlBounds().x, 12);
    EXPECT_DOUBLE_EQ(moved.controlBounds().height, 8);
    EXPECT_TRUE(path.isFinite());
    path.lineTo({INFINITY, 0});
    EXPECT_FALSE(path.isFinite());
    EXPECT_TRUE(Path().isEmpty());
    EXPECT_FALSE(Path().currentPoint());
}

} // namespace pathTests
