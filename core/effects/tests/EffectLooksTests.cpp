// Every kind the effect renderer draws itself, at 64 × 36 in a standard and
// an HLG frame: finite, the very picture where the amount says "none", and
// visibly different at the defaults. One test per group of kinds.

#include "EffectTestSupport.h"

#include "core/effects/EffectRenderer.h"
#include "platform/image/RenderHeadroom.h"

#include "core/model/EffectParameter.h"

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace effectLooksTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;

namespace {

// Draws effects on one small synthetic picture and compares the rendered frames with the untouched
// picture or with one another. A table of named groups drives the two parameterised tests, which
// build an effect, send it through the renderer and read the pixels back. The same table, joined
// with the exemption list, is held against the catalogue, so a kind added there must go into
// exactly one of the two. The remaining tests build their own requests or parameter values to
// cover bad numbers, an empty picture and unusable heights and times.
struct KindCase {
    // The plain enum value; the tests wrap it in EffectKind wherever they need its name or its
    // parameter list.
    EffectKind::Value kind;
    // Parameters at which the Part says the look leaves the picture as it is;
    // empty when it has no such setting.
    std::map<std::string, double> none;
};

struct KindGroup {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits only, as GoogleTest demands.
    std::string name;
    std::vector<KindCase> kinds;
};

// Called both to instantiate the suite and by the coverage test, so an edit here reaches both.
std::vector<KindGroup> groups()
{
    using K = EffectKind;
    // An entry such as exposure with ev 0 claims that this setting gives the input back. Where two
    // parameters are named, as for disposableCamera and camcorder, they are set to zero together
    // in a single draw. Parameters left out stay at their defaults.
    return {
        {"colour",
         {{K::exposure, {{"ev", 0}}}, {K::saturation, {{"amount", 1}}}, {K::contrast, {{"amount", 1}}},
          {K::temperature, {{"amount", 0}}}, {K::vibrance, {{"amount", 0}}}, {K::highlightsShadows, {}},
          {K::hue, {{"angle", 0}}}, {K::tint, {{"mix", 0}}}, {K::vignette, {{"intensity", 0}}},
          {K::sepia, {{"mix", 0}}}, {K::posterize, {}}}},
        {"photo",
         {{K::mono, {{"mix", 0}}}, {K::noir, {{"mix", 0}}}, {K::chrome, {{"mix", 0}}}, {K::instant, {{"mix", 0}}},
          {K::fade, {{"mix", 0}}}, {K::process, {{"mix", 0}}}, {K::tonal, {{"mix", 0}}},
          {K::transfer, {{"mix", 0}}}, {K::invert, {{"mix", 0}}}, {K::xRay, {{"mix", 0}}}}},
        {"blurs",
         {{K::blur, {{"radius", 0}}}, {K::zoomBlur, {{"amount", 0}}}, {K::bokeh, {}}, {K::tiltShift, {{"radius", 0}}},
          {K::sharpen, {{"amount", 0}}}, {K::bloom, {{"intensity", 0}}}, {K::gloom, {{"intensity", 0}}}}},
        {"stylise",
         {{K::comic, {{"mix", 0}}}, {K::pixellate, {}}, {K::hexagons, {}}, {K::crystallize, {}}, {K::pointillize, {}},
          {K::edges, {}}, {K::halftone, {}}}},
        {"distortions", {{K::twirl, {{"angle", 0}}}, {K::bump, {{"amount", 0}}}, {K::kaleidoscope, {}}}},
        {"lookColour",
         {{K::rgbSplit, {{"offset", 0}}}, {K::filmGrain, {{"amount", 0}}}, {K::neon, {}}, {K::synthwave, {{"mix", 0}}},
          {K::softFocus, {{"mix", 0}}}, {K::bleachBypass, {{"mix", 0}}}, {K::crossProcess, {{"mix", 0}}},
          {K::disposableCamera, {{"mix", 0}, {"stamp", 0}}}, {K::dayForNight, {{"mix", 0}}}}},
        {"lens", {{K::starFilter, {{"intensity", 0}}}, {K::anamorphicFlare, {{"intensity", 0}}}}},
        {"film", {{K::oldFilm, {{"mix", 0}}}, {K::super8, {{"mix", 0}}}}},
        {"video",
         {{K::vhs, {{"mix", 0}}}, {K::crtTV, {}}, {K::scanlines, {}}, {K::hologram, {{"mix", 0}}},
          {K::camcorder, {{"mix", 0}, {"stamp", 0}}}, {K::nightVision, {{"mix", 0}}},
          {K::securityCamera, {{"mix", 0}}}}},
        {"pixelArt", {{K::gameBoy, {}}, {K::colourClash, {{"mix", 0}}}, {K::cga, {}}}},
        {"light",
         {{K::lensFlare, {{"intensity", 0}}}, {K::spectralStar, {{"intensity", 0}}},
          {K::lightShafts, {{"intensity", 0}}}, {K::prismFilter, {}}, {K::goldenHour, {{"mix", 0}}},
          {K::mirrorBall, {{"mix", 0}}}}},
        {"vision",
         {{K::thermal, {{"mix", 0}}}, {K::holoprojector, {{"mix", 0}}}, {K::spotlight, {}},
          {K::machineVision, {{"mix", 0}}}, {K::motionTracker, {}}}},
        {"stage", {{K::kineticWall, {}}}},
        {"cold", {{K::coldBreath, {{"cold", 0}}}}},
        {"weather", {{K::rainfall, {{"mix", 0}}}, {K::sandstorm, {{"mix", 0}}}, {K::groundFog, {{"mix", 0}}}}},
    };
}

// Soft colour gradients with hard-edged squares and a bright spot, so that
// blurs, edges and highlight looks all have something to work on; `peak` is
// the spot's value (above 1 in an HLG frame).
image::Image testPicture(float peak)
{
    return picture(64, 36, [peak](int x, int y) -> RGBA {
        // The spot covers x 40 to 45 and y 20 to 25, six pixels each way, and replaces the
        // gradient there.
        if (x >= 40 && x < 46 && y >= 20 && y < 26)
            return {peak, peak, peak, 1};
        // Integer division makes squares of 8 pixels: at y = 0, x = 7 gives 0 and counts as a
        // square, while x = 8 gives 1 and does not. Only blue follows this pattern.
        const bool square = ((x / 8) + (y / 8)) % 2 == 0;
        // Dividing by the last column and row lets red run from 0.1 to 0.7 and green from 0.15 to
        // 0.65, so nothing but the spot can reach 1 or more.
        const float r = 0.1f + 0.6f * float(x) / 63, g = 0.15f + 0.5f * float(y) / 35, b = square ? 0.7f : 0.2f;
        return {r, g, b, 1};
    });
}

// The values go in exactly as given, with no clamping here; the bad-parameter test relies on that
// to get NaN and infinities as far as the renderer.
Effect effectOf(EffectKind::Value kind, const std::map<std::string, double>& values = {})
{
    Effect e = Effect::make(UUID(), kind);
    for (const auto& [k, v] : values)
        e.parameters[k] = v;
    return e;
}

// The fixed default time matters for looks that change with time: two draws differ only through
// their parameters. Cropping the result to the input's rectangle keeps the frames comparable pixel
// by pixel.
image::Image draw(const Effect& effect, const image::Image& input, double time = 0.5)
{
    EffectRenderer::Request r;
    r.image = input;
    r.rect = {0, 0, 64, 36};
    r.height = 36;
    r.time = time;
    return EffectRenderer::render(effect, r).cropped(r.rect);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KindGroup; without it a failure would print the group as raw bytes.
void PrintTo(const KindGroup& g, std::ostream* out) { *out << g.name; }

class EveryKind : public ::testing::TestWithParam<KindGroup> {};

TEST_P(EveryKind, rendersFiniteLeavesThePictureAtNoneAndChangesItAtTheDefaults)
{
    for (const double headroom : {1.0, 2.0}) {
        // Must be alive before the effect is drawn and until its frame is rendered, so the input,
        // the reference and both drawn frames share one headroom.
        image::RenderHeadroomScope scope(headroom);
        const image::Image input = testPicture(headroom > 1 ? 2.5f : 1.0f);
        const Frame before = render(input);
        for (const KindCase& k : GetParam().kinds) {
            const std::string what = std::string(EffectKind(k.kind).rawValue()) + " at headroom " + std::to_string(headroom);
            const Frame drawn = render(draw(effectOf(k.kind), input));
            // Stops the whole group at the first frame that is not finite, since the differences
            // measured below would mean nothing with NaN in them.
            ASSERT_TRUE(allFinite(drawn)) << what;
            // The threshold is five times the 0.004 allowed at none, so rounding that passes as
            // unchanged can't also pass as a visible look.
            EXPECT_GT(largestDifference(drawn, before), 0.02f) << what << " left the picture unchanged";
            if (!k.none.empty()) {
                const Frame none = render(draw(effectOf(k.kind, k.none), input));
                EXPECT_LT(largestDifference(none, before), 4e-3f) << what << " changed the picture at none";
            }
        }
    }
}

TEST_P(EveryKind, staysFiniteAtTheEndsOfEveryParameterAndJustAboveTheLowerEnd)
{
    image::RenderHeadroomScope scope(2.0);
    const image::Image input = testPicture(2.5f);
    for (const KindCase& k : GetParam().kinds) {
        for (const EffectParameter& p : EffectKind(k.kind).parameters()) {
            // Only one parameter moves at a time while the others keep their defaults. For a range
            // of 0 to 1 the values tried are 0, 0.001, 0.02 and 1; the two small ones catch sizes
            // or divisors that are tiny without being zero.
            const double span = p.range.upper - p.range.lower;
            for (const double v : {p.range.lower, p.range.lower + 0.001 * span, p.range.lower + 0.02 * span, p.range.upper}) {
                const Frame f = render(draw(effectOf(k.kind, {{p.key, v}}), input));
                EXPECT_TRUE(allFinite(f)) << EffectKind(k.kind).rawValue() << " " << p.key << " = " << v;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, EveryKind, ::testing::ValuesIn(groups()),
                         [](const auto& info) { return info.param.name; });

// The kinds left out of the groups above, each with its reason.
const EffectKind::Value exemptKinds[] = {
    // Particle, tracking and cinema kinds: their own groups in ParticleKindsTests.
    EffectKind::glowingFingertip, EffectKind::spellSparks, EffectKind::voiceprint, EffectKind::halation,
    EffectKind::threeStrip, EffectKind::scopeLetterbox, EffectKind::splitDiopter, EffectKind::confettiDrop,
    EffectKind::snowfall, EffectKind::cherryBlossom, EffectKind::fallingLeaves, EffectKind::bubbles,
    EffectKind::fireworks, EffectKind::embers, EffectKind::fireflies, EffectKind::sunlitDust, EffectKind::stageSmoke,
    // They change a still picture not at all (motion blur and clones draw
    // from earlier frames; the electric power needs a hand); drawn by
    // EveryEffectKindTests and their own tests.
    EffectKind::motionBlur, EffectKind::clones, EffectKind::electricPower,
    // The cinema hall around the picture: drawn by EveryEffectKindTests and
    // CinemaLookTests.
    EffectKind::inTheCinema,
};

TEST(EveryKindGroups, coverTheCatalogueOnceLessTheExemptions)
{
    std::multiset<int> listed;
    // A multiset keeps repeats, so a kind listed in two groups, or in a group and among the
    // exemptions, counts 2 and fails, while a forgotten one counts 0.
    for (const KindGroup& g : groups())
        for (const KindCase& k : g.kinds) listed.insert(int(k.kind));
    for (EffectKind::Value k : exemptKinds) listed.insert(int(k));
    for (EffectKind kind : EffectKind::allCases()) {
        EXPECT_EQ(listed.count(int(EffectKind::Value(kind))), 1u) << kind.rawValue();
        // Erasing by value removes every copy, so what remains at the end can only be a listed
        // kind that the catalogue does not offer.
        listed.erase(int(EffectKind::Value(kind)));
    }
    EXPECT_TRUE(listed.empty());
}

TEST(EffectInput, parametersThatAreNotNumbersOrOutOfRangeReadAsDefaultsAndLimits)
{
    const image::Image input = testPicture(1);
    struct Case {
        EffectKind::Value kind;
        std::string key;
        // The setting that must draw the same picture as the bad one. Infinity counts as no number
        // and gives the default, whereas a huge finite value stops at the limit: for posterize
        // levels, infinity matches 4 but 1e300 matches 12.
        double bad, same;
    } cases[] = {
        {EffectKind::blur, "radius", std::nan(""), 0.3},
        {EffectKind::posterize, "levels", INFINITY, 4},
        {EffectKind::posterize, "levels", 1e300, 12},
        {EffectKind::kaleidoscope, "count", -INFINITY, 6},
        {EffectKind::kaleidoscope, "count", -1e300, 3},
        {EffectKind::cga, "size", 1e300, 1},
        {EffectKind::gameBoy, "size", std::nan(""), 0.4},
        {EffectKind::scanlines, "size", -1e300, 0},
        {EffectKind::vhs, "wear", INFINITY, 0.4},
    };
    for (const Case& c : cases) {
        const Frame bad = render(draw(effectOf(c.kind, {{c.key, c.bad}}), input));
        const Frame same = render(draw(effectOf(c.kind, {{c.key, c.same}}), input));
        ASSERT_TRUE(allFinite(bad)) << EffectKind(c.kind).rawValue();
        EXPECT_LT(largestDifference(bad, same), 1e-4f) << EffectKind(c.kind).rawValue() << " " << c.key;
    }
}

TEST(EffectInput, anEmptyPictureStaysEmptyAndSizesOrTimesThatAreNotFiniteDrawSafely)
{
    EffectRenderer::Request r;
    r.image = image::Image::empty();
    r.rect = {0, 0, 64, 36};
    r.height = 36;
    for (EffectKind::Value k : {EffectKind::blur, EffectKind::vhs, EffectKind::gameBoy, EffectKind::clones,
                                EffectKind::colourClash, EffectKind::oldFilm}) {
        // Both entry points are tried, the single effect and the list, because each must hand back
        // an empty image by itself.
        EXPECT_TRUE(EffectRenderer::render(effectOf(k), r).isEmpty()) << EffectKind(k).rawValue();
        EXPECT_TRUE(EffectRenderer::apply({effectOf(k)}, r).isEmpty()) << EffectKind(k).rawValue();
    }
    r.image = testPicture(1);
    // 1e300 is finite, so a check for NaN and infinity alone would let it through to the size and
    // time arithmetic.
    for (const double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 1e300}) {
        r.height = bad;
        r.time = bad;
        for (EffectKind::Value k : {EffectKind::vhs, EffectKind::filmGrain, EffectKind::securityCamera,
                                    EffectKind::oldFilm, EffectKind::gameBoy, EffectKind::pixellate}) {
            // The draw helper can't serve here because it sets the height to 36. The rectangle
            // stays valid, so the crop still bounds what is rendered.
            const Frame f = render(EffectRenderer::render(effectOf(k), r).cropped(r.rect));
            EXPECT_TRUE(allFinite(f)) << EffectKind(k).rawValue() << " with height and time " << bad;
        }
    }
}

} // namespace
} // namespace effectLooksTests
