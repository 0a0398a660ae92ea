#include "core/titles/TitleSprites.h"

#include "core/model/UnicodeText.h"
#include "core/titles/TextRenderer.h"
#include "platform/foundation/BoundedCache.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ravelmoss {

std::optional<image::Image> TitleSprites::animate(const TextOverlay&, std::int64_t, const TitleAppearance&,
                                                  std::int64_t, std::optional<Layer>, double, double)
{
    // Not built yet: callers fall back to the flat title.
    return std::nullopt;
}

std::optional<image::Image> TitleSprites::draw(const TextOverlay&, const TextEffect&, std::int64_t,
                                               const TitleAppearance&, std::int64_t, double, double)
{
    // Not built yet: the frames a particle effect owns draw nothing.
    return std::nullopt;
}

namespace {

// Unit counts are asked for on every frame of a slam or a neon sign; laying
// the text out again each time would cost more than the frame's drawing.
foundation::BoundedCache<std::string, std::int64_t>& unitCounts()
{
    static foundation::BoundedCache<std::string, std::int64_t> shared(1024);
    return shared;
}

} // namespace

std::int64_t TitleSprites::unitCount(const TextOverlay& title, TitleUnit unit, double w, double h)
{
    std::string key = TextRenderer::cacheKey(title, w, h) + "|units" + std::to_string(static_cast<int>(unit));
    if (auto hit = unitCounts().value(key))
        return *hit;
    std::optional<TextRenderer::Layout> laid = TextRenderer::layout(title, std::nullopt, true, w, h);
    if (!laid)
        return 1;
    std::set<std::int64_t> keys;
    std::set<int> characters;
    const auto& lines = laid->frame.lines();
    for (size_t l = 0; l < lines.size(); ++l) {
        for (const draw::GlyphRun& run : lines[l].runs) {
            for (size_t g = 0; g < run.glyphs.size(); ++g) {
                const draw::GlyphInfo& glyph = run.glyphs[g];
                if (glyph.word < 0 || run.imageBounds(g).isEmpty())
                    continue;
                characters.insert(glyph.character);
                switch (unit) {
                case TitleUnit::title: keys.insert(0); break;
                case TitleUnit::line: keys.insert(static_cast<std::int64_t>(l)); break;
                case TitleUnit::word: keys.insert(glyph.word); break;
                case TitleUnit::letter: break;
                }
            }
        }
    }
    std::int64_t count = static_cast<std::int64_t>(unit == TitleUnit::letter ? characters.size() : keys.size());
    unitCounts().insert(key, count);
    return count;
}

double TitleSprites::atlasFineness(const TextOverlay& title, double height)
{
    std::vector<TextEffect> parts = title.partEffects();
    if (parts.empty())
        return 1;
    double f = 0;
    for (const TextEffect& effect : parts) {
        double m = 1.0;
        switch (effect.kind) {
        case TextEffectKind::flyFromCamera:
        case TextEffectKind::slam: m = effect.value("start"); break;
        case TextEffectKind::pop: m = 1.5; break;
        case TextEffectKind::spokenWords: m = 1.2; break;
        case TextEffectKind::blurIn:
        case TextEffectKind::spreadIn:
        case TextEffectKind::wave:
        case TextEffectKind::tumble:
        case TextEffectKind::glassLetters:
        case TextEffectKind::beatBounce: m = 1.1; break;
        case TextEffectKind::zoomThrough: m = 6.0; break;
        default: break;
        }
        if (std::isfinite(m))
            f = std::max(f, m);
    }
    f = std::min(f, 6.0);
    double n = 0;
    forEachGrapheme(title.string, [&](std::string_view c) { n += isWhitespace(c) ? 0 : 1; });
    double z = height * title.fontSize * 1.5;
    while (f > 1 && 3 * n * (f * z) * (f * z) > 28'000'000)
        f -= 1;
    return std::max(f, 1.0);
}

double TitleSprites::neonLitFraction(const TextOverlay& title, const TextEffect& effect, std::int64_t t, double w,
                                     double h)
{
    std::int64_t m = unitCount(title, effect.unit(), w, h);
    if (m <= 0)
        return 0;
    double sum = 0;
    for (std::int64_t i = 0; i < m; ++i)
        sum += effect.flickerLevel(i, static_cast<double>(t - effect.start));
    return sum / static_cast<double>(m);
}

} // namespace ravelmoss
