// The per-glyph animation: the state of every glyph at a frame from the
// title's part effects, turned into sprite records of the atlas layers and
// drawn in one sprite pass, with the frame's caret, embers, laser light, star
// glint, marks and background box laid over or under it.

#include "core/titles/TitleSprites.h"

#include "core/model/Easing.h"
#include "core/render/CompositingPrimitives.h"
#include "core/titles/TextRenderer.h"
#include "core/titles/internal/GlyphExtras.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace ravelmoss {

namespace {

using Glyph = TitleSprites::Glyph;
using Layer = TitleSprites::Layer;
using Cell = TitleSprites::Cell;

// Swaps NaN and infinities for the fallback, so one bad parameter cannot spread through the
// products and transforms built from it.
double finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// The sRGB transfer curve to linear light, mirrored about zero so that negative extended-range
// values keep their sign. An encoded 0.5 becomes about 0.214.
float decodeSRGB(double e)
{
    const double a = std::abs(e);
    const double l = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return float(e < 0 ? -l : l);
}

// The frame's progress of a unit: (t − start − delay × unit + 1) / length,
// clamped; an empty span counts as done once it has begun.
double unitProgress(double t, const TextEffect& e, double delay, double length, std::int64_t unit)
{
    // The + 1 counts the current frame as already played, so a unit's first frame shows some
    // progress and its last one reaches 1. With start 10, delay 2, length 4 and unit 3, frame 16
    // gives x = 1 and progress 0.25, and frame 19 gives 1.
    const double x = t - double(e.start) - delay * double(unit) + 1;
    // Written as a negated comparison so that a NaN length also takes this branch instead of
    // reaching the division.
    if (!(length > 0)) return x > 0 ? 1 : 0;
    return std::clamp(x / length, 0.0, 1.0);
}

// The light band of a running shine. It stays off before the effect starts and after it ends;
// centre and width are lengths in title units, not fractions.
struct Shine {
    bool on = false;
    double strength = 0, centre = 0, width = 1;
};

// Everything the records of one frame read.
struct FrameState {
    // The vectors are indexed by glyph and must all hold as many entries as the atlas has glyphs;
    // animate sizes them before the first pass runs.
    std::vector<AffineTransform> transform;
    // A reveal of 1 is a fully shown letter. Passes mostly lower it with min, so of several
    // effects on one glyph the least revealed one wins.
    std::vector<double> opacity, zoomBlur, blur, reveal;
    std::vector<bool> clipped;
    // No value means the glyph has no trace or painted look at this frame. For paint the meaning
    // of the number depends on the look: a progress for most, but the height of the surface for
    // liquid.
    std::vector<std::optional<float>> traceProgress, paint;
    std::vector<float> dim;
    // The y of the fold line and the fold angle in radians, kept only for glyphs that are in the
    // middle of unfolding.
    std::map<std::size_t, std::pair<double, double>> fold;
    Shine shine;
    bool liquid = false;
    double sloshAmplitude = 0, sloshPhase = 0;
    // These two hold the negative look codes that go into the first extra slot of a painted
    // glyph's record. A breathLook takes precedence over the inkLook whenever it is set.
    std::optional<float> breathLook;
    float inkLook = -4;
    bool laserLast = false;
};

// Sprites bound for one atlas page.
struct Lists {
    // The map is sorted by pointer value, which can differ from run to run, so the order list
    // keeps the keys in order of first use and drawing follows that instead.
    std::map<std::pair<const TitleSprites*, int>, std::vector<float>> records;
    std::vector<std::pair<const TitleSprites*, int>> order;
    // Creates the list at first use and notes its key once. The reference stays valid while
    // further pages are added, because map nodes do not move.
    std::vector<float>& of(const TitleSprites* atlas, int page)
    {
        auto key = std::make_pair(atlas, page);
        auto [at, fresh] = records.try_emplace(key);
        if (fresh) order.push_back(key);
        return at->second;
    }
    // Looks into the lists rather than at the map, since a key may exist before anything has been
    // written to it.
    bool empty() const
    {
        for (const auto& [key, list] : records)
            if (!list.empty()) return false;
        return true;
    }
};

void put(std::vector<float>& out, std::initializer_list<float> values) { out.insert(out.end(), values); }

// Appends one record of 20 floats in five groups of four: the box's two edge vectors, corner with
// alpha and dim, cell, streak, extra. The sprite pass reads them by position, so the order and the
// count must not change. A point (u, v) of the unit square lands at corner + u × first edge + v ×
// second edge.
void putRecord(std::vector<float>& out, const AffineTransform& T, const Rect& box, float alpha, float dim,
               const Cell& cell, const std::array<float, 4>& streak, const std::array<float, 4>& extra)
{
    const Point corner = T.apply(box.origin());
    put(out, {float(T.a * box.width), float(T.b * box.width), float(T.c * box.height), float(T.d * box.height)});
    put(out, {float(corner.x), float(corner.y), alpha, dim});
    put(out, {cell[0], cell[1], cell[2], cell[3]});
    put(out, {streak[0], streak[1], streak[2], streak[3]});
    put(out, {extra[0], extra[1], extra[2], extra[3]});
}

} // namespace

// Turns one glyph's state into the records of one layer: usually one record, two while the glyph
// unfolds, and no value when there is nothing to draw. It reads only its arguments, so the passes
// in animate must have finished before it is called.
std::optional<TitleSprites::GlyphRecords> TitleSprites::glyphRecords(Layer L, std::size_t g, const GlyphFrame& st,
                                                                     const TitleSprites& plain,
                                                                     const TitleSprites* fine,
                                                                     std::optional<double> clipLine,
                                                                     const RecordLook& look)
{
    // Field cells are never drawn on their own: other sprites read them.
    if (!(st.opacity > 0) || L == Layer::field) return std::nullopt;
    // The trace layer takes the complement of the reveal, so pen line and letter cross-fade: at a
    // reveal of 0.3 the line has 0.7 of the opacity.
    double factor = st.reveal;
    if (L == Layer::trace) {
        // The pen line fades out as the filled letter fades in.
        if (!st.traceProgress) return std::nullopt;
        factor = 1 - st.reveal;
    }
    double alpha = st.opacity * factor;
    const bool folding = st.fold.has_value();
    // Painted and unfolding glyphs show their own progress; the shadow keeps
    // following the reveal.
    if (L != Layer::shadow && (st.paint || folding)) alpha = st.opacity;
    // Also turns away a NaN alpha, which would compare false with any threshold.
    if (!(alpha > 0)) return std::nullopt;
    // The finer atlas serves only glyphs enlarged by more than 2 %, counting the glyph's own
    // transform and the title scale together. The others keep the plain atlas even when a finer
    // one exists.
    const bool useFine = fine && std::abs(st.transform.a) * look.scale > 1.02;
    const TitleSprites& source = useFine ? *fine : plain;
    // The index was counted on the plain atlas, so it is checked again against the atlas really
    // used.
    if (g >= source.glyphs.size()) return std::nullopt;
    const Glyph& from = source.glyphs[g];
    if (!from.cells[std::size_t(L)]) return std::nullopt;
    const Cell& cell = *from.cells[std::size_t(L)];
    const Rect& box = from.box;
    // A length in title units times the fineness, divided by the texture's side, is a fraction of
    // the texture, the measure the cells are given in. Streak and blur below both go through this
    // conversion.
    const double texture = source.texture(from).side;
    const double fineness = source.fineness;
    const AffineTransform T = st.transform.then(look.title);
    GlyphRecords result{&source, from.page, alpha, {}};
    std::vector<float>& out = result.records;

    std::array<float, 2> streak{0, 0};
    // The streak points from the glyph's moved centre towards the title's middle and grows with
    // the distance. It is capped at 2 % of the canvas height with its direction kept: on a canvas
    // 1000 high, (30, 40) has length 50 and becomes (12, 16).
    if (st.zoomBlur > 0.002) {
        const Point c = st.transform.apply(Point{box.midX(), box.midY()});
        Point v{(look.mid.x - c.x) * st.zoomBlur, (look.mid.y - c.y) * st.zoomBlur};
        const double length = std::hypot(v.x, v.y), most = 0.02 * look.canvasHeight;
        if (length > most) v = {v.x * most / length, v.y * most / length};
        // The streak is a direction, so the translation is dropped before inverting. The inverse
        // brings it into the glyph's own frame, where the cell is sampled; a transform squashed to
        // nothing has no inverse and leaves the streak at zero.
        AffineTransform linear = T;
        linear.tx = linear.ty = 0;
        if (auto inverse = linear.inverted()) {
            const Point own = inverse->apply(v);
            // The vertical part changes sign because y grows upwards in the title while v grows
            // downwards in the cell.
            streak = {float(own.x * fineness / texture), float(-own.y * fineness / texture)};
        }
    }
    // Everything of a clipped glyph below its line's clip line is cut off,
    // wherever the glyph has moved: the line in the glyph's own frame, as a
    // v of its cell.
    float clip = 2.0f;
    if (st.clipped && clipLine) {
        if (auto inverse = st.transform.inverted()) {
            const double y = inverse->apply(Point{box.midX(), *clipLine}).y;
            // cell[1] belongs to the top of the box and cell[3] to its bottom. With a box from y =
            // 10 to 50 and the line at 20, the cut falls at (50 − 20) / 40 = 0.75 of the way down
            // the cell.
            clip = cell[1] + (cell[3] - cell[1]) * float((box.maxY() - y) / box.height);
        }
    }
    const double s = look.pointSize;
    // The fourth slot holds the lower cut in all looks, while the first three are reused: streak
    // and blur normally, the colour for a trace, slosh values for liquid, a cell offset for ink.
    std::array<float, 4> streakField{streak[0], streak[1], 0, clip};
    std::array<float, 4> extra;
    if (L == Layer::trace) {
        streakField = {float(look.colour.r), float(look.colour.g), float(look.colour.b), clip};
        // The first slot of extra selects the look, here −1 for the pen line. The fourth is the
        // upper cut, with −1 meaning none. The progress can be read without a check because a
        // trace without one has already returned.
        extra = {-1, *st.traceProgress, look.laserLast ? 1.0f : 0.0f, -1};
    } else {
        streakField[2] = float(s * st.blur * fineness / texture);
        const auto& field = from.cells[std::size_t(Layer::field)];
        // The order of these branches matters. The shadow comes first so that a painted glyph
        // still casts an ordinary one, then liquid, then breath or spray, then the looks that need
        // a field cell. A painted glyph without a field cell falls through to the plain look.
        if (L == Layer::shadow) {
            extra = {0, float(look.shineCentre), float(look.shineWidth), -1};
        } else if (st.paint && look.liquid) {
            streakField = {float(look.sloshAmplitude), float(look.sloshPhase), 0, clip};
            // For liquid, paint carries the surface height that pass 5 stored, not a progress.
            extra = {-5, *st.paint, float(s), -1};
        } else if (st.paint && look.breathLook) {
            extra = {*look.breathLook, *st.paint, float(s), -1};
        } else if (st.paint && field) {
            // The step from the sprite's cell to its field cell.
            streakField = {(*field)[0] - cell[0], (*field)[1] - cell[1], 0, clip};
            extra = {look.inkLook, *st.paint, float(s), -1};
        } else {
            // Only the fill receives the shine's strength; the other layers that get here carry 0.
            extra = {L == Layer::fill && look.shine ? float(look.shineStrength) : 0.0f,
                     look.shine ? float(look.shineCentre) : 0.0f, look.shine ? float(look.shineWidth) : 1.0f, -1};
        }
    }
    if (L != Layer::shadow && folding) {
        const auto [y, theta] = *st.fold;
        // The fold line as a v of the cell, by the same rule as the clip line above. It becomes
        // the upper cut of the lower half and the lower cut of the upper half, so the two records
        // meet without overlap in the cell.
        const float a = cell[1] + (cell[3] - cell[1]) * float((box.maxY() - y) / box.height);
        // The lower half stays; the upper half is squashed towards the
        // fold line, mirrored below it past a right angle.
        std::array<float, 4> lowerExtra = extra;
        lowerExtra[3] = a;
        putRecord(out, T, box, float(alpha), st.dim, cell, streakField, lowerExtra);
        // Squashes the height above the fold line by cos(theta): flat at 0, edge-on at a right
        // angle, mirrored at π. At 120° the cosine is −0.5, so a point 40 above the line lands 20
        // below it. This must act before T, since y is given in the glyph's untransformed frame.
        const AffineTransform F = AffineTransform::translation(0, -y)
                                      .then(AffineTransform::scale(1, std::cos(theta)))
                                      .then(AffineTransform::translation(0, y));
        std::array<float, 4> upperStreak = streakField;
        upperStreak[3] = a;
        // The moving half is darkest near edge-on and gets another 0.25 once its back is showing.
        // At 120° that is 0.4 × 0.866 + 0.25, about 0.6. It replaces the glyph's own dim for this
        // half only.
        const float dim = float(0.4 * std::sin(theta) + (std::cos(theta) < 0 ? 0.25 : 0));
        // Written after the lower half, so the folded-over part lies on top of it.
        putRecord(out, F.then(T), box, float(alpha), dim, cell, upperStreak, extra);
    } else {
        putRecord(out, T, box, float(alpha), st.dim, cell, streakField, extra);
    }
    return result;
}

// Builds the frame in stages: the passes fill the per-glyph state, glyphRecords turns it into
// sprite records, one sprite pass draws them, and the extras are composited around the result. No
// value means that the atlas or the sprite pass failed; an empty image means that there was
// nothing to show. A given layer restricts the sprites to that layer.
std::optional<image::Image> TitleSprites::animate(const TextOverlay& title, std::int64_t frame,
                                                  const TitleAppearance& appearance, std::int64_t frameRate,
                                                  std::optional<Layer> layer, double w, double h)
{
    const std::shared_ptr<const TitleSprites> atlas = cached(title, w, h, 1.0);
    if (!atlas) return std::nullopt;
    const std::vector<Glyph>& glyphs = atlas->glyphs;
    const std::size_t n = glyphs.size();
    const std::int64_t t = frame - title.start;
    const double ft = double(t);
    const double s = h * title.fontSize;
    // The margin that pen width and shadow need around the ink. It lowers the clip lines and
    // heightens the windows of the counting wheels, so neither cuts into an outline or a shadow.
    double pad = title.scaledPenWidth(h) + 1;
    if (title.shadow) pad += 1.5 * title.shadowBlurRadius(s) + std::max(0.0, title.shadowOffset(s, h).second);
    pad = finite(pad, 1);
    // Stretches the vertical travel of clipped glyphs so that it covers the margin too. With s =
    // 100 and pad = 13 the factor is 1.1, and an offset of 1.3 moves 143, which is 130 plus the 13
    // of padding.
    const double lift = pad / (1.3 * s) + 1;
    const Point mid{atlas->bounds.midX(), atlas->bounds.midY()};
    const std::vector<TextEffect> parts = title.partEffects();
    const std::vector<TextEffect> byStart = title.effectsByStart();

    FrameState st;
    // The resting state: glyphs in place, opaque, fully revealed and without special looks. A
    // title whose effects have not begun is drawn from these values.
    st.transform.assign(n, AffineTransform{});
    st.opacity.assign(n, 1);
    st.zoomBlur.assign(n, 0);
    st.blur.assign(n, 0);
    st.reveal.assign(n, 1);
    st.clipped.assign(n, false);
    st.traceProgress.assign(n, std::nullopt);
    st.paint.assign(n, std::nullopt);
    st.dim.assign(n, 0);
    std::optional<std::pair<Point, double>> star;
    std::optional<Rect> caret;
    std::optional<TitleGlyphs::LaserSpot> laser;
    bool embers = false;

    // The joint ink bounds of all glyphs, which shine and liquid travel across. Without glyphs the
    // defaults remain.
    double inkMinX = 0, inkMaxX = 0, inkMinY = 0, inkMaxY = 1;
    if (n > 0) {
        inkMinX = glyphs[0].ink.minX(), inkMaxX = glyphs[0].ink.maxX();
        inkMinY = glyphs[0].ink.minY(), inkMaxY = glyphs[0].ink.maxY();
        for (const Glyph& g : glyphs) {
            inkMinX = std::min(inkMinX, g.ink.minX()), inkMaxX = std::max(inkMaxX, g.ink.maxX());
            inkMinY = std::min(inkMinY, g.ink.minY()), inkMaxY = std::max(inkMaxY, g.ink.maxY());
        }
    }

    struct UnitTiming {
        Units units;
        double length = 1, delay = 0;
    };
    // Groups the glyphs into the effect's units first, because the length and delay of a unit
    // depend on how many units there are.
    auto timing = [&](const TextEffect& e) {
        UnitTiming u;
        u.units = unitGroups(glyphs, e.unit());
        const std::int64_t m = std::int64_t(u.units.centres.size());
        u.length = e.unitLength(m);
        u.delay = e.unitDelay(m);
        return u;
    };
    // Effects with a positive "out" run backwards, so 1 means the finished letter in both
    // directions: a quarter into an exit this gives 0.75. With raw the flip is left out, for
    // callers that handle the direction themselves.
    auto progress = [&](const TextEffect& e, const UnitTiming& u, std::size_t g, bool raw = false) {
        const double p0 = unitProgress(ft, e, u.delay, u.length, u.units.unitOf[g]);
        return raw || !(e.value("out") > 0) ? p0 : 1 - p0;
    };

    // Pass 1: shine, typing and the unit looks.
    for (const TextEffect& e : parts) {
        if (e.start > t) continue;
        switch (e.kind) {
        case TextEffectKind::shine: {
            // Past the last frame r exceeds 1 and the shine stays off. With a duration of 20 the
            // first frame gives 0.05 and the twentieth exactly 1.
            const double r = (ft - double(e.start) + 1) / double(std::max<std::int64_t>(e.duration, 1));
            if (r > 1) break;
            const double bw = s * e.value("width");
            const double eased = apply(Easing::easeInOut, r);
            // Strength rises and falls as half a sine wave, so the band neither pops in nor out.
            // Its centre runs from two band widths left of the ink to two band widths right of it,
            // shifted by 0.35 of the middle's height.
            st.shine = {true, std::sin(std::min(r, 1.0) * M_PI),
                        (inkMinX + 0.35 * mid.y - 2 * bw) + eased * ((inkMaxX - inkMinX) + 4 * bw), bw};
            // The glint lives in the last 40 % of the shine: its size is zero at r = 0.6, peaks at
            // 1.9 × the point size at 0.8 and is back to zero at 1. It sits at the top right of
            // the first line's rightmost ink.
            if (r > 0.6 && e.value("star") > 0 && n > 0) {
                std::int64_t first = glyphs[0].line;
                for (const Glyph& g : glyphs) first = std::min(first, g.line);
                const Glyph* right = nullptr;
                for (const Glyph& g : glyphs)
                    if (g.line == first && (!right || g.ink.maxX() > right->ink.maxX())) right = &g;
                if (right)
                    star = {{right->ink.maxX(), right->ink.maxY()}, 1.9 * s * std::sin((r - 0.6) * M_PI / 0.4)};
            }
            break;
        }
        case TextEffectKind::typeOn:
            // A later typing effect that also yields a caret replaces the earlier one's.
            if (auto rect = caretRect(title, e, t - e.start, glyphs, st.opacity, frameRate, s)) caret = rect;
            break;
        // These kinds change no glyph in this pass. Traces, unfolding, breath, spray, liquid,
        // fuse, ink and watercolour are picked up by passes 2 to 6, and the count by its wheels
        // further down.
        case TextEffectKind::highlighter:
        case TextEffectKind::underline:
        case TextEffectKind::countUp:
        case TextEffectKind::zoomThrough:
        case TextEffectKind::neonSign:
        case TextEffectKind::drawOn:
        case TextEffectKind::dustAway:
        case TextEffectKind::fuseBurn:
        case TextEffectKind::shatter:
        case TextEffectKind::sandPour:
        case TextEffectKind::inkBleed:
        case TextEffectKind::liquidFill:
        case TextEffectKind::breathOnGlass:
        case TextEffectKind::laserEtch:
        case TextEffectKind::watercolourWash:
        case TextEffectKind::sprayStencil:
        case TextEffectKind::paperUnfold:
        case TextEffectKind::move:
        case TextEffectKind::behindSubject: break;
        case TextEffectKind::flyFromCamera: case TextEffectKind::pop: case TextEffectKind::rise:
        case TextEffectKind::blurIn: case TextEffectKind::spreadIn: case TextEffectKind::wave:
        case TextEffectKind::tumble: case TextEffectKind::slam: case TextEffectKind::glassLetters:
        case TextEffectKind::spokenWords: case TextEffectKind::beatBounce: {
            const Units units = unitGroups(glyphs, e.unit());
            const std::int64_t m = std::int64_t(units.centres.size());
            const std::vector<GlyphLook> looks = unitLooks(e, title, m, t, frameRate);
            for (std::size_t g = 0; g < n; ++g) {
                const std::size_t u = std::size_t(units.unitOf[g]);
                // A unit for which no look was returned keeps the state it has.
                if (u >= looks.size()) continue;
                const GlyphLook& L = looks[u];
                const Point c = units.centres[u];
                // A scales and turns the glyph about its unit's centre, B spreads it from the
                // title's middle, and C shifts it by fractions of the point size. They apply in
                // that order, so the shift is not scaled. A spread of 1.5 takes a point 100 right
                // of the middle to 150.
                const AffineTransform A = AffineTransform::translation(-c.x, -c.y)
                                              .then(AffineTransform::scale(L.scale, L.scale))
                                              .then(AffineTransform::rotation(-L.rotation * M_PI / 180))
                                              .then(AffineTransform::translation(c.x, c.y));
                const AffineTransform B = AffineTransform::translation(-mid.x, -mid.y)
                                              .then(AffineTransform::scale(L.spread, L.spread))
                                              .then(AffineTransform::translation(mid.x, mid.y));
                const AffineTransform C =
                    AffineTransform::translation(s * L.offsetX, -s * L.offsetY * (L.clipped ? lift : 1));
                // Appended to the transform of earlier effects, so their order in the list counts.
                // A result that is not finite is dropped and the previous transform kept.
                const AffineTransform moved = st.transform[g].then(A).then(B).then(C);
                if (moved.isFinite()) st.transform[g] = moved;
                // Opacities of several effects multiply, blurs take the strongest, and clipping
                // stays on once any effect asks for it.
                st.opacity[g] *= finite(L.opacity, 1);
                st.zoomBlur[g] = std::max(st.zoomBlur[g], finite(L.zoomBlur, 0));
                st.blur[g] = std::max(st.blur[g], finite(L.blur, 0));
                st.clipped[g] = st.clipped[g] || L.clipped;
            }
            break;
        }
        }
    }

    // Pass 2: pen traces. The pen draws the outline over the first 75 % of a
    // unit's time; the filled letter fades in over the last 30 %.
    for (const TextEffect& e : parts) {
        if (e.start > t || (e.kind != TextEffectKind::drawOn && e.kind != TextEffectKind::laserEtch)) continue;
        const UnitTiming u = timing(e);
        for (std::size_t g = 0; g < n; ++g) {
            const double p = progress(e, u, g);
            const double k = std::max((p - 0.7) / 0.3, 0.0);
            // A smoothstep over the last 30 %: p = 0.85 gives k = 0.5 and a reveal of 0.5. Up to p
            // = 0.7 the letter is fully hidden.
            st.reveal[g] = std::min(st.reveal[g], k * k * (3 - 2 * k));
            // The trace exists only while the unit is under way, so a finished letter carries no
            // pen line. At p = 0.3 the pen has drawn 0.4 of the outline.
            if (p > 0 && p < 1) st.traceProgress[g] = float(std::min(p / 0.75, 1.0));
        }
        st.laserLast = e.kind == TextEffectKind::laserEtch;
        if (e.kind == TextEffectKind::laserEtch) {
            TitleGlyphs::LaserSpot spot;
            spot.glyphs = glyphs;
            // The unit table is captured by copy because the spot is used after all passes, when
            // this loop's timing is gone.
            spot.unit = [unitOf = u.units.unitOf](std::int64_t g) { return unitOf[std::size_t(g)]; };
            spot.frame = t - e.start;
            spot.frameRate = frameRate;
            spot.fontSize = s;
            spot.length = u.length;
            spot.delay = u.delay;
            spot.playsOut = e.isExit();
            laser = std::move(spot);
        }
    }

    // Pass 3: paper unfolding about each unit's middle.
    for (const TextEffect& e : parts) {
        if (e.start > t || e.kind != TextEffectKind::paperUnfold) continue;
        const UnitTiming u = timing(e);
        for (std::size_t g = 0; g < n; ++g) {
            const double p = progress(e, u, g);
            // While a fold is present, glyphRecords ignores the reveal except for the shadow, so
            // this makes the shadow grow in slowly under the unfolding letter.
            st.reveal[g] = std::min(st.reveal[g], p * p);
            if (p >= 1) continue;
            // An unbegun unit is hidden by its opacity, since a fold would show it regardless of
            // the reveal. Otherwise the angle eases from π, folded right over, down to 0, flat.
            if (p <= 0) st.opacity[g] = 0;
            else st.fold[g] = {u.units.centres[std::size_t(u.units.unitOf[g])].y, (1 - apply(Easing::easeInOut, p)) * M_PI};
        }
    }

    // Pass 4: breath on glass and spray through a stencil.
    for (const TextEffect& e : parts) {
        if (e.start > t || (e.kind != TextEffectKind::breathOnGlass && e.kind != TextEffectKind::sprayStencil)) continue;
        // One look serves the whole title, so of several such effects the last one that has
        // started decides it.
        st.breathLook = e.kind == TextEffectKind::breathOnGlass ? -6.0f : -8.0f;
        const UnitTiming u = timing(e);
        for (std::size_t g = 0; g < n; ++g) {
            const double p = progress(e, u, g);
            if (p >= 1) continue;
            st.paint[g] = float(p);
            // As with folding, only the shadow still follows the reveal once paint is set.
            // Finished units get no paint and are drawn plainly.
            st.reveal[g] = std::min(st.reveal[g], p * p);
        }
    }

    // Pass 5: liquid rising in the letters.
    for (const TextEffect& e : parts) {
        if (e.start > t || e.kind != TextEffectKind::liquidFill) continue;
        // Liquid has no unit timing: one level, common to all letters, rises over the whole
        // duration. At P = 1 nothing is set and the letters are drawn filled.
        double P = std::clamp((ft - double(e.start) + 1) / double(std::max<std::int64_t>(e.duration, 1)), 0.0, 1.0);
        if (e.value("out") > 0) P = 1 - P;
        if (P >= 1) continue;
        // The surface starts a little under the lowest ink and ends above the highest, so it
        // clears the letters at both ends of its travel.
        const double bottom = inkMinY - 0.04 * s, top = inkMaxY + 0.14 * s;
        // The rise is quick at first and slows down: P = 0.5 gives 1 − 0.5^1.3, about 0.59 of the
        // way. Subtracting the title's vertical offset places the surface where the shifted title
        // is drawn.
        const double surface = bottom + (1 - std::pow(1 - P, 1.3)) * (top - bottom) - h * appearance.offsetY;
        for (std::size_t g = 0; g < n; ++g) {
            st.paint[g] = float(surface);
            st.reveal[g] = std::min(st.reveal[g], P);
        }
        st.liquid = true;
        // The waves die down as the level nears the top. The phase advances by 7 radians per
        // second, whatever the frame rate.
        st.sloshAmplitude = (1 - P) * s * e.value("slosh") * 0.16;
        st.sloshPhase = 7 * double(t - e.start) / double(std::max<std::int64_t>(frameRate, 1));
    }

    // Pass 6: fuse, ink and watercolour.
    for (const TextEffect& e : parts) {
        if (e.start > t) continue;
        if (e.kind != TextEffectKind::fuseBurn && e.kind != TextEffectKind::inkBleed
            && e.kind != TextEffectKind::watercolourWash)
            continue;
        // Look and embers are both set anew by each started effect of these three kinds, so the
        // last one decides them for the whole title.
        st.inkLook = e.kind == TextEffectKind::fuseBurn ? -3.0f : e.kind == TextEffectKind::inkBleed ? -4.0f : -7.0f;
        embers = e.kind == TextEffectKind::fuseBurn;
        const UnitTiming u = timing(e);
        for (std::size_t g = 0; g < n; ++g) {
            if (e.kind == TextEffectKind::fuseBurn) {
                // An entrance runs the burn backwards.
                const double p0 = progress(e, u, g, true);
                // q is the burnt share, running up for an exit and down for an entrance, hence the
                // raw progress above.
                const double q = e.value("out") > 0 ? p0 : 1 - p0;
                // Stretches 0 to 1 into −0.05 to 1.05, so the burn front starts before the letter
                // and ends past it. An untouched letter, q = 0, gets no paint.
                if (q > 0) st.paint[g] = float(1.1 * q - 0.05);
                // The shadow is gone once a fifth has burnt: q = 0.1 leaves half of it, q = 0.2
                // nothing.
                st.reveal[g] *= std::max(1 - 5 * q, 0.0);
            } else {
                const double q = progress(e, u, g);
                if (q < 1) st.paint[g] = float(q);
                st.reveal[g] = std::min(st.reveal[g], q);
            }
        }
    }

    // The neon tube's flicker.
    {
        const std::vector<TextEffect> neons = neonSignEffects(byStart);
        // The first neon sign governs the flicker even before it starts, with negative frames
        // passed to it; after that the last one in the list that has started takes over.
        const TextEffect* chosen = neons.empty() ? nullptr : &neons.front();
        for (const TextEffect& e : neons)
            if (e.start <= t) chosen = &e;
        if (chosen) {
            const Units units = unitGroups(glyphs, chosen->unit());
            for (std::size_t g = 0; g < n; ++g)
                st.dim[g] = float(1 - chosen->flickerLevel(units.unitOf[g], double(t - chosen->start)));
        }
    }

    // The title transform: scale and rotation about the title's centre, then
    // the offset.
    const double scale = finite(appearance.scale, 1), rotation = finite(appearance.rotation, 0);
    // Order matters: scaling and turning happen about the title's centre, and the offset comes
    // last so that it is neither scaled nor turned. The vertical offset is negated because y grows
    // upwards here.
    const AffineTransform G = AffineTransform::translation(-mid.x, -mid.y)
                                  .then(AffineTransform::scale(scale, scale))
                                  .then(AffineTransform::rotation(-rotation * M_PI / 180))
                                  .then(AffineTransform::translation(mid.x, mid.y))
                                  .then(AffineTransform::translation(w * finite(appearance.offsetX, 0),
                                                                     -h * finite(appearance.offsetY, 0)));

    // The marks are drawn in layout coordinates and get the title transform only when they are
    // composited.
    std::vector<image::Image> marks;
    for (const TextEffect& e : markEffects(byStart))
        if (auto picture = TitleGlyphs::drawMarks(e, t, glyphs, s)) marks.push_back(*picture);

    const std::optional<std::int64_t> visible = TextRenderer::visibleCount(title, appearance.visibleFraction);
    std::shared_ptr<const TitleSprites> fine;
    // A single glyph that needs it is enough to fetch the finer atlas. If the title allows no
    // fineness above 1, fine stays empty and all glyphs use the plain one.
    for (std::size_t g = 0; g < n; ++g)
        if (glyphNeedsFinerAtlas(g, st.transform, appearance, st.opacity)) {
            const double f = atlasFineness(title, h);
            if (f > 1) fine = cached(title, w, h, f);
            break;
        }

    // The clip line lies one margin below the lowest ink of the whole text line, so clipped
    // letters of a line vanish at the same height. The map stays empty when no glyph is clipped.
    std::map<std::int64_t, double> clipLines;
    if (std::find(st.clipped.begin(), st.clipped.end(), true) != st.clipped.end())
        for (const Glyph& g : glyphs) {
            auto [at, fresh] = clipLines.try_emplace(g.line, std::numeric_limits<double>::max());
            at->second = std::min(at->second, g.ink.minY() - pad);
        }

    // Counting wheels stand in for the digits of the counted number.
    Counting counting;
    // These pointers must live until the sprites are drawn, because the record lists hold only raw
    // pointers to the atlases.
    std::shared_ptr<const TitleSprites> digits, fineDigits;
    std::vector<bool> onWheel(n, false);
    for (const TextEffect& e : byStart) {
        // Only the first count that has not ended is used, including one yet to begin. After its
        // end the title's own digits are drawn again.
        if (e.kind != TextEffectKind::countUp || e.start + e.duration <= t) continue;
        counting = countingWheels(title, e, t, glyphs);
        for (const auto& [g, fade] : counting.fades) st.opacity[std::size_t(g)] *= fade;
        for (const Wheel& wheel : counting.wheels) onWheel[std::size_t(wheel.glyph)] = true;
        // The digits are laid out as a title of their own in the same style, so glyph index and
        // digit value coincide. Effects and background are removed, as only the plain digit
        // sprites are wanted.
        TextOverlay digitTitle = title;
        digitTitle.string = "0123456789";
        digitTitle.effects.reset();
        digitTitle.backgroundColor.reset();
        digitTitle.maxWidth = 10.0;
        digits = cached(digitTitle, w, h, 1.0);
        if (fine) fineDigits = cached(digitTitle, w, h, fine->fineness);
        break;
    }

    RecordLook look;
    look.title = G;
    look.mid = mid;
    look.pointSize = s;
    look.canvasHeight = h;
    look.scale = scale;
    look.shine = st.shine.on;
    look.shineStrength = st.shine.strength;
    look.shineCentre = st.shine.centre;
    look.shineWidth = st.shine.width;
    look.liquid = st.liquid;
    look.sloshAmplitude = st.sloshAmplitude;
    look.sloshPhase = st.sloshPhase;
    look.breathLook = st.breathLook;
    look.inkLook = st.inkLook;
    look.laserLast = st.laserLast;
    look.colour = title.color;

    Lists lists;
    double maxAlpha = 0;
    const RGBAColor& colour = title.color;
    // Layers are written in enumeration order, so on a shared page the sprites of later layers
    // come after those of earlier ones.
    for (int l = 0; l < layerCount; ++l) {
        const Layer L = Layer(l);
        if (layer && *layer != L) continue;

        // The wheels' faces.
        for (const Wheel& wheel : counting.wheels) {
            const std::size_t g = std::size_t(wheel.glyph);
            if (!(st.opacity[g] > 0)) continue;
            maxAlpha = std::max(maxAlpha, st.opacity[g]);
            const bool useFine = fineDigits && std::abs(st.transform[g].a) * scale > 1.02;
            const TitleSprites* source = useFine ? fineDigits.get() : digits.get();
            // Exactly ten glyphs are required, since the digit is used directly as an index below.
            if (!source || source->glyphs.size() != 10) continue;
            double lo = glyphs[g].ink.minY(), hi = glyphs[g].ink.maxY();
            for (const Glyph& other : glyphs)
                if (other.line == glyphs[g].line) lo = std::min(lo, other.ink.minY()), hi = std::max(hi, other.ink.maxY());
            // The window spans the ink of the whole line plus margins, so the wheels of a line
            // share one height. R is also the distance between neighbouring faces.
            const double bottom = lo - pad, top = hi + pad, R = top - bottom;
            const AffineTransform T = st.transform[g].then(G);
            // Two faces can show at once. At position 3.25 step 3 sits 0.25 R above its place and
            // step 4 is 0.75 R below. At a whole position the second face is exactly one step away
            // and is skipped, as are steps before the first.
            const double k0 = std::floor(wheel.position), o0 = wheel.position - k0;
            for (const auto& [k, o] : {std::pair{k0, o0}, std::pair{k0 + 1, o0 - 1}}) {
                if (k < 0 || o == -1) continue;
                // Steps count on from the wheel's first digit and wrap after 9: first digit 8 and
                // step 5 give 3.
                const int d = int(std::fmod(k + wheel.firstDigit, 10.0));
                const Glyph& digit = source->glyphs[std::size_t(d)];
                const auto& cell = digit.cells[std::size_t(l)];
                if (!cell) continue;
                // Pen position is matched to pen position, so the face stands on the replaced
                // glyph's baseline before the roll shifts it.
                const Rect face = digit.box.offsetBy(glyphs[g].pen.x - digit.pen.x,
                                                     glyphs[g].pen.y - digit.pen.y + R * o);
                const float span = (*cell)[3] - (*cell)[1];
                // Cuts the face at the bottom and top of the window, in the cell's v, so rolling
                // digits do not spill into neighbouring lines.
                const float clip = (*cell)[1] + span * float((face.maxY() - bottom) / face.height);
                const float clipTop = (*cell)[1] + span * float((face.maxY() - top) / face.height);
                const double texture = source->texture(digit).side;
                // A vertical motion streak of half a step per unit of speed, capped at 0.2 R,
                // which a speed of 0.4 already reaches.
                const float streak = float(std::min(0.2 * R, 0.5 * wheel.speed * R) * source->fineness / texture);
                // Faces fade away from the centre: at position 3.25 the nearer one keeps 0.96 of
                // the opacity and the farther one 0.66.
                putRecord(lists.of(source, digit.page), T, face, float((1 - 0.6 * o * o) * st.opacity[g]), st.dim[g],
                          *cell, {0, streak, 0, clip}, {0, 0, 1, clipTop});
            }
        }

        // The glyphs.
        for (std::size_t g = 0; g < n; ++g) {
            if (onWheel[g]) continue;
            if (visible && glyphs[g].character >= *visible) continue;
            GlyphFrame state;
            state.transform = st.transform[g];
            state.opacity = st.opacity[g];
            state.zoomBlur = st.zoomBlur[g];
            state.blur = st.blur[g];
            state.reveal = st.reveal[g];
            state.clipped = st.clipped[g];
            state.traceProgress = st.traceProgress[g];
            state.paint = st.paint[g];
            state.dim = st.dim[g];
            if (auto folding = st.fold.find(g); folding != st.fold.end()) state.fold = folding->second;
            std::optional<double> clipLine;
            if (auto line = clipLines.find(glyphs[g].line); line != clipLines.end()) clipLine = line->second;
            auto made = glyphRecords(L, g, state, *atlas, fine.get(), clipLine, look);
            if (!made) continue;
            // The highest alpha of any sprite drawn, kept so that the background box can fade
            // together with the text.
            maxAlpha = std::max(maxAlpha, made->alpha);
            std::vector<float>& out = lists.of(made->atlas, made->page);
            out.insert(out.end(), made->records.begin(), made->records.end());
        }
    }

    const std::optional<image::Image> background = TextRenderer::backgroundImage(title, w, h);
    if (lists.empty() && !caret && marks.empty() && !background) return image::Image();

    std::vector<SpriteGroup> groups;
    for (const auto& key : lists.order) {
        const std::vector<float>& records = lists.records[key];
        if (records.empty()) continue;
        groups.push_back({key.first->pages[std::size_t(key.second)], records});
    }
    std::optional<image::Image> drawn = drawSprites(groups, w, h);
    if (!drawn) return std::nullopt;
    image::Image picture = *drawn;

    if (caret) {
        // The title colour is stored encoded and is made linear for compositing; alpha is not
        // encoded and passes through.
        const image::Color c{decodeSRGB(colour.r), decodeSRGB(colour.g), decodeSRGB(colour.b), float(colour.a)};
        picture = image::Image::constant(c).cropped(*caret).transformed(G).compositedOver(picture);
    }
    if (embers) {
        for (const TextEffect& e : parts) {
            if (e.kind != TextEffectKind::fuseBurn) continue;
            // Embers follow the first fuse in the list and only within its span. Their q is that
            // of pass 6, but taken over the whole duration instead of per unit.
            if (e.start <= t && t < e.start + e.duration && atlas->dust) {
                const double r = (ft - double(e.start) + 1) / double(std::max<std::int64_t>(e.duration, 1));
                const double q = e.value("out") > 0 ? r : 1 - r;
                if (auto glow = drawDust(atlas->dust->buffer, DustMode::ember, atlas->pages.front(), atlas->dust->count,
                                         w, h, {0, 0},
                                         {float(q), float(e.value("embers")), float(s), float(appearance.opacity)}, 0, 1))
                    picture = glow->compositedOver(picture);
            }
            break;
        }
    }
    // The laser's light belongs to the complete title, so it is left out when a single layer is
    // requested.
    if (!layer && laser) {
        const auto glow = TitleGlyphs::laserEtchGlow(
            w, h, [&](std::int64_t g) { return glyphTransformAt(std::size_t(g), st.transform, G); }, *laser);
        if (glow) picture = glow->compositedOver(picture);
    }
    if (star && star->second > 1) {
        if (auto glint = TitleGlyphs::starGlint()) {
            const Rect e = glint->extent().rect();
            // Scales the glint picture so that its width equals the star's size: 50 wide and a
            // size of 190 give 3.8. Sizes of 1 or less are not drawn.
            const double k = star->second / e.width;
            const AffineTransform place = AffineTransform::translation(-e.midX(), -e.midY())
                                              .then(AffineTransform::scale(k, k))
                                              .then(AffineTransform::translation(star->first.x, star->first.y))
                                              .then(G);
            picture = glint->transformed(place).compositedOver(picture);
        }
    }
    // The picture is laid over one mark after another, so the last to be added ends up lowest.
    // Going backwards keeps the list's order from bottom to top.
    for (auto it = marks.rbegin(); it != marks.rend(); ++it) picture = picture.compositedOver(it->transformed(G));
    if (background) {
        image::Image box = background->transformed(G);
        // The box goes beneath everything else and is never more opaque than the strongest sprite,
        // so it does not stand there at full strength while the letters are still fading in.
        if (maxAlpha < 1) box = withAlpha(box, maxAlpha);
        picture = picture.compositedOver(box);
    }
    // The title's opacity is applied once to the finished picture, so overlapping parts do not
    // show through one another.
    if (appearance.opacity < 1) picture = withAlpha(picture, appearance.opacity);
    return picture;
}

} // namespace ravelmoss
