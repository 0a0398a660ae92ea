// Glass letters, zoom-through and neon sign: the title's letters as a white
// shape fed to an image kernel that draws them into the picture.

#include "core/titles/TextRenderer.h"

#include "base/Numeric.h"
#include "core/titles/TitleSprites.h"
#include "core/titles/ZoomHole.h"
#include "core/titles/internal/TitlePlacement.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::TextRenderer {

namespace {

const image::Kernel zoomThroughKernel(image::KernelKind::general, "zoomThrough",
                                      embedded::RavelmossRenderersSources("core/titles/kernels/zoomThrough.glsl"),
                                      image::withoutPrelude());
const image::Kernel glassLettersKernel(image::KernelKind::general, "glassLetters",
                                       embedded::RavelmossRenderersSources("core/titles/kernels/glassLetters.glsl"),
                                       image::withoutPrelude());
const image::Kernel neonSignKernel(image::KernelKind::general, "neonSign",
                                   embedded::RavelmossRenderersSources("core/titles/kernels/neonSign.glsl"),
                                   image::withoutPrelude());

// The effect's own colour, or the sign pink, in the working space.
image::Vec4 effectColour(const TextEffect& effect)
{
    RGBAColor c = effect.color.value_or(RGBAColor{1.0, 0.23, 0.42, 1});
    // The colour's own alpha is dropped, so the result is opaque; fading is passed to the kernels
    // separately.
    image::Color linear = image::colorFromSRGB(c.r, c.g, c.b, 1);
    return {linear.r, linear.g, linear.b, 1};
}

image::Vec4 tintOf(const RGBAColor& c)
{
    image::Color linear = image::colorFromSRGB(c.r, c.g, c.b, 1);
    return {linear.r, linear.g, linear.b, 1};
}

// Tells the glass kernel's scheduler how much of each input is needed around an output area.
// Inputs 0 and 1 are the picture and its frosted copy, the later ones are letter shapes, so the
// argument order in renderGlassLetters must match this split.
image::RegionOfInterest grownBy(double picture, double shapes)
{
    return [picture, shapes](int index, const Rect& r) {
        double g = index < 2 ? picture : shapes;
        return r.insetBy(-g, -g);
    };
}

} // namespace

// Strips a title down to plain white letters, so that the drawn picture can serve as a coverage
// mask. Highlighter and underline go because their marks would count as letter area; the other
// effects stay, so the mask moves with the title. Callers take colours from the original look, not
// from this copy.
TextOverlay shapeLook(const TextOverlay& title)
{
    TextOverlay shape = title;
    shape.shadow = false;
    shape.outlineWidth.reset();
    shape.backgroundColor.reset();
    shape.lineBoxes.reset();
    shape.gradient.reset();
    shape.color = RGBAColor::white();
    if (shape.effects)
        std::erase_if(*shape.effects, [](const TextEffect& e) {
            return e.kind == TextEffectKind::highlighter || e.kind == TextEffectKind::underline;
        });
    return shape;
}

// Blurs a reduced copy and enlarges it again, which makes wide blurs cheap. At height 2160 and
// step 4, f is 8, so a sigma of 40 becomes a blur of 5 on the small picture. Heights below 2160
// use the step alone.
image::Image softBlur(const image::Image& picture, double sigma, double step)
{
    // An infinite picture has no extent to crop back to, and a sigma of zero or NaN means no blur;
    // both give the picture back unchanged.
    if (picture.isEmpty() || picture.extent().isInfinite() || !(sigma > 0) || !std::isfinite(sigma))
        return picture;
    Rect extent = picture.extent().rect();
    double f = step * std::max(std::floor(extent.height / 1080), 1.0);
    if (!(f > 0) || !std::isfinite(f))
        return picture;
    // Clamping repeats the edge pixels outward, so the blur does not pull in transparency at the
    // border. It also makes the picture endless, hence the final crop.
    return image::gaussianBlur(picture.clampedToExtent().transformed(AffineTransform::scale(1 / f, 1 / f)), sigma / f)
        .transformed(AffineTransform::scale(f, f))
        .cropped(extent);
}

namespace detail {

std::optional<image::Image> shapeLayer(const TextOverlay& shape, std::int64_t frame,
                                       const TitleAppearance& appearance, std::int64_t frameRate,
                                       TitleSprites::Layer layer, double w, double h)
{
    std::optional<image::Image> drawn = TitleSprites::animate(shape, frame, appearance, frameRate, layer, w, h);
    if (!drawn) {
        // Where the glyphs can't be animated one by one (no GPU, a title too
        // large for its atlas) the flat title stands in: its fill, or its
        // outline alone (the fill made transparent).
        TextOverlay flat = shape;
        if (layer == TitleSprites::Layer::outline)
            flat.color.a = 0;
        TitleAppearance placed = appearance;
        placed.zoomBlur = 0;
        drawn = placedTitle(flat, placed, w, h, false);
    }
    if (!drawn)
        return std::nullopt;
    // Laid over transparent black and cropped to the frame, so the layer's extent is the full
    // frame and not just the letters' box.
    return drawn->compositedOver(image::Image::constant({0, 0, 0, 0})).cropped({0, 0, w, h});
}

} // namespace detail

// Flies the viewer through a hole in the lettering: the title grows around the hole found by
// ZoomHole until the hole covers the frame. Outside the effect's span, or when a needed piece is
// absent, the picture comes back untouched.
image::Image renderZoomThrough(const TextOverlay& look, const TextEffect& effect, const image::Image& picture,
                               std::int64_t frame, const TitleAppearance& appearance, std::int64_t frameRate,
                               double w, double h)
{
    std::int64_t rel = frame - look.start;
    // The span is half open: start 10 and duration 30 cover rel 10 to 39.
    if (rel < effect.start || rel >= effect.start + effect.duration)
        return picture;
    TextOverlay S = shapeLook(look);
    Rect layoutBounds = bounds(S, w, h);
    if (layoutBounds.isEmpty())
        return picture;
    std::optional<ZoomHole::Hole> hole = ZoomHole::find(S, layoutBounds, w, h);
    if (!hole)
        return picture;

    double diag = std::hypot(w, h);
    double hold = effect.value("hold");
    // Counting from one makes x reach exactly 1 on the last frame, so the zoom finishes inside the
    // span.
    double x = static_cast<double>(rel - effect.start + 1) / std::max(static_cast<double>(effect.duration), 1.0);
    // A hold of the whole span never moves.
    double p = hold < 1 ? clamp01((x - hold) / (1 - hold)) : 0.0;
    // A slow start that still runs from 0 to 1: p = 0.5 gives 0.25 * 1.3 = 0.325.
    double e = p * p * (1.6 - 0.6 * p);
    double r = hole->radius;
    // The final magnification brings the hole's radius to 0.55 of the diagonal, a little more than
    // the centre-to-corner distance. For 1920 by 1080 and a radius of 20 that is about 60.6. A
    // radius below 1 counts as 1, which keeps the zoom bounded.
    double b = r >= 1 ? std::max(0.55 * diag / r, 1.5) : std::max(0.55 * diag, 1.5);
    // Raising to a power makes the zoom grow by ratio: with b = 60.6, e = 0.325 gives about 3.8.
    double z = std::pow(b, e);

    double hx = hole->place.x, hy = hole->place.y;
    double cx = layoutBounds.midX(), cy = layoutBounds.midY();
    TitleAppearance shaped = appearance;
    // The opacity reaches the kernel through m below, so the mask itself is drawn at full
    // strength.
    shaped.opacity = 1;
    shaped.scale = appearance.scale * z;
    // Scaling about the centre carries the hole to cx + z * (hx - cx), while it should sit part e
    // of the way to the middle of the frame. The offset is the difference. With w 1920, hx 1000,
    // cx 900, z 2 and e 0.2 it is 992 - 1100 = -108, or -0.056 of the width. The y offset is
    // negated because offsets point down.
    shaped.offsetX = ((w / 2 - hx) * e + hx - cx - z * (hx - cx)) / w;
    shaped.offsetY = -((h / 2 - hy) * e + hy - cy - z * (hy - cy)) / h;
    std::optional<image::Image> shape =
        detail::shapeLayer(S, frame, shaped, frameRate, TitleSprites::Layer::fill, w, h);
    if (!shape)
        return picture;

    // How far the zoom goes beyond the detail held in the glyph atlas, never less than 1.
    double q = std::max(z / TitleSprites::atlasFineness(S, h), 1.0);
    const image::Extent& extent = picture.extent();
    if (extent.isEmpty() || extent.isInfinite())
        return picture;
    Rect area = extent.rect();
    // The picture starts 10% enlarged and settles to its own size as the zoom completes.
    double grow = 1 + 0.1 * (1 - e);
    AffineTransform settle = AffineTransform::translation(-area.midX(), -area.midY())
                                 .then(AffineTransform::scale(grow, grow))
                                 .then(AffineTransform::translation(area.midX(), area.midY()));
    image::Image scaled = picture.clampedToExtent().transformed(settle).cropped(area);
    // Fades over the last 6% of the movement: p = 0.97 gives half strength and p = 1 gives none.
    double m = appearance.opacity * clamp01((1 - p) / 0.06);
    auto out = zoomThroughKernel.apply(
        extent, {scaled, *shape, effectColour(effect), image::Vec2{float(q), float(m)}});
    return out.value_or(picture);
}

// Builds the glass from three versions of the letter mask: sharp, slightly blurred and widely
// blurred. The blurs and distances are multiples of P, the font size in pixels, so the look holds
// at other resolutions.
std::optional<image::Image> renderGlassLetters(const TextOverlay& look, const TextEffect& effect,
                                               const image::Image& picture, std::int64_t frame,
                                               const TitleAppearance& appearance, std::int64_t frameRate, double w,
                                               double h)
{
    TextOverlay S = shapeLook(look);
    std::optional<image::Image> shape =
        detail::shapeLayer(S, frame, appearance, frameRate, TitleSprites::Layer::fill, w, h);
    if (!shape)
        return std::nullopt;
    double P = h * look.fontSize;
    if (!std::isfinite(P) || !(P > 0))
        return std::nullopt;
    image::Image bevel = softBlur(*shape, 0.03 * P, 2);
    image::Image swell = softBlur(*shape, 0.09 * P, 4);
    double frost = effect.value("frost");
    image::Image soft = frost > 0.01 ? softBlur(picture, 0.14 * P * frost, 4) : picture;
    // A bend of 1 gives 1.8 * P, which lies inside the 2 * P margin declared through grownBy
    // below. Raising the factor means raising that margin too.
    image::Vec4 p{float(P * effect.value("bend") * 1.8), float(effect.value("rim")), float(0.05 * P),
                  image::renderHeadroom() > 1 ? 1000.0f : 1.0f};
    return glassLettersKernel.apply(picture.extent(), {picture, soft, *shape, bevel, swell, p, tintOf(look.color)},
                                    grownBy(2 * P, P));
}

// Draws the letters as lit tubes with a tight and a wide glow, and dims the picture behind them as
// they light up.
std::optional<image::Image> renderNeonSign(const TextOverlay& look, const image::Image& picture, std::int64_t frame,
                                           const TitleAppearance& appearance, std::int64_t frameRate, double w,
                                           double h)
{
    std::int64_t rel = frame - look.start;
    const TextEffect* effect = nullptr;
    for (const TextEffect* e : look.effectOrder()) {
        if (e->kind != TextEffectKind::neonSign)
            continue;
        // Takes the last neon effect in order that has started, or the first one if none has. With
        // starts at 0 and 60, rel 30 uses the first and rel 70 the second.
        if (!effect || e->start <= rel)
            effect = e;
    }
    if (!effect)
        return std::nullopt;
    TextOverlay S = shapeLook(look);
    TitleSprites::Layer layer = TitleSprites::Layer::fill;
    // With tubes at 0 the letter outline is the tube: its width is a share of the font size, and
    // only the outline layer is drawn, so the letters stay hollow.
    if (effect->value("tubes") == 0) {
        S.outlineWidth = look.fontSize * effect->value("tube");
        S.outlineColor = RGBAColor::white();
        layer = TitleSprites::Layer::outline;
    }
    std::optional<image::Image> shape = detail::shapeLayer(S, frame, appearance, frameRate, layer, w, h);
    if (!shape)
        return std::nullopt;
    double P = h * look.fontSize;
    if (!std::isfinite(P) || !(P > 0))
        return std::nullopt;
    image::Image near = softBlur(*shape, 0.045 * P, 2);
    // The wide glow has little fine detail, so it can be blurred at a much coarser step than the
    // near one.
    image::Image far = softBlur(*shape, 0.5 * P, 8);
    double lit = TitleSprites::neonLitFraction(look, *effect, rel, w, h);
    double dim = effect->value("dim");
    double glow = effect->value("glow");
    // The second number falls from 1 as the letters light: half lit with dim 0.4 gives 0.8.
    image::Vec4 p{float(glow), float(1 - lit * dim), float(std::max(image::renderHeadroom(), 1.0)),
                  float(appearance.opacity)};
    return neonSignKernel.apply(picture.extent(), {picture, *shape, near, far, effectColour(*effect), p});
}

} // namespace ravelmoss::TextRenderer
