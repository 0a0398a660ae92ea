#include "core/model/JSON.h"
#include "core/model/TextEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ravelmoss {
namespace textEffectTests {
namespace {

using K = TextEffectKind;

// An id whose first four bytes are 1, 2, 3, 4: seed (1 + 512 + 196608 + 67108864) mod 9973 = 8181.
const UUID seededID = UUID::parse("01020304-0000-4000-8000-000000000000").value();

TextEffect effect(TextEffectKind kind, std::int64_t duration, std::int64_t entrance = 0)
{
    return TextEffect::make(seededID, kind, 0, duration, entrance);
}

TEST(TextEffect, NewEffectHoldsTheKindDefaults)
{
    TextEffect pop = effect(K::pop, 30);
    EXPECT_EQ(pop.parameters, (std::map<std::string, double>{
                                  {"by", 2}, {"out", 0}, {"from", 0.4}, {"bounce", 0.5}, {"stagger", 0.25}}));
    EXPECT_FALSE(pop.move || pop.color || pop.words);
    EXPECT_EQ(pop.end(), 30);
    // Kinds without parameters read 0 for any key they do not hold.
    TextEffect move = effect(K::move, 30);
    EXPECT_TRUE(move.parameters.empty());
    EXPECT_EQ(move.value("by"), 0);
    move.parameters["by"] = 2;
    EXPECT_EQ(move.value("by"), 2);
    // Missing keys fall back to the kind's default; values are not clamped.
    pop.parameters.erase("bounce");
    pop.parameters["from"] = 7;
    EXPECT_EQ(pop.value("bounce"), 0.5);
    EXPECT_EQ(pop.value("from"), 7);
    pop.parameters["from"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(pop.value("from"), 0.4);
    EXPECT_EQ(TextEffect::defaultColor, (RGBAColor{1, 0.23, 0.42, 1}));
}

TEST(TextEffect, UnitDirectionAndRoles)
{
    struct Case {
        TextEffectKind kind;
        std::optional<double> by;
        TitleUnit unit;
    };
    const Case cases[] = {
        {K::typeOn, std::nullopt, TitleUnit::letter}, {K::spokenWords, std::nullopt, TitleUnit::word},
        {K::move, std::nullopt, TitleUnit::title},    {K::countUp, std::nullopt, TitleUnit::title},
        {K::pop, std::nullopt, TitleUnit::word},      {K::pop, 3.9, TitleUnit::letter},
        {K::pop, -1, TitleUnit::title},               {K::pop, 4, TitleUnit::title},
        {K::pop, -0.5, TitleUnit::title},             {K::pop, 1e300, TitleUnit::title},
        {K::pop, -1e300, TitleUnit::title},           {K::typeOn, 2, TitleUnit::letter},
    };
    for (const Case& c : cases) {
        TextEffect e = effect(c.kind, 30);
        if (c.by)
            e.parameters["by"] = *c.by;
        EXPECT_EQ(e.unit(), c.unit) << c.kind.rawValue() << " by " << c.by.value_or(-99);
    }

    EXPECT_TRUE(effect(K::dustAway, 30).isExit());
    EXPECT_FALSE(effect(K::dustAway, 30).isEntrance());
    EXPECT_TRUE(effect(K::pop, 30).isEntrance());
    EXPECT_FALSE(effect(K::wave, 30).isEntrance()); // does not reveal text

    TextEffect fly = effect(K::flyFromCamera, 60, 15);
    EXPECT_FALSE(fly.animatesParts());
    fly.parameters["by"] = 2;
    EXPECT_TRUE(fly.animatesParts());
    EXPECT_FALSE(effect(K::move, 30).animatesParts());
    EXPECT_FALSE(effect(K::behindSubject, 30).animatesParts());
    EXPECT_TRUE(effect(K::shine, 30).animatesParts());

    TextEffect wave = effect(K::wave, 60, 27);
    EXPECT_FALSE(wave.usesEntranceLength());
    EXPECT_TRUE(wave.sharesDuration());
    wave.parameters["repeat"] = 1;
    EXPECT_TRUE(wave.usesEntranceLength());
    EXPECT_FALSE(wave.sharesDuration());
    EXPECT_TRUE(fly.usesEntranceLength());
    EXPECT_FALSE(fly.sharesDuration());
    EXPECT_FALSE(effect(K::move, 30).sharesDuration());
}

TEST(TextEffect, UnitTiming)
{
    struct Case {
        TextEffect effect;
        std::int64_t n;
        double length;
        double delay;
    };
    TextEffect tumble = effect(K::tumble, 36); // stagger 0.15
    TextEffect fly = effect(K::flyFromCamera, 60, 15);
    fly.parameters["by"] = 3;
    TextEffect crowdedFly = fly;
    crowdedFly.parameters["stagger"] = 1; // 15 frames apart would overrun the effect
    TextEffect repeating = effect(K::wave, 60, 20);
    repeating.parameters["repeat"] = 1;
    TextEffect backwards = effect(K::pop, 30);
    backwards.parameters["stagger"] = -0.5; // units would end before they start
    const Case cases[] = {
        {tumble, 1, 36, 0},
        {tumble, 0, 36, 0},
        {tumble, 3, 36 / 1.3, 0.15 * 36 / 1.3},
        {effect(K::pop, 40), 5, 20, 5},
        {fly, 4, 15, 0.12 * 15},
        {crowdedFly, 4, 15, 45.0 / 3},
        {crowdedFly, 10, 15, 45.0 / 9},
        {repeating, 4, 20, 0.12 * 20},
        {backwards, 3, 30, -15},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.effect.unitLength(c.n), c.length, 1e-12) << c.effect.kind.rawValue() << " n " << c.n;
        EXPECT_NEAR(c.effect.unitDelay(c.n), c.delay, 1e-12) << c.effect.kind.rawValue() << " n " << c.n;
    }
}

struct LookCase {
    const char* name;
    TextEffect effect;
    std::int64_t i;
    std::int64_t n;
    double t;
    GlyphLook look;
};

void expectLook(const LookCase& c)
{
    GlyphLook look = c.effect.glyphLook(c.i, c.n, c.t);
    const double tolerance = 1e-12;
    EXPECT_NEAR(look.opacity, c.look.opacity, tolerance) << c.name;
    EXPECT_NEAR(look.scale, c.look.scale, tolerance) << c.name;
    EXPECT_NEAR(look.spread, c.look.spread, tolerance) << c.name;
    EXPECT_NEAR(look.offsetX, c.look.offsetX, tolerance) << c.name;
    EXPECT_NEAR(look.offsetY, c.look.offsetY, tolerance) << c.name;
    EXPECT_NEAR(look.zoomBlur, c.look.zoomBlur, tolerance) << c.name;
    EXPECT_NEAR(look.rotation, c.look.rotation, tolerance) << c.name;
    EXPECT_NEAR(look.blur, c.look.blur, tolerance) << c.name;
    EXPECT_EQ(look.clipped, c.look.clipped) << c.name;
}

GlyphLook look(double opacity, double scale, double offsetY, double rotation = 0, double zoomBlur = 0)
{
    GlyphLook l;
    l.opacity = opacity;
    l.scale = scale;
    l.offsetY = offsetY;
    l.rotation = rotation;
    l.zoomBlur = zoomBlur;
    return l;
}

TEST(TextEffect, GlyphLookCurvesAtSamplePoints)
{
    // Each expected look is the kind's curve worked down by hand to a closed
    // form at the sample point; c = (x + 1) / L is the unit's progress and
    // one unit has the whole duration (L = d, no delay).
    TextEffect pop = effect(K::pop, 30);
    TextEffect rise = effect(K::rise, 24);
    TextEffect tumble = effect(K::tumble, 36);
    TextEffect slam = effect(K::slam, 30);
    TextEffect wave = effect(K::wave, 20);
    TextEffect tumbleOut = effect(K::tumble, 20);
    tumbleOut.parameters["out"] = 1;

    // pop, L = 30, bounce 0.5, from 0.4: w = 1 − cos(2πc)·e^(−6c);
    // scale = 0.4 + 0.6w, offsetY = 0.3(1 − w), opacity = min(3c, 1).
    const auto popped = [](double opacity, double w) { return look(opacity, 0.4 + 0.6 * w, 0.3 * (1 - w)); };
    const double pi = std::acos(-1.0);

    // rise, L = 24: offsetY = 1.3(1 − c)³, cut at its resting place.
    const auto risen = [](double offsetY) {
        GlyphLook l;
        l.offsetY = offsetY;
        l.clipped = true;
        return l;
    };

    // tumble, 3 units over 36 frames, stagger 0.15: L = 36 / 1.3, D = 0.15L = 5.4 / 1.3.
    // Before c = 0.7 the unit falls: g = 1 − (c / 0.7)², offsetY = −7g,
    // rotation = 50g(2h − 1), opacity = min(8c, 1). Then it hops:
    // v = 10(c − 0.7) − 1, offsetY = −0.22(1 − v²). The unit hashes h for the
    // seed 8181 of the test's id: hash(0, 78.233) = 0.4054575129484874,
    // hash(1, 78.233) = 0.6730558053350251, hash(1, 156.466) = 0.46652768236526754.
    const auto falling = [](double c, double h) {
        const double g = 1 - (c / 0.7) * (c / 0.7);
        return look(std::min(8 * c, 1.0), 1, -7 * g, 50 * g * (2 * h - 1));
    };
    const auto hopping = [](double c) {
        const double v = 10 * (c - 0.7) - 1;
        return look(1, 1, -0.22 * (1 - v * v));
    };

    // slam, L = 30, start 4 (s0 = 0.25): c2 = c / 0.35.
    //   x = 0: c2 = 2/21, z = 0.25 + 0.75 · 4/441 = 113.25/441, scale = 441/113.25;
    //          c3 = c2 + 0.5/10.5 = 1/7, zoomBlur = 1 − z / (0.25 + 0.75/49) = 3.75/117.
    //   x = 5: c2 = 4/7, z = 24.25/49, scale = 49/24.25; c3 = 13/21,
    //          zoomBlur = 1 − (24.25/49) / (237/441) = 18.75/237.
    //   Landed (c2 ≥ 1): w = (c2 − 1) / (13/7), scale = 1 − 0.07 cos(4πw) e^(−7w);
    //   x = 12: c2 = 26/21, w = 5/39;  x = 20: c2 = 2, w = 7/13.
    const auto jolted = [&](double w) { return look(1, 1 - 0.07 * std::cos(4 * pi * w) * std::exp(-7 * w), 0); };

    const LookCase cases[] = {
        {"pop x=0", pop, 0, 1, 0, popped(0.1, 1 - std::cos(pi / 15) * std::exp(-0.2))},      // c = 1/30
        {"pop x=4", pop, 0, 1, 4, popped(0.5, 1 - 0.5 * std::exp(-1.0))},                     // c = 1/6
        {"pop x=9 overshoots", pop, 0, 1, 9, popped(1, 1 + 0.5 * std::exp(-2.0))},            // c = 1/3
        {"pop last frame", pop, 0, 1, 29, popped(1, 1 - std::exp(-6.0))},                     // c = 1
        {"pop after", pop, 0, 1, 30, GlyphLook{}},
        {"rise first", rise, 0, 1, 0, risen(1.3 * 12167.0 / 13824)},                         // (23/24)³
        {"rise middle", rise, 0, 1, 11, risen(1.3 / 8)},                                     // c = 1/2
        {"rise last", rise, 0, 1, 23, risen(0)},                                             // c = 1
        {"tumble 0 at 0", tumble, 0, 3, 0, falling(1.3 / 36, 0.4054575129484874)},            // x = 0
        {"tumble 1 at 10", tumble, 1, 3, 10, falling(8.9 / 36, 0.6730558053350251)},          // x = 10 − D
        {"tumble 2 hops", tumble, 2, 3, 30, hopping(29.5 / 36)},                              // x = 30 − 2D
        {"tumble 0 second hop", tumble, 0, 3, 20, hopping(27.3 / 36)},                        // x = 20
        {"slam start", slam, 0, 1, 0, look(0.5, 441 / 113.25, 0, 0, 3.75 / 117)},
        {"slam falling", slam, 0, 1, 5, look(1, 49 / 24.25, 0, 0, 18.75 / 237)},
        {"slam jolt", slam, 0, 1, 12, jolted(5.0 / 39)},
        {"slam settling", slam, 0, 1, 20, jolted(7.0 / 13)},
        // wave, L = 20, height 0.35: q = sin²(π · 5/20) = 1/2, offsetY = −0.35q, scale = 1 + 0.06q.
        {"wave crest", wave, 0, 1, 5, look(1, 1.03, -0.175)},
        // tumble exit, L = 20: p = 1 − 11/20 = 0.45; offsetY = 14(1 − p)² = 4.235,
        // rotation = 2(1 − p) · 50 · (2 hash(1, 156.466) − 1), opacity = min(4p, 1).
        {"tumble exit", tumbleOut, 1, 1, 10, look(1, 1, 4.235, 55 * (2 * 0.46652768236526754 - 1))},
    };
    for (const LookCase& c : cases)
        expectLook(c);

    // Four waving units, stagger 0.12: unit 3 starts 3 × 2.4 frames late.
    TextEffect fourUnits = effect(K::wave, 20);
    fourUnits.parameters["stagger"] = 0.12;
    const double L = 20 / (0.12 * 3 + 1);
    expectLook({"wave unit 3", fourUnits, 3, 4, 3 * 0.12 * L + L / 2, look(1, 1.06, -0.35)});
}

TEST(TextEffect, EntrancesHideUnitsBeforeTheirTurnAndExitsApplyFullyAfter)
{
    for (K kind : {K::flyFromCamera, K::move, K::pop, K::rise, K::blurIn, K::spreadIn, K::typeOn, K::tumble,
                   K::slam, K::glassLetters, K::behindSubject}) {
        TextEffect e = effect(kind, 30, 10);
        e.parameters["stagger"] = 0.5;
        EXPECT_EQ(e.glyphLook(0, 1, -1).opacity, 0) << kind.rawValue();
        EXPECT_EQ(e.glyphLook(2, 3, 1).opacity, 0) << kind.rawValue();
    }
    for (K kind : {K::pop, K::rise, K::blurIn, K::spreadIn, K::tumble, K::glassLetters}) {
        TextEffect e = effect(kind, 30);
        e.parameters["out"] = 1;
        EXPECT_EQ(e.glyphLook(0, 1, -1), GlyphLook{}) << kind.rawValue();
        // After its last frame the exit is complete: p = 0.
        GlyphLook gone = e.glyphLook(0, 1, 100);
        if (kind != K::rise) {
            EXPECT_EQ(gone.opacity, 0) << kind.rawValue();
        } else {
            EXPECT_NEAR(gone.offsetY, 1.3, 1e-12);
            EXPECT_TRUE(gone.clipped);
        }
    }
    // Kinds the renderer animates by other means always get the identity.
    for (K kind : {K::highlighter, K::neonSign, K::shatter, K::paperUnfold})
        EXPECT_EQ(effect(kind, 30).glyphLook(0, 1, 3), GlyphLook{}) << kind.rawValue();
}

TEST(TextEffect, LoopingWaveRepeatsWithHalfAUnitOfRest)
{
    TextEffect wave = effect(K::wave, 90, 20);
    wave.parameters["repeat"] = 1;
    const std::int64_t n = 3;
    const double period = 1.5 * wave.unitLength(n) + wave.unitDelay(n) * (n - 1);
    EXPECT_NEAR(period, 1.5 * 20 + 2.4 * 2, 1e-12);
    for (double t : {0.0, 3.0, 7.5, 12.25}) {
        for (std::int64_t i = 0; i < n; ++i)
            EXPECT_EQ(wave.glyphLook(i, n, t), wave.glyphLook(i, n, t + 2 * period)) << t << " unit " << i;
    }
    // The last unit rests between the end of its ripple and the next cycle.
    EXPECT_EQ(wave.glyphLook(2, n, 2 * 2.4 + 20 + 1), GlyphLook{});
}

TEST(TextEffect, FlightDepthAndFlyingUnits)
{
    // Whole-title numbers: entrance 15, span 60, start size 8, drift 0.12.
    EXPECT_NEAR(1 / flightDepth(0, 15, 60, 8, 0.12), 8, 1e-12);
    EXPECT_NEAR(1 / flightDepth(15, 15, 60, 8, 0.12), 1, 1e-12);
    EXPECT_NEAR(1 / flightDepth(59, 15, 60, 8, 0.12), 0.88, 1e-12);
    // Without an entrance: pure drift from the first frame.
    EXPECT_NEAR(flightDepth(10, 0, 60, 8, 0.12), 1 + 10 * (1 / 0.88 - 1) / 59, 1e-12);
    // Start sizes that would divide by zero or put the title behind the camera.
    for (double size : {1.0, 0.5, 0.0, -3.0}) {
        double z = flightDepth(3, 15, 60, size, 0.12);
        EXPECT_TRUE(std::isfinite(z) && z > 0) << size;
        EXPECT_NEAR(flightDepth(0, 15, 60, size, 0.12), 1, 1e-12) << size;
    }
    EXPECT_GE(flightDepth(59, 15, 60, 8, -1e300), 0.001);

    TextEffect fly = effect(K::flyFromCamera, 60, 15);
    GlyphLook first = fly.glyphLook(0, 1, 0);
    EXPECT_NEAR(first.scale, 8, 1e-12);
    EXPECT_NEAR(first.spread, 8, 1e-12);
    EXPECT_NEAR(first.opacity, 1 / 2.25, 1e-12);
    EXPECT_NEAR(first.zoomBlur, 0.3144, 5e-5);
    // The drift continues after the flight and holds after the effect.
    EXPECT_NEAR(fly.glyphLook(0, 1, 59).scale, 0.88, 1e-12);
    EXPECT_NEAR(fly.glyphLook(0, 1, 200).scale, 0.88, 1e-12);

    TextEffect slam = effect(K::slam, 30);
    slam.parameters["start"] = 0;
    GlyphLook slammed = slam.glyphLook(0, 1, 0);
    EXPECT_EQ(slammed.scale, 1);
    EXPECT_EQ(slammed.zoomBlur, 0);
}

TEST(TextEffect, TypingRhythm)
{
    TextEffect typing = effect(K::typeOn, 40);
    std::vector<double> frames = typing.typingFrames("Hi, you.\nOk");
    const std::vector<double> expected = {0.0,  1.6397296133952122, 3.3609713110564896,
                                          12.27112765089632,  13.7766278715839,  16.318543697788947,
                                          18.85938491498518,  36.679697594664844, 39.0};
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_NEAR(frames[i], expected[i], 1e-9) << i;
    EXPECT_TRUE(typing.typingFrames("  \n\t").empty());
    EXPECT_EQ(typing.typingFrames("A"), std::vector<double>{0});
    // A letter with an accent and an emoji with a skin tone are one character each.
    EXPECT_EQ(typing.typingFrames("e\u0301\U0001F44D\U0001F3FD").size(), 2u);
    // CR LF is one line break.
    EXPECT_EQ(typing.typingFrames("a\r\nb").size(), 2u);
}

TEST(TextEffect, NeonFlicker)
{
    TextEffect neon = effect(K::neonSign, 100);
    const std::vector<double> glyph0 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.08, 0.7041708319111162, 0.7941708319111163,
                                        0.8841708319111161, 0.9741708319111162, 1};
    for (std::size_t k = 0; k < glyph0.size(); ++k)
        EXPECT_NEAR(neon.flickerLevel(0, 7.0 * k), glyph0[k], 1e-12) << k;
    EXPECT_NEAR(neon.flickerLevel(1, 49), 0.791236263788929, 1e-12);
    neon.parameters["out"] = 1;
    EXPECT_EQ(neon.flickerLevel(0, 0), 1);
    EXPECT_EQ(neon.flickerLevel(0, 99), 0);
    EXPECT_NEAR(neon.flickerLevel(0, 14), 0.9098851176254019, 1e-12);
}

TEST(TextEffect, VariationDependsOnlyOnTheFirstFourBytesOfTheID)
{
    TextEffect a = effect(K::tumble, 36);
    TextEffect b = a;
    b.id = UUID::parse("01020304-FFFF-4FFF-8FFF-FFFFFFFFFFFF").value();
    TextEffect c = a;
    c.id = UUID::parse("01020305-0000-4000-8000-000000000000").value();
    EXPECT_EQ(a.glyphLook(1, 3, 10), b.glyphLook(1, 3, 10));
    EXPECT_NE(a.glyphLook(1, 3, 10).rotation, c.glyphLook(1, 3, 10).rotation);
    EXPECT_EQ(a.unitHash(5, 78.233), b.unitHash(5, 78.233));
    // The same on every call.
    EXPECT_EQ(a.glyphLook(2, 3, 12), a.glyphLook(2, 3, 12));
}

TEST(TextEffect, AbsurdStoredValuesNeverGiveNonFiniteLooks)
{
    for (K kind : TextEffectKind::allCases()) {
        TextEffect e = effect(kind, 30, 10);
        for (auto& [key, value] : e.parameters)
            value = key == "by" || key == "out" ? value : 1e300;
        for (double t : {-5.0, 0.0, 3.0, 29.0, 100.0}) {
            GlyphLook l = e.glyphLook(1, 3, t);
            for (double field : {l.opacity, l.scale, l.spread, l.offsetX, l.offsetY, l.zoomBlur, l.rotation, l.blur})
                EXPECT_TRUE(std::isfinite(field)) << kind.rawValue() << " at " << t;
        }
    }
}

TEST(TextEffect, JSONRoundTripAndRequiredMembers)
{
    TextEffect full = effect(K::highlighter, 30);
    full.start = 5;
    full.entrance = 3;
    full.parameters["custom"] = 0.5;
    full.move = TitleMove{0.25, 0.75, Easing::easeOut};
    full.color = RGBAColor{0.1, 0.2, 0.3, 1};
    full.words = std::vector<std::int64_t>{0, 2};
    for (const TextEffect& value : {full, effect(K::pop, 30)}) {
        const std::string text = encodeJSON(value).value();
        auto back = decodeJSON<TextEffect>(text);
        ASSERT_TRUE(back.ok()) << back.error().description();
        EXPECT_EQ(*back, value);
    }
    nlohmann::json json = nlohmann::json::parse(encodeJSON(effect(K::pop, 30)).value());
    EXPECT_EQ(json.size(), 6u);
    for (const char* key : {"id", "kind", "start", "duration", "entrance", "parameters"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_FALSE(decodeJSON<TextEffect>(missing.dump()).ok()) << key;
    }
    json["kind"] = "Pop";
    EXPECT_FALSE(decodeJSON<TextEffect>(json.dump()).ok());
    json["kind"] = "pop";
    json["move"] = {{"endX", 0.5}, {"endY", 0.5}};
    EXPECT_FALSE(decodeJSON<TextEffect>(json.dump()).ok()); // a move needs its easing
}

TEST(TitleAnimation, RawValuesAndNames)
{
    EXPECT_EQ(allCases<TitleAnimation>().front(), TitleAnimation::fade);
    EXPECT_EQ(allCases<TitleAnimation>().back(), TitleAnimation::typewriter);
    EXPECT_EQ(allCases<TitleAnimation>().size(), 7u);
    EXPECT_EQ(enumFromRawValue<TitleAnimation>("slideUp"), TitleAnimation::slideUp);
    EXPECT_FALSE(enumFromRawValue<TitleAnimation>("SlideUp").has_value());
    EXPECT_FALSE(enumFromRawValue<TitleAnimation>("slide Up").has_value());
    EXPECT_EQ(displayName(TitleAnimation::slideRight), "Slide Right");
    EXPECT_EQ(displayName(TitleAnimation::typewriter), "Typewriter");
    EXPECT_EQ(displayName(TitleUnit::letter), "Letter");
    EXPECT_EQ(titleUnitFromRawValue(2), TitleUnit::word);
    EXPECT_FALSE(titleUnitFromRawValue(4).has_value());
}

} // namespace
} // namespace textEffectTests
} // namespace ravelmoss
