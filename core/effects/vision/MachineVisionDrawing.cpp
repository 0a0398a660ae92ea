/*
 * Strokes one display frame into a bitmap context and holds the geometry behind those strokes.
 * Control enters at drawOverlay, which draws the text first, then either the search brackets or,
 * given an object with a positive grey level, a wire figure, a mesh with its outline, or the
 * outline alone. The wire figure goes through limbLines, which gets a body frame from torsoFrame
 * and hands it to drawTorso and drawLimb as their common measure. Nothing is kept between calls,
 * but clip, dash and transform live in the context and carry over to later strokes, so the order
 * of steps matters.
 */
#include "core/effects/vision/MachineVisionDrawing.h"

#include "base/Numeric.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/Font.h"
#include "platform/draw/Path.h"
#include "platform/draw/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss::MachineVision {

namespace {

using std::numbers::pi;

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
Point midpoint(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
double length(Point a) { return std::hypot(a.x, a.y); }

// A joint with a NaN or infinite coordinate counts as missing, so the geometry below need not test
// again.
std::optional<Point> joint(const Joints& joints, Joint j)
{
    const auto found = joints.find(j);
    if (found == joints.end() || !std::isfinite(found->second.x) || !std::isfinite(found->second.y))
        return std::nullopt;
    return found->second;
}

bool has(const Joints& joints, Joint j) { return joint(joints, j).has_value(); }

// Builds the typeset line that lineWidth measures and drawOverlay draws, so layout and strokes
// agree. Digits of equal width give numbers with the same count of digits the same width.
std::optional<draw::TextLine> hudLine(std::string_view text, double size)
{
    auto font = draw::Font::withPostScriptName("HelveticaNeue-Bold", size);
    if (!font)
        return std::nullopt;
    draw::TextStyle style(*font);
    style.kerning = 0.03 * size;
    style.tabularDigits = true;
    style.strokeWidth = -0.035 * size; // filled and stroked
    return draw::TextLine::make(draw::AttributedText(text, style));
}

// A line through the points, broken wherever a point is hidden.
void addVisibleRuns(draw::Path& path, const std::vector<std::pair<Point, bool>>& points)
{
    bool open = false;
    for (const auto& [p, visible] : points) {
        if (!visible) {
            open = false;
            continue;
        }
        if (open)
            path.lineTo(p);
        else
            path.moveTo(p);
        open = true;
    }
}

void strokeLine(draw::BitmapContext& c, const std::vector<Point>& points)
{
    if (points.size() < 2)
        return;
    draw::Path path;
    path.addLines(points);
    c.strokePath(path);
}

// The box starts 0.22 of the width right of the middle, swings with shrinking amplitude and
// reaches the middle at q = 0.8. Its side tightens from 0.34 m to 0.26 m between q = 0.75 and
// 0.85.
void drawSearch(draw::BitmapContext& c, double q, const Rect& rect, double m)
{
    const double lock = smoothstep((q - 0.75) / 0.1), wander = smoothstep(q / 0.8);
    const Point centre{rect.midX() + std::cos(9 * wander) * (1 - wander) * 0.22 * rect.width,
                       rect.midY() + std::sin(7 * wander) * (1 - wander) * 0.18 * rect.height};
    const double side = (0.34 - 0.08 * lock) * m, arm = 0.22 * side;
    const Rect box{centre.x - side / 2, centre.y - side / 2, side, side};
    draw::Path path;
    for (const auto& [corner, dx, dy] : {std::tuple{Point{box.minX(), box.minY()}, 1.0, 1.0},
                                         {Point{box.maxX(), box.minY()}, -1.0, 1.0},
                                         {Point{box.maxX(), box.maxY()}, -1.0, -1.0},
                                         {Point{box.minX(), box.maxY()}, 1.0, -1.0}}) {
        path.moveTo({corner.x + dx * arm, corner.y});
        path.lineTo(corner);
        path.lineTo({corner.x, corner.y + dy * arm});
    }
    // lock passes 0.5 at q = 0.8, just where wander reaches 1, so the cross appears as the box
    // comes to rest.
    if (lock > 0.5) {
        path.moveTo({centre.x - arm / 2, centre.y});
        path.lineTo({centre.x + arm / 2, centre.y});
        path.moveTo({centre.x, centre.y - arm / 2});
        path.lineTo({centre.x, centre.y + arm / 2});
    }
    c.strokePath(path);
}

// Draws the mesh as if the box were a cylinder seen from the front, clipped to the outline. The
// negated tests also turn away NaN sizes.
void drawGrid(const Subject& object, draw::BitmapContext& c, double m)
{
    const Rect& b = object.bounds;
    if (!(b.width > 4) || !(b.height > 4) || object.outline.size() < 3 || !(m > 0))
        return;
    c.saveState();
    draw::Path shape;
    shape.moveTo(object.outline.front().point);
    for (std::size_t i = 1; i < object.outline.size(); ++i)
        shape.lineTo(object.outline[i].point);
    shape.close();
    // restoreState must lift this clip again: drawOverlay strokes the outline next, and part of
    // that stroke's width lies outside the shape.
    c.clip(shape);
    const int n = std::max(int(std::round(std::min(b.width / (0.045 * m), 1e4))), 4);
    draw::Path grid;
    for (int i = 1; i < n; ++i) {
        const double x = b.midX() + 0.5 * b.width * std::sin((double(i) / n - 0.5) * pi);
        grid.moveTo({x, b.minY()});
        grid.lineTo({x, b.maxY()});
    }
    const double step = 1.3 * b.width / n, bulge = 0.08 * b.width;
    // A quadratic curve comes halfway to its control point, so a row sags by bulge at its middle.
    // The loop runs on past the top by bulge, or the upper middle would stay bare.
    for (double y = b.minY() + step / 2; y < b.maxY() + bulge; y += step) {
        grid.moveTo({b.minX(), y});
        grid.quadTo({b.midX(), y - 2 * bulge}, {b.maxX(), y});
    }
    c.strokePath(grid);
    c.restoreState();
}

// Strokes the closed outline in runs of equal visibility, dashed where hidden. The points act as
// control points and the curve passes through the midpoints between neighbours, so corners are
// rounded and adjacent runs meet at a shared midpoint.
void drawOutline(const Subject& object, draw::BitmapContext& c, double width)
{
    const auto& o = object.outline;
    const std::size_t n = o.size();
    if (n < 3)
        return;
    auto at = [&](std::size_t i) { return o[i % n]; };
    // Starting at a change of visibility keeps a run that wraps past index 0 in one piece. Hidden
    // flags 1, 0, 0, 1 give start = 1 and the runs 1 to 2 and 3 to 0. Without a change, one run
    // goes all the way round.
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (o[i].hidden != o[(i + n - 1) % n].hidden) {
            start = i;
            break;
        }
    std::size_t i = start;
    do {
        const bool hidden = at(i).hidden;
        draw::Path run;
        run.moveTo(midpoint(at(i + n - 1).point, at(i).point));
        std::size_t walked = 0;
        do {
            run.quadTo(at(i).point, midpoint(at(i).point, at(i + 1).point));
            i = (i + 1) % n;
            ++walked;
        } while (i != start && at(i).hidden == hidden && walked < n);
        c.setLineDash(0, hidden ? std::vector<double>{2.5 * width, 2 * width} : std::vector<double>{});
        c.strokePath(run);
    } while (i != start);
    c.setLineDash(0, {});
}

// Projects the torso point at height t and angle phi onto the picture, dropping its depth. The
// cross-section is an ellipse with the half-axes of torsoProfile, turned by F.turn.
Point surface(const TorsoFrame& F, double t, double phi, bool* visible = nullptr)
{
    const auto [a, b] = torsoProfile(t);
    const double ct = std::cos(F.turn), st = std::sin(F.turn);
    const double x = F.width * (ct * a * std::cos(phi) + st * b * std::sin(phi));
    // This is the viewer-facing part of the ellipse's normal, up to scale. Asking for more than
    // 0.02 ends the lines just short of the silhouette, which drawTorso strokes separately.
    if (visible)
        *visible = ct * a * std::sin(phi) - st * b * std::cos(phi) > 0.02;
    return F.origin + F.up * (F.length * t) + F.side * x;
}

int roundedCount(double v, int least)
{
    // Bounded so that a degenerate spacing cannot ask for millions of lines.
    if (!std::isfinite(v))
        return least;
    return std::max(int(std::round(std::clamp(v, -1e4, 1e4))), least);
}

// Covers heights 0.3 to 1.15, the range tabulated in torsoProfile. A torso 200 long at spacing 10
// gets 17 steps, hence 18 rings.
void drawTorso(const TorsoFrame& F, draw::BitmapContext& c, double spacing)
{
    const int rings = roundedCount(0.85 * F.length / spacing, 6);
    for (int i = 0; i <= rings; ++i) {
        const double t = 0.3 + 0.85 * i / rings;
        std::vector<std::pair<Point, bool>> points;
        for (int j = 0; j <= 96; ++j) {
            bool visible = false;
            const Point p = surface(F, t, 2 * pi * j / 96, &visible);
            points.emplace_back(p, visible);
        }
        draw::Path path;
        addVisibleRuns(path, points);
        c.strokePath(path);
    }
    const int meridians = std::max(2 * roundedCount(0.95 * pi * F.width / spacing, 0), 12);
    for (int k = 0; k < meridians; ++k) {
        const double phi = 2 * pi * k / meridians;
        std::vector<std::pair<Point, bool>> points;
        for (int n = 0; n <= 40; ++n) {
            bool visible = false;
            const Point p = surface(F, 0.3 + 0.85 * n / 40, phi, &visible);
            points.emplace_back(p, visible);
        }
        draw::Path path;
        addVisibleRuns(path, points);
        c.strokePath(path);
    }
    std::vector<Point> left, right;
    for (int n = 0; n <= 40; ++n) {
        const double t = 0.3 + 0.85 * n / 40;
        const auto [a, b] = torsoProfile(t);
        // The silhouette lies where x stops growing with phi, so tan(phi) = sin(turn) b /
        // (cos(turn) a), and the opposite edge is pi further on. At turn 0 these are phi = 0 and
        // pi.
        const double edge = std::atan2(std::sin(F.turn) * b, std::cos(F.turn) * a);
        right.push_back(surface(F, t, edge));
        left.push_back(surface(F, t, edge + pi));
    }
    strokeLine(c, right);
    strokeLine(c, left);
}

enum class Limb { arm, leg };

// Draws half-rings crossed by lengthwise lines. u is 0 at A and 1 at B: an arm runs from -0.08 to
// 0.92, a leg from 0.2 to 1.1. The length test also guards the division by len.
void drawLimb(Limb limb, Point A, Point B, const TorsoFrame& F, draw::BitmapContext& c, double spacing)
{
    const double len = length(B - A);
    if (!(len > 2))
        return;
    const Point d = (B - A) * (1 / len);
    const Point normal{-d.y, d.x};
    auto point = [&](double along, double across) { return A + d * along + normal * across; };
    const double W = F.width;
    const bool arm = limb == Limb::arm;
    const int n = roundedCount((arm ? 1.0 : 0.9) * len / spacing, 3);
    const int M = roundedCount((arm ? 0.195 : 0.15) * pi * W / spacing, 4);
    // Radii are fractions of F.width. An arm tapers from 0.22 at A to 0.174 at its end; a leg
    // narrows to 0.13 at the ankle and keeps that beyond it.
    auto radius = [&](double u) {
        if (arm)
            return 0.22 - 0.05 * std::max(u, 0.0);
        return u < 1 ? 0.17 - 0.04 * u : 0.13;
    };
    auto ringU = [&](int i) { return arm ? double(i) / n - 0.08 : 0.2 + 0.9 * i / n; };
    auto sampleU = [&](int j) { return arm ? j / 16.0 - 0.08 : 0.2 + 0.9 * j / 16; };

    for (int i = 0; i <= n; ++i) {
        const double u = ringU(i), r = radius(u);
        std::vector<Point> ring;
        for (int j = 0; j <= 24; ++j) {
            const double psi = pi * j / 24;
            // The sine term pushes the middle of the ring towards B, which makes the limb look
            // round. The meridians use the same formula at a fixed angle, so they cross the rings
            // on their curves.
            ring.push_back(point(len * u + 0.32 * W * r * std::sin(psi), W * r * std::cos(psi)));
        }
        strokeLine(c, ring);
    }
    for (int k = 0; k <= M; ++k) {
        const double kappa = pi * k / M;
        std::vector<Point> meridian;
        for (int j = 0; j <= 16; ++j) {
            const double u = sampleU(j), r = radius(u);
            meridian.push_back(point(len * u + 0.32 * W * r * std::sin(kappa), W * r * std::cos(kappa)));
        }
        strokeLine(c, meridian);
    }
}

// drawOverlay sets legs when a shoulder is missing; torsoFrame then builds its frame from knee and
// ankle, and F's width follows the shin.
void limbLines(const Joints& joints, bool legs, draw::BitmapContext& c, double spacing)
{
    const auto F = torsoFrame(joints);
    if (!F)
        return;
    if (legs) {
        for (const auto& [knee, ankle] :
             {std::pair{Joint::leftKnee, Joint::leftAnkle}, std::pair{Joint::rightKnee, Joint::rightAnkle}}) {
            const auto k = joint(joints, knee), a = joint(joints, ankle);
            if (k && a)
                drawLimb(Limb::leg, *k, *a, *F, c, spacing);
        }
        return;
    }
    drawTorso(*F, c, spacing);
    for (const auto& [shoulder, elbow] :
         {std::pair{Joint::leftShoulder, Joint::leftElbow}, std::pair{Joint::rightShoulder, Joint::rightElbow}}) {
        const auto s = joint(joints, shoulder);
        if (!s)
            continue;
        Point P = *s;
        // The subtracted point is the middle of the shoulders, so v points outward and the arm
        // starts 12% of the shoulder width beyond the joint.
        const Point v = P - (F->origin + F->up * F->length);
        if (length(v) > 1)
            P = P + v * (0.12 * F->width / length(v));
        const auto e = joint(joints, elbow);
        const Point E = e ? *e : P - F->up * (F->length * 0.55);
        drawLimb(Limb::arm, P, E, *F, c, spacing);
    }
}

// Gives 21 values, both ends included. a may exceed b, which figureOutline uses to walk back up a
// leg.
std::vector<double> evenSteps(double a, double b)
{
    std::vector<double> out;
    for (int k = 0; k <= 20; ++k)
        out.push_back(a + (b - a) * k / 20);
    return out;
}

} // namespace

// The stretch must match the scaleBy in drawOverlay, because hudLines places its blocks by these
// widths. Without the font the width is 0.
double lineWidth(std::string_view text, double size)
{
    const auto line = hudLine(text, size);
    return line ? 1.28 * line->width : 0;
}

// Tells whether limbLines has a figure to draw. A shin needs knee and ankle of the same leg,
// whereas the torso needs both shoulders.
bool hasJointPair(const Joints& joints, bool legs)
{
    if (joints.empty())
        return false;
    if (legs)
        return (has(joints, Joint::leftKnee) && has(joints, Joint::leftAnkle)) ||
               (has(joints, Joint::rightKnee) && has(joints, Joint::rightAnkle));
    return has(joints, Joint::leftShoulder) && has(joints, Joint::rightShoulder);
}

// Prefers the shoulders and falls back to a knee and an ankle, with an upright frame. The result
// is empty when neither set is there or the hips lie within 4 units of the shoulders.
std::optional<TorsoFrame> torsoFrame(const Joints& joints)
{
    const auto L = joint(joints, Joint::leftShoulder), R = joint(joints, Joint::rightShoulder);
    if (L && R) {
        const Point S = midpoint(*L, *R);
        const double w = length(*L - *R);
        const auto lh = joint(joints, Joint::leftHip), rh = joint(joints, Joint::rightHip);
        Point H, up;
        double len = 0;
        if (lh && rh) {
            H = midpoint(*lh, *rh);
            const Point d = S - H;
            len = length(d);
            if (!(len > 4))
                return std::nullopt;
            up = d * (1 / len);
        } else {
            // Without both hips the torso is taken as upright and just long enough for c to come
            // out as 1, a turn of 0, unless the shoulders are closer than 2.4.
            len = std::max(w / 0.6, 4.0);
            H = {S.x, S.y - len};
            up = {0, 1};
        }
        // Shoulders 0.6 torso lengths apart count as facing the viewer, and less is read as a
        // turn. A distance of 60 over a torso of 200 gives c = 0.5, a turn of 60 degrees and a
        // true width of 120. The limit 0.25 keeps the width within four times w.
        const double c = std::clamp(w / (0.6 * len), 0.25, 1.0);
        double turn = std::acos(c);
        // The cosine leaves the direction of the turn open. The nose decides it: the turn is
        // negative when the nose lies on the negative half of the side axis.
        if (const auto nose = joint(joints, Joint::nose); nose && up.y * (nose->x - S.x) < up.x * (nose->y - S.y))
            turn = -turn;
        return TorsoFrame{H, up, {up.y, -up.x}, len, w / c, turn};
    }
    auto K = joint(joints, Joint::leftKnee);
    if (!K)
        K = joint(joints, Joint::rightKnee);
    auto A = joint(joints, Joint::leftAnkle);
    if (!A)
        A = joint(joints, Joint::rightAnkle);
    if (!K || !A)
        return std::nullopt;
    const double shin = length(*K - *A);
    return TorsoFrame{*K, {0, 1}, {1, 0}, 1.1 * shin, 0.66 * shin, 0};
}

// Eases between rows with a smoothstep, so the profile runs level at the rows and has no kinks. t
// = 0.735, halfway from 0.62 to 0.85, gives 0.64 across and 0.35 deep. Outside the table the end
// rows hold, and NaN takes the first.
std::pair<double, double> torsoProfile(double t)
{
    struct Row {
        double t, across, deep;
    };
    static constexpr Row rows[] = {{0.30, 0.52, 0.32}, {0.45, 0.54, 0.33}, {0.62, 0.60, 0.35}, {0.85, 0.68, 0.35},
                                   {0.97, 0.69, 0.32}, {1.04, 0.60, 0.26}, {1.10, 0.40, 0.21}, {1.15, 0.24, 0.17}};
    if (!(t > 0.30))
        return {0.52, 0.32};
    if (t > 1.15)
        return {0.24, 0.17};
    for (std::size_t i = 1; i < std::size(rows); ++i) {
        if (t <= rows[i].t) {
            const Row& before = rows[i - 1];
            const Row& row = rows[i];
            const double s = (t - before.t) / (row.t - before.t), e = s * s * (3 - 2 * s);
            return {before.across + (row.across - before.across) * e, before.deep + (row.deep - before.deep) * e};
        }
    }
    return {0.24, 0.17};
}

// Walks down the outside of the left leg, round the foot, up the inside, over the arch and back in
// mirror image on the right. t is 0 at the hips and grows downwards in leg lengths H, while y
// grows upwards.
std::vector<Point> figureOutline(const Joints& joints, const Rect& B, const Rect& rect)
{
    for (const Joint j : {Joint::leftKnee, Joint::rightKnee, Joint::leftAnkle, Joint::rightAnkle})
        if (has(joints, j))
            return {};
    if (!(B.minY() - rect.minY() > 0.06 * rect.height))
        return {};
    const auto F = torsoFrame(joints);
    if (!F || !(F->width > 0))
        return {};
    const auto lh = joint(joints, Joint::leftHip), rh = joint(joints, Joint::rightHip);
    const double hipY = (lh.has_value() == rh.has_value()) ? F->origin.y : (lh ? lh->y : rh->y);
    const double H = 1.1 * (B.maxY() - hipY);
    // The second test amounts to tv < 0.9, so the legs have a visible stretch left below the body.
    if (!(H > 4) || !(hipY - H < B.minY() + 0.015 * H - 0.1 * H))
        return {};

    const double hw = std::min(0.6 * F->width, 0.42 * B.width), cx = F->origin.x;
    // tv is where drawing starts, just above the box's lower edge, and t0 is where the legs part.
    // With hipY = 300 and a box from 250 to 600, H = 330 and tv = 0.137, so t0 equals tv and there
    // is no arch.
    const double tv = (hipY - (B.minY() + 0.015 * H)) / H, t0 = std::max(tv, 0.06);
    auto centre = [&](double side, double t) { return cx + side * hw * (0.5 - 0.08 * std::max(t, 0.0)); };
    auto half = [&](double t) { return t < 1 ? hw * (0.43 - 0.22 * std::max(t, 0.0)) : 0.21 * hw; };
    auto y = [&](double t) { return hipY - H * t; };
    auto foot = [&](double side) {
        const double t = 0.95, span = 2 * half(t);
        std::vector<Point> out;
        for (int k = 1; k <= 11; ++k)
            out.push_back({centre(side, t) + side * 0.15 * span + side * 0.625 * span * std::cos(k * pi / 12),
                           y(t) - 0.45 * span * std::sin(k * pi / 12)});
        return out;
    };

    std::vector<Point> out;
    for (double t : evenSteps(tv, 0.95))
        out.push_back({centre(-1, t) - half(t), y(t)});
    for (const Point& p : foot(-1))
        out.push_back(p);
    for (double t : evenSteps(0.95, t0))
        out.push_back({centre(-1, t) + half(t), y(t)});
    if (tv < t0) {
        const double xL = centre(-1, t0) + half(t0), xR = centre(1, t0) - half(t0);
        for (int k = 1; k <= 7; ++k)
            out.push_back({xL + (xR - xL) * k / 8, y(t0) + 0.25 * std::abs(xR - xL) * std::sin(k * pi / 8)});
    }
    for (double t : evenSteps(t0, 0.95))
        out.push_back({centre(1, t) - half(t), y(t)});
    auto right = foot(1);
    // foot runs from the outer side to the inner one, but the right leg is walked from the inside
    // out.
    std::reverse(right.begin(), right.end());
    for (const Point& p : right)
        out.push_back(p);
    for (double t : evenSteps(0.95, tv))
        out.push_back({centre(1, t) + half(t), y(t)});
    return out;
}

// Text has to come first: the translation by scan.shift is not undone here, so whatever is drawn
// later in this context moves with it.
void drawOverlay(draw::BitmapContext& c, const std::vector<Line>& lines, const Scan& scan, double lineWidthValue,
                 const Rect& rect, double m, double bracketWidth)
{
    for (const Line& line : lines) {
        const auto text = hudLine(line.string, line.size);
        if (!text)
            continue;
        c.saveState();
        // Moving the origin to the baseline before scaling keeps the stretch from changing the
        // line's position.
        c.translateBy(line.point.x, line.point.y);
        c.scaleBy(1.28, 1);
        c.setTextDrawingMode(draw::TextDrawingMode::fillStroke);
        c.drawTextLine(*text, {0, 0});
        c.restoreState();
    }

    c.setLineWidth(lineWidthValue);
    c.setLineJoin(draw::LineJoin::round);
    c.setLineCap(draw::LineCap::round);
    if (!scan.object) {
        drawSearch(c, scan.q, rect, m);
        return;
    }
    const Subject& object = *scan.object;
    if (!(scan.outline > 0))
        return;
    c.translateBy(std::isfinite(scan.shift.x) ? scan.shift.x : 0, std::isfinite(scan.shift.y) ? scan.shift.y : 0);
    c.setStrokeColor(draw::Color::grey(std::min(scan.outline, 1.0)));
    const bool legs = !(has(object.joints, Joint::leftShoulder) && has(object.joints, Joint::rightShoulder));
    if (scan.grid) {
        // The wire figure replaces the outline, hence the return. The mesh falls through and gets
        // the outline drawn over it.
        if (hasJointPair(object.joints, legs)) {
            limbLines(object.joints, legs, c, 0.026 * m);
            return;
        }
        drawGrid(object, c, m);
    }
    c.setLineWidth(bracketWidth);
    drawOutline(object, c, bracketWidth);
    const auto legsBelow = figureOutline(object.joints, object.bounds, rect);
    if (!legsBelow.empty()) {
        c.setLineDash(0, {2.5 * bracketWidth, 2 * bracketWidth});
        strokeLine(c, legsBelow);
        c.setLineDash(0, {});
    }
}

} // namespace ravelmoss::MachineVision
