/*
 * Turns vector drawing into images for the looks and transitions: opaque pictures, pictures with
 * transparency, and grey masks. Colour pictures pass through one routine that makes a bitmap,
 * shifts it to the rectangle's own coordinates, runs the drawing action and places the result back
 * at the rectangle's origin; masks go through grayMaskImage instead. The named pictures and masks
 * supply just the drawing action, so each takes its fallbacks from the helper it calls. Irregular
 * details are drawn from a seed and an index, with no state handed from one call to the next. A
 * colour cube and a gradient strip are the exceptions that persist: each is built on first use and
 * kept in a function static.
 */
#include "core/render/kit/DrawnPictures.h"

#include "core/render/internal/Cropping.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/BitmapImage.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

namespace {

using std::numbers::pi;

image::Image drawn(draw::BitmapContext::Kind kind, const Rect& rect, const DrawingAction& drawing)
{
    // The fallback has to match the kind: a caller of the transparent version can test for an
    // empty image, while the opaque version still hands back something that covers the rectangle.
    const bool clear = kind == draw::BitmapContext::Kind::premultiplied;
    auto fallback = [&] { return clear ? image::Image() : render::blackCroppedTo(rect); };
    // Checked before the rounding, since an infinite or NaN size cannot be turned into a bitmap
    // size or a crop.
    if (!rect.isFinite()) return image::Image();
    const double w = std::ceil(rect.width), h = std::ceil(rect.height);
    // Written as negated comparisons so that a NaN would fail as well. A width of 0.3 rounds up to
    // 1 and is drawn; a width of 0 or less takes the fallback.
    if (!(w >= 1) || !(h >= 1)) return fallback();
    auto context = draw::BitmapContext::make(kind, w, h);
    if (!context) return fallback();
    // Moves the rectangle's corner to the bitmap's, so a shape at rect.x lands in column 0.
    // toImage below undoes the shift by placing the bitmap at the same origin.
    context->translateBy(-rect.x, -rect.y);
    if (drawing) drawing(*context);
    image::Image picture = draw::toImage(context->bitmap(), rect.origin());
    if (picture.isEmpty()) return fallback();
    return picture;
}

} // namespace

image::Image drawnImage(const Rect& rect, const DrawingAction& drawing)
{
    return drawn(draw::BitmapContext::Kind::opaque, rect, drawing);
}

image::Image drawnClearImage(const Rect& rect, const DrawingAction& drawing)
{
    return drawn(draw::BitmapContext::Kind::premultiplied, rect, drawing);
}

image::Image drawnMask(const Rect& rect, const DrawingAction& drawing)
{
    // Takes the action first and the rectangle second, the reverse of this function's own order.
    return grayMaskImage(drawing, rect);
}

image::Image instantPhotoCardImage(const Rect& rect, const Rect& p)
{
    return drawnImage(rect, [p](draw::BitmapContext& c) {
        c.setFillColor(draw::Color::grey(1));
        c.fillRect(p);
        // The ring deliberately overhangs the card: for a card 100 wide its centre is 10 in from
        // the right and 12 down from the top, with radius 27, so it reaches 17 past the right
        // edge. No clip is set, so that part is drawn over the black surround.
        coffeeRing(c, 7, {p.maxX() - 0.1 * p.width, p.maxY() - 0.12 * p.width}, 0.27 * p.width);
    });
}

image::Image greasePencilImage(const Rect& rect, const AffineTransform& transform, const std::vector<Point>& points,
                               std::int64_t count, double size)
{
    // Capturing by reference holds here because drawn() runs the action before it returns, while
    // the arguments are still alive.
    return drawnClearImage(rect, [&](draw::BitmapContext& c) {
        // A negative count is outside the domain: it strokes nothing, as 0 does.
        const auto n = std::size_t(std::clamp<std::int64_t>(count, 0, std::int64_t(points.size())));
        c.concatenate(transform);
        c.setStrokeColor({0.86, 0.13, 0.10, 0.92});
        c.setLineWidth(0.03 * size);
        c.setLineCap(draw::LineCap::round);
        c.setLineJoin(draw::LineJoin::round);
        draw::Path line;
        line.addLines(std::vector<Point>(points.begin(), points.begin() + std::ptrdiff_t(n)));
        c.strokePath(line);
    });
}

image::Image loupeShadowImage(const Rect& rect, Point centre, double r)
{
    return drawnClearImage(rect, [=](draw::BitmapContext& c) {
        c.setFillColor(draw::Color::grey(0, 0.6));
        // The disc has radius 1.12 r and its centre lies 0.1 r right of and 0.14 r below the given
        // one. With r = 100 it spans −102 to 122 across and −126 to 98 up.
        c.fillEllipse({centre.x - 1.02 * r, centre.y - 1.26 * r, 2.24 * r, 2.24 * r});
    });
}

image::Image scratchesMask(const Rect& rect, std::int64_t frame, double lineWidth, double amount, const Rect& area)
{
    return drawnMask(rect, [=](draw::BitmapContext& c) { filmScratches(c, frame, lineWidth, amount, area); });
}

image::Image gateMask(const Rect& rect, double s, const Rect& g)
{
    return roundedRectMask(rect, g.insetBy(0.012 * s, 0.012 * s), 0.07 * s);
}

image::Image roundedRectMask(const Rect& rect, const Rect& q, double radius)
{
    return drawnMask(rect, [=](draw::BitmapContext& c) {
        draw::Path path;
        path.addRoundedRect(q, radius, radius);
        c.fillPath(path);
    });
}

image::Image rectMask(const Rect& rect, const Rect& q)
{
    return drawnMask(rect, [=](draw::BitmapContext& c) { c.fillRect(q); });
}

image::Image gridLinesMask(const Rect& rect, double s, double ox, double oy, double d, const Rect& area)
{
    return drawnMask(rect, [=](draw::BitmapContext& c) {
        // Lines every d from fmod(offset, d) up to the far edge: a spacing
        // that is not a positive number, or so small against the area that
        // the lines could not be counted, draws none.
        if (!(d > 0) || !area.isFinite() || (area.width + std::abs(ox)) / d > 1e5 ||
            (area.height + std::abs(oy)) / d > 1e5)
            return;
        c.setLineWidth(std::max(s / 700, 1.0));
        draw::Path lines;
        // The lines are phased from coordinate 0, not from the area's edge: an offset of 45 with
        // spacing 20 starts at 5, then 25, 45 and so on. fmod keeps the sign, so −30 starts at
        // −10. A NaN offset fails the loop test at once and draws nothing.
        for (double x = std::fmod(ox, d); x < area.maxX(); x += d) {
            lines.moveTo({x, area.minY()});
            lines.lineTo({x, area.maxY()});
        }
        for (double y = std::fmod(oy, d); y < area.maxY(); y += d) {
            lines.moveTo({area.minX(), y});
            lines.lineTo({area.maxX(), y});
        }
        c.strokePath(lines);
    });
}

image::Image aeroplaneMask(const Rect& rect, double x, double y, double angle, double size)
{
    return drawnMask(rect, [=](draw::BitmapContext& c) {
        // Translation comes before rotation so that the aeroplane turns about its own centre; the
        // other order would swing it around the coordinate origin.
        c.translateBy(x, y);
        c.rotateBy(angle);
        c.fillPath(aeroplanePath(size), draw::FillRule::nonZero);
    });
}

image::Image cueDotMask(const Rect& rect, std::uint64_t seed, double a, double b, Point centre)
{
    return drawnMask(rect, [=](draw::BitmapContext& c) {
        draw::Path dot;
        for (int i = 0; i < 40; ++i) {
            const double angle = 2 * pi * i / 40;
            // For draws from 0 to 1 the distance stays within 10 % of a × b, so the outline is
            // rough but still reads as a dot. One corner falls every 9 degrees.
            const double distance = a * b * (0.9 + 0.2 * seededRandoms(seed + 900, std::uint64_t(i)));
            const Point p{centre.x + distance * std::cos(angle), centre.y + distance * std::sin(angle)};
            if (i == 0) dot.moveTo(p);
            else dot.lineTo(p);
        }
        dot.close();
        c.fillPath(dot);
    });
}

image::Image scratchLinesMask(const Rect& rect, std::int64_t count, std::uint64_t seed, const Rect& area, double W,
                              double H)
{
    return drawnMask(rect, [=](draw::BitmapContext& c) {
        // Counts run from 0 (four scratches) to 4 (none).
        const std::int64_t scratches = 4 - std::clamp<std::int64_t>(count, 0, 4);
        for (std::int64_t i = 0; i < scratches; ++i) {
            const auto k = std::uint64_t(i);
            const double x = area.minX() + W * seededRandoms(seed + 700, k);
            // With H = 1000 the widths run from 1 to 3; the floor of 1 keeps scratches visible in
            // small frames.
            c.setLineWidth(std::max(0.002 * H * (seededRandoms(seed + 710, k) + 0.5), 1.0));
            draw::Path line;
            line.moveTo({x, area.minY()});
            // The far end drifts by at most 0.005 × W to either side, so a scratch is nearly but
            // not exactly upright.
            line.lineTo({x + 0.01 * W * (seededRandoms(seed + 720, k) - 0.5), area.maxY()});
            c.strokePath(line);
        }
    });
}

image::Image leaderRingsMask(const Rect& rect, double s, Point centre)
{
    return drawnMask(rect, [=](draw::BitmapContext& c) {
        c.setLineWidth(std::max(0.009 * s, 1.5));
        for (double r : {0.42 * s, 0.35 * s}) c.strokeEllipse({centre.x - r, centre.y - r, 2 * r, 2 * r});
    });
}

image::Image reelDirtMask(const Rect& rect, std::uint64_t seed, double z, const Rect& area, double W, double H)
{
    return drawnMask(rect, [=](draw::BitmapContext& c) {
        const double x0 = area.minX(), y0 = area.minY();
        for (std::uint64_t i = 0; i < 6; ++i) {
            // The constant seeds 43 to 45 keep the specks in place whatever the seed; only the
            // hair below depends on it.
            const double r = 0.002 * z * (2 * seededRandoms(43, i) + 0.6);
            c.fillEllipse({x0 + W * seededRandoms(44, i), y0 + H * seededRandoms(45, i), 2 * r, 1.6 * r});
        }
        // The tremble is at most 0.002 × z either way. It is left out at the root, added once at
        // the middle points and twice at the tip, so the hair sways from a fixed root on the
        // area's lower edge.
        const double j = 0.004 * z * (seededRandoms(seed, 5) - 0.5);
        const double x = x0 + 0.27 * W, y = y0;
        c.setLineWidth(std::max(0.0022 * z, 1.0));
        c.setLineCap(draw::LineCap::round);
        draw::Path hair;
        hair.moveTo({x, y});
        hair.cubicTo({x - 0.05 * z, y + 0.06 * z}, {x + 0.11 * z + j, y + 0.07 * z}, {x + 0.05 * z + j, y + 0.14 * z});
        hair.cubicTo({x + 0.02 * z, y + 0.18 * z}, {x + 0.005 * z, y + 0.17 * z}, {x + 0.015 * z + 2 * j, y + 0.19 * z});
        c.strokePath(hair);
    });
}

image::Image circleMask(const Rect& rect, Point centre, double r)
{
    return drawnMask(rect, [=](draw::BitmapContext& c) { c.fillEllipse({centre.x - r, centre.y - r, 2 * r, 2 * r}); });
}

image::Image clockSweepMask(const Rect& rect, Point centre, double r, double fraction)
{
    return drawnMask(rect, [=](draw::BitmapContext& c) {
        if (!(fraction > 0)) return;
        // A full turn needs its own case: the arc's end angle would coincide with its start, which
        // leaves the sweep ambiguous.
        if (fraction >= 1) {
            c.fillEllipse({centre.x - r, centre.y - r, 2 * r, 2 * r});
            return;
        }
        draw::Path pie;
        pie.moveTo(centre);
        // With y up, clockwise means a falling angle, starting from π/2 at twelve o'clock. A
        // fraction of 0.25 ends at angle 0, which is three o'clock.
        pie.addArc(centre, r, pi / 2, pi / 2 - 2 * pi * fraction, true);
        pie.close();
        c.fillPath(pie);
    });
}

image::Image belowLineMask(const Rect& rect, double lineY, double width, const Rect& area)
{
    // With y up, the white part is where y is greater than lineY: for an area from 0 to 100 and a
    // line at 30, it is 70 high.
    return drawnMask(rect,
                     [=](draw::BitmapContext& c) { c.fillRect({area.minX(), lineY, width, area.maxY() - lineY}); });
}

image::Image scanLineMask(const Rect& rect, double lineY, double width, const Rect& area)
{
    return drawnMask(rect, [=](draw::BitmapContext& c) { c.fillRect({area.minX(), lineY - 1, width, 2}); });
}

image::Image slideWindowMask(const Rect& rect, const Rect& q, double e, double f, double g)
{
    return roundedRectMask(rect, q.insetBy(e, e), 0.05 * f * g);
}

const std::shared_ptr<const std::vector<float>>& crossProcessCube()
{
    // Initialising a function static is thread-safe in C++, so concurrent first callers wait for a
    // single build and then share the same read-only data.
    static const std::shared_ptr<const std::vector<float>> cube = [] {
        auto data = std::make_shared<std::vector<float>>(std::size_t(32 * 32 * 32 * 4));
        auto smooth = [](double t) { return t * t * (3 - 2 * t); };
        std::size_t i = 0;
        // The nesting fixes the layout: entry (r, g, b) starts at float 4 × (r + 32 g + 1024 b),
        // so one step of green is 128 floats and one of blue 4096. Reordering the loops would swap
        // the colour axes.
        for (int b = 0; b < 32; ++b) {
            for (int g = 0; g < 32; ++g) {
                for (int r = 0; r < 32; ++r) {
                    const double tr = r / 31.0, tg = g / 31.0, tb = b / 31.0;
                    // Blue is squeezed into 0.2 to 0.75, which tints shadows blue and highlights
                    // yellow. Green goes 70 % of the way to the S-curve with a slight lift; red
                    // goes 120 % of the way, for the strongest contrast.
                    const double bb = tb * 0.55 + 0.2;
                    const double gg = (tg + (smooth(tg) - tg) * 0.7) * 1.03 + 0.02;
                    const double rr = tr + (smooth(tr) - tr) * 1.2;
                    const double l = 0.3 * rr + 0.59 * gg + 0.11 * bb;
                    // Pushes each channel 25 % further from the luma, then clamps because that can
                    // leave the range. Black comes in as (0, 0.02, 0.2) with luma 0.034 and is
                    // stored as about (0, 0.017, 0.242).
                    for (double v : {rr, gg, bb}) (*data)[i++] = float(std::clamp(l + (v - l) * 1.25, 0.0, 1.0));
                    (*data)[i++] = 1.0f;
                }
            }
        }
        return std::shared_ptr<const std::vector<float>>(std::move(data));
    }();
    return cube;
}

const image::Image& synthwaveGradient()
{
    static const image::Image strip = [] {
        const Rect rect{0, 0, 256, 1};
        image::Image drawnStrip = drawnClearImage(rect, [](draw::BitmapContext& c) {
            draw::Gradient gradient;
            gradient.colors = {{0.02, 0.0, 0.08, 1}, {0.25, 0.04, 0.45, 1}, {0.85, 0.1, 0.6, 1},
                               {1.0, 0.5, 0.25, 1}, {1.0, 0.93, 0.65, 1}};
            c.drawLinearGradient(gradient, {0, 0}, {256, 0});
        });
        if (drawnStrip.isEmpty()) return image::Image::constant(image::colorFromSRGB(0.5, 0.5, 0.5)).cropped(rect);
        return drawnStrip;
    }();
    return strip;
}

} // namespace ravelmoss
