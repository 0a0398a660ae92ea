/*
 * Draws one frame of an instant-photo transition from the progress value. A flash hides the cut
 * from the outgoing picture to a tilted print, whose picture develops and then grows until it
 * fills the frame. renderInstantPhoto composes the print in the card's own coordinates and places
 * it with a single transform; the drawing helpers supply cached layers that are blended onto it.
 * Those layers fade away during the zoom, so the end is the plain incoming picture.
 */
#include "core/transitions/scripted/play/InstantPhoto.h"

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
namespace InstantPhoto {

using scripted::smooth;
using std::numbers::pi;

namespace {

// A hand-drawn stroke through the points: smooth quadratic pieces through
// their midpoints, the width changing every fourth piece.
void smoothPen(draw::BitmapContext& c, const std::vector<Point>& points, std::uint64_t seed, double width)
{
    c.setLineCap(draw::LineCap::round);
    c.setLineJoin(draw::LineJoin::round);
    // Each piece runs from midpoint to midpoint, so neighbours meet in the same direction and the
    // line has no corners. Fewer than three points draw nothing, and the stroke stops half a
    // segment short of either end.
    for (std::size_t j = 1; j + 1 < points.size(); ++j) {
        c.setLineWidth(width * (0.75 + 0.5 * seededRandoms(seed, j / 4)));
        const Point a = points[j - 1], b = points[j], e = points[j + 1];
        draw::Path piece;
        piece.moveTo({(a.x + b.x) / 2, (a.y + b.y) / 2});
        piece.quadTo(b, {(b.x + e.x) / 2, (b.y + e.y) / 2});
        c.strokePath(piece);
    }
}

// Paints the layer that is multiplied onto the print. White leaves the print unchanged there, so
// the card is filled with white first and only the marks darken it.
void drawInstantPhotoFrame(draw::BitmapContext& c, std::uint64_t seed, const Rect& card, const Rect& window)
{
    c.setFillColor({1, 1, 1, 1});
    c.fillRect(card);
    c.setStrokeColor(draw::Color::grey(0.55, 0.5));
    c.setLineWidth(std::max(0.004 * card.width, 1.0));
    draw::Path edge;
    // Only the left and top sides of the window are stroked.
    edge.moveTo({window.minX(), window.minY()});
    edge.lineTo({window.minX(), window.maxY()});
    edge.lineTo({window.maxX(), window.maxY()});
    c.strokePath(edge);

    // b is the height of the margin below the window; the size and baseline of the writing follow
    // from it.
    const double b = window.minY() - card.minY(), h = 0.13 * b;
    const double x0 = card.minX() + 0.1 * card.width, y0 = card.minY() + 0.42 * b;
    const auto words = instantPhotoMarks(seed, x0, y0, 0.6 * card.width, h);
    c.setStrokeColor({0.12, 0.17, 0.48, 0.85});
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i].size() >= 3)
            smoothPen(c, words[i], seed + i, std::max(0.13 * h, 1.0));
    // The end of the last word sets the length of the underline and the place of the heart.
    // Without words it falls back to the start of the line.
    const double X = words.empty() || words.back().empty() ? x0 : words.back().back().x;
    std::vector<Point> underline;
    for (int k = 0; k <= 12; ++k) {
        const double t = k / 12.0;
        // The underline reaches 0.3 h past the writing at both ends and sinks from 0.9 h to 1.15 h
        // below the baseline.
        underline.push_back({x0 - 0.3 * h + t * (X - x0 + 0.6 * h), y0 - h * (0.9 + 0.25 * t * t)});
    }
    smoothPen(c, underline, seed + 50, std::max(0.12 * h, 1.0));
    // The heart is 0.88 h wide to each side of its centre, so the limit of 1.5 h keeps it inside
    // the card's right edge even after long writing.
    const Point heart{std::min(card.maxX() - 1.5 * h, X + 1.6 * h), y0 + 0.4 * h};
    const double e = 0.055 * h;
    std::vector<Point> outline;
    for (int k = 0; k <= 40; ++k) {
        const double th = 2 * pi * k / 40;
        outline.push_back({heart.x + 16 * e * std::pow(std::sin(th), 3),
                           heart.y + e * (13 * std::cos(th) - 5 * std::cos(2 * th) - 2 * std::cos(3 * th) - std::cos(4 * th))});
    }
    smoothPen(c, outline, seed + 60, std::max(0.12 * h, 1.0));
    c.setStrokeColor(draw::Color::grey(0.7, 0.35));
    c.setLineWidth(std::max(0.003 * card.width, 1.0));
    draw::Path crease;
    crease.moveTo({card.minX(), card.minY() + 0.13 * card.height});
    crease.cubicTo({card.minX() + 0.05 * card.width, card.minY() + 0.08 * card.height},
                   {card.minX() + 0.11 * card.width, card.minY() + 0.03 * card.height},
                   {card.minX() + 0.16 * card.width, card.minY()});
    c.strokePath(crease);
}

// Paints the layer that is screened onto the print, where black changes nothing: a diagonal band
// of light and a small patch of broken rings near the lower left corner of the window.
void drawInstantPhotoSheen(draw::BitmapContext& c, const Rect& window)
{
    c.saveState();
    c.clipToRect(window);
    c.drawLinearGradient({{draw::Color::grey(0), draw::Color::grey(0.15), draw::Color::grey(0)}, {0.3, 0.45, 0.62}},
                         {window.minX(), window.maxY()}, {window.maxX(), window.minY()});
    const Point centre{window.minX() + 0.14 * window.width, window.minY() + 0.2 * window.height};
    c.setLineWidth(std::max(0.07 * window.width * 0.035, 0.6));
    for (std::uint64_t i = 1; i <= 12; ++i) {
        const double t = double(i) / 12, radius = 0.07 * window.width * t;
        c.setStrokeColor(draw::Color::grey(0.16 * (1 - 0.6 * t)));
        for (int arc = 0; arc < 3; ++arc) {
            // The three arcs start about a third of a turn apart and span 1.6 radians each. The
            // random shift makes the gaps between them uneven from ring to ring.
            const double a = 2.1 * arc + 0.8 * seededRandoms(i, std::uint64_t(arc));
            draw::Path ring;
            ring.addArc({0, 0}, radius, a, a + 1.6, false);
            const AffineTransform frame = AffineTransform::scale(1, 1.35)
                                              .then(AffineTransform::rotation(0.5))
                                              .then(AffineTransform::translation(centre.x, centre.y));
            // The path is transformed, not the context, so the stretch by 1.35 does not thicken
            // the line.
            c.strokePath(ring.transformed(frame));
        }
    }
    c.restoreState();
}

} // namespace

} // namespace InstantPhoto

namespace TransitionRenderer {

Image renderInstantPhoto(const Image& from, const Image& to, double p, const Rect& E)
{
    using namespace InstantPhoto;
    if (E.isEmpty() || !E.isFinite())
        return Image();
    const double W = E.width, H = E.height, M = std::min(W, H), N = std::max(W, H);
    // The value passed on is not clamped, so the timeline relies on smooth to hold 0 before a and
    // 1 after b.
    auto step = [p](double a, double b) { return smooth((p - a) / (b - a)); };
    // The flash peaks at p = 0.05 with full opacity, exactly where the early return below stops
    // applying, so the change of scene is covered. At p = 0.08 it is down to 0.37.
    const double flash = std::exp(-std::pow((p - 0.05) / 0.03, 2));
    const Image flashImage = withAlpha(Image::constant(image::colorFromSRGB(1.0, 0.99, 0.96)).cropped(E), flash);
    if (p < 0.05)
        return flashImage.compositedOver(from).cropped(E);

    // The card settles with a, the picture develops with d and the view zooms with z. Developing
    // ends at 0.45, before the zoom starts at 0.48.
    const double a = step(0.05, 0.22), d = step(0.08, 0.45), z = step(0.48, 0.80);
    const float fade = float(1 - step(0.6, 0.8));
    const double s = 0.62 * M;
    const Rect card{0, 0, 1.114 * s, 1.354 * s};
    const Rect window{0.057 * s, 0.279 * s, s, s};
    const Point cardCentre{card.midX(), card.midY()}, windowCentre{window.midX(), window.midY()};
    // The point held at the middle of the frame moves from the card's centre to the window's,
    // since the window has to fill the view at the end.
    const Point F{cardCentre.x + z * (windowCentre.x - cardCentre.x), cardCentre.y + z * (windowCentre.y - cardCentre.y)};
    // At z = 1 the window's side s has grown to N, the longer side of the frame, so it covers the
    // frame. For 1920 × 1080, s is 669.6 and the factor is about 2.87.
    const double g = (1 + 0.07 * (1 - a)) * std::pow(N / s, z);
    // The tilt eases from -0.11 to -0.06 radians while the card settles and reaches 0 with the
    // zoom.
    const double theta = -(0.06 + 0.05 * (1 - a)) * (1 - z);
    const AffineTransform T = AffineTransform::translation(-F.x, -F.y)
                                  .then(AffineTransform::scale(g, g))
                                  .then(AffineTransform::rotation(theta))
                                  .then(AffineTransform::translation(E.midX(), E.midY()));
    // Fits the picture's shorter side to the square window; the window crops what the longer side
    // has in excess.
    const AffineTransform Q0 = AffineTransform::translation(-E.midX(), -E.midY())
                                   .then(AffineTransform::scale(s / M, s / M))
                                   .then(AffineTransform::translation(windowCentre.x, windowCentre.y));
    const AffineTransform inverse = T.inverted().value_or(Q0);
    auto lerp = [z](double x, double y) { return x + z * (y - x); };
    // Q goes from the fitted placement to the inverse of T. At z = 1 the two cancel out, so the
    // incoming picture lands in its natural place and size.
    const AffineTransform Q{lerp(Q0.a, inverse.a), lerp(Q0.b, inverse.b),   lerp(Q0.c, inverse.c),
                            lerp(Q0.d, inverse.d), lerp(Q0.tx, inverse.tx), lerp(Q0.ty, inverse.ty)};

    // At d = 0 the picture is colourless, darker and flat; at d = 1 the three values are 1, 0 and
    // 1 and leave it unchanged. The fog below vanishes at the same moment.
    const Image developed = image::colorControls(to, std::pow(d, 1.5), -0.1 * (1 - d), 0.45 + 0.55 * d);
    const Image fog = withAlpha(Image::constant(image::colorFromSRGB(0.2, 0.28, 0.27)).cropped(E),
                                0.97 * std::pow(1 - d, 0.8));
    // Extending the edge pixels before the transform keeps the border of the window from turning
    // transparent.
    const Image picture = fog.compositedOver(developed).cropped(E).clampedToExtent().transformed(Q).cropped(window);
    const Image print = picture.compositedOver(Image::constant(image::colorFromSRGB(0.94, 0.93, 0.89)).cropped(card));

    Image finished = print;
    // From p = 0.8 on the layers no longer show and are skipped.
    if (fade > 0) {
        // The card's layers are the same on every frame: drawn once per size.
        const Image sheen = TransitionRenderer::cachedPropImage("instant photo sheen", card, [&] {
            return drawnImage(card, [&](draw::BitmapContext& c) { drawInstantPhotoSheen(c, window); });
        });
        const Image writing = TransitionRenderer::cachedPropImage("instant photo frame", card, [&] {
            // The drawing depends only on the fixed seed and on card and window, which both follow
            // from s, so the card's rectangle is enough to tell sizes apart.
            return drawnImage(card, [&](draw::BitmapContext& c) { drawInstantPhotoFrame(c, 7, card, window); });
        });
        const Image stain = TransitionRenderer::cachedPropImage("instant photo card", card, [&] { return instantPhotoCardImage(card, card); });
        Image textured = screenBlend(sheen, print, 1);
        textured = multiplyBlend(textured, writing);
        textured = multiplyBlend(textured, transitions::softened(stain.clampedToExtent(), 0.0025 * s).cropped(card));
        image::ColorMatrixVectors grain;
        grain.r = {0.06, 0, 0, 0};
        grain.g = {0, 0.06, 0, 0};
        grain.b = {0, 0, 0.06, 0};
        // The matrix squeezes noise from 0…1 into 0.94…1, so multiplying darkens the print by 6%
        // at most.
        grain.bias = {0.94, 0.94, 0.94, 0};
        textured = multiplyBlend(textured, image::colorMatrix(noiseImage(11, true, std::max(s / 400, 1.0), 1).cropped(card), grain));
        finished = fade >= 1 ? textured : withAlpha(textured, fade).compositedOver(print);
    }
    const Image placed = finished.transformed(T);
    const Image background =
        ravelmoss::exposureAdjust(transitions::softened(from.clampedToExtent(), 0.02 * M).cropped(E), -1.6);
    // The offset is added after T, so the shadow falls to the right and down in the frame however
    // the card is tilted. Its blur shrinks to nothing as the zoom ends.
    const Image shadow = transitions::softened(
        withAlpha(Image::constant({0, 0, 0, 1}).cropped(card), 0.55)
            .transformed(T.then(AffineTransform::translation(0.012 * M, -0.018 * M))),
        (1 - z) * 0.012 * M);
    const Image scene = placed.compositedOver(shadow.compositedOver(background)).cropped(E);
    return flashImage.compositedOver(scene).cropped(E);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawInstantPhoto(const TransitionCall& call)
{
    return TransitionRenderer::renderInstantPhoto(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
