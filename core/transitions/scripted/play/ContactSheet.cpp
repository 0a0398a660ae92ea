/*
 * Pulls back from the outgoing shot to show it as one frame on a sheet of film strips, circles the
 * next frame in pencil, and slides a loupe over it until the incoming shot fills the picture.
 * renderContactSheet turns progress into a view rectangle on the sheet, and Sheet::render draws
 * the sheet through the resulting transform, once for the frame and again, magnified, for the
 * loupe. Sheet coordinates are those of the extent. The strips' offsets come from fixed seeds, and
 * the set edge numbers are kept in a cache shared between calls.
 */
#include "core/transitions/scripted/play/ContactSheet.h"

#include "core/transitions/scripted/PlayKit.h"

#include "core/effects/LensDrops.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"
#include "core/transitions/scripted/PropCache.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <array>
#include <memory>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <cstring>
#include <cmath>
#include <numbers>
#include <string>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace ContactSheet {

using scripted::f;
using scripted::smooth;
using scripted::source;
using scripted::checkedWith;
using scripted::lerpRect;
using image::Vec4;
using std::numbers::pi;

namespace {

// The strips' edge numbers, set once per label and size: a frame draws 16
// labels on each of up to nine strips, twice (the sheet and the loupe's
// view of it). A few sizes are in use at a time (preview, export, icons).
using EdgeNumberKey = std::pair<std::string, double>;
struct EdgeNumberKeyHash {
    std::size_t operator()(const EdgeNumberKey& k) const
    {
        return std::hash<std::string>()(k.first) ^ (std::hash<double>()(k.second) * 31);
    }
};
using EdgeNumberLines = foundation::BoundedCache<EdgeNumberKey, std::shared_ptr<const draw::TextLine>, EdgeNumberKeyHash>;

EdgeNumberLines& edgeNumberLines()
{
    static EdgeNumberLines lines(TransitionRenderer::edgeNumberLinesLimit);
    return lines;
}

// The arguments are the picture, then centre x, centre y, radius and bend in one vector;
// renderContactSheet passes them in this same order, so change both together.
const image::Kernel loupeKernel(image::KernelKind::general, "loupe", source("loupe.glsl"),
                                checkedWith([](const Image& p) {
                                    return std::vector<image::KernelArgument>{p.clampedToExtent(), Vec4{32, 18, 14, 0.8f}};
                                }));

Rect scaledAbout(const Rect& r, double k)
{
    return {r.midX() - k * r.width / 2, r.midY() - k * r.height / 2, k * r.width, k * r.height};
}

// The view rectangle shown filling the frame.
AffineTransform viewing(const Rect& view, const Rect& E)
{
    // Moves the view's corner to zero, stretches it to the extent's size and moves it to the
    // extent's corner. The view must have a width and height above zero, and the extent's
    // proportions if the picture is not to be distorted.
    return AffineTransform::translation(-view.minX(), -view.minY())
        .then(AffineTransform::scale(E.width / view.width, E.height / view.height))
        .then(AffineTransform::translation(E.minX(), E.minY()));
}

Image contactPrintLook(const Image& picture)
{
    image::ColorMatrixVectors warm;
    // Only green and blue are cut, to 0.985 and 0.95, so the greys lean warm.
    warm.g = {0, 0.985, 0, 0};
    warm.b = {0, 0, 0.95, 0};
    return image::colorMatrix(image::colorControls(picture, 0, -0.02, 1.15), warm);
}

// Lays out the strips in the extent's own coordinates. The cells have the extent's proportions: a
// 1980x1080 extent gives cells 300 wide and about 163.6 high, 315 apart. It is filled by position
// in renderContactSheet, so the order of the fields matters.
struct Sheet {
    Rect E;
    double cw, ch, pitch;
    Image fromPrint, toPrint;

    // Column 2.5 is the middle, so frames 2 and 3 lie half a pitch to either side of it.
    Rect frameRect(int c) const
    {
        return {E.midX() + pitch * (c - 2.5) - cw / 2, E.midY() - ch / 2, cw, ch};
    }
    // The height is one cell plus a rail of 0.22 of the cell height on each side. Two spare
    // pitches at either end keep the strip's ends out of view when it is shifted and turned.
    Rect band() const { return {E.minX() - 2 * pitch, E.midY() - 0.72 * ch, E.width + 4 * pitch, 1.44 * ch}; }
    AffineTransform rowT(int r) const
    {
        // Strip 0 must stay unmoved: renderContactSheet takes its two main cells straight from
        // frameRect, without this transform.
        if (r == 0)
            return {};
        const double u = seededRandoms(77, std::uint64_t(std::int64_t(r)));
        const double v = seededRandoms(78, std::uint64_t(std::int64_t(r)));
        return AffineTransform::translation(-E.midX(), -E.midY())
            .then(AffineTransform::rotation(0.014 * (v - 0.5)))
            .then(AffineTransform::translation(E.midX() + 0.3 * cw * (u - 0.5), E.midY() + 1.58 * ch * r));
    }
    // The picture a frame shows, over the extent.
    Image look(int r, int c) const
    {
        // Counts frames along the whole film, eight to a strip. On strip 0 columns up to 2 show
        // the outgoing shot and the rest the incoming one; strips above (r > 0) get only the
        // outgoing shot, and strips below only the incoming one, since column -1 of strip -1 is
        // already 7.
        const int n = c - 8 * r;
        const Image& print = n < 3 ? fromPrint : toPrint;
        // These two are the frames the view starts and ends on. They stay undisturbed so that the
        // real shots, dissolved over them, line up.
        if (r == 0 && (c == 2 || c == 3))
            return print;
        const auto seed = std::uint64_t(std::int64_t(n) + 500);
        auto d = [seed](std::uint64_t k) { return seededRandoms(seed, k); };
        // With draws from 0 to 1 the picture grows by at least 6%, which leaves 3% spare on each
        // side. The shift is at most 2.5%, so no empty edge enters the cell.
        const double k = 1.06 + 0.14 * d(1);
        return ravelmoss::exposureAdjust(print, (d(4) - 0.5) * 0.6)
            .transformed(AffineTransform::translation(-E.midX(), -E.midY())
                             .then(AffineTransform::scale(k, k))
                             .then(AffineTransform::translation(E.midX() + (d(2) - 0.5) * 0.05 * E.width,
                                                                E.midY() + (d(3) - 0.5) * 0.05 * E.height)))
            .cropped(E);
    }
    // Shrinks a picture that fills the extent into a cell. Only the cell's corner is read; its
    // size is taken to be cw by ch.
    AffineTransform into(const Rect& cell) const
    {
        return AffineTransform::translation(-E.minX(), -E.minY())
            .then(AffineTransform::scale(cw / E.width, ch / E.height))
            .then(AffineTransform::translation(cell.minX(), cell.minY()));
    }

    // `X` takes sheet coordinates to the output and `K` is the part of the output wanted. Film,
    // holes and numbers are drawn first in one pass, then the pictures are laid over them.
    Image render(const AffineTransform& X, const Rect& K) const
    {
        Image sheet = Image::constant(image::colorFromSRGB(0.018, 0.017, 0.016)).cropped(K);
        std::vector<std::pair<int, AffineTransform>> strips;
        for (int r = -4; r <= 4; ++r) {
            // The strip's own tilt comes first and the view after it; strips that miss `K` are
            // dropped here for both passes.
            const AffineTransform full = rowT(r).then(X);
            if (full.apply(band()).intersects(K))
                strips.emplace_back(r, full);
        }
        const double rail = 0.22 * ch;
        sheet = drawnClearImage(K, [&](draw::BitmapContext& c) {
                    for (const auto& [r, full] : strips) {
                        c.saveState();
                        c.concatenate(full);
                        c.setFillColor(draw::Color::grey(0.1));
                        c.fillRect(band());
                        c.setFillColor(draw::Color::grey(0.012));
                        draw::Path holes;
                        const double w = pitch * 0.125 * 0.52, h = 0.42 * rail;
                        // Eight holes to a pitch, with k = 24 at the middle. The run reaches five
                        // pitches either way, while the band ends about 5.14 pitches out.
                        for (int k = -16; k <= 64; ++k) {
                            const double x = E.midX() + pitch * (k / 8.0 - 3);
                            for (double y : {E.midY() + ch / 2 + rail / 2, E.midY() - ch / 2 - rail / 2})
                                holes.addRoundedRect({x - w / 2, y - h / 2, w, h}, w / 4, w / 4);
                        }
                        c.fillPath(holes);
                        c.setFillColor({0.84, 0.82, 0.75, 1});
                        // Measured on the sheet, not on the screen, so zooming leaves the cache
                        // key alone and the same set lines serve the whole move.
                        const double size = std::max(0.11 * ch, 0.01);
                        for (int j = 0; j < 8; ++j) {
                            const auto labels = TransitionRenderer::contactStripLabels(r, j);
                            // Label j belongs to picture column j - 1: j = 3 sits under column 2,
                            // which on strip 0 is numbered 24.
                            const double cx = E.midX() + pitch * (j - 3.5);
                            const double y = E.midY() - ch / 2 - 0.95 * rail;
                            for (int side = 0; side < 2; ++side) {
                                const auto line = TransitionRenderer::edgeNumberLine(labels[std::size_t(side)], size);
                                if (!line)
                                    break; // no font: the strips go without numbers
                                const double x = cx + (side ? pitch / 4 : -pitch / 4);
                                c.drawTextLine(*line, {x - line->width / 2, y});
                            }
                        }
                        c.restoreState();
                    }
                }).compositedOver(sheet);
        for (const auto& [r, full] : strips) {
            // Eight columns reach four pitches either side of the middle, and the full extent
            // shows about 3.14, which leaves room for the strips' shifts.
            for (int c = -1; c <= 6; ++c) {
                const Rect cell = frameRect(c);
                if (!full.apply(cell).intersects(K))
                    continue;
                sheet = look(r, c).transformed(into(cell).then(full)).compositedOver(sheet);
            }
        }
        return sheet.cropped(K);
    }
};

// Traces a hand-drawn loop just outside `rect` as 91 points, starting at the upper left and
// running clockwise for 1.14 turns.
std::vector<Point> pencilLoopPoints(const Rect& rect, double w, double h)
{
    const Rect r{rect.minX() - 0.1 * w, rect.minY() - 0.17 * h, rect.width + 0.2 * w, rect.height + 0.34 * h};
    std::vector<Point> points;
    // A power below 1 pushes the ellipse out towards its corners: at 45 degrees 0.707 becomes
    // about 0.856, which gives a rounded box. The sign is put back by hand because pow cannot take
    // a negative base here.
    auto power = [](double v) { return (v < 0 ? -1 : 1) * std::pow(std::abs(v), 0.45); };
    for (int i = 0; i <= 90; ++i) {
        const double s = i / 90.0 * 1.14, theta = 3 * pi / 4 - 2 * pi * s;
        // The two sines make the line unsteady. The last term acts only after a full turn, so the
        // tail drifts outside the start instead of retracing it.
        const double wobble = 1 + 0.035 * std::sin(9 * s + 1) + 0.015 * std::sin(23 * s) + 0.12 * std::max(s - 1, 0.0);
        points.push_back({r.midX() + r.width / 2 * wobble * power(std::cos(theta)),
                          r.midY() + r.height / 2 * wobble * power(std::sin(theta))});
    }
    return points;
}

// The loupe's ring, and its glass darkening towards the rim by `shading`.
Image loupeRing(const Rect& rect, double r, Point c, double shading)
{
    return drawnClearImage(rect, [&](draw::BitmapContext& g) {
        g.saveState();
        draw::Path disc;
        disc.addEllipse({c.x - r, c.y - r, 2 * r, 2 * r});
        g.clip(disc);
        g.drawRadialGradient({{draw::Color::grey(0, 0), draw::Color::grey(0, 0.45 * shading)}, {0.82, 1}}, c, 0, c, r);
        g.restoreState();
        draw::Path ring;
        ring.addEllipse({c.x - 1.13 * r, c.y - 1.13 * r, 2.26 * r, 2.26 * r});
        ring.addEllipse({c.x - r, c.y - r, 2 * r, 2 * r});
        g.setFillColor(draw::Color::grey(0.06));
        // Even-odd filling leaves the inner circle open; the glass must stay clear for the picture
        // beneath.
        g.fillPath(ring, draw::FillRule::evenOdd);
        g.setLineWidth(std::max(0.025 * r, 1.0));
        draw::Path glint;
        // A highlight on the upper left of the ring, at 1.10 of the radius and so inside its 1.13
        // edge.
        glint.addArc(c, 1.10 * r, 0.55 * pi, 1.05 * pi, false);
        g.setStrokeColor(draw::Color::grey(0.5, 0.8));
        g.strokePath(glint);
        g.setStrokeColor(draw::Color::grey(0.22));
        g.strokeEllipse({c.x - 1.02 * r, c.y - 1.02 * r, 2.04 * r, 2.04 * r});
    });
}

} // namespace

} // namespace ContactSheet

namespace TransitionRenderer {

// Each strip carries on where the one above stops: strip 0 runs from 21 to 28 and strip -1 starts
// at 29. The second label marks the half frame.
std::array<std::string, 2> contactStripLabels(int strip, int frame)
{
    const std::string n = std::to_string(21 - 8 * strip + frame);
    return {n, n + "A"};
}

// Null when the font is missing, so callers must check. The shared pointer keeps a line alive for
// its user even after the cache has dropped it.
std::shared_ptr<const draw::TextLine> edgeNumberLine(const std::string& label, double size)
{
    using namespace ContactSheet;
    return edgeNumberLines().valueOrMake({label, size}, [&]() -> std::shared_ptr<const draw::TextLine> {
        const auto font = draw::Font::withPostScriptName("Helvetica-Bold", size);
        if (!font)
            return nullptr;
        return std::make_shared<const draw::TextLine>(draw::TextLine::make(draw::AttributedText(label, {*font})));
    });
}

std::size_t edgeNumberLinesKept() { return ContactSheet::edgeNumberLines().count(); }

Image renderContactSheet(const Image& from, const Image& to, double p, const Rect& E)
{
    using namespace ContactSheet;
    if (E.isEmpty() || !E.isFinite())
        return Image();
    const double W = E.width, H = E.height;
    Sheet sheet{E, W / 6.6, (W / 6.6) * H / W, 1.05 * (W / 6.6), contactPrintLook(from), contactPrintLook(to)};
    const Rect cellA = sheet.frameRect(2), cellB = sheet.frameRect(3);
    const Rect Z{E.minX() + 0.05 * W + 0.1 * (cellB.midX() - E.midX()), E.minY() + 0.05 * H, 0.9 * W, 0.9 * H};
    // The view pulls back from the outgoing cell to the whole sheet by 0.18, drifts in slowly
    // until 0.68, then closes on the incoming cell by 0.97. Each stage starts at the rectangle
    // where the last one ended, so the move has no jumps.
    Rect V;
    if (p < 0.18)
        V = lerpRect(cellA, E, smooth(p / 0.18));
    else if (p < 0.68)
        V = lerpRect(E, Z, smooth((p - 0.18) * 2));
    else
        V = lerpRect(Z, scaledAbout(cellB, 1.6), smooth((p - 0.68) / 0.29));
    const AffineTransform T = viewing(V, E);
    const double R = 0.864 * std::hypot(sheet.cw, sheet.ch);
    // How many of the loop's 91 points are drawn so far, from 0.22 to 0.44. The 91 must match the
    // count from pencilLoopPoints.
    const std::int64_t loopCount =
        std::max<std::int64_t>(std::int64_t(smooth((p - 0.22) / 0.22) * 91), 2);
    const auto loop = pencilLoopPoints(cellB, sheet.cw, sheet.ch);

    // The loupe, from 0.46.
    const double m = smooth((p - 0.46) / 0.2);
    const Point S{E.maxX() + 1.3 * R, E.minY() - 0.6 * R}, B{cellB.midX(), cellB.midY()};
    // The loupe slides from beyond the lower right corner to the middle of the incoming cell. The
    // sine lifts its path on the way and is zero at both ends.
    const Point C{S.x + m * (B.x - S.x), S.y + m * (B.y - S.y) + 0.3 * R * std::sin(m * pi)};
    // The loupe lies on the sheet, so its centre and radius go through the view and grow as the
    // view closes in.
    const Point P = T.apply(C);
    const double Rs = R * W / V.width;
    double farthest = 0;
    for (Point corner : {Point{E.minX(), E.minY()}, Point{E.maxX(), E.minY()}, Point{E.minX(), E.maxY()},
                         Point{E.maxX(), E.maxY()}})
        farthest = std::max(farthest, std::hypot(corner.x - P.x, corner.y - P.y));
    // Once the glass reaches past the farthest corner, the sheet beneath need not be drawn. At the
    // end the radius is 0.864 / 1.6 = 0.54 of the frame's diagonal, and 0.98 of that still beats
    // the half diagonal.
    const bool covered = p > 0.46 && 0.98 * Rs > farthest;

    Image result = Image::constant({0, 0, 0, 1}).cropped(E);
    if (!covered) {
        result = sheet.render(T, E);
        if (p > 0.22)
            result = greasePencilImage(E, T, loop, loopCount, sheet.cw).compositedOver(result);
        result = result.cropped(E);
        // The opening view is exactly this cell, so the outgoing shot first fills the frame in its
        // own colours, then dissolves into its print between 0.03 and 0.13.
        if (p < 0.14)
            result = withAlpha(from.transformed(sheet.into(cellA).then(T)), 1 - smooth((p - 0.03) / 0.1))
                         .compositedOver(result)
                         .cropped(E);
    }
    if (p <= 0.46)
        return result;

    const Rect shadowRect = Rect{P.x - 1.4 * Rs, P.y - 1.5 * Rs, 2.8 * Rs, 2.8 * Rs}.intersection(E);
    const Rect lensRect = Rect{P.x - Rs, P.y - Rs, 2 * Rs, 2 * Rs}.intersection(E);
    if (shadowRect.isEmpty() || lensRect.isEmpty())
        return result;
    // Enlarges about the loupe's centre before applying the view, so the point under the middle of
    // the glass stays where it is on the sheet.
    const AffineTransform MT = AffineTransform::translation(-C.x, -C.y)
                                   .then(AffineTransform::scale(1.6, 1.6))
                                   .then(AffineTransform::translation(C.x, C.y))
                                   .then(T);
    Image lens = sheet.render(MT, lensRect);
    // Between 0.84 and 0.95 the print under the glass dissolves into the real incoming shot.
    const double d = smooth((p - 0.84) / 0.11);
    if (d > 0)
        lens = withAlpha(to.transformed(sheet.into(cellB).then(MT)), d).compositedOver(lens);
    if (p > 0.22)
        lens = greasePencilImage(lensRect, MT, loop, loopCount, sheet.cw).compositedOver(lens);
    lens = lens.cropped(lensRect);
    const double bend = 1 - smooth((p - 0.72) / 0.23);
    if (bend > 0) {
        const Rect square{P.x - Rs, P.y - Rs, 2 * Rs, 2 * Rs};
        // The kernel may read from anywhere in the lens, so it asks for the whole square as well
        // as the requested area. Clamping supplies pixels where the square reaches past the frame.
        if (auto bent = loupeKernel.apply(lensRect, {lens.clampedToExtent(), Vec4{f(P.x), f(P.y), f(Rs), f(bend)}},
                                          [square](int, const Rect& r) {
                                              const double x0 = std::min(r.minX(), square.minX());
                                              const double y0 = std::min(r.minY(), square.minY());
                                              return Rect{x0, y0, std::max(r.maxX(), square.maxX()) - x0,
                                                          std::max(r.maxY(), square.maxY()) - y0};
                                          }))
            lens = bent->cropped(lensRect);
    }
    if (!covered)
        result = transitions::softened(loupeShadowImage(shadowRect, P, Rs).clampedToExtent(), 0.08 * Rs)
                     .cropped(shadowRect)
                     .compositedOver(result);
    // The lens is cut at a fractional rectangle; over the sheet, its edge
    // pixels stay opaque where the circle's soft edge reaches them.
    result = ravelmoss::blendWithMask(lens.compositedOver(result), result, circleMask(lensRect, P, Rs));
    // The glass's rim shading fades with the lens's bending: once the loupe
    // covers the frame its rim lies over the picture's corners, and the last
    // frames must show the incoming picture itself.
    return loupeRing(shadowRect, Rs, P, std::max(bend, 0.0)).compositedOver(result).cropped(E);
}

} // namespace TransitionRenderer

namespace transitions {

// Passes no frame number: the picture depends on progress and the two shots.
Drawn drawContactSheet(const TransitionCall& call)
{
    using namespace ContactSheet;
    return TransitionRenderer::renderContactSheet(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
