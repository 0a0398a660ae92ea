/*
 * Draws the recognition overlay as lines and text on a transparent picture the size of the
 * display's region. recognitionDisplayImage is the way in: it draws the box, brackets, scan line
 * and captions, then calls drawLandmarks and, later in the progress, prints what statusLines
 * returns. Everything is read from the RecognitionDisplay passed in and nothing is kept between
 * calls, so the progress alone decides which parts have appeared. The y axis points up, so maxY is
 * the top of the box.
 */
#include "core/transitions/scripted/FaceRecognitionDisplay.h"

#include "core/render/kit/DrawnPictures.h"
#include "core/transitions/scripted/FaceRecognitionKit.h"
#include "platform/draw/BitmapContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace ravelmoss {

namespace faceRecognitionDisplay {
namespace {

// Replaces the alpha outright; it does not multiply the one already there.
draw::Color alpha(draw::Color c, double a)
{
    c.alpha = a;
    return c;
}

// A coordinate readout truncated toward zero, held within what four digits
// and a sign can mean for any real frame.
int readout(double v)
{
    if (!std::isfinite(v))
        return 0;
    // Clamped before the cast, because converting a double that does not fit an int is undefined
    // behaviour.
    return static_cast<int>(std::clamp(std::trunc(v), -1.0e9, 1.0e9));
}

// Uses whatever stroke colour and line width the context holds, so callers set both first.
void strokeLine(draw::BitmapContext& c, std::initializer_list<Point> points)
{
    draw::Path path;
    path.addLines(std::vector<Point>(points));
    c.strokePath(path);
}

// The eyes, nose and mouth: a ring with ticks and a dot on the point, and a
// leader to the side of the box with the name and the point's coordinates.
void drawLandmarks(draw::BitmapContext& c, const RecognitionDisplay& d)
{
    if (!d.face)
        return;
    const Rect& D = d.box;
    const double u = d.u;
    // Follows the face but never drops below 0.005 of m: a face 200 wide with m = 1080 gives 11
    // against a floor of 5.4.
    const double r = std::max(0.055 * d.faceBox.width, 0.005 * d.m);
    const double rd = std::max(0.12 * r, 1.0);
    c.setLineWidth(std::max(0.0014 * d.m, 1.0));
    // True when there is more room to the right of the box than to its left.
    const bool rightByDefault = D.minX() - d.extent.minX() < d.extent.maxX() - D.maxX();
    int count[2] = {0, 0}; // left, right
    const std::array<std::pair<const char*, std::optional<Point>>, 4> marks{{{"LEFT EYE", d.face->leftEye},
                                                                           {"RIGHT EYE", d.face->rightEye},
                                                                           {"NOSE", d.face->nose},
                                                                           {"MOUTH", d.face->mouth}}};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const auto& [name, point] = marks[i];
        // The marks appear one by one after 0.14, 0.19, 0.24 and 0.29. A missing point is skipped
        // before the count below, so it leaves no gap in the column of labels.
        if (!point || d.progress <= 0.14 + 0.05 * double(i))
            continue;
        const Point P = *point;
        // An eye's label goes to the side where the eye lies in the picture, whatever its name
        // says; nose and mouth take the roomier side.
        const bool right = i < 2 ? P.x > d.faceBox.midX() : rightByDefault;
        const double dir = right ? 1 : -1;
        const int q = count[right]++;
        const double lx = right ? D.maxX() + 0.8 * u : D.minX() - 0.8 * u;
        // Labels on one side are 1.9 u apart, the first 0.6 u below the top of the box. Name and
        // readout sit 0.25 u and 0.95 u below this height, so both fit before the next label.
        const double ly = D.maxY() - u * (1.9 * q + 0.6);

        c.setStrokeColor(d.a);
        c.strokeEllipse({P.x - r, P.y - r, 2 * r, 2 * r});
        draw::Path ticks;
        for (auto [dx, dy] : {std::pair{1.0, 0.0}, {-1.0, 0.0}, {0.0, 1.0}, {0.0, -1.0}}) {
            ticks.moveTo({P.x + 1.5 * r * dx, P.y + 1.5 * r * dy});
            ticks.lineTo({P.x + 0.6 * r * dx, P.y + 0.6 * r * dy});
        }
        c.strokePath(ticks);
        c.setFillColor(d.a);
        c.fillEllipse({P.x - rd, P.y - rd, 2 * rd, 2 * rd});
        c.setStrokeColor(d.a45);
        // Starts at the outer end of the tick, runs level to 0.4 u short of the label column, then
        // slants to the label's height.
        strokeLine(c, {{P.x + dir * 1.5 * r, P.y}, {lx - dir * 0.4 * u, P.y}, {lx, ly}});

        // Names and readouts end at the leader on the left, start there on the right.
        const auto placed = [&](const std::string& text, const std::optional<draw::Font>& font) {
            const double x = lx + 0.3 * u * dir;
            return right ? x : x - hudTextWidth(text, font);
        };
        drawHudText(c, name, d.label, d.a, {placed(name, d.label), ly - 0.25 * u});
        char coordinates[48];
        // Measured from the frame's lower-left corner and padded to four characters, sign
        // included: 37 prints as 0037 and -5 as -005. The clamp in readout keeps the text well
        // within the buffer.
        std::snprintf(coordinates, sizeof coordinates, "%04d.%04d", readout(P.x - d.extent.minX()),
                      readout(P.y - d.extent.minY()));
        drawHudText(c, coordinates, d.small, d.a45, {placed(coordinates, d.small), ly - 0.95 * u});
    }
}

// "ANALYSING" or "IDENTIFIED", then the head's roll from the eyes and its
// yaw from the nose between them, where the face has those points.
std::vector<std::string> statusLines(const RecognitionDisplay& d)
{
    std::vector<std::string> lines{d.identified ? "IDENTIFIED" : "ANALYSING"};
    if (!d.face || !d.face->leftEye || !d.face->rightEye)
        return lines;
    const Point left = *d.face->leftEye, right = *d.face->rightEye;
    // Ordering the eyes by x keeps the roll between -90 and 90 degrees, whichever eye is named
    // left. Eyes at (400, 500) and (500, 510) give +5.7.
    const bool rightIsFurther = right.x > left.x;
    const Point p2 = rightIsFurther ? right : left, p1 = rightIsFurther ? left : right;
    char text[64];
    std::snprintf(text, sizeof text, "ROLL %+.1f", std::atan2(p2.y - p1.y, p2.x - p1.x) * 180 / std::numbers::pi);
    lines.emplace_back(text);
    if (d.face->nose) {
        // The nose's offset from the midpoint of the eyes as a share of their distance, times 60:
        // 10 over 100 gives +6.0. The floor of 1 prevents a division by zero when the eyes share
        // an x.
        const double yaw = (d.face->nose->x - (left.x + right.x) / 2) / std::max(std::abs(p2.x - p1.x), 1.0) * 60;
        std::snprintf(text, sizeof text, "YAW %+.1f", yaw);
        lines.emplace_back(text);
    }
    return lines;
}

} // namespace
} // namespace faceRecognitionDisplay

image::Image recognitionDisplayImage(const RecognitionDisplay& d)
{
    using namespace faceRecognitionDisplay;
    // Written as negated comparisons so that a NaN size is also turned away.
    if (!d.region.isFinite() || !(d.region.width >= 1) || !(d.region.height >= 1))
        return image::Image();
    return drawnClearImage(d.region, [&](draw::BitmapContext& c) {
        const Rect& D = d.box;
        const double u = d.u;
        const double shorter = std::min(D.width, D.height);

        c.setStrokeColor(d.a);
        c.setLineWidth(std::max(0.0016 * d.m, 1.0));
        c.strokePath(chamferedRectPath(D, 0.12 * shorter));

        // Brackets on the two square corners.
        const double L = 0.08 * shorter;
        c.setLineWidth(std::max(0.003 * d.m, 1.5));
        draw::Path brackets;
        brackets.addLines({{D.maxX() - L, D.maxY()}, {D.maxX(), D.maxY()}, {D.maxX(), D.maxY() - L}});
        brackets.addLines({{D.minX() + L, D.minY()}, {D.minX(), D.minY()}, {D.minX(), D.minY() + L}});
        c.strokePath(brackets);

        // One sweep from the top of the box to its bottom every 0.13 of progress.
        if (d.progress > 0.1 && d.progress < 0.5) {
            // The whole part counts finished sweeps and the fraction is the way down the box. At
            // 0.295 the value is 1.5, so the second sweep is at half height.
            const double sweep = (d.progress - 0.1) / 0.13;
            const double y = D.maxY() - (sweep - std::floor(sweep)) * D.height;
            c.setStrokeColor(faceRecognitionDisplay::alpha(d.b, 0.5));
            c.setLineWidth(std::max(0.0015 * d.m, 1.0));
            strokeLine(c, {{D.minX(), y}, {D.maxX(), y}});
        }

        drawHudText(c, "[" + timecodeText(false, d.frame, 6.0) + "]", d.numeric, d.a, {D.minX(), D.maxY() + 0.5 * u});
        drawHudText(c, d.face ? "FACE 01" : "SUBJECT 01", d.small, d.a45, {D.maxX(), D.maxY() + 0.5 * u}, true);

        drawLandmarks(c, d);

        // Starts after the last landmark's threshold of 0.29, so the readings follow the points
        // they are computed from.
        if (d.progress > 0.34) {
            const auto lines = statusLines(d);
            for (std::size_t j = 0; j < lines.size(); ++j) {
                const Point at{D.minX(), D.minY() - u * (0.9 * double(j) + 1.1)};
                if (j == 0)
                    drawHudText(c, lines[j], d.label, d.a, at);
                else
                    drawHudText(c, lines[j], d.small, d.a45, at);
            }
        }
    });
}

} // namespace ravelmoss
