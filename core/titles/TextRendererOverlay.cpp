// One title at one frame: routed to its renderer, placed with the whole-title
// appearance of the frame.

#include "core/titles/TextRenderer.h"

#include "core/render/CompositingPrimitives.h"
#include "core/titles/TitleRoute.h"
#include "core/titles/TitleSprites.h"
#include "core/titles/internal/TitlePlacement.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::TextRenderer {

// Folds the settings of a title's effects into a copy of it, so the renderers below read plain
// fields instead of searching the effect list. When several effects write the same field the last
// one in the list wins: dustAway followed by fuseBurn leaves grain at 0.03. The switch names its
// kinds without a default, so a new kind leaves the look unchanged until it gets a case.
TextOverlay effectLook(const TextOverlay& title)
{
    TextOverlay look = title;
    if (!title.effects)
        return look;
    for (const TextEffect& effect : *title.effects) {
        switch (effect.kind) {
        case TextEffectKind::countUp: look.evenDigits = true; break;
        case TextEffectKind::drawOn:
        case TextEffectKind::laserEtch: look.penWidth = effect.value("pen"); break;
        case TextEffectKind::dustAway:
        case TextEffectKind::sandPour: look.grain = effect.value("grain"); break;
        case TextEffectKind::fuseBurn:
            look.hasField = true;
            look.grain = 0.03;
            break;
        case TextEffectKind::shatter: look.shardSize = effect.value("shards"); break;
        case TextEffectKind::inkBleed:
        case TextEffectKind::watercolourWash: look.hasField = true; break;
        case TextEffectKind::flyFromCamera: case TextEffectKind::move: case TextEffectKind::pop:
        case TextEffectKind::rise: case TextEffectKind::blurIn: case TextEffectKind::spreadIn:
        case TextEffectKind::typeOn: case TextEffectKind::wave: case TextEffectKind::tumble:
        case TextEffectKind::highlighter: case TextEffectKind::underline: case TextEffectKind::shine:
        case TextEffectKind::slam: case TextEffectKind::glassLetters: case TextEffectKind::zoomThrough:
        case TextEffectKind::neonSign: case TextEffectKind::behindSubject: case TextEffectKind::spokenWords:
        case TextEffectKind::beatBounce: case TextEffectKind::liquidFill: case TextEffectKind::breathOnGlass:
        case TextEffectKind::sprayStencil: case TextEffectKind::paperUnfold:
            break;
        }
    }
    return look;
}

// One in-scene effect is enough to send the whole title to renderInScene; composite then never
// reaches renderOverlay.
bool drawsInScene(const TextOverlay& title)
{
    if (!title.effects)
        return false;
    return std::any_of(title.effects->begin(), title.effects->end(),
                       [](const TextEffect& e) { return titleRoute(e.kind) == TitleRoute::inScene; });
}

// Draws the title at up to three times its size and shrinks the result back to frame coordinates,
// so that placedTitle can enlarge it without blurring the letters. The appearance's scale only
// picks the detail here; placedTitle applies it.
std::optional<image::Image> scaledImage(const TextOverlay& title, const TitleAppearance& appearance, double w,
                                        double h)
{
    double W = frame(title, w, h).width;
    double scale = std::isfinite(appearance.scale) ? appearance.scale : 1;
    // A scale of 1.4 on a title 1920 wide gives min(3, 2, 4) = 2. A title 5000 wide gets 1,
    // because twice its width would pass 8192.
    double f = std::min({3.0, std::ceil(scale), std::floor(8192 / std::max(W, 1.0))});
    std::optional<std::int64_t> count = visibleCount(title, appearance.visibleFraction);
    // Also catches 0 and below, from a title wider than 8192 or a scale that is not positive, so 1
    // / f below never divides by zero.
    if (!(f > 1)) {
        auto made = rendered(title, count, w, h);
        if (!made)
            return std::nullopt;
        return made->image;
    }
    TextOverlay larger = title;
    // The font size is a fraction of the height and grows with the larger canvas, but an explicit
    // shadow radius does not. It is multiplied here so that the final shrink brings it back to the
    // requested size.
    if (larger.shadowRadius)
        *larger.shadowRadius *= f;
    auto made = rendered(larger, count, f * w, f * h);
    if (!made)
        return std::nullopt;
    return made->image.transformed(AffineTransform::scale(1 / f, 1 / f));
}

// Tries the particle effect first, then the glyph-by-glyph animation, then the flat picture. An
// empty result means there is nothing to draw on this frame, and composite passes the background
// through.
std::optional<image::Image> renderOverlay(const TextOverlay& title, std::int64_t frame, std::int64_t frameRate,
                                          double w, double h)
{
    TitleAppearance appearance = title.appearance(frame);
    TextOverlay look = effectLook(title);
    // Written as negated comparisons so that NaN counts as invisible too.
    if (!(appearance.opacity > 0) || !(appearance.visibleFraction > 0))
        return std::nullopt;

    if (look.effects) {
        // Only the first particle effect in the list is considered.
        auto particle = std::find_if(look.effects->begin(), look.effects->end(),
                                     [](const TextEffect& e) { return titleRoute(e.kind) == TitleRoute::particles; });
        if (particle != look.effects->end()) {
            std::int64_t rel = frame - title.start;
            // A leaving effect keeps drawing after its end, so the title does not come back whole.
            // An arriving one also draws before its start, so the title is not seen too early.
            // With start 10 and duration 20, leaving covers rel 10 onward and arriving covers
            // everything below 30.
            bool draws = particle->value("out") > 0 ? rel >= particle->start
                                                     : rel < particle->start + particle->duration;
            if (draws) {
                if (auto particles = TitleSprites::draw(look, *particle, frame, appearance, frameRate, w, h))
                    return particles;
                // Without the sprite pass (no GPU program, a title too large
                // for one atlas page) the title must not vanish: its flat
                // picture leaves or arrives, fading with the particles'
                // progress.
                double p = std::clamp(double(rel - particle->start + 1) / double(std::max<std::int64_t>(particle->duration, 1)),
                                      0.0, 1.0);
                TitleAppearance faded = appearance;
                // With duration 20, the first frame has p = 0.05, so a leaving title keeps 95% of
                // its opacity and an arriving one has 5%. On the last frame p is 1 and the leaving
                // title is gone.
                faded.opacity *= particle->value("out") > 0 ? 1 - p : p;
                if (!(faded.opacity > 0))
                    return std::nullopt;
                return detail::placedTitle(look, faded, w, h, true);
            }
        }
    }

    // If the glyphs can't be animated, control falls through to the flat picture below.
    if (!look.partEffects().empty())
        if (auto animated = TitleSprites::animate(look, frame, appearance, frameRate, std::nullopt, w, h))
            return animated;

    return detail::placedTitle(look, appearance, w, h, true);
}

image::Image composite(const TextOverlay& title, const image::Image& background, std::int64_t frame,
                       std::int64_t frameRate, const std::optional<image::Image>& subjectMask, double w, double h)
{
    if (drawsInScene(title))
        return renderInScene(title, background, frame, frameRate, subjectMask, w, h);
    std::optional<image::Image> drawn = renderOverlay(title, frame, frameRate, w, h);
    if (!drawn)
        return background;
    return drawn->compositedOver(background);
}

namespace detail {

// Scales and turns the picture about the title's centre, then shifts, blurs and fades it. The
// order matters: shifting first would swing the title around its old centre.
std::optional<image::Image> placedTitle(const TextOverlay& look, const TitleAppearance& appearance, double w,
                                        double h, bool zoomBlur)
{
    std::optional<image::Image> picture = scaledImage(look, appearance, w, h);
    if (!picture)
        return std::nullopt;
    Rect F = frame(look, w, h);
    // The title's frame counts y from the top and images count it from the bottom. At height 1080
    // a centre 200 from the top becomes 880.
    Point c{F.midX(), h - F.midY()};
    double scale = std::isfinite(appearance.scale) ? appearance.scale : 1;
    double rotation = std::isfinite(appearance.rotation) ? appearance.rotation : 0;
    double offsetX = std::isfinite(appearance.offsetX) ? appearance.offsetX : 0;
    double offsetY = std::isfinite(appearance.offsetY) ? appearance.offsetY : 0;
    image::Image image = *picture;
    if (scale != 1 || rotation != 0) {
        AffineTransform about = AffineTransform::translation(-c.x, -c.y)
                                    .then(AffineTransform::scale(scale, scale))
                                    .then(AffineTransform::rotation(-rotation * M_PI / 180))
                                    .then(AffineTransform::translation(c.x, c.y));
        image = image.transformed(about);
    }
    // Offsets are fractions of the frame, with positive y pointing down: offsetY 0.1 at height
    // 1080 moves the picture by -108.
    if (offsetX != 0 || offsetY != 0)
        image = image.transformed(AffineTransform::translation(w * offsetX, -h * offsetY));
    if (zoomBlur && appearance.zoomBlur > 0.002) {
        // Capped at 2% of the frame height. At height 1080, scale 2, zoomBlur 0.1 and a title 800
        // wide ask for 80 and get 21.6. The blur centre below includes the offset, so the streaks
        // stay centred on the moved title.
        double amount = std::min(scale * appearance.zoomBlur * std::max(F.width, F.height) * 0.5, 0.02 * h);
        image = image::zoomBlur(image.cropped({0, 0, w, h}),
                                {w * offsetX + F.midX(), h - F.midY() - h * offsetY, 0, 0}, amount);
    }
    if (appearance.opacity < 1)
        image = withAlpha(image, appearance.opacity);
    return image;
}

} // namespace detail

} // namespace ravelmoss::TextRenderer
