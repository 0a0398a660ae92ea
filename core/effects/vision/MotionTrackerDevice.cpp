#include "core/effects/vision/MotionTrackerDevice.h"

#include "base/SplitMix.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/Font.h"
#include "platform/draw/Path.h"
#include "platform/draw/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace ravelmoss::MotionTracker {

using draw::Color;

namespace {

using std::numbers::pi;

// The k-th value of the fixed random stream that starts at state s.
double stream(std::uint64_t s, std::uint64_t k)
{
    return splitMixDraw(s + k * splitMixGamma);
}

Color grey(double v, double alpha = 1) { return Color::grey(v, alpha); }

draw::Path roundedRect(const Rect& r, double radius)
{
    draw::Path p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

void line(draw::BitmapContext& c, Point a, Point b)
{
    draw::Path p;
    p.moveTo(a);
    p.lineTo(b);
    c.strokePath(p);
}

std::optional<draw::Font> condensedBold(double size)
{
    auto f = draw::Font::withPostScriptName("HelveticaNeue-CondensedBold", size);
    return f ? f : draw::Font::system(size, true);
}

draw::TextLine textLine(std::string_view text, const draw::Font& font, double kern)
{
    draw::TextStyle style(font);
    style.kerning = kern;
    return draw::TextLine::make(draw::AttributedText(text, style));
}

void drawText(draw::BitmapContext& c, std::string_view text, const draw::Font& font, double kern, Color colour,
              Point at)
{
    c.setFillColor(colour);
    c.drawTextLine(textLine(text, font, kern), at);
}

void drawWear(draw::BitmapContext& c, const Rect& B, double W)
{
    const double Bh = B.height;
    for (std::uint64_t k = 0; k < 40; ++k) {
        const Point centre{B.minX() + W * stream(0xA5237079A0A8CAA1ull, k),
                           B.minY() + Bh * stream(0x647BB7E6BD8DB05Aull, k)};
        const double d = W * (0.06 + 0.14 * stream(0x23D3FF53DA729613ull, k));
        c.setFillColor({0.04, 0.05, 0.03, 0.1});
        c.fillEllipse({centre.x - 0.5 * d, centre.y - 0.35 * d, d, 0.7 * d});
    }
    // Paint chips crowd along the edges and corners, where a prop is knocked.
    for (std::uint64_t k = 0; k < 900; ++k) {
        const double a = stream(0xBF58476D1CE4E5B9ull, k), b = stream(0x7EB08EDA39C9CB72ull, k);
        const double accept = stream(0x3E08D64756AEB12Bull, k);
        const double sizeDraw = stream(0xFD611DB4739396E4ull, k), shade = stream(0x7C11AC8EAD5D6256ull, k);
        const double edge = 1 - 2 * std::min({a, 1 - a, b, 1 - b});
        if (!(accept < 0.03 + 0.97 * std::pow(edge, 6)))
            continue;
        const double size = W * (0.004 + 0.022 * std::pow(sizeDraw, 2.5));
        const double g = 0.46 + 0.1 * shade;
        c.setFillColor({g, g, 0.95 * g, 0.9});
        c.fillPath(blobPath(k, {B.minX() + W * a, B.minY() + Bh * b}, size));
    }
    c.setLineCap(draw::LineCap::round);
    for (std::uint64_t k = 0; k < 14; ++k) {
        const Point p0{B.minX() + W * stream(0x38CB11B03DD5DEF3ull, k), B.minY() + Bh * stream(0xF823591D5ABAC4ACull, k)};
        const double a = pi * stream(0xB77BA08A779FAA65ull, k);
        const double L = W * (0.03 + 0.1 * stream(0x76D3E7F79484901Eull, k));
        const double bend = 0.4 * (stream(0xF58476D1CE4E5B90ull, k) - 0.5);
        const double h = L / 2;
        const Point p1{p0.x + h * std::cos(a), p0.y + h * std::sin(a)};
        const Point p2{p1.x + h * std::cos(a + bend), p1.y + h * std::sin(a + bend)};
        c.setStrokeColor({0.55, 0.55, 0.52, 0.35 + 0.35 * stream(0x362C2F64B16975D7ull, k)});
        c.setLineWidth(std::max(W * (0.0015 + 0.002 * stream(0xB4DCBE3EEB334149ull, k)), 1.0));
        draw::Path scratch;
        scratch.addLines({p0, p1, p2});
        c.strokePath(scratch);
    }
    c.setLineCap(draw::LineCap::butt);
}

} // namespace

Panels panels(const Rect& B)
{
    const double W = B.width;
    const Rect b{B.minX() + 0.075 * W, B.minY() + 0.15 * W, 0.85 * W, B.height - 0.15 * W - 0.065 * W};
    const Rect s{b.minX() + 0.09 * W, b.minY() + 0.075 * W, b.width - 0.18 * W, b.height - 0.075 * W - 0.07 * W};
    return {b.integral(), s.integral()};
}

Rect housingRect(const Rect& B)
{
    const double W = B.width;
    return {B.minX() - 0.2 * W, B.minY() - 0.9 * W, 1.45 * W, B.height + 1.05 * W};
}

draw::Path screenPath(const Rect& screen, double bodyWidth) { return roundedRect(screen, 0.03 * bodyWidth); }

double textWidth(std::string_view text, const draw::Font& font, double kern) { return textLine(text, font, kern).width; }

void drawScrew(draw::BitmapContext& c, Point centre, double r)
{
    c.setFillColor({0.06, 0.07, 0.06, 1});
    c.fillEllipse({centre.x - r, centre.y - r, 2 * r, 2 * r});
    const Point head{centre.x, centre.y + 0.15 * r};
    c.setFillColor({0.36, 0.37, 0.34, 1});
    c.fillEllipse({head.x - 0.75 * r, head.y - 0.75 * r, 1.5 * r, 1.5 * r});
    c.setStrokeColor({0.08, 0.08, 0.07, 1});
    c.setLineWidth(std::max(0.3 * r, 1.0));
    draw::Path slot;
    slot.moveTo({centre.x - 0.55 * r, centre.y + 0.15 * r});
    slot.lineTo({centre.x + 0.55 * r, centre.y + 0.15 * r});
    slot.moveTo({centre.x, centre.y - 0.4 * r});
    slot.lineTo({centre.x, centre.y + 0.7 * r});
    c.strokePath(slot);
}

void drawHousing(draw::BitmapContext& c, const Rect& B, const Panels& panels)
{
    const double W = B.width, Bh = B.height;
    const Rect& bezel = panels.bezel;
    const Rect& screen = panels.screen;

    // Grip, with its grooves.
    const Rect g{B.midX() - 0.085 * W, B.minY() - 0.9 * W, 0.17 * W, 0.92 * W};
    c.saveState();
    c.clipToRect(g);
    c.drawLinearGradient({{grey(0.03), grey(0.2), grey(0.09), grey(0.02)}, {0, 0.3, 0.6, 1}}, {g.minX(), g.midY()},
                         {g.maxX(), g.midY()});
    for (double y = g.maxY() - 0.12 * W; y > g.minY(); y -= 0.04 * W) {
        c.setFillColor(grey(0, 0.55));
        c.fillRect({g.minX(), y, g.width, 0.012 * W});
        c.setFillColor(grey(1, 0.08));
        c.fillRect({g.minX(), y + 0.012 * W, g.width, 0.004 * W});
    }
    c.restoreState();

    // Collar.
    const Rect collar{B.midX() - 0.16 * W, B.minY() - 0.06 * W, 0.32 * W, 0.08 * W};
    c.setFillColor({0.14, 0.17, 0.12, 1});
    c.fillRect(collar);
    c.setFillColor(grey(0, 0.35));
    c.fillRect({collar.minX(), collar.minY(), collar.width, 0.012 * W});

    // Knurled side knobs.
    for (const double f : {0.58, 0.3}) {
        const Rect k{B.minX() - 0.065 * W, B.minY() + f * Bh, 0.08 * W, 0.13 * W};
        c.saveState();
        c.clip(roundedRect(k, 0.012 * W));
        c.drawLinearGradient({{{0.22, 0.22, 0.21, 1}, grey(0.07), grey(0.02)}, {}}, {k.midX(), k.maxY()},
                             {k.midX(), k.minY()});
        c.setStrokeColor(grey(0, 0.6));
        c.setLineWidth(std::max(0.004 * W, 1.0));
        draw::Path knurl;
        for (double x = k.minX() + 0.008 * W; x < k.maxX(); x += 0.012 * W) {
            knurl.moveTo({x, k.minY()});
            knurl.lineTo({x, k.maxY()});
        }
        c.strokePath(knurl);
        c.restoreState();
    }

    // Coiled cord hanging from the right side.
    for (int j = 0; j < 16; ++j) {
        const Rect ring{B.maxX() - 0.01 * W, B.minY() + 0.42 * Bh - 0.055 * W * j, 0.11 * W, 0.05 * W};
        c.setStrokeColor(grey(0.03));
        c.setLineWidth(0.018 * W);
        c.strokeEllipse(ring);
        c.setStrokeColor(grey(1, 0.12));
        c.setLineWidth(0.005 * W);
        draw::Path glint;
        glint.addArc({ring.midX(), ring.midY()}, 0.055 * W, 0.3, 1.4, false);
        c.strokePath(glint);
        c.setLineWidth(0.018 * W);
    }

    // Stitched strap on top.
    const Rect strap{B.minX() + 0.18 * W, B.maxY() - 0.015 * W, 0.64 * W, 0.055 * W};
    c.setFillColor({0.2, 0.13, 0.09, 1});
    c.fillPath(roundedRect(strap, 0.02 * W));
    c.setStrokeColor({0.45, 0.33, 0.24, 0.8});
    c.setLineWidth(std::max(0.004 * W, 1.0));
    c.setLineDash(0, {0.014 * W, 0.01 * W});
    line(c, {strap.minX() + 0.02 * W, strap.midY() + 0.012 * W}, {strap.maxX() - 0.02 * W, strap.midY() + 0.012 * W});
    c.setLineDash(0, {});

    // Body with its drop shadow, shading and wear.
    const draw::Path P = roundedRect(B, 0.035 * W);
    c.saveState();
    c.setShadow(draw::Shadow{{-0.015 * W, -0.025 * W}, 0.08 * W, grey(0, 0.7)});
    c.setFillColor({0.2, 0.25, 0.17, 1});
    c.fillPath(P);
    c.restoreState();
    c.saveState();
    c.clip(P);
    c.drawLinearGradient({{{0.27, 0.32, 0.23, 1}, {0.2, 0.24, 0.17, 1}, {0.12, 0.15, 0.1, 1}}, {}},
                         {B.midX(), B.maxY()}, {B.midX(), B.minY()});
    drawWear(c, B, W);
    c.restoreState();

    // A broken highlight where the paint is worn along the edge.
    std::vector<double> dashes;
    for (std::uint64_t k = 0; k < 24; ++k)
        dashes.push_back(W * (0.005 + 0.06 * stream(0x2BB0A6367FB7D167ull, k)));
    c.setStrokeColor({0.55, 0.55, 0.5, 0.75});
    c.setLineWidth(0.008 * W);
    c.setLineDash(0, dashes);
    c.strokePath(P);
    c.setLineDash(0, {});

    c.setStrokeColor(grey(1, 0.14));
    c.setLineWidth(std::max(0.005 * W, 1.0));
    line(c, {B.minX() + 0.04 * W, B.maxY() - 0.004 * W}, {B.maxX() - 0.04 * W, B.maxY() - 0.004 * W});

    const double i = 0.04 * W;
    for (const Point p : {Point{B.minX() + i, B.minY() + i}, Point{B.maxX() - i, B.minY() + i},
                          Point{B.minX() + i, B.maxY() - i}, Point{B.maxX() - i, B.maxY() - i}})
        drawScrew(c, p, 0.013 * W);

    // The stamped legend, centred with the font and kern it is drawn with.
    if (auto font = condensedBold(0.026 * W)) {
        const std::string legend = "PROPERTY OF U.S. GOVT  \u00B7  MADE IN U.S.A.";
        const double kern = 0.004 * W;
        const double x = B.midX() - textWidth(legend, *font, kern) / 2, y = B.minY() + 0.075 * W;
        drawText(c, legend, *font, kern, grey(1, 0.12), {x, y - 0.002 * W});
        drawText(c, legend, *font, kern, {0.04, 0.05, 0.03, 0.85}, {x, y});
    }

    // Recessed bezel.
    c.saveState();
    c.setShadow(draw::Shadow{{0, 0.006 * W}, 0.01 * W, grey(0, 0.8)});
    c.setFillColor({0.09, 0.1, 0.09, 1});
    c.fillPath(roundedRect(bezel, 0.025 * W));
    c.restoreState();
    c.setStrokeColor(grey(1, 0.1));
    c.setLineWidth(std::max(0.004 * W, 1.0));
    line(c, {bezel.minX() + 0.02 * W, bezel.minY()}, {bezel.maxX() - 0.02 * W, bezel.minY()});

    const double j = 0.025 * W;
    for (const Point p : {Point{bezel.minX() + j, bezel.minY() + j}, Point{bezel.maxX() - j, bezel.minY() + j},
                          Point{bezel.minX() + j, bezel.maxY() - j}, Point{bezel.maxX() - j, bezel.maxY() - j}})
        drawScrew(c, p, 0.008 * W);

    // Indicator lamps down both sides of the screen.
    for (int k = 0; k < 8; ++k) {
        const double y = screen.minY() + screen.height * (0.06 + 0.88 * k / 7.0) - 0.006 * W;
        for (const double x : {bezel.minX() + 0.022 * W, screen.maxX() + 0.022 * W}) {
            const Rect lamp{x, y, 0.046 * W, 0.012 * W};
            c.setFillColor({1, 0.2, 0.08, 0.25});
            c.fillEllipse(lamp.insetBy(-0.012 * W, -0.012 * W));
            c.setFillColor({1, 0.28, 0.14, 1});
            c.fillRect(lamp);
        }
    }

    if (auto font = condensedBold(0.04 * W)) {
        const Color red{0.95, 0.2, 0.1, 1};
        drawText(c, "-CN", *font, 0, red, {screen.minX() + 0.02 * W, screen.maxY() + 0.018 * W});
        drawText(c, "3-118", *font, 0, red, {screen.minX() + 0.18 * screen.width, bezel.minY() + 0.02 * W});
        drawText(c, "52-RNG", *font, 0, red, {screen.minX() + 0.58 * screen.width, bezel.minY() + 0.02 * W});
        drawText(c, "MT-4", *font, 0, {0.82, 0.83, 0.8, 1},
                 {screen.maxX() - 0.02 * W - textWidth("MT-4", *font, 0), screen.maxY() + 0.018 * W});
    }

    // Gasket round the screen.
    c.setFillColor(grey(0));
    c.fillPath(roundedRect(screen.insetBy(-0.006 * W, -0.006 * W), 0.034 * W));
}

void drawGlass(draw::BitmapContext& c, const draw::Path& path, const Rect& R)
{
    const double w = R.width, h = R.height;
    c.saveState();
    c.clip(path);
    const Point centre{R.midX(), R.midY()};
    c.drawRadialGradient({{grey(0, 0), grey(0, 0.55)}, {0.55, 1}}, centre, 0, centre, std::hypot(w, h) / 2);

    // The frame's shadow falls inward over the edges of the screen.
    c.saveState();
    c.setShadow(draw::Shadow{{0, -0.01 * h}, 0.05 * h, grey(0, 0.9)});
    c.setFillColor(grey(0));
    draw::Path frame;
    frame.addRect(R.insetBy(-h, -h));
    frame.addPath(path);
    c.fillPath(frame, draw::FillRule::evenOdd);
    c.restoreState();

    c.drawLinearGradient({{grey(1, 0.08), grey(1, 0)}, {0, 1}}, {R.minX(), R.maxY()},
                         {R.minX() + 0.5 * w, R.maxY() - 0.6 * h});
    c.restoreState();
}

image::Image housingImage(const Rect& body)
{
    if (!body.isFinite() || body.isEmpty())
        return image::Image();
    const Panels p = panels(body);
    return drawnClearImage(housingRect(body), [&](draw::BitmapContext& c) { drawHousing(c, body, p); });
}

image::Image glassImage(const Rect& body)
{
    if (!body.isFinite() || body.isEmpty())
        return image::Image();
    const Rect screen = panels(body).screen;
    const draw::Path path = screenPath(screen, body.width);
    return drawnClearImage(screen, [&](draw::BitmapContext& c) { drawGlass(c, path, screen); });
}

} // namespace ravelmoss::MotionTracker
