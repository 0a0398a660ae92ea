/*
 * Each frame is built in two steps. First the projector's glass, `lit`, is laid out at full size
 * with a sheet, the dust and the hand's shadow; then that square is shrunk, fringed, blurred,
 * keystoned and set in a dim room. The outgoing sheet lies on the glass while p < 0.42 and the
 * incoming one from p = 0.5, with bare glass between. `env` rises over p = 0 to 0.16, falls from
 * 0.8 and scales the projection's strength. The hand and the dust come from caches, and y grows
 * upwards throughout.
 */
#include "core/transitions/scripted/play/OverheadProjector.h"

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
namespace OverheadProjector {

using scripted::smooth;
using std::numbers::pi;

namespace {

// The outline goes up one side, round the tip and down the other. `n` is `dir` turned a quarter
// turn, so each corner lies a share of `w` to either side of the centre line: 0.5 at the base,
// 0.42 at the tip. With w = 100 the finger tapers from 100 to 84.
void drawFinger(draw::BitmapContext& c, Point base, Point tip, double w)
{
    // The floor keeps the division finite when base and tip coincide.
    const double length = std::max(std::hypot(tip.x - base.x, tip.y - base.y), 1e-9);
    const Point dir{(tip.x - base.x) / length, (tip.y - base.y) / length}, n{-dir.y, dir.x};
    draw::Path finger;
    finger.moveTo({base.x + n.x * 0.5 * w, base.y + n.y * 0.5 * w});
    finger.lineTo({tip.x + n.x * 0.42 * w, tip.y + n.y * 0.42 * w});
    // The cap starts at the angle of `n`, where the last line ended, and turns back by pi. Halfway
    // round, a - pi / 2 is the finger's own direction, so the curve bulges past the tip.
    const double a = std::atan2(n.y, n.x);
    finger.addArc(tip, 0.42 * w, a, a - pi, true);
    finger.lineTo({base.x - n.x * 0.5 * w, base.y - n.y * 0.5 * w});
    finger.close();
    c.fillPath(finger);
}

// The hand lies along the x axis with its fingertips near the origin, so moving the origin places
// the fingertips. The forearm starts at 0.9u, inside the palm that ends at u, and the fingers are
// rooted inside the palm; these overlaps keep gaps from opening between the separately filled
// shapes.
void drawHandSilhouette(draw::BitmapContext& c, double u)
{
    draw::Path forearm;
    forearm.moveTo({0.9 * u, 0.2 * u});
    forearm.cubicTo({1.5 * u, 0.18 * u}, {3.0 * u, 0.3 * u}, {4.3 * u, 0.3 * u});
    forearm.lineTo({4.3 * u, -0.3 * u});
    forearm.cubicTo({3.0 * u, -0.3 * u}, {1.5 * u, -0.18 * u}, {0.9 * u, -0.2 * u});
    forearm.close();
    c.fillPath(forearm);
    draw::Path palm;
    palm.moveTo({u, -0.19 * u});
    palm.cubicTo({0.8 * u, -0.24 * u}, {0.62 * u, -0.235 * u}, {0.5 * u, -0.225 * u});
    palm.lineTo({0.5 * u, 0.2 * u});
    palm.cubicTo({0.65 * u, 0.22 * u}, {0.82 * u, 0.21 * u}, {u, 0.18 * u});
    palm.close();
    c.fillPath(palm);
    drawFinger(c, {0.62 * u, -0.17 * u}, {0.06 * u, -0.22 * u}, 0.11 * u);
    drawFinger(c, {0.6 * u, -0.055 * u}, {0, -0.07 * u}, 0.115 * u);
    drawFinger(c, {0.6 * u, 0.055 * u}, {0.03 * u, 0.075 * u}, 0.108 * u);
    drawFinger(c, {0.64 * u, 0.15 * u}, {0.15 * u, 0.2 * u}, 0.095 * u);
    drawFinger(c, {0.82 * u, -0.15 * u}, {0.42 * u, -0.4 * u}, 0.13 * u);
}

Image handShadowImage(double s)
{
    // A few sizes at most are in use at a time (preview, export, icons).
    static foundation::BoundedCache<double, Image> kept(8);
    return kept.valueOrMake(s, [s] {
        // The forearm runs to 4.3u but R ends at 4.2u, so the arm is cut at the edge. Clamping
        // before the blur carries that edge outwards and keeps the cut end from fading.
        const double u = 0.6 * s;
        const Rect R{-0.4 * u, -0.8 * u, 4.6 * u, 1.6 * u};
        const Image mask = transitions::softened(
                               drawnMask(R, [u](draw::BitmapContext& c) { drawHandSilhouette(c, u); }).clampedToExtent(),
                               0.01 * s)
                               .cropped(R);
        // Colour becomes black and alpha becomes 0.86 of the mask's red, so the shadow still lets
        // some light through.
        image::ColorMatrixVectors v;
        v.r = v.g = v.b = {0, 0, 0, 0};
        v.a = {0.86, 0, 0, 0};
        return image::colorMatrix(mask, v);
    });
}

// The result is multiplied into the light, so the white ground changes nothing and the grey marks
// darken. Randoms are seeded by the speck's index, which gives the same dust whenever it is
// redrawn. A random of 0.5 puts a centre at 0.84 * 0.5 + 0.08, the middle of the square.
Image stageDustImage(const Rect& square)
{
    static foundation::BoundedCache<std::string, Image> kept(8);
    const double side = square.width;
    return kept.valueOrMake(TransitionRenderer::propKey("stage dust", square), [square, side] {
        return drawnImage(square, [&](draw::BitmapContext& c) {
            c.setFillColor(draw::Color::grey(1));
            c.fillRect(square);
            c.setFillColor(draw::Color::grey(0.35));
            for (std::uint64_t i = 0; i < 14; ++i) {
                const Point centre{square.minX() + side * (0.84 * seededRandoms(41, i) + 0.08),
                                   square.minY() + side * (0.84 * seededRandoms(43, i) + 0.08)};
                c.fillPath(blobPath(i, centre, side * (0.003 * seededRandoms(47, i) + 0.0015)));
            }
            c.setStrokeColor(draw::Color::grey(0.4));
            strokeHair(hairPoints(5, 0, true, {square.minX() + 0.22 * side, square.minY() + 0.7 * side}, 0.06 * side), c,
                       std::max(0.0008 * side, 1.0));
        });
    });
}

// Keeps the channels with a gain above zero and scales the picture about `centre`. The centre must
// be moved to the origin before scaling and back after it, or the copies would drift apart.
Image scaledChannelCopy(image::Vec3 gains, const Image& image, double k, Point centre)
{
    image::ColorMatrixVectors v;
    v.r = {gains.x, 0, 0, 0};
    v.g = {0, gains.y, 0, 0};
    v.b = {0, 0, gains.z, 0};
    return image::colorMatrix(image, v)
        .transformed(AffineTransform::translation(-centre.x, -centre.y)
                         .then(AffineTransform::scale(k, k))
                         .then(AffineTransform::translation(centre.x, centre.y)));
}

} // namespace

} // namespace OverheadProjector

namespace TransitionRenderer {

Image renderOverheadProjector(const Image& from, const Image& to, double p, const Rect& R)
{
    using namespace OverheadProjector;
    if (R.isEmpty() || !R.isFinite())
        return Image();
    const double W = R.width, H = R.height;
    // Maps p from the window a to b onto 0 to 1 and eases it: S(0, 0.16) at p = 0.08 is
    // smooth(0.5).
    auto S = [p](double a, double b) { return smooth((p - a) / (b - a)); };
    const double env = S(0, 0.16) * (1 - S(0.8, 1.0)), rest = 1 - S(0.8, 1.0);
    // The glass is larger than the frame in both directions. A 1920 by 1080 frame gives a side of
    // 2342, which the full shrink to 0.36 below brings to about 843, so the whole stage fits on
    // the screen.
    const double side = 1.22 * std::max(W, H);
    const Point mid{R.midX(), R.midY()};
    const Rect square{mid.x - side / 2, mid.y - side / 2, side, side};
    // The point near the sheet's lower edge that the fingers hold. It goes through the sheet's own
    // transform, so the hand follows the slide and the tilt.
    const Point anchor{mid.x + 0.16 * W, R.minY() + 0.03 * H};
    const image::Color glass = image::colorFromSRGB(1.0, 0.985, 0.95);
    Image lit = Image::constant(glass).cropped(square);

    std::optional<Point> hand;
    // Lays a sheet on `lit` and returns its transform for placing the hand. A positive `slide`
    // moves the sheet down, after it has been turned about the middle.
    auto sheetOf = [&](const Image& picture, double slide, double theta) {
        image::ColorMatrixVectors look;
        // Flattens the contrast: at full `env` white becomes 0.97 and black 0.07.
        const double g = 1 - 0.1 * env, lift = 0.07 * env;
        look.r = {g, 0, 0, 0};
        look.g = {0, g, 0, 0};
        look.b = {0, 0, g, 0};
        look.bias = {lift, lift, lift, 0};
        const Rect margin = R.outsetBy(0.06 * H);
        const Image sheet =
            image::colorMatrix(picture, look)
                .cropped(R)
                .compositedOver(Image::constant(image::colorFromSRGB(0.92, 0.9062, 0.855)).cropped(margin))
                .compositedOver(Image::constant(image::colorFromSRGB(0.45, 0.45, 0.45)).cropped(margin.outsetBy(0.002 * H)));
        const AffineTransform T = AffineTransform::translation(-mid.x, -mid.y)
                                      .then(AffineTransform::rotation(theta))
                                      .then(AffineTransform::translation(mid.x, mid.y - slide));
        lit = sheet.transformed(T).compositedOver(lit);
        return T;
    };
    // From 0.42 up to 0.5 neither branch runs, which leaves the glass bare and `hand` empty.
    if (p < 0.42) {
        // The sheet starts moving at 0.3, just after the hand has arrived at 0.29. The power makes
        // the pull start slowly.
        const double away = std::pow(S(0.3, 0.44), 1.6);
        const AffineTransform T = sheetOf(from, 1.05 * side * away, -0.06 * away);
        const double hIn = S(0.19, 0.29);
        if (hIn > 0) {
            const Point a = T.apply(anchor);
            hand = Point{a.x + (1 - hIn) * 0.15 * H, a.y - (1 - hIn) * 0.6 * side};
        }
    } else if (p >= 0.5) {
        // The squared remainder makes the sheet come in fast and settle gently by 0.64. The hand
        // lets go from 0.65, and the last tilt of 0.04 straightens with `rest` after 0.8.
        const double e = 1 - std::pow(1 - S(0.5, 0.64), 2), arrive = 1 - e;
        const AffineTransform T = sheetOf(to, 1.05 * side * arrive, 0.04 * rest + 0.09 * arrive);
        const double hOut = S(0.65, 0.75);
        if (hOut < 1) {
            const Point a = T.apply(anchor);
            hand = Point{a.x + hOut * 0.2 * H, a.y - hOut * 0.6 * side};
        }
    }
    // Dust is applied after the sheet because it belongs to the glass: it marks sheet and bare
    // glass alike and does not slide.
    lit = multiplyBlend(lit.cropped(square), stageDustImage(square));
    if (hand) {
        // Turning by about -79 degrees points the forearm down, out of the frame's lower side. The
        // turn comes before the move so that it pivots at the fingertips. White behind the shadow
        // leaves the light unchanged around the hand.
        const Image shadow = handShadowImage(H)
                                 .transformed(AffineTransform::rotation(-(pi / 2 - 0.2))
                                                  .then(AffineTransform::translation(hand->x, hand->y)))
                                 .compositedOver(Image::constant({1, 1, 1, 1}))
                                 .cropped(square);
        lit = image::multiplyCompositing(shadow, lit).cropped(square);
    }

    const double s = 1 - 0.64 * env;
    const AffineTransform P = AffineTransform::translation(-mid.x, -mid.y)
                                  .then(AffineTransform::scale(s, s))
                                  .then(AffineTransform::translation(mid.x, mid.y - 0.05 * H * env));
    const Image projected = lit.compositedOver(Image::constant({0, 0, 0, 1})).cropped(square).transformed(P);
    const Point centre = P.apply(mid);
    const Rect stage = P.apply(square);
    const double sideNow = s * side;
    // Red is enlarged and blue reduced by up to 0.6 percent about the stage's centre, so the
    // fringes widen towards the edges: about 2.5 pixels at 421 from the centre.
    const double a = 0.006 * env;
    const Image red = scaledChannelCopy({1, 0, 0}, projected, 1 + a, centre);
    const Image green = scaledChannelCopy({0, 1, 0}, projected, 1, centre);
    const Image blue = scaledChannelCopy({0, 0, 1}, projected, 1 - a, centre);
    // Each copy is black in the other two channels, so taking the maximum puts the three back
    // together.
    Image picture = image::maximumCompositing(image::maximumCompositing(red, green), blue)
                        .compositedOver(Image::constant({0, 0, 0, 1}));
    if (env > 0) {
        const Image blurred = transitions::softened(picture, s * env * H * 0.0012);
        const float dim = float(env);
        // White is the fallback: without a gradient the multiplication changes nothing.
        Image falloff = Image::constant({1, 1, 1, 1});
        if (auto g = image::radialGradient({centre.x, centre.y, 0, 0}, float(0.15 * sideNow), float(0.8 * sideNow),
                                           {1, 1, 1, 1},
                                           image::colorFromSRGB(1 - 0.3f * dim, 1 - 0.32f * dim, 1 - 0.4f * dim)))
            falloff = *g;
        picture = image::multiplyCompositing(falloff, blurred);
    }
    // The top corners move out by `k` and up by 0.4k while the bottom ones stay. The input is
    // cropped a little wider than the stage to keep the enlarged red fringe.
    const double k = 0.07 * env * sideNow;
    Image warped = picture;
    if (env > 0) {
        const Rect input = stage.outsetBy(2 * 0.006 * env * sideNow);
        if (auto w = image::perspectiveTransform(picture.cropped(input), {stage.minX() - k, stage.maxY() + 0.4 * k, 0, 0},
                                                 {stage.maxX() + k, stage.maxY() + 0.4 * k, 0, 0},
                                                 {stage.maxX(), stage.minY(), 0, 0}, {stage.minX(), stage.minY(), 0, 0}))
            warped = *w;
    }
    const Image screen = warped.compositedOver(Image::constant({0, 0, 0, 1}));
    // The glow is blurred at an eighth of the size and scaled back, so a radius of 0.03 of the
    // stage acts like 0.24. The crop reaches 2k outwards to take in the widened top corners.
    const Image spill = ravelmoss::exposureAdjust(
        transitions::softened(screen.cropped(stage.outsetBy(2 * k)).transformed(AffineTransform::scale(0.125, 0.125)),
                              0.03 * sideNow)
            .transformed(AffineTransform::scale(8, 8)),
        -1.6);
    // The room's colours are written as sRGB values, like the glass's.
    const Image inner = image::additionCompositing(
        Image::constant(image::colorFromSRGB(0.15 * env, 0.15 * env, 0.16 * env)), scaleRGB(spill, env));
    // Adding the room light brightens the black surround and the stage alike.
    const Image out = image::additionCompositing(screen, inner);
    image::ColorMatrixVectors tint;
    const double t = 0.05 * env;
    tint.r = {t, 0, 0, 0};
    tint.g = {0, t, 0, 0};
    tint.b = {0, 0, t, 0};
    // Noise n gives a red factor of t * n + 1 - 0.17 * env - t. At full `env` that is 0.78 for n =
    // 0 and 0.83 for n = 1; at env = 0 it is 1 and the texture disappears.
    tint.bias = {1 - 0.17 * env - t, 1 - 0.19 * env - t, 1 - 0.25 * env - t, 0};
    const Image texture = image::colorMatrix(noiseImage(31, true, std::max(H / 300, 1.0), 1), tint);
    return multiplyBlend(out.cropped(R), texture).cropped(R);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawOverheadProjector(const TransitionCall& call)
{
    return TransitionRenderer::renderOverheadProjector(call.from, call.to, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
