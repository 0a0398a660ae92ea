// Titles broken into particles: blown away as dust, shattered into glass
// shards from a point of impact, or poured in and drained away as sand.

#include "core/titles/TitleSprites.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {

// Draws one frame of a title that has come apart. It fetches the sprites at fineness 1 from the
// cache, turns the frame number into a progress from 0 to 1, and lets the effect's kind choose
// between the shard buffer and one of the dust modes, all textured from the first atlas page. The
// title's shadow is then laid under the particles for as long as it is still fading. Without
// sprites, the needed pieces or a particle image the result is empty.
std::optional<image::Image> TitleSprites::draw(const TextOverlay& look, const TextEffect& effect, std::int64_t frame,
                                               const TitleAppearance& appearance, std::int64_t frameRate, double w,
                                               double h)
{
    const std::shared_ptr<const TitleSprites> sprites = cached(look, w, h, 1.0);
    if (!sprites || sprites->glyphs.empty() || sprites->pages.empty()) return std::nullopt;

    const double local = double(frame - look.start - effect.start);
    // The added 1 makes the last frame of the effect land on 1: with a duration of 30, local frame
    // 0 gives 1/30 and frame 29 gives 1. Frames outside the effect are clamped, and a duration of
    // 0 counts as 1.
    const double p = std::clamp((local + 1) / double(std::max<std::int64_t>(effect.duration, 1)), 0.0, 1.0);
    const double out = effect.value("out");
    // An entrance plays the exit backwards.
    const double played = out > 0 ? p : 1 - p;
    const double s = look.fontSize * h;
    const double opacity = appearance.opacity;
    // The vertical shift is negated because sprite positions have y pointing up.
    const std::array<float, 2> shift{float(w * appearance.offsetX), float(-(h * appearance.offsetY))};

    // The extent of the ink, not of the padded boxes, starts from the first glyph; the test above
    // makes sure there is one.
    double minX = sprites->glyphs.front().ink.minX(), maxX = sprites->glyphs.front().ink.maxX();
    double minY = sprites->glyphs.front().ink.minY(), maxY = sprites->glyphs.front().ink.maxY();
    for (const Glyph& g : sprites->glyphs) {
        minX = std::min(minX, g.ink.minX()), maxX = std::max(maxX, g.ink.maxX());
        minY = std::min(minY, g.ink.minY()), maxY = std::max(maxY, g.ink.maxY());
    }
    // A title with pieces has one page (see make()).
    const SpriteTexture& atlas = sprites->pages.front();

    std::optional<image::Image> particles;
    switch (effect.kind) {
    case TextEffectKind::shatter: {
        if (!sprites->shards) return std::nullopt;
        // The larger side of the title's ink; half of it is passed on with the centre of the ink.
        const double reach = std::max(maxY - minY, maxX - minX);
        particles = drawShards(sprites->shards->buffer, atlas, sprites->shards->count, w, h, shift,
                               {float(played), float(s * effect.value("force")), float(s * effect.value("gravity")),
                                float(opacity)},
                               {float((minX + maxX) / 2), float((minY + maxY) / 2)}, float(reach / 2));
        break;
    }
    case TextEffectKind::sandPour: {
        if (!sprites->dust) return std::nullopt;
        // Pour and drain run their own way: the unreversed progress.
        particles = drawDust(sprites->dust->buffer, out > 0 ? DustMode::drain : DustMode::pour, atlas,
                             sprites->dust->count, w, h, shift,
                             {float(p), 0, float(s * effect.value("height")), float(opacity)}, float(minY),
                             float(maxY));
        break;
    }
    // All remaining kinds are listed by name and share the scattering dust. There is no default
    // label, so a new kind left out here reaches the empty check below and draws nothing.
    case TextEffectKind::flyFromCamera: case TextEffectKind::move: case TextEffectKind::pop:
    case TextEffectKind::rise: case TextEffectKind::blurIn: case TextEffectKind::spreadIn:
    case TextEffectKind::typeOn: case TextEffectKind::wave: case TextEffectKind::tumble:
    case TextEffectKind::highlighter: case TextEffectKind::underline: case TextEffectKind::shine:
    case TextEffectKind::countUp: case TextEffectKind::slam: case TextEffectKind::glassLetters:
    case TextEffectKind::zoomThrough: case TextEffectKind::neonSign: case TextEffectKind::behindSubject:
    case TextEffectKind::spokenWords: case TextEffectKind::beatBounce: case TextEffectKind::drawOn:
    case TextEffectKind::dustAway: case TextEffectKind::fuseBurn: case TextEffectKind::inkBleed:
    case TextEffectKind::liquidFill: case TextEffectKind::breathOnGlass: case TextEffectKind::laserEtch:
    case TextEffectKind::watercolourWash: case TextEffectKind::sprayStencil: case TextEffectKind::paperUnfold: {
        if (!sprites->dust) return std::nullopt;
        particles = drawDust(sprites->dust->buffer, DustMode::scatter, atlas, sprites->dust->count, w, h, shift,
                             {float(played), float(s * effect.value("wind")), float(0.9 * s), float(opacity)}, 0, 1);
        break;
    }
    }
    if (!particles) return std::nullopt;

    // Of the title's own layers only the shadow is drawn besides the
    // particles: it fades out over the first fifth of an exit.
    const double fade = std::max(0.0, 1 - 5 * played);
    // At a progress of 0.1 the fade is 0.5, and from 0.2 on it is 0, so the shadow pass is
    // skipped. An entrance runs backwards and gets its shadow in the last fifth instead.
    if (!(fade * opacity > 0)) return particles;
    TitleAppearance faded = appearance;
    faded.opacity = fade * opacity;
    if (auto shadow = animate(look, frame, faded, frameRate, Layer::shadow, w, h))
        return particles->compositedOver(*shadow);
    return particles;
}

} // namespace ravelmoss
