/*
 * Turns the outgoing picture into old film, closes an iris on it, shows a title card, opens the
 * iris on the incoming picture and lets the ageing fade. Progress alone sets the stages: ageing up
 * to 0.2, iris closing to 0.36, card to 0.64, iris opening to 0.8, ageing fading from 0.82.
 * Pictures are swapped at 0.36 and 0.64, when the iris is shut. The frame index drives only the
 * flicker and the old film's clock.
 */
#include "core/transitions/scripted/film/SilentFilm.h"

#include "core/effects/EffectRenderer.h"
#include "core/model/Effect.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/FilmDirt.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/scripted/PropCache.h"
#include "core/transitions/scripted/film/FilmGrain.h"
#include "core/transitions/scripted/film/internal/FilmStock.h"
#include "core/transitions/scripted/internal/TvFilmLensHelpers.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/Font.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace SilentFilm {

using filmstock::u;
using filmstock::boundsOf;
using scripted::smooth01;
using std::numbers::pi;

namespace {

Image intertitleImage(const Rect& extent)
{
    // The card is cached under its name and extent, so drawIntertitle may depend on nothing but
    // the rectangle; anything that changed per frame would stay frozen in the cached picture.
    return TransitionRenderer::cachedPropImage("intertitle", extent, [&] {
        return drawnImage(extent,
                          [&](draw::BitmapContext& context) { TransitionRenderer::drawIntertitle(context, extent); });
    });
}

} // namespace

} // namespace SilentFilm

namespace TransitionRenderer {

void drawIntertitle(draw::BitmapContext& context, const Rect& rect)
{
    using namespace SilentFilm;
    using draw::Color;
    // All sizes below are shares of the short side, so the card keeps its proportions in any
    // format.
    const double side = std::min(rect.width, rect.height);
    const Color ink{0.9, 0.87, 0.78, 1};
    context.setFillColor({0.035, 0.03, 0.03, 1});
    context.fillRect(rect);
    context.setFillColor(ink);
    context.setStrokeColor(ink);

    const Rect outer = rect.insetBy(0.08 * side, 0.08 * side);
    const Rect inner = outer.insetBy(0.018 * side, 0.018 * side);
    context.setLineWidth(0.005 * side);
    context.strokeRect(outer);
    context.setLineWidth(0.0018 * side);
    context.strokeRect(inner);
    auto diamond = [&](Point c, double r) {
        draw::Path path;
        path.moveTo({c.x, c.y + r});
        path.lineTo({c.x + r, c.y});
        path.lineTo({c.x, c.y - r});
        path.lineTo({c.x - r, c.y});
        path.close();
        context.fillPath(path);
    };
    struct Corner {
        Point outer, inner;
        double sx, sy, start;
    };
    // sx and sy point from each corner into the card. The start angle gives each quarter arc the
    // same direction: the lower left one turns from right to up, the upper right one from left to
    // down.
    const Corner corners[] = {
        {{outer.minX(), outer.minY()}, {inner.minX(), inner.minY()}, 1, 1, 0},
        {{outer.maxX(), outer.minY()}, {inner.maxX(), inner.minY()}, -1, 1, pi / 2},
        {{outer.minX(), outer.maxY()}, {inner.minX(), inner.maxY()}, 1, -1, -pi / 2},
        {{outer.maxX(), outer.maxY()}, {inner.maxX(), inner.maxY()}, -1, -1, pi},
    };
    for (const Corner& corner : corners) {
        // An offset of 0.009 is half the 0.018 between the two frames, which puts the diamond
        // midway between their corners.
        diamond({corner.outer.x + corner.sx * 0.009 * side, corner.outer.y + corner.sy * 0.009 * side}, 0.012 * side);
        draw::Path arc;
        arc.addArc(corner.inner, 0.04 * side, corner.start, corner.start + pi / 2, false);
        context.setLineWidth(0.0018 * side);
        context.strokePath(arc);
    }

    // Stays 0 when the font is missing; the card then has no words, and the rule sits just below
    // the middle.
    double textHeight = 0;
    if (auto font = draw::Font::withPostScriptName("Baskerville-SemiBoldItalic", 0.13 * side)) {
        const auto line = draw::TextLine::make(draw::AttributedText("Meanwhile\u2026", draw::TextStyle(*font, ink)));
        const Rect bounds = line.imageBounds();
        textHeight = bounds.height;
        // Centred by the drawn bounds rather than the line's origin, then raised by 0.03 of the
        // side to make room for the rule.
        context.drawTextLine(line, {rect.midX() - bounds.midX(), rect.midY() - bounds.midY() + 0.03 * side});
    }
    // The text's lower edge is at the middle + 0.03 side - textHeight / 2, so the rule runs 0.07
    // of the side below it: 70 pixels for a side of 1000.
    const double y = rect.midY() - textHeight / 2 - 0.04 * side;
    context.setLineWidth(0.002 * side);
    draw::Path rule;
    // Two strokes leave 0.025 of the side free on either side of the middle; the diamond's radius
    // of 0.014 fits between them without touching.
    rule.moveTo({rect.midX() - 0.2 * side, y});
    rule.lineTo({rect.midX() - 0.025 * side, y});
    rule.moveTo({rect.midX() + 0.025 * side, y});
    rule.lineTo({rect.midX() + 0.2 * side, y});
    context.strokePath(rule);
    diamond({rect.midX(), y}, 0.014 * side);
}

Image renderSilentFilm(const Image& from, const Image& to, std::int64_t frame, double p, const Rect& extent)
{
    using namespace SilentFilm;
    const double w = extent.width, h = extent.height, side = std::min(w, h);
    // The film moves on only every second frame.
    const std::int64_t half = frame / 2;
    const double m = p < 0.5 ? smooth01(p / 0.2) : 1 - smooth01((p - 0.82) / (1 - 0.82));
    const bool card = p >= 0.36 && p < 0.64;
    const Image picture = card ? intertitleImage(extent) : p < 0.5 ? from : to;

    Image shown = picture;
    if (!picture.isEmpty()) {
        // The effect is built just for this frame, and its mix follows m, so the ageing comes and
        // goes smoothly.
        Effect film = Effect::make(UUID(), EffectKind::oldFilm);
        film.parameters["mix"] = m;
        film.parameters["wear"] = 0.65;
        EffectRenderer::Request request;
        request.image = picture;
        request.rect = boundsOf(picture, extent);
        request.height = h;
        request.time = double(half) / 18;
        shown = EffectRenderer::render(film, request).cropped(request.rect);
        // The old film may not brighten the picture past its own light.
        shown = applyLit(shown, picture, 0.0001).cropped(request.rect);
    }
    if (m > 0) {
        // The brightness varies around zero by at most 0.175 either way at full ageing, if u lies
        // between 0 and 1.
        shown = ravelmoss::exposureAdjust(shown, m * 0.35 * (u(half, 3) - 0.5));
        // The vignette's radius is a share of the half diagonal: 1.1 leaves
        // the middle clear and darkens the corners.
        if (auto vignetted = image::applyFilter("Vignette", {{"inputImage", shown},
                                                             {"inputIntensity", m * 0.9},
                                                             {"inputRadius", 1.1}}))
            shown = *vignetted;
        shown = shown.cropped(extent);
    }
    // The card is shown with the iris fully open. At p = 0.28 the closing is half done, and the
    // radius is a quarter of the diagonal.
    const double iris = card ? 1.0
                        : p < 0.5 ? 1 - smooth01((p - 0.2) / (0.36 - 0.2))
                                  : smooth01((p - 0.64) / (0.8 - 0.64));
    // An open iris skips the mask, because its soft edge starts inside the half diagonal and would
    // darken the corners.
    if (iris >= 1)
        return shown.cropped(extent);
    const double r = iris * std::hypot(w, h) / 2;
    const Image black = Image::constant({0, 0, 0, 1}).cropped(extent);
    // The edge is soft over 0.04 of the side inward. For 1920 x 1080 and an iris of 0.5 it runs
    // from about 507 to 552 pixels. The inner radius is held at 0, and the added 1 keeps the outer
    // one larger even when the iris is shut.
    const Image mask = image::radialGradient({extent.midX(), extent.midY(), 0, 0}, float(std::max(r - 0.04 * side, 0.0)),
                                             float(r + 1), {1, 1, 1, 1}, {0, 0, 0, 1})
                           .value_or(black)
                           .cropped(extent);
    return ravelmoss::blendWithMask(shown, black, mask).cropped(extent);
}

} // namespace TransitionRenderer

namespace transitions {

std::optional<Image> drawSilentFilm(const TransitionCall& call)
{
    return TransitionRenderer::renderSilentFilm(call.from, call.to, call.frameIndex(), call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
