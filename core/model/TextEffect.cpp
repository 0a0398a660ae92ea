/*
 * Turns a timed title effect into the transform of each unit at a given frame. glyphLook is the
 * centre: unitLength and unitDelay turn the effect's frame into the unit's own time, and the kind
 * then selects an exit or entrance curve. Numbers are read through value(), so a missing or
 * non-finite parameter falls back to the kind's default. typingFrames, flickerLevel and
 * moveProgress answer separately for timing that glyphLook does not express. Variation comes from
 * unitHash, which depends on the id, so frames can be computed in any order and repeat exactly.
 */
#include "core/model/TextEffect.h"

#include "core/model/FrameMath.h"
#include "core/model/KindJSON.h"
#include "core/model/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss {
namespace {

using K = TextEffectKind;

// Salts of the unit hash, one per use, so the variations are independent.
constexpr double tumbleEntranceSalt = 78.233;
// This salt and the three below are two to five times the first. Changing one alters how effects
// in existing projects look, because a project stores the id and not the variation.
constexpr double tumbleExitSalt = 156.466;
constexpr double typingSalt = 234.699;
constexpr double neonStartSalt = 312.932;
constexpr double neonFlickerSalt = 391.165;

// The smallest depth a flight may reach: a title a thousand times its size.
constexpr double minimumDepth = 0.001;

// Uses floor rather than truncation so that negative input also lands in 0 … 1: -0.25 gives 0.75.
// unitHash needs this, since its sine is negative half the time.
double frac(double x)
{
    return x - std::floor(x);
}

// Fast start, gentle stop: 0.5 gives 1 - 0.125 = 0.875. Input above 1 would run past 1, so callers
// clamp first.
double cubicEaseOut(double c)
{
    return 1 - (1 - c) * (1 - c) * (1 - c);
}

// The two parabolic hops of a tumbling letter after it lands.
double landingHop(double c)
{
    // 0.7 is where the fall in glyphLook's tumble reaches the ground, so the hops join on without
    // a jump.
    if (c < 0.7)
        return 0;
    if (c < 0.9) {
        // v runs from -1 to 1 across the hop, which puts the peak of 0.22 at c = 0.8 and returns
        // to 0 at both ends. The second hop peaks at 0.05, at c = 0.95.
        double v = 2 * (c - 0.7) / (0.9 - 0.7) - 1;
        return 0.22 * (1 - v * v);
    }
    double v = 2 * (c - 0.9) / (1 - 0.9) - 1;
    return 0.05 * (1 - v * v);
}

// Start sizes at or below 1 make the flight and the slam undefined (the
// title would start behind the camera); they read as 1, no flight at all.
double usableStartSize(double size)
{
    return std::isfinite(size) && size > 1 ? size : 1.0;
}

// Kinds whose units glyphLook leaves untouched, even before the effect starts. A kind missing from
// this list is hidden until its unit's turn when it runs as an entrance.
bool isIdentityKind(TextEffectKind kind)
{
    switch (kind) {
    case K::highlighter:
    case K::underline:
    case K::shine:
    case K::countUp:
    case K::zoomThrough:
    case K::neonSign:
    case K::spokenWords:
    case K::beatBounce:
    case K::drawOn:
    case K::dustAway:
    case K::fuseBurn:
    case K::shatter:
    case K::sandPour:
    case K::inkBleed:
    case K::liquidFill:
    case K::breathOnGlass:
    case K::laserEtch:
    case K::watercolourWash:
    case K::sprayStencil:
    case K::paperUnfold:
        return true;
    default:
        return false;
    }
}

// Replaces every field that is not finite by its identity value.
GlyphLook finiteLook(GlyphLook look)
{
    // A default-constructed look is the identity, so the fallbacks follow the initialisers in
    // GlyphLook. A new double field there needs its own line below.
    const GlyphLook identity;
    auto keep = [](double& field, double fallback) {
        if (!std::isfinite(field))
            field = fallback;
    };
    keep(look.opacity, identity.opacity);
    keep(look.scale, identity.scale);
    keep(look.spread, identity.spread);
    keep(look.offsetX, identity.offsetX);
    keep(look.offsetY, identity.offsetY);
    keep(look.zoomBlur, identity.zoomBlur);
    keep(look.rotation, identity.rotation);
    keep(look.blur, identity.blur);
    return look;
}

} // namespace

std::string_view displayName(TitleUnit unit)
{
    switch (unit) {
    case TitleUnit::title: return "Title";
    case TitleUnit::line: return "Line";
    case TitleUnit::word: return "Word";
    case TitleUnit::letter: return "Letter";
    }
    // Reached only by a value cast from outside the four cases.
    return {};
}

std::array<TitleUnit, 4> allTitleUnits()
{
    return {TitleUnit::title, TitleUnit::line, TitleUnit::word, TitleUnit::letter};
}

std::optional<TitleUnit> titleUnitFromRawValue(std::int64_t raw)
{
    // The cast below would accept any number and give a unit without a name, so the range is
    // tested first.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<TitleUnit>(raw);
}

double flightDepth(double y, double entrance, double span, double startSize, double drift)
{
    const double E = entrance;
    double k = 0;
    // Slope of the drift per frame. With drift 0.2, entrance 10 and span 51, the depth has to grow
    // from 1 to 1 / 0.8 = 1.25 over 40 frames, so k is 0.00625. The floor of 0.01 limits the final
    // depth to 100, and a span with no frames after the entrance gets no drift.
    if (span - 1 - E > 0)
        k = (1 / std::max(1 - drift, 0.01) - 1) / (span - 1 - E);
    double z;
    if (E > 0 && y < E) {
        const double s0 = 1 / usableStartSize(startSize);
        const double v = y / E;
        // A cubic from 0 to 1 that starts at slope 2 and ends at slope 0. With start size 4 and no
        // drift, halfway gives 0.75 and a depth of 0.25 + 0.75 * 0.75 = 0.8125.
        const double hermite = 3 * v * v - 2 * v * v * v + 2 * (v * v * v - 2 * v * v + v);
        if (1 - s0 != 0) {
            // Gives the curve the drift's slope k at its end, so the speed does not jump when the
            // entrance hands over to the drift. The division is why a start at full size takes the
            // other branch.
            const double m = E * k / (1 - s0);
            z = s0 + (1 - s0) * (hermite + m * (v * v * v - v * v));
        } else {
            // Starting at full size: only the drift's slope shapes the curve.
            z = s0 + E * k * (v * v * v - v * v);
        }
    } else {
        z = 1 + (y - E) * k;
    }
    // Tested before the max below, which would return a NaN first argument unchanged.
    if (std::isnan(z))
        return 1;
    return std::max(z, minimumDepth);
}

TextEffect TextEffect::make(const UUID& id, TextEffectKind kind, std::int64_t start, std::int64_t duration,
                            std::int64_t entrance)
{
    TextEffect effect;
    effect.id = id;
    effect.kind = kind;
    effect.start = start;
    effect.duration = duration;
    effect.entrance = entrance;
    // Every default is copied into the map, so the new effect carries its own numbers instead of
    // relying on the fallback in value().
    for (const ParameterRow& row : kind.parameterRows())
        effect.parameters.emplace(std::string(row.key), row.defaultValue);
    return effect;
}

double TextEffect::value(std::string_view key) const
{
    // The map is keyed and compared by std::string, so the view has to become a string for the
    // lookup.
    auto stored = parameters.find(std::string(key));
    if (stored != parameters.end() && std::isfinite(stored->second))
        return stored->second;
    if (const ParameterRow* row = kind.parameterRow(key))
        return row->defaultValue;
    // A key the kind does not list reads as 0. That makes a kind without an "out" row count as an
    // entrance or neutral effect in the tests below, unless a value is stored.
    return 0;
}

std::int64_t TextEffect::end() const
{
    return addFrames(start, duration);
}

bool TextEffect::isExit() const
{
    // Any positive number counts as out, not just 1. The kind is not consulted, whereas isEntrance
    // also asks whether the kind reveals text.
    return value("out") > 0;
}

bool TextEffect::isEntrance() const
{
    return kind.revealsText() && value("out") <= 0;
}

TitleUnit TextEffect::unit() const
{
    // These two kinds have a fixed unit, so a stored "by" is ignored for them.
    if (kind == K::typeOn)
        return TitleUnit::letter;
    if (kind == K::spokenWords)
        return TitleUnit::word;
    // Truncated toward zero; anything outside 0 … 3 (NaN included) is the title.
    const double by = value("by");
    // Written as a negated range so that NaN, which fails both comparisons, ends up here. It also
    // keeps the integer cast below within range: 3.9 becomes 3 and -0.5 becomes 0.
    if (!(by > -1 && by < 4))
        return TitleUnit::title;
    return titleUnitFromRawValue(static_cast<std::int64_t>(std::trunc(by))).value_or(TitleUnit::title);
}

bool TextEffect::animatesParts() const
{
    if (kind == K::move || kind == K::behindSubject)
        return false;
    // Flying the title as a single unit needs no parts. The kinds that reach the last line answer
    // true even when their unit is the title.
    if (kind == K::flyFromCamera)
        return unit() != TitleUnit::title;
    return true;
}

bool TextEffect::usesEntranceLength() const
{
    return kind == K::flyFromCamera || (kind == K::wave && value("repeat") != 0);
}

// Not the plain opposite of usesEntranceLength: move answers false to both.
bool TextEffect::sharesDuration() const
{
    if (kind == K::flyFromCamera || kind == K::move)
        return false;
    if (kind == K::wave)
        return value("repeat") == 0;
    return true;
}

double TextEffect::unitLength(std::int64_t n) const
{
    const double d = static_cast<double>(duration);
    const double a = static_cast<double>(entrance);
    // These kinds have a length of their own, cut to the duration when the entrance is longer.
    if (kind == K::flyFromCamera || kind == K::move || (kind == K::wave && value("repeat") != 0))
        return std::min(d, a);
    const double units = static_cast<double>(std::max<std::int64_t>(n - 1, 0));
    // The length is chosen so that the last unit ends with the effect. For duration 60, stagger
    // 0.5 and 5 units, share is 3, one unit lasts 20 frames and starts 10 after its neighbour, and
    // the last runs from 40 to 60.
    const double share = value("stagger") * units + 1;
    // A negative stagger stored in a file could make the units end before
    // they start; it then counts as no stagger.
    if (!(share > 0) || !std::isfinite(share))
        return d;
    return d / share;
}

double TextEffect::unitDelay(std::int64_t n) const
{
    // A single unit has no neighbour to wait for, and returning here also keeps n - 1 below from
    // being zero.
    if (n < 2)
        return 0;
    double delay = value("stagger") * unitLength(n);
    if (kind == K::flyFromCamera || kind == K::move) {
        const double d = static_cast<double>(duration);
        const double a = static_cast<double>(entrance);
        // Limits the delay so that the last unit can finish its entrance inside the effect. With
        // duration 60, entrance 20 and 5 units the cap is 40 / 4 = 10, even if the stagger asks
        // for 20.
        delay = std::min(delay, std::max(d - std::min(d, a), 0.0) / static_cast<double>(n - 1));
    }
    return delay;
}

double TextEffect::unitHash(double k, double salt) const
{
    const auto& bytes = id.bytes();
    // Reads the first four id bytes as a little-endian number. The LL suffix keeps the last
    // product, up to 4278190080, from overflowing a 32-bit int, and the remainder keeps the sine's
    // argument small.
    const std::int64_t seed =
        (bytes[0] + 256 * bytes[1] + 65536 * bytes[2] + 16777216LL * bytes[3]) % 9973;
    return frac(std::sin(k * 12.9898 + static_cast<double>(seed) * 0.137 + salt) * 43758.5453);
}

GlyphLook TextEffect::glyphLook(std::int64_t i, std::int64_t n, double t) const
{
    GlyphLook look;
    if (isIdentityKind(kind))
        return look;

    const double L = unitLength(n);
    const double D = unitDelay(n);
    const double index = static_cast<double>(i);

    // Wave is settled before the exit and entrance branches, so its units stay visible before and
    // after their ripple and "out" has no effect on it.
    if (kind == K::wave) {
        if (!(L > 0))
            return look;
        double r = t;
        // One round lasts until the last unit has rippled, plus a rest of half a ripple. With L =
        // 20, D = 10 and 5 units the last ripple ends at 60 and the next round begins at 70.
        const double period = 1.5 * L + D * static_cast<double>(n - 1);
        if (value("repeat") > 0 && period > 0)
            r = std::fmod(t, period);
        const double x = r - D * index;
        if (x >= 0 && x < L) {
            // The squared sine starts and ends at zero with no slope, so the ripple has no visible
            // kink. At its middle the unit is raised by the full height and is 6% larger.
            const double s = std::sin(std::numbers::pi * x / L);
            const double q = s * s;
            look.offsetY = -value("height") * q;
            look.scale = 1 + 0.06 * q;
        }
        return finiteLook(look);
    }

    // The unit's own time: unit 0 begins with the effect and each later one D frames after the one
    // before.
    const double x = t - D * index;
    if (value("out") > 0) {
        if (x < 0)
            return look;
        // The + 1 makes the unit's last frame finish the exit: with L = 20, p is 0.95 at x = 0 and
        // 0 at x = 19. The max then keeps the unit gone.
        const double p = std::max(1 - (x + 1) / L, 0.0);
        // The p >= 0 test turns a NaN progress into 0, which the clamp alone would let through.
        const double e = p >= 0 ? cubicEaseOut(std::min(p, 1.0)) : 0.0;
        switch (kind) {
        case K::pop: {
            const double f = value("from");
            look.offsetY += -0.15 * (1 - p);
            look.opacity *= std::min(3 * p, 1.0);
            look.scale *= f + e * (1 - f);
            break;
        }
        case K::rise:
            look.offsetY += 1.3 * (1 - e);
            look.clipped = true;
            break;
        case K::blurIn:
            look.blur = std::max(look.blur, (1 - e) * value("blur"));
            look.offsetY += -0.12 * (1 - e);
            look.opacity *= e;
            break;
        case K::spreadIn: {
            const double k = 1 + (1 - e) * (value("spread") - 1);
            look.spread *= k;
            look.scale /= k;
            look.opacity *= e;
            break;
        }
        case K::tumble:
            look.offsetY += 14 * (1 - p) * (1 - p);
            look.rotation += 2 * (1 - p) * value("spin") * (2 * unitHash(index, tumbleExitSalt) - 1);
            look.opacity *= std::min(4 * p, 1.0);
            break;
        case K::glassLetters:
            look.opacity *= e;
            look.scale *= 1 + 0.06 * (1 - e);
            break;
        // Kinds without an exit curve here stay fully shown and untransformed.
        default:
            break;
        }
        return finiteLook(look);
    }

    // Entrance: hidden before the unit's turn.
    if (x < 0) {
        look.opacity = 0;
        return look;
    }
    // The other entrances rest at the identity once done. A flying unit has to go on, because its
    // drift continues after the entrance.
    if (x >= L && kind != K::flyFromCamera)
        return look;
    // Counting from x + 1 makes the unit's last frame, x = L - 1, reach exactly 1 instead of
    // stopping one step short.
    const double u = (x + 1) / L;
    const double c = std::min(u, 1.0);
    const double e = cubicEaseOut(c);

    switch (kind) {
    case K::flyFromCamera: {
        // Later units start later but share the effect's end, so each has a shorter span in which
        // to complete the same drift.
        const double T = static_cast<double>(duration) - D * index;
        const double startSize = value("start");
        const double drift = value("drift");
        auto z = [&](double y) { return flightDepth(y, L, T, startSize, drift); };
        // Past the end the depth of the last frame is held, so the drift does not run on.
        const double depth = z(std::min(x, T - 1));
        look.scale = 1 / depth;
        look.spread = 1 / depth;
        if (x < L) {
            // Fades in over the first 15% of the flight, and over at least one frame: with L = 40
            // the unit is opaque on its sixth frame.
            look.opacity = std::min((x + 1) / std::max(0.15 * L, 1.0), 1.0);
            // The relative change in depth over half a frame, so the blur follows the speed and
            // vanishes when the unit stands still.
            look.zoomBlur = 1 - z(x) / z(x + 0.5);
        }
        break;
    }
    case K::pop: {
        const double b = value("bounce");
        const double f = value("from");
        // A damped swing from 0 towards 1. Bounce 0 gives 1 - exp(-8c), which never overshoots.
        // Bounce 1 swings through two cycles with slower damping and reaches about 1.37 at c =
        // 0.25.
        const double w = 1 - std::cos(4 * std::numbers::pi * b * c) * std::exp(-(8 - 4 * b) * c);
        look.scale = f + (1 - f) * w;
        look.offsetY = 0.3 * (1 - w);
        look.opacity = std::min(3 * c, 1.0);
        break;
    }
    case K::rise:
        look.offsetY = 1.3 * (1 - e);
        look.clipped = true;
        break;
    case K::blurIn:
        look.blur = (1 - e) * value("blur");
        look.offsetY = 0.12 * (1 - e);
        look.opacity = e;
        break;
    case K::spreadIn:
        look.spread = 1 + (1 - e) * (value("spread") - 1);
        look.scale = 1 / look.spread;
        look.opacity = e;
        break;
    case K::tumble: {
        // Height above the ground as a parabola: 1 at the start, 0.75 at c = 0.35 and 0 from c =
        // 0.7 on. The rotation shares it, so a letter is upright when it lands and stays so during
        // the hops.
        const double g = std::max(1 - (c / 0.7) * (c / 0.7), 0.0);
        look.offsetY = -g * value("height") - landingHop(c);
        look.rotation = value("spin") * g * (2 * unitHash(index, tumbleEntranceSalt) - 1);
        look.opacity = std::min(8 * c, 1.0);
        break;
    }
    case K::slam: {
        // The first 35% of the entrance is the fall, the rest is the recoil.
        const double c2 = c / 0.35;
        if (c2 < 1) {
            const double s0 = 1 / usableStartSize(value("start"));
            // Squaring c2 makes the depth accelerate towards the impact. From start size 4, s0 is
            // 0.25, and halfway the depth is 0.4375, a scale of about 2.29.
            const double z = s0 + c2 * c2 * (1 - s0);
            look.scale = 1 / z;
            look.opacity = std::min(0.5 * (x + 1), 1.0);
            // The progress half a frame later, so that the blur is measured as for flyFromCamera;
            // the cap stops it at the impact.
            const double c3 = std::min(c2 + 0.5 / (0.35 * L), 1.0);
            look.zoomBlur = 1 - z / (s0 + c3 * c3 * (1 - s0));
        } else {
            // The divisor is 0.65 / 0.35, which maps the rest of the entrance to 0 … 1. The scale
            // is 0.93 at the impact and then swings out to 1.
            const double w = (c2 - 1) / 1.8571428571428572;
            look.scale = 1 - 0.07 * std::cos(4 * std::numbers::pi * w) * std::exp(-7 * w);
        }
        break;
    }
    case K::glassLetters:
        look.scale = 1.06 - 0.06 * e;
        look.opacity = e;
        break;
    default:
        // move, typeOn, behindSubject: shown, untransformed.
        break;
    }
    return finiteLook(look);
}

std::vector<double> TextEffect::typingFrames(std::string_view text) const
{
    // Times are first collected in relative beats and only stretched to the duration at the end,
    // so the rhythm does not depend on how long the effect is.
    std::vector<double> frames;
    double time = 0;
    forEachGrapheme(text, [&](std::string_view cluster) {
        if (isWhitespace(cluster)) {
            // White space gets no entry of its own but delays the character after it, so the
            // result is indexed by visible characters only.
            time += endsWithLineBreak(cluster) ? 4.0 : 1.5;
            return;
        }
        // Stored before the character's own pause is added, so the wait after a full stop falls on
        // the next character.
        frames.push_back(time);
        if (cluster == "." || cluster == "!" || cluster == "?")
            time += 5.0;
        else if (cluster == "," || cluster == ";" || cluster == ":")
            time += 3.0;
        else
            time += 0.7 + 0.6 * unitHash(static_cast<double>(frames.size()), typingSalt);
    });
    // A lone character at time 0 is there from the start, and scaling it would divide by zero.
    if (frames.empty() || !(frames.back() > 0))
        return frames;
    // Puts the last character on the effect's last frame: for duration 31 the final entry becomes
    // 30.
    const double scale = std::max(static_cast<double>(duration) - 1, 1.0) / frames.back();
    for (double& frame : frames)
        frame *= scale;
    return frames;
}

double TextEffect::flickerLevel(std::int64_t i, double t) const
{
    const double index = static_cast<double>(i);
    double x = t / std::max(static_cast<double>(duration), 1.0);
    if (value("out") > 0)
        x = 1 - x;
    // Lies between 0.1 and 0.65, so that with the 0.35 of flickering added every glyph is steady
    // by the end of the effect.
    const double switchOn = 0.1 + 0.55 * unitHash(index, neonStartSalt);
    if (x <= switchOn)
        return 0;
    if (x >= switchOn + 0.35)
        return 1;
    const double q = (x - switchOn) / 0.35;
    // Splits the flickering into 11 steps that each hold one level. The factor 31 exceeds 11, so
    // no two glyphs share a step number: glyph 2 at q = 0.5 uses 62 + 5 = 67.
    const double k = 31 * index + std::floor(11 * q);
    // The chance of being lit grows from 0.25 to above 1, so the dark steps grow rarer and cease
    // shortly before the glyph is steady.
    if (unitHash(k, neonFlickerSalt) < 0.25 + 0.8 * q)
        return 0.55 + 0.45 * q;
    return 0.08;
}

double TextEffect::moveProgress(std::int64_t frame) const
{
    // Both frames become doubles before the subtraction, so extreme stored values cannot overflow.
    // Unlike glyphLook there is no + 1: progress is 0 on the start frame and reaches 1 at start +
    // duration.
    double p = (static_cast<double>(frame) - static_cast<double>(start)) /
               std::max(static_cast<double>(duration), 1.0);
    p = std::clamp(p, 0.0, 1.0);
    return apply(move ? move->easing : Easing::linear, p);
}

// The key names have to stay the same as those in fromJSON, or a written effect would not read
// back whole.
void toJSON(JSONObjectWriter& out, const TextEffect& effect)
{
    out.write("id", effect.id);
    writeKind(out, "kind", effect.kind);
    out.write("start", effect.start);
    out.write("duration", effect.duration);
    out.write("entrance", effect.entrance);
    out.write("parameters", effect.parameters);
    out.write("move", effect.move);
    out.write("color", effect.color);
    out.write("words", effect.words);
}

// Ranges are not checked here. Odd numbers are dealt with where they are used, in value(), unit()
// and unitLength().
void fromJSON(const JSONObjectReader& in, TextEffect& effect)
{
    in.read("id", effect.id);
    effect.kind = readKind<TextEffectKind>(in, "kind");
    in.read("start", effect.start);
    in.read("duration", effect.duration);
    in.read("entrance", effect.entrance);
    in.read("parameters", effect.parameters);
    in.read("move", effect.move);
    in.read("color", effect.color);
    in.read("words", effect.words);
}

} // namespace ravelmoss
