/*
 * Draws one frame of a film-editing table transition from the progress value. The view shrinks
 * from the full frame to a viewer rectangle on the table, a film strip below it carries the splice
 * between the two pictures past the middle, and the view grows back. One travel distance moves
 * both the strip and the band seen in the viewer, which keeps them in step. Deck, fittings and
 * perforations come through the prop cache, while viewer and strip are composed anew for each
 * frame.
 */
#include "core/transitions/scripted/play/FlatbedEditor.h"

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
#include "core/transitions/scripted/lens/WhipPan.h"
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
namespace FlatbedEditor {

using scripted::f;
using scripted::smooth;
using scripted::source;
using scripted::checkedWith;
using scripted::vec;
using image::Vec4;
using std::numbers::pi;

namespace {

// The sample arguments have the same order as those of the apply call in renderFlatbedEditor:
// picture, rectangle, four numbers. A change to the shader's inputs has to be made in both places.
const image::Kernel groundGlassKernel(image::KernelKind::general, "groundGlass", source("groundGlass.glsl"),
                                      checkedWith([](const Image& p) {
                                          return std::vector<image::KernelArgument>{p.clampedToExtent(),
                                                                                    Vec4{0, 0, 64, 36},
                                                                                    Vec4{0.4f, 1, 0, 0}};
                                      }));

// Saving and restoring the state keeps the shadow and the colour from reaching whatever the caller
// draws next.
void fillRoundedWithShadow(draw::BitmapContext& c, const Rect& r, double radius, draw::Color colour, draw::Shadow shadow)
{
    draw::Path shape;
    shape.addRoundedRect(r, radius, radius);
    c.saveState();
    c.setShadow(shadow);
    c.setFillColor(colour);
    c.fillPath(shape);
    c.restoreState();
}

// Paints what lies under the strip. D and S repeat the viewer and strip fractions of
// renderFlatbedEditor; changing them in one place only would part the viewer from its frame or the
// strip from its bed.
void drawFlatbedDeck(const Rect& R, draw::BitmapContext& c)
{
    const double W = R.width, H = R.height;
    const Rect D{R.midX() - 0.26 * W, R.minY() + 0.36 * H, 0.52 * W, 0.52 * H};
    const Rect S{R.minX(), R.minY() + 0.09 * H, W, 0.16 * H};
    c.drawLinearGradient({{{0.33, 0.37, 0.34, 1}, {0.17, 0.19, 0.18, 1}}, {}}, {R.minX(), R.maxY()}, {R.minX(), R.minY()});
    const Point lamp{R.minX() + 0.35 * W, R.minY() + 0.75 * H};
    c.drawRadialGradient({{{1, 0.95, 0.85, 0.14}, {1, 0.95, 0.85, 0}}, {}}, lamp, 0, lamp, 0.65 * W);
    // Faint horizontal streaks, shifted left by 0.2 W so that they can also begin outside the left
    // edge. The fixed seeds give the same streaks whenever the deck is drawn again.
    for (std::uint64_t j = 0; j < 260; ++j) {
        c.setFillColor({1, 1, 1, 0.01 + 0.018 * seededRandoms(72, j)});
        c.fillRect({R.minX() + W * seededRandoms(73, j) - 0.2 * W, R.minY() + H * seededRandoms(71, j), 0.5 * W,
                    std::max(0.0012 * H, 1.0)});
    }
    // A negative inset grows the rectangle, which leaves a dark frame 0.02 W wide around the
    // viewer.
    const Rect G = D.insetBy(-0.02 * W, -0.02 * W);
    fillRoundedWithShadow(c, G, 0.012 * W, {0.06, 0.06, 0.065, 1}, {{0, -0.015 * H}, 0.03 * H, {0, 0, 0, 0.6}});
    draw::Path rim;
    rim.addRoundedRect(G, 0.012 * W, 0.012 * W);
    rim.addRoundedRect(G.insetBy(0.006 * W, 0.006 * W), 0.0072 * W, 0.0072 * W);
    c.saveState();
    // With the even-odd rule the two nested rounded rectangles leave only the ring between them,
    // so the gradient colours just the rim.
    c.clip(rim, draw::FillRule::evenOdd);
    c.drawLinearGradient({{{0.26, 0.26, 0.27, 1}, {0.05, 0.05, 0.05, 1}}, {}}, {G.minX(), G.maxY()}, {G.minX(), G.minY()});
    c.restoreState();
    c.saveState();
    c.setShadow(draw::Shadow{{0, -0.012 * H}, 0.02 * H, {0, 0, 0, 0.55}});
    c.setFillColor({0.2, 0.22, 0.21, 1});
    // The bed is 2 units short of the strip at top and bottom, so the strip covers its edges and
    // only the shadow shows beyond them.
    c.fillRect({R.minX(), S.minY() + 2, W, S.height - 4});
    c.restoreState();
}

// Paints what lies over the strip, on a clear ground so that strip and deck stay visible around
// the block. The block is 1.7 strip heights tall and stands out 0.35 of one on either side.
void drawFlatbedFittings(const Rect& R, draw::BitmapContext& c)
{
    const double W = R.width, H = R.height;
    const Rect S{R.minX(), R.minY() + 0.09 * H, W, 0.16 * H};
    const Rect block{R.midX() - 0.065 * W, S.minY() - 0.35 * S.height, 0.13 * W, 1.7 * S.height};
    fillRoundedWithShadow(c, block, 0.006 * W, {0.07, 0.07, 0.07, 1}, {{0, -0.012 * H}, 0.02 * H, {0, 0, 0, 0.6}});
    c.saveState();
    c.clipToRect({block.minX(), block.maxY() - 0.02 * H, block.width, 0.02 * H});
    c.drawLinearGradient({{{0.3, 0.3, 0.3, 1}, {0.08, 0.08, 0.08, 1}}, {}}, {block.minX(), block.maxY()},
                         {block.minX(), block.maxY() - 0.02 * H});
    c.restoreState();
    const Point centre{block.midX(), block.midY()};
    c.setFillColor({0.02, 0.02, 0.02, 1});
    c.fillEllipse({centre.x - 0.012 * W, centre.y - 0.012 * W, 0.024 * W, 0.024 * W});
    c.setStrokeColor({0.35, 0.35, 0.35, 1});
    c.setLineWidth(std::max(0.0012 * W, 1.0));
    c.strokeEllipse({centre.x - 0.014 * W, centre.y - 0.014 * W, 0.028 * W, 0.028 * W});
}

void drawPerforations(double stripHeight, double F, draw::BitmapContext& c)
{
    // The picture band takes the middle 0.7 of the strip's height, so each perforated edge gets
    // 0.15.
    const double e = 0.15 * stripHeight;
    c.setFillColor({0.1, 0.075, 0.05, 1});
    c.fillRect({0, 0, F, e});
    c.fillRect({0, stripHeight - e, F, e});
    // Clear mode cuts the holes right through the edge, and the deck shows in them. Normal mode
    // must be back before the highlights below, or they would erase too.
    c.setBlendMode(draw::BlendMode::clear);
    draw::Path holes;
    for (int k = 0; k < 4; ++k) {
        // The last hole ends at 0.93 F and the next tile's first begins at 1.075 F, so the spacing
        // of F / 4 runs on across the join.
        const double x = (k + 0.3) * F / 4, w = 0.42 * F / 4;
        holes.addRoundedRect({x, e / 4, w, e / 2}, e / 8, e / 8);
        holes.addRoundedRect({x, stripHeight - 3 * e / 4, w, e / 2}, e / 8, e / 8);
    }
    c.fillPath(holes);
    c.setBlendMode(draw::BlendMode::normal);
    c.setFillColor(draw::Color::grey(1, 0.07));
    c.fillRect({0, stripHeight - 0.12 * e, F, 0.06 * e});
    c.fillRect({0, 0.06 * e, F, 0.06 * e});
}

// A band of pictures side by side, `pitch` apart from `x0`, over a dark base;
// picture k is `second` when `useSecond` says so.
Image pictureBand(const Image& first, const Image& second, double x0, double pitch, const Rect& band, double y,
                  const std::function<bool(double)>& useSecond)
{
    Image result = Image::constant(image::colorFromSRGB(0.03, 0.025, 0.02)).cropped(band);
    // The first picture starts at or left of the band's edge. With the band from 0 to 1920, x0 =
    // 1000 and a pitch of 237, k0 is floor(-4.22) = -5, which puts it at -185.
    const double k0 = std::floor((band.minX() - x0) / pitch);
    const double last = k0 + std::ceil(band.width / pitch) + 1;
    for (double k = k0; k <= last; ++k) {
        const double x = x0 + k * pitch;
        // The picture's centre decides, so the splice falls between two pictures and does not cut
        // through one.
        const Image& picture = useSecond(x + pitch / 2) ? second : first;
        result = picture.transformed(AffineTransform::translation(x, y)).compositedOver(result);
    }
    return result.cropped(band);
}

} // namespace

} // namespace FlatbedEditor

namespace TransitionRenderer {

// The filter takes the vertical factor and the horizontal one as a ratio to it: 1920 × 1080 to 213
// × 121 gives about 0.112 and 0.990.
Image lanczosResize(const Image& picture, double width, double height)
{
    using namespace FlatbedEditor;
    // The negated comparisons turn away NaN sizes as well as zero and negative ones.
    if (picture.isEmpty() || picture.extent().isInfinite() || !(width > 0) || !(height > 0))
        return Image();
    const Rect e = picture.extent().rect();
    const double sy = height / e.height, sx = width / e.width;
    const Image small = image::lanczosScaleTransform(picture, sy, sx / sy);
    if (small.extent().isInfinite() || small.isEmpty())
        return Image();
    const Rect s = small.extent().rect();
    return small.transformed(AffineTransform::translation(-s.minX(), -s.minY())).cropped({0, 0, width, height});
}

Image renderFlatbedEditor(const Image& from, const Image& to, std::int64_t frame, std::int64_t frames, double p,
                          const Rect& E)
{
    using namespace FlatbedEditor;
    if (E.isEmpty() || !E.isFinite())
        return Image();
    const double W = E.width, H = E.height;
    const Rect D{E.midX() - 0.26 * W, E.minY() + 0.36 * H, 0.52 * W, 0.52 * H};
    const double Z = W / D.width;
    // The point that stays put when the table is scaled: enlarging by Z about c carries the
    // viewer's centre to the frame's centre, so D then fills E exactly.
    const Point c{(E.midX() - Z * D.midX()) / (1 - Z), (E.midY() - Z * D.midY()) / (1 - Z)};
    const Rect S{E.minX(), E.minY() + 0.09 * H, W, 0.16 * H};
    // F is the pitch of the strip's pictures. Each is 0.9 F wide, which is 0.99 of the width the
    // frame's proportions ask for at height h; the rest is the dark gap.
    const double h = 0.7 * S.height, F = h * W / H * 1.1;
    const double n = double(frames);

    // z is 0 with the viewer filling the frame and 1 with the whole table in view. It reaches 1 at
    // p = 0.25 and leaves it at 0.72; both branches give 1 at p = 0.5, so they join without a
    // jump.
    const double z = p < 0.5 ? smooth(std::clamp(4 * p, 0.0, 1.0)) : 1 - smooth(std::clamp((p - 0.72) / 0.28, 0.0, 1.0));
    // Interpolating the logarithm makes the zoom look even: halfway, at z = 0.5, the scale is the
    // square root of Z, about 1.39.
    const double s = std::exp(std::log(Z) * (1 - z));
    const AffineTransform M = AffineTransform::scale(s, s).then(AffineTransform::translation((1 - s) * c.x, (1 - s) * c.y));
    const Rect V = M.apply(D);
    const double u = std::clamp((p - 0.25) / 0.47, 0.0, 1.0);
    // The strip's travel: a steady 0.8 picture per frame plus a run of 60 pictures that starts and
    // ends at rest between p = 0.25 and 0.72.
    const double T = 60 * F * (u - std::sin(2 * pi * u) / (2 * pi)) + 0.8 * F * n * p;
    // The travel per frame, the derivative of T divided by n; 2.1 stands for 1 / 0.47, the length
    // of the run in p. It sets the blur, so it has to change along with T.
    const double v = 0.8 * F + 2.1 * 60 * F * (1 - std::cos(2 * pi * u)) / std::max(n, 1.0);
    const double m = std::sin(pi * u);
    // The splice moves with T. The subtracted term is T at p = 0.485, where u is 0.5, so the
    // splice crosses the middle of the frame at that moment.
    const double X = E.midX() + T - (0.5 * 60 * F + 0.485 * 0.8 * F * n);

    // The still picture changes abruptly here, but m is then at its peak and the blurred band
    // covers it entirely.
    const Image& gate = X < E.midX() ? from : to;
    Image viewer = gate.transformed(AffineTransform::translation(-E.minX(), -E.minY())
                                        .then(AffineTransform::scale(V.width / W, V.height / H))
                                        .then(AffineTransform::translation(V.minX(), V.minY())))
                       .cropped(V);
    if (m > 0.05) {
        const double P = 1.06 * V.width;
        // T is rescaled from the strip's pitch to the viewer's, so both pass the same number of
        // pictures.
        const double x0 = V.minX() + std::fmod(T * P / F, P);
        const Rect B{V.minX() - V.width, V.minY(), 3 * V.width, V.height};
        const double splice = V.midX() + (X - E.midX()) * P / F;
        const Image a = lanczosResize(from, V.width, V.height), b = lanczosResize(to, V.width, V.height);
        const Image band = pictureBand(a, b, x0, P, B, V.minY(), [splice](double centre) { return centre < splice; });
        // The band is three viewers wide to give the blur real pictures beyond both edges. Its
        // opacity grows from m = 0.05, so it does not pop in.
        const Image blurred = horizontalMotionBlur(band.clampedToExtent(), std::min(0.5 * v * P / F, 1.5 * V.width), V);
        viewer = withAlpha(blurred, smooth((m - 0.05) / 0.3)).compositedOver(viewer).cropped(V);
    }
    if (!V.isEmpty()) {
        const double reach = 0.02 * V.width;
        // The callback widens the area asked of the source by 2% of the viewer's width on each
        // side. If the kernel yields nothing, the viewer stays as it is.
        if (auto glass = groundGlassKernel.apply(
                V, {viewer.clampedToExtent(), vec(V), Vec4{f(std::fmod(0.8 * double(frame), 1.0)), f(smooth(z / 0.1)), 0, 0}},
                [reach](int, const Rect& r) { return Rect{r.x - reach, r.y, r.width + 2 * reach, r.height}; }))
            viewer = glass->cropped(V);
    }
    // The viewer fills the frame here, so the table need not be drawn.
    if (z <= 0.001)
        return viewer.cropped(E);

    const double x1 = E.midX() + std::fmod(T, F);
    const Rect bandRect{S.minX(), S.midY() - h / 2, S.width, h};
    const Image a = lanczosResize(from, 0.9 * F, h), b = lanczosResize(to, 0.9 * F, h);
    // Splice and pictures share the travel T, so a given picture keeps its side of the splice
    // while it moves.
    Image strip = pictureBand(a, b, x1, F, bandRect, bandRect.minY(), [X](double centre) { return centre < X; });
    const Rect tileRect{0, 0, F, S.height};
    const Image tile = TransitionRenderer::cachedPropImage("perforations " + std::to_string(std::int64_t(F)), tileRect, [&] {
        return drawnClearImage(tileRect, [&](draw::BitmapContext& g) { drawPerforations(S.height, F, g); });
    });
    Image edges;
    const double k0 = std::floor((S.minX() - x1) / F);
    for (double k = k0; k <= k0 + std::ceil(S.width / F) + 1; ++k) {
        const Image placed = tile.transformed(AffineTransform::translation(x1 + k * F, S.minY()));
        edges = edges.isEmpty() ? placed : placed.compositedOver(edges);
    }
    strip = edges.cropped(S).compositedOver(strip).cropped(S);
    if (m > 0.02) {
        const Image blurred = horizontalMotionBlur(strip.clampedToExtent(), std::min(0.6 * m * v, 0.3 * W), S);
        // The sharp strip fades out over its blurred copy and is gone once m reaches 2/3.
        strip = withAlpha(strip, 1 - std::min(1.5 * m, 1.0)).compositedOver(blurred);
    }
    const Image deck = TransitionRenderer::cachedPropImage("flatbed deck 3", E, [&] {
        return drawnImage(E, [&](draw::BitmapContext& g) { drawFlatbedDeck(E, g); });
    });
    const Image fittings = TransitionRenderer::cachedPropImage("flatbed fittings 3", E, [&] {
        return drawnClearImage(E, [&](draw::BitmapContext& g) { drawFlatbedFittings(E, g); });
    });
    const Image table = fittings.compositedOver(strip.compositedOver(deck));
    // Only the table goes through M; the viewer was already built in V, its place after that
    // transform.
    return viewer.compositedOver(table.transformed(M)).cropped(E);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawFlatbedEditor(const TransitionCall& call)
{
    return TransitionRenderer::renderFlatbedEditor(call.from, call.to, call.frameIndex(), call.frames, call.progress,
                                                   call.extent);
}

} // namespace transitions

} // namespace ravelmoss
