// Queries over a title's glyphs and effects that the per-glyph animation
// uses: unit counts and groups, unit looks, the typing caret, the counting
// wheels, and the frame's heard sounds.

#include "core/titles/TitleSprites.h"

#include "core/model/Easing.h"
#include "core/model/TitleNumber.h"
#include "core/model/UnicodeText.h"
#include "core/titles/TextRenderer.h"
#include "platform/foundation/BoundedCache.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace ravelmoss {

namespace {

// Unit counts are asked for on every frame of a slam or a neon sign; laying
// the text out again each time would cost more than the frame's drawing.
foundation::BoundedCache<std::string, std::int64_t>& unitCounts()
{
    static foundation::BoundedCache<std::string, std::int64_t> shared(1024);
    return shared;
}

// A borrowed pointer, one per thread, null while nothing is bound. The map belongs to whoever
// opened the scope and must outlive it.
thread_local const std::unordered_map<UUID, HeardSound>* boundSounds = nullptr;

double wholePixel(double v) { return std::round(v); }

} // namespace

const std::unordered_map<UUID, HeardSound>& heardSoundsByEffect()
{
    // A lasting empty map, so that a reference can be returned even when nothing is bound and
    // callers need no null check.
    static const std::unordered_map<UUID, HeardSound> none;
    return boundSounds ? *boundSounds : none;
}

// Remembers the binding it replaces, so scopes can nest. They must end in reverse order and on the
// thread that opened them, or the wrong map is put back.
HeardSoundsScope::HeardSoundsScope(const std::unordered_map<UUID, HeardSound>& sounds) : previous_(boundSounds)
{
    boundSounds = &sounds;
}

HeardSoundsScope::~HeardSoundsScope() { boundSounds = previous_; }

std::int64_t TitleSprites::unitCount(const TextOverlay& title, TitleUnit unit, double w, double h)
{
    // The unit is part of the key because one title has different counts for words and for
    // letters.
    std::string key = TextRenderer::cacheKey(title, w, h) + "|units" + std::to_string(static_cast<int>(unit));
    if (auto hit = unitCounts().value(key))
        return *hit;
    std::optional<TextRenderer::Layout> laid = TextRenderer::layout(title, std::nullopt, true, w, h);
    // This fallback is returned without being cached, so the layout is tried again on the next
    // call.
    if (!laid)
        return 1;
    std::set<std::int64_t> keys;
    // Letters are counted by character index rather than by glyph, so a character drawn with
    // several glyphs counts once.
    std::set<int> characters;
    const auto& lines = laid->frame.lines();
    for (size_t l = 0; l < lines.size(); ++l) {
        for (const draw::GlyphRun& run : lines[l].runs) {
            for (size_t g = 0; g < run.glyphs.size(); ++g) {
                const draw::GlyphInfo& glyph = run.glyphs[g];
                // Glyphs outside any word or without ink add nothing, so a line that shows no ink
                // is not a unit.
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
        // The magnification here is set by the effect itself. The other kinds use fixed factors,
        // and those that share the last group of cases keep 1.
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
        case TextEffectKind::move: case TextEffectKind::rise: case TextEffectKind::typeOn:
        case TextEffectKind::highlighter: case TextEffectKind::underline: case TextEffectKind::shine:
        case TextEffectKind::countUp: case TextEffectKind::neonSign: case TextEffectKind::behindSubject:
        case TextEffectKind::drawOn: case TextEffectKind::dustAway: case TextEffectKind::fuseBurn:
        case TextEffectKind::shatter: case TextEffectKind::sandPour: case TextEffectKind::inkBleed:
        case TextEffectKind::liquidFill: case TextEffectKind::breathOnGlass: case TextEffectKind::laserEtch:
        case TextEffectKind::watercolourWash: case TextEffectKind::sprayStencil: case TextEffectKind::paperUnfold:
            break;
        }
        // An infinite value would otherwise win the maximum and force the cap of 6.
        if (std::isfinite(m))
            f = std::max(f, m);
    }
    f = std::min(f, 6.0);
    double n = 0;
    forEachGrapheme(title.string, [&](std::string_view c) { n += isWhitespace(c) ? 0 : 1; });
    double z = height * title.fontSize * 1.5;
    // Each drawn character is taken as a square of 1.5 font sizes. With height 1080, font size 0.1
    // and 40 characters, z is 162; fineness 3 needs 120 × 486² = 28.3 million, just over the
    // budget, while 2 needs 12.6 million, so a start of 6 ends at 2.
    while (f > 1 && 3 * n * (f * z) * (f * z) > 28'000'000)
        f -= 1;
    // Whole steps can overshoot, as from 1.5 to 0.5, and the result must not fall below canvas
    // resolution.
    return std::max(f, 1.0);
}

double TitleSprites::neonLitFraction(const TextOverlay& title, const TextEffect& effect, std::int64_t t, double w,
                                     double h)
{
    // A title that can't be laid out counts as one unit, so the result is then the level of unit 0
    // alone.
    std::int64_t m = unitCount(title, effect.unit(), w, h);
    if (m <= 0)
        return 0;
    double sum = 0;
    for (std::int64_t i = 0; i < m; ++i)
        sum += effect.flickerLevel(i, static_cast<double>(t - effect.start));
    // The flicker is sampled in frames since the effect's start, hence the subtraction of start
    // from t above.
    return sum / static_cast<double>(m);
}

TitleSprites::Units TitleSprites::unitGroups(const std::vector<Glyph>& glyphs, TitleUnit unit)
{
    Units out;
    std::map<std::int64_t, std::size_t> index;
    std::vector<Rect> rects;
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
        std::int64_t key = 0;
        switch (unit) {
        case TitleUnit::title: key = 0; break;
        case TitleUnit::line: key = glyphs[g].line; break;
        case TitleUnit::word: key = glyphs[g].word; break;
        case TitleUnit::letter: key = std::int64_t(g); break;
        }
        // A new key takes the next free number and a known key keeps its own, so gaps in the keys
        // vanish: words 0, 0, 2, 2 become units 0, 0, 1, 1. The number is also the index into
        // rects.
        auto [at, fresh] = index.try_emplace(key, rects.size());
        if (fresh) rects.push_back(glyphs[g].ink);
        else rects[at->second] = rects[at->second].unionWith(glyphs[g].ink);
        out.unitOf.push_back(std::int64_t(at->second));
    }
    // A centre is the middle of the unit's joined ink, not the average of its glyphs' centres.
    for (const Rect& r : rects) out.centres.push_back({r.midX(), r.midY()});
    return out;
}

std::vector<GlyphLook> TitleSprites::unitLooks(const TextEffect& effect, const TextOverlay& title, std::int64_t m,
                                               std::int64_t t, std::int64_t frameRate)
{
    std::vector<GlyphLook> looks;
    const double e = double(t - effect.start);
    if (effect.kind == TextEffectKind::spokenWords) {
        // The result has one look per word frame, so its size follows this list and not m.
        const std::vector<double> frames = title.wordFrames(effect, m);
        const double style = effect.value("style");
        const double pop = double(frameRate) * 0.22;
        for (double spoken : frames) {
            GlyphLook look;
            const double d = double(t) - spoken;
            if (d >= 0) {
                // Adding 1 makes the word move on the very frame it is spoken: at 30 frames a
                // second pop is 6.6, so u starts near 0.15. When pop is under one frame, u is 1 at
                // once and the word appears settled.
                double u = d + 1;
                if (pop >= 1) u /= pop;
                u = std::min(u, 1.0);
                if (style == 0) {
                    // A damped swing from 0.7 that passes 1 by about one percent near u = 0.45 and
                    // settles there; opacity is full by u = 1/3.
                    look.scale = 0.7 + 0.3 * (1 - std::exp(-6 * u) * std::cos(5 * u));
                    look.opacity = std::min(3 * u, 1.0);
                } else {
                    // Swells to 1.12 halfway and is back at 1 when u reaches 1, so the word stays
                    // at its normal size afterwards.
                    look.scale = 1 + 0.12 * std::sin(M_PI * u);
                }
            } else {
                look.opacity = style == 0 ? 0 : effect.value("unsaid");
            }
            looks.push_back(look);
        }
        return looks;
    }
    if (effect.kind == TextEffectKind::beatBounce) {
        looks.assign(std::size_t(std::max<std::int64_t>(m, 0)), GlyphLook{});
        const auto& sounds = heardSoundsByEffect();
        auto heard = sounds.find(effect.id);
        // Without a bound sound for this effect, or once it has ended, the units keep their
        // default look.
        if (t >= effect.start + effect.duration || heard == sounds.end()) return looks;
        const double seconds = e / double(std::max<std::int64_t>(frameRate, 1));
        const std::vector<HeardSound::Beat> beats = heard->second.beat(seconds, effect.value("sensitivity"));
        const double stagger = effect.value("stagger"), height = effect.value("height");
        for (std::int64_t i = 0; i < m; ++i) {
            // Later units lag behind the first: with stagger 0.5 and four units the delays are 0,
            // 0.1, 0.2 and 0.3 seconds. The divisor stays at least 1, so a single unit is not
            // divided by zero.
            const double local = seconds - stagger * 0.6 * double(i) / double(std::max<std::int64_t>(m, 2) - 1);
            double bump = 0;
            for (const HeardSound::Beat& beat : beats) {
                // A bump lasts 0.3 seconds. The power of 0.7 brings its peak forward to about 0.11
                // seconds, giving a quick rise and a slower fall; where beats overlap the
                // strongest wins instead of adding up.
                const double x = (local - beat.time) / 0.3;
                if (x >= 0 && x < 1) bump = std::max(bump, beat.strength * std::sin(std::pow(x, 0.7) * M_PI));
            }
            GlyphLook& look = looks[std::size_t(i)];
            look.scale = 1 + 0.08 * bump;
            look.offsetY = -height * bump;
        }
        return looks;
    }
    // Other kinds compute each unit's look themselves, from e in frames since the effect's start.
    for (std::int64_t i = 0; i < m; ++i) looks.push_back(effect.glyphLook(i, m, e));
    return looks;
}

std::optional<Rect> TitleSprites::caretRect(const TextOverlay& title, const TextEffect& effect, std::int64_t e,
                                            const std::vector<Glyph>& glyphs, std::vector<double>& opacities,
                                            std::int64_t frameRate, double s)
{
    const std::vector<double> frames = effect.typingFrames(title.string);
    const std::int64_t n = std::int64_t(frames.size());
    std::int64_t typed = 0;
    while (typed < n && frames[std::size_t(typed)] <= double(e)) ++typed;
    bool steady = false;
    if (effect.value("out") > 0) {
        // Deleted from the end at an even pace, gone on the effect's last frame.
        if (e >= effect.duration) return std::nullopt;
        const double duration = double(std::max<std::int64_t>(effect.duration, 1));
        // With 5 characters over 10 frames, 5 are left at e = 0, 4 at e = 1, 1 at e = 8 and none
        // at e = 9.
        typed = std::int64_t(std::ceil(double(n) * double(effect.duration - e - 1) / duration));
        steady = true;
    } else {
        // The caret stays lit while text is being typed or deleted and blinks only once everything
        // is typed.
        steady = typed < n;
    }
    // The count comes from the title's string, so it is clamped to the glyphs at hand before it is
    // used as an index. Hiding comes before the caret checks, so it also happens when no caret is
    // shown.
    const std::size_t k = std::size_t(std::clamp<std::int64_t>(typed, 0, std::int64_t(glyphs.size())));
    for (std::size_t g = k; g < opacities.size(); ++g) opacities[g] = 0;
    if (!(effect.value("caret") > 0) || glyphs.empty()) return std::nullopt;
    // Each phase lasts 0.53 seconds: at 30 frames a second frames 0 to 15 are lit and 16 to 31
    // dark.
    const double blink = std::floor(double(e) / (double(std::max<std::int64_t>(frameRate, 1)) * 0.53));
    if (!steady && std::fmod(blink, 2.0) != 0) return std::nullopt;
    const Glyph& reference = typed >= 1 ? glyphs[k - 1] : glyphs[0];
    double lo = reference.ink.minY(), hi = reference.ink.maxY();
    // The height spans the ink of the whole line, including glyphs still hidden, so the caret
    // doesn't change size as letters appear.
    for (const Glyph& g : glyphs)
        if (g.line == reference.line) lo = std::min(lo, g.ink.minY()), hi = std::max(hi, g.ink.maxY());
    const double w = std::max(wholePixel(0.07 * s), 2.0);
    // Before the first glyph the caret's own width is subtracted too, so the same gap of 0.05 s
    // lies between caret and ink on either side.
    const double x = typed >= 1 ? reference.ink.maxX() + 0.05 * s : reference.ink.minX() - 0.05 * s - w;
    return Rect{wholePixel(x), wholePixel(lo - 0.06 * s), w, wholePixel(0.12 * s + hi - lo)};
}

TitleSprites::Counting TitleSprites::countingWheels(const TextOverlay& title, const TextEffect& effect, std::int64_t t,
                                                    const std::vector<Glyph>& glyphs)
{
    Counting out;
    const std::optional<TitleNumber> number = TitleNumber::find(title.string);
    if (!number) return out;
    // Characters before the number (its range is in UTF-16 units).
    std::int64_t prefix = 0, units = 0;
    forEachGrapheme(title.string, [&](std::string_view c) {
        // The walk can't be stopped from inside, so characters past the number's start are simply
        // ignored.
        if (units >= number->range.location) return;
        forEachScalar(c, [&](char32_t s) { units += s > 0xFFFF ? 2 : 1; });
        ++prefix;
    });
    std::unordered_map<std::int64_t, std::int64_t> glyphOf;
    for (std::size_t g = 0; g < glyphs.size(); ++g) glyphOf.emplace(glyphs[g].character, std::int64_t(g));
    // A holds the digits the count starts from and Z those it ends on; an empty entry is a blank
    // place.
    const auto A = number->formatted(effect.value("from"));
    const auto Z = number->formatted(1.0);
    const std::size_t c = Z.size();
    const double duration = double(std::max<std::int64_t>(effect.duration, 1));
    const double b = effect.value("bounce") * 0.45;
    // The turn of digit j at frame x, in digits and never wrapped, so that differences between
    // frames give a speed. A blank start is position −1.
    auto position = [&](std::size_t j, double x) {
        const double f = j < A.size() && A[j] ? *A[j] : -1;
        const double z = Z[j] ? *Z[j] : 0;
        const bool blank = !(j < A.size() && A[j]);
        // The way forward to the final digit: from 7 to 2 is 5 steps. After a blank start face 0
        // carries digit 1, so a final 4 sits on face 3, again reached from −1 in 4 steps.
        double D = std::fmod(z + 10 - (blank ? 1 : 0), 10.0) - f;
        if (D < 0) D += 10;
        // Digits further right make extra full turns, up to three, so they spin faster.
        D += 10 * double(std::min<std::size_t>(j, 3));
        // The share of the duration a wheel needs: four digits land at 0.7, 0.8, 0.9 and 1, left
        // to right. The + 1 below lets the last one land on the effect's final frame.
        const double sigma = c <= 1 ? 1 : 0.7 + 0.3 * double(j) / double(c - 1);
        const double p = std::clamp(((x - double(effect.start) + 1) / duration) / sigma, 0.0, 1.0);
        double travel = 0;
        if (D != 0) {
            if (b > 0) {
                if (p <= 0.75) {
                    // Overshoots by b in the first three quarters, then swings around D with
                    // shrinking size. Both formulas give D + b at p = 0.75, so there is no jump.
                    travel = (D + b) * (1 - std::pow(1 - p / 0.75, 3));
                } else {
                    const double q = (p - 0.75) / 0.25;
                    travel = D + (1 - q) * (1 - q) * b * std::cos(3 * M_PI * q);
                }
            } else {
                travel = (D + b) * (1 - std::pow(1 - p, 3));
            }
        }
        return f + travel;
    };
    std::int64_t k = 0;
    std::size_t j = 0;
    forEachGrapheme(number->written, [&](std::string_view ch) {
        auto found = glyphOf.find(prefix + k);
        ++k;
        if (found == glyphOf.end()) return;
        const std::int64_t g = found->second;
        // Only separators are not wheels, and j counts wheels alone, so it stays an index into A
        // and Z while k counts every character.
        if (ch != "." && ch != ",") {
            if (j >= c) return;
            const double now = position(j, double(t));
            const bool blank = !(j < A.size() && A[j]);
            out.wheels.push_back({g, now, blank ? 1 : 0, std::abs(now - position(j, double(t - 1)))});
            ++j;
        } else if (j > 0) {
            // A separator follows the digit to its left: invisible at position −1, while that
            // place is blank, and fully shown from position 0 on.
            out.fades[g] = std::clamp(position(j - 1, double(t)) + 1, 0.0, 1.0);
        }
    });
    return out;
}

std::vector<TitleSprites::Glyph> TitleSprites::glyphsOnLine(const std::vector<Glyph>& glyphs, std::int64_t line)
{
    std::vector<Glyph> out;
    for (const Glyph& g : glyphs)
        if (g.line == line) out.push_back(g);
    return out;
}

std::vector<TextEffect> TitleSprites::neonSignEffects(const std::vector<TextEffect>& effects)
{
    std::vector<TextEffect> out;
    for (const TextEffect& e : effects)
        if (e.kind == TextEffectKind::neonSign) out.push_back(e);
    return out;
}

std::vector<TextEffect> TitleSprites::markEffects(const std::vector<TextEffect>& effects)
{
    std::vector<TextEffect> out;
    for (const TextEffect& e : effects)
        if (e.kind == TextEffectKind::highlighter || e.kind == TextEffectKind::underline) out.push_back(e);
    return out;
}

bool TitleSprites::glyphNeedsFinerAtlas(std::size_t i, const std::vector<AffineTransform>& transforms,
                                        const TitleAppearance& appearance, const std::vector<double>& opacities)
{
    // Magnification up to 2 percent stays with the plain atlas, and hidden glyphs never ask for
    // the finer one. The index must be valid in both lists.
    return std::abs(transforms[i].a) * appearance.scale > 1.02 && opacities[i] > 0;
}

AffineTransform TitleSprites::glyphTransformAt(std::size_t i, const std::vector<AffineTransform>& transforms,
                                               const AffineTransform& base)
{
    // The glyph's own transform comes first and base second; swapping them would move the glyph
    // differently.
    return transforms[i].then(base);
}

} // namespace ravelmoss
