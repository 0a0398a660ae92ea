/*
 * Maps moving contacts onto a fan-shaped scale and paints the whole screen from back to front. The
 * ping's phase drives both the travelling rings and the flare of the blips, and both use the same
 * 0.85 factor, so a blip is brightest just as the leading ring crosses it. Angles are in radians,
 * counted from the right with y up, and lengths are shares of the screen's height or width.
 */
#include "core/effects/particles/MotionTrackerScreen.h"

#include "core/render/kit/DrawnPictures.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/Path.h"
#include "platform/draw/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace ravelmoss::MotionTracker {

using image::Image;

namespace {

constexpr double pi = std::numbers::pi;

draw::Color phosphor(double alpha = 1) { return {0.62, 1.0, 0.55, alpha}; }

// Strokes with whatever colour, width, cap and dash the context holds, so callers set those first.
void arc(draw::BitmapContext& c, Point centre, double radius, double from, double to)
{
    draw::Path path;
    path.addArc(centre, radius, from, to, false);
    c.strokePath(path);
}

// A missing named font falls back to the system font; without either, or at a size of zero or
// less, no text is drawn.
void text(draw::BitmapContext& c, const std::string& s, const char* font, double size, draw::Color colour, Point at)
{
    if (!(size > 0))
        return;
    auto f = draw::Font::withPostScriptName(font, size);
    if (!f)
        f = draw::Font::system(size);
    if (!f)
        return;
    c.drawTextLine(draw::TextLine::make(draw::AttributedText(s, draw::TextStyle(*f, colour))), at);
}

} // namespace

// On a screen 100 high the apex sits 24 above the bottom and the fan reaches up to 92.
Scale scaleOf(const Rect& s) { return {{s.midX(), s.minY() + 0.24 * s.height}, 0.68 * s.height}; }

// The remainder keeps the sign of t. A time of 5 with a period of 2 gives 0.5; a non-finite time
// or a period not above 0 gives 0.
double sweepAt(double t, double period)
{
    if (!std::isfinite(t) || !(period > 0))
        return 0;
    return std::fmod(t, period) / period;
}

std::vector<Blip> blips(const Rect& s, const std::vector<Contact>& contacts, const Rect& canvas, double t, double period)
{
    std::vector<Blip> out;
    if (!(canvas.width > 0) || !(canvas.height > 0) || !(period > 0))
        return out;
    const Scale scale = scaleOf(s);
    const double sweep = sweepAt(t, period), H = s.height;
    for (const Contact& k : contacts) {
        if (!k.moving)
            continue;
        // The left edge of the canvas gives +1 and the right edge −1, because larger angles lie
        // further left. The factor is 32 degrees, which keeps contacts inside the 45-degree
        // spokes.
        const double u = (k.position.x - canvas.midX()) / (canvas.width * -0.5);
        const double a = pi / 2 + u * 0.5585053606381855;
        // The square root spreads out the near ranges: a range of 5 already lies halfway along the
        // scale.
        const double d = std::sqrt(std::clamp(k.range / 20, 0.0, 1.0));
        const double q = 0.85 * d;
        // The share of a period since the ping last crossed this distance. A contact the ping has
        // yet to reach counts from the previous sweep: with q 0.85 and sweep 0.1 the age is 0.25.
        const double age = q <= sweep ? sweep - q : sweep + 1 - q;
        Blip b;
        // Multiplying by the period turns age into seconds. Brightness is 1 at the crossing and
        // about 0.59 after 0.6 s.
        b.brightness = 0.35 + 0.65 * std::exp(-age * period / 0.6);
        b.centre = {scale.apex.x + scale.radius * d * std::cos(a), scale.apex.y + scale.radius * d * std::sin(a)};
        b.radius = H * (0.055 + 0.045 * std::min(k.size / canvas.height, 1.0));
        out.push_back(b);
    }
    return out;
}

Image screenImage(const Rect& s, const std::vector<Contact>& contacts, const Rect& canvas, double t, double period)
{
    const std::vector<Blip> shown = blips(s, contacts, canvas, t, period);
    std::vector<double> ranges;
    for (const Contact& k : contacts)
        if (k.moving)
            ranges.push_back(k.range);
    // Nearest first: the bars take the first two and the readout the first. The blips keep contact
    // order, so a bar's number is a rank, not a contact's place.
    std::sort(ranges.begin(), ranges.end());
    const double sweep = sweepAt(t, period);
    const Scale scale = scaleOf(s);

    return drawnImage(s, [&](draw::BitmapContext& c) {
        const double H = s.height, R = scale.radius, cx = scale.apex.x, cy = scale.apex.y;
        const Point apex{cx, cy};
        c.drawRadialGradient({{{0.1, 0.22, 0.1, 1}, {0.02, 0.06, 0.03, 1}}, {0, 1}}, {s.midX(), s.midY()}, 0,
                             {s.midX(), s.midY()}, std::hypot(s.width, H) / 2, {false, true});

        c.setStrokeColor(phosphor(0.08));
        c.setLineWidth(0.07 * H);
        c.strokeEllipse({cx - 0.17 * H, cy - 0.17 * H, 0.34 * H, 0.34 * H});

        c.setLineCap(draw::LineCap::butt);
        c.setStrokeColor(phosphor(0.75));
        c.setLineWidth(std::max(0.008 * H, 1.0));
        c.setLineDash(0, {0.025 * H, 0.018 * H});
        arc(c, apex, 0.42 * R, pi / 4, 3 * pi / 4);
        arc(c, apex, 0.7 * R, pi / 4, 3 * pi / 4);
        // The dash stays in the context until cleared, and would otherwise break up the rings and
        // spokes that follow.
        c.setLineDash(0, {});

        for (int i = 0; i < 10; ++i) {
            // The leading ring meets the outer arc at sweep 0.85. The echoes trail inward, and the
            // last one is still just within 1.02 R when the period ends, so the scale does not go
            // blank between pings.
            const double ri = R * sweep / 0.85 - 0.012 * H * i;
            if (!(ri > 0 && ri < 1.02 * R))
                continue;
            c.setStrokeColor(phosphor(0.55 * std::pow(0.7, i)));
            c.setLineWidth(0.012 * H);
            arc(c, apex, ri, pi / 4, 3 * pi / 4);
        }

        c.setStrokeColor(phosphor());
        c.setLineCap(draw::LineCap::round);
        c.setLineWidth(0.02 * H);
        draw::Path spokes;
        for (const double a : {pi / 4, 3 * pi / 8, pi / 2, 5 * pi / 8, 3 * pi / 4}) {
            spokes.moveTo(apex);
            spokes.lineTo({cx + R * std::cos(a), cy + R * std::sin(a)});
        }
        c.strokePath(spokes);
        c.setLineWidth(0.024 * H);
        arc(c, apex, R, pi / 2 - 0.8089601082993717, pi / 2 + 0.8089601082993717);
        c.setStrokeColor(phosphor(0.5));
        c.setLineWidth(0.008 * H);
        arc(c, apex, R - 0.04 * H, pi / 4, 3 * pi / 4);

        for (const Blip& b : shown) {
            if (!(b.brightness > 0.02))
                continue;
            const double angle = std::atan2(b.centre.y - cy, b.centre.x - cx);
            c.saveState();
            c.translateBy(b.centre.x, b.centre.y);
            // Turns the ellipse so its longer axis lies across the line from the apex. A blip
            // straight above is turned by a half circle and stays horizontal.
            c.rotateBy(angle + pi / 2);
            // Large and faint first, small and bright last, which builds a soft edge around a
            // bright core.
            for (const auto& [f, k] : {std::pair{1.9, 0.18}, {1.35, 0.35}, {0.8, 0.95}}) {
                const double h = f * b.radius, w = 1.4 * f * b.radius;
                c.setFillColor({0.88, 1.0, 0.85, b.brightness * k});
                c.fillEllipse({-w / 2, -h / 2, w, h});
            }
            c.restoreState();
        }

        for (std::size_t i = 0; i < 2 && i < ranges.size(); ++i) {
            const double y = s.minY() + H * (0.16 - 0.075 * double(i));
            // Nearer contacts get longer bars: 20% of the screen's width at range 0, 12% at range
            // 5 and 4% at 20 or beyond.
            const double w = s.width * 0.2 * (1 - 0.8 * std::sqrt(std::clamp(ranges[i] / 20, 0.0, 1.0)));
            c.setFillColor(phosphor(0.85));
            c.fillRect({s.minX() + 0.05 * s.width, y, w, 0.055 * H});
            text(c, std::to_string(i + 1), "HelveticaNeue-CondensedBold", 0.055 * H, {0.03, 0.1, 0.04, 1},
                 {s.minX() + 0.05 * s.width + w - 0.04 * H, y + 0.008 * H});
        }
        char readout[32] = "-.-";
        if (!ranges.empty())
            std::snprintf(readout, sizeof readout, "%.1f", ranges.front());
        text(c, readout, "HelveticaNeue", 0.065 * H, phosphor(), {s.minX() + 0.06 * s.width, s.minY() + 0.02 * H});

        const bool close = !ranges.empty() && ranges.front() < 6.0;
        const char* labels[3] = {"ATT", "SUS", "DEC"};
        for (int j = 0; j < 3; ++j) {
            double alpha = 0.7;
            // While the nearest contact is under 6, the first label switches between full and 0.7
            // every quarter second.
            if (j == 0 && close && std::isfinite(t))
                alpha = std::fmod(std::abs(std::trunc(t * 4)), 2.0) == 0 ? 1.0 : 0.7;
            text(c, labels[j], "HelveticaNeue-CondensedBold", 0.055 * H, phosphor(alpha),
                 {s.maxX() - 0.15 * s.width, s.minY() + H * (0.17 - 0.065 * j)});
        }

        c.setFillColor({0, 0, 0, 0.2});
        // The lower limits keep the lines apart on small screens and the loop's step above zero.
        // Drawn last, they cross everything else.
        const double step = std::max(H / 140, 2.0), thick = std::max(H / 420, 1.0);
        for (double y = s.minY(); y < s.maxY(); y += step)
            c.fillRect({s.minX(), y, s.width, thick});
    });
}

} // namespace ravelmoss::MotionTracker
