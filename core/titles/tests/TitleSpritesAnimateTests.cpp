// Titles animated glyph by glyph, over a grey picture at 64 × 36: every
// text-effect kind at its entrance, middle and end, and once it is over;
// then the looks that have numbers to them: the caret, counting wheels,
// units, marks, the laser's sparks, the paper fold and the fallbacks.

#include "core/titles/TextRenderer.h"
#include "core/titles/TitleSprites.h"
#include "core/titles/internal/GlyphExtras.h"

#include "core/titles/tests/TitleTestSupport.h"
#include "platform/gpu/Device.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace ravelmoss {
namespace titleSpritesAnimateTests {
namespace {

using testing::Frame;
using testing::plainTitle;

constexpr double W = 64, H = 36;

image::Image grey() { return image::Image::constant({0.2f, 0.2f, 0.2f, 1}).cropped({0, 0, W, H}); }

TextOverlay sample()
{
    TextOverlay title = plainTitle("Hi 12", 0.3);
    title.duration = 60;
    title.shadow = true;
    return title;
}

Frame frameOf(const TextOverlay& title, std::int64_t frame)
{
    return testing::render(TextRenderer::composite(title, grey(), frame, 30, std::nullopt, W, H), {0, 0, W, H});
}

struct Difference {
    double mean = 0, most = 0;
};

Difference difference(const Frame& a, const Frame& b)
{
    Difference d;
    for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
        const double e = std::abs(double(a.rgba[i]) - double(b.rgba[i]));
        d.mean += e / double(a.rgba.size());
        d.most = std::max(d.most, e);
    }
    return d;
}

bool finite(const Frame& f)
{
    for (float v : f.rgba)
        if (!std::isfinite(v)) return false;
    return !f.rgba.empty();
}

// Whether the kind leaves the title as it stands without effects once it is
// over: exits leave nothing (dust, shatter and the fuse by default; a flight
// from the camera ends drifting away), marks stay, a move leaves the title
// where it took it, the typing caret blinks on, and the in-scene looks keep
// drawing the title into the picture.
bool settles(TextEffectKind kind)
{
    switch (kind) {
    case TextEffectKind::flyFromCamera:
    case TextEffectKind::typeOn:
    case TextEffectKind::fuseBurn:
    case TextEffectKind::move:
    case TextEffectKind::highlighter:
    case TextEffectKind::underline:
    case TextEffectKind::zoomThrough:
    case TextEffectKind::glassLetters:
    case TextEffectKind::neonSign:
    case TextEffectKind::dustAway:
    case TextEffectKind::shatter: return false;
    default: return true;
    }
}

class EveryKind : public ::testing::TestWithParam<int> {};

TEST_P(EveryKind, DrawsFiniteGlyphsAndSettlesIntoTheTitle)
{
    const TextEffectKind kind = TextEffectKind::allCases()[std::size_t(GetParam())];
    TextOverlay plain = sample();
    TextOverlay title = plain;
    title.effects = std::vector{TextEffect::make(UUID::random(), kind, 0, 20, 10)};
    const Frame still = frameOf(plain, 40);
    const Rect box = TextRenderer::bounds(plain, W, H);
    for (std::int64_t frame : {0, 10, 19, 40}) {
        const Frame f = frameOf(title, frame);
        ASSERT_TRUE(finite(f)) << kind.rawValue() << " at " << frame;
        if (frame == 10) {
            // Something of the title shows half way through.
            EXPECT_GT(difference(f, frameOf(TextOverlay{}, 10)).most, 0.05) << kind.rawValue();
        }
        if (frame == 40 && settles(kind)) {
            const Difference d = difference(f, still);
            EXPECT_LT(d.mean, 0.004) << kind.rawValue();
            EXPECT_LT(d.most, 0.2) << kind.rawValue();
        }
    }
    // Where the title's letters are at rest, they are drawn in its box.
    const Frame settled = frameOf(title, 40);
    if (settles(kind)) {
        const Rect inked = [&] {
            Frame only = settled;
            for (std::size_t i = 0; i < only.rgba.size(); ++i) only.rgba[i] = std::abs(only.rgba[i] - 0.2f);
            return only.where(0, 0.1f);
        }();
        EXPECT_TRUE(box.insetBy(-1, -1).contains(inked)) << kind.rawValue();
    }
}

// Every kind of the catalogue, none exempt.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind, ::testing::Range(0, int(TextEffectKind::allCases().size())),
                         [](const auto& info) {
    return std::string(TextEffectKind::allCases()[std::size_t(info.param)].rawValue());
});


// --- The typing caret ------------------------------------------------------

// Three glyphs on one line, 10 pixels apart, ink from y 100 to 120.
std::vector<TitleSprites::Glyph> row(int n)
{
    std::vector<TitleSprites::Glyph> glyphs;
    for (int i = 0; i < n; ++i) {
        TitleSprites::Glyph g;
        g.character = i;
        g.ink = {100.0 + 10 * i, 100, 8, 20};
        glyphs.push_back(g);
    }
    return glyphs;
}

TEST(TitleCaret, HidesUntypedGlyphsAndStandsAfterTheLastTyped)
{
    TextOverlay title = plainTitle("abc", 0.2);
    TextEffect typing = TextEffect::make(UUID::random(), TextEffectKind::typeOn, 0, 60, 10);
    typing.parameters["caret"] = 1;
    const std::vector<double> keystrokes = typing.typingFrames(title.string);
    ASSERT_EQ(keystrokes.size(), 3u);
    const double s = 40; // caret width whole(2.8) = 3, 0.05 s = 2, 0.06 s = 2.4
    const auto glyphs = row(3);

    // Before the first keystroke (at frame 0): nothing typed, a steady caret
    // left of the first glyph.
    std::vector<double> opacity(3, 1);
    auto caret = TitleSprites::caretRect(title, typing, -1, glyphs, opacity, 30, s);
    EXPECT_EQ(opacity, (std::vector<double>{0, 0, 0}));
    ASSERT_TRUE(caret);
    EXPECT_EQ(*caret, (Rect{std::round(100 - 2 - 3.0), std::round(100 - 2.4), 3, std::round(4.8 + 20)}));
    // After the second keystroke (the last comes on the effect's last frame):
    // two glyphs, the caret after the second.
    ASSERT_LT(std::ceil(keystrokes[1]), keystrokes[2]);
    opacity.assign(3, 1);
    caret = TitleSprites::caretRect(title, typing, std::int64_t(std::ceil(keystrokes[1])), glyphs, opacity, 30, s);
    EXPECT_EQ(opacity, (std::vector<double>{1, 1, 0}));
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->x, std::round(118 + 2.0));
    // Typing done: the caret blinks every 0.53 s (15.9 frames at 30 a second).
    const std::int64_t done = std::int64_t(std::ceil(keystrokes[2]));
    for (std::int64_t e = done; e < done + 64; ++e) {
        opacity.assign(3, 1);
        const bool shown = TitleSprites::caretRect(title, typing, e, glyphs, opacity, 30, s).has_value();
        EXPECT_EQ(shown, std::int64_t(std::floor(double(e) / 15.9)) % 2 == 0) << e;
        EXPECT_EQ(opacity, (std::vector<double>{1, 1, 1}));
    }
    // Without a caret the glyphs are still typed.
    typing.parameters["caret"] = 0;
    opacity.assign(3, 1);
    EXPECT_FALSE(TitleSprites::caretRect(title, typing, 0, glyphs, opacity, 30, s));
}

TEST(TitleCaret, AnExitDeletesFromTheEnd)
{
    TextOverlay title = plainTitle("abcdef", 0.2);
    TextEffect typing = TextEffect::make(UUID::random(), TextEffectKind::typeOn, 0, 12, 10);
    typing.parameters["caret"] = 1;
    typing.parameters["out"] = 1;
    const auto glyphs = row(6);
    struct Case {
        std::int64_t e;
        int shown; // ceil(6 × (12 − e − 1) / 12)
        bool caret;
    };
    for (const Case& c : {Case{0, 6, true}, Case{5, 3, true}, Case{10, 1, true}, Case{11, 0, true}, Case{12, 6, false}}) {
        std::vector<double> opacity(6, 1);
        const bool caret = TitleSprites::caretRect(title, typing, c.e, glyphs, opacity, 30, 20).has_value();
        EXPECT_EQ(std::count(opacity.begin(), opacity.end(), 1.0), c.shown) << c.e;
        EXPECT_EQ(caret, c.caret) << c.e;
    }
}

// --- Counting wheels -------------------------------------------------------

// 1,250 counted from a tenth: A = (none, 1, 2, 5), Z = (1, 2, 5, 0), so the
// wheels turn 1, 11, 23 and 35 digits, the first from blank; the comma fades
// in with the first wheel.
TEST(TitleCounting, WheelsTurnForwardToTheirDigits)
{
    TextOverlay title = plainTitle("Total 1,250", 0.1);
    auto atlas = TitleSprites::make(title, 640, 360, 1);
    ASSERT_TRUE(atlas);
    TextEffect count = TextEffect::make(UUID::random(), TextEffectKind::countUp, 10, 40, 10);
    count.parameters["from"] = 0.1;
    count.parameters["bounce"] = 0;
    auto wheelsAt = [&](std::int64_t t) { return TitleSprites::countingWheels(title, count, t, atlas->glyphs); };

    auto before = wheelsAt(9); // p = 0
    ASSERT_EQ(before.wheels.size(), 4u);
    const double start[4] = {-1, 1, 2, 5}, end[4] = {0, 12, 25, 40};
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_DOUBLE_EQ(before.wheels[j].position, start[j]) << j;
        EXPECT_EQ(before.wheels[j].firstDigit, j == 0 ? 1 : 0);
        EXPECT_EQ(atlas->glyphs[std::size_t(before.wheels[j].glyph)].character, j == 0 ? 6 : 7 + std::int64_t(j));
    }
    ASSERT_EQ(before.fades.size(), 1u);
    EXPECT_EQ(before.fades.begin()->second, 0);

    auto after = wheelsAt(49); // p = 1 for every wheel
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_NEAR(after.wheels[j].position, end[j], 1e-9) << j;
        // Face position shows digit (position + firstDigit) mod 10: 1, 2, 5, 0.
        const int digits[4] = {1, 2, 5, 0};
        EXPECT_EQ(int(std::lround(after.wheels[j].position + after.wheels[j].firstDigit)) % 10, digits[j]);
    }
    EXPECT_EQ(after.fades.begin()->second, 1);

    // The rightmost wheel arrives at the end (σ = 1): half way through,
    // (1 − (1 − 0.5)³) of its 35 digits. The leftmost arrives at 70 %.
    auto half = wheelsAt(29); // (29 − 10 + 1) / 40 = 0.5
    EXPECT_NEAR(half.wheels[3].position, 5 + 35 * (1 - 0.125), 1e-9);
    EXPECT_NEAR(half.wheels[0].position, -1 + 1 * (1 - std::pow(1 - 0.5 / 0.7, 3)), 1e-9);
    EXPECT_NEAR(half.wheels[3].speed, 35 * (std::pow(1 - 19.0 / 40, 3) - 0.125), 1e-9);

    // With "bounce" 1 a wheel overshoots by 0.45 of a digit at 75 % of its time.
    count.parameters["bounce"] = 1;
    EXPECT_NEAR(wheelsAt(39).wheels[3].position, 5 + 35 + 0.45, 1e-9); // (39 − 10 + 1) / 40 = 0.75
}

TEST(TitleCounting, NumbersOfOtherScriptsAreNotCounted)
{
    for (const char* text : {"\u0661\u0662\u0663", "\u0967\u0968 apples", "no number"}) {
        TextOverlay title = plainTitle(text, 0.1);
        auto atlas = TitleSprites::make(title, 640, 360, 1);
        ASSERT_TRUE(atlas) << text;
        TextEffect count = TextEffect::make(UUID::random(), TextEffectKind::countUp, 0, 30, 10);
        auto counting = TitleSprites::countingWheels(title, count, 10, atlas->glyphs);
        EXPECT_TRUE(counting.wheels.empty()) << text;
        EXPECT_TRUE(counting.fades.empty()) << text;
        // The title's own digits are drawn.
        title.effects = std::vector{count};
        auto picture = TitleSprites::animate(title, 10, title.appearance(10), 30, std::nullopt, 640, 360);
        ASSERT_TRUE(picture);
        EXPECT_FALSE(testing::render(*picture, {0, 0, 640, 360}).where(3, 0.5f).isEmpty()) << text;
    }
}

// --- Unit looks --------------------------------------------------------------

TEST(TitleUnitLooks, SpokenWordsPopInAsTheyAreSpoken)
{
    TextOverlay title = plainTitle("one two three", 0.1);
    title.wordTimes = std::vector<std::int64_t>{0, 10, 20};
    TextEffect spoken = TextEffect::make(UUID::random(), TextEffectKind::spokenWords, 0, 60, 10);
    spoken.parameters["style"] = 0;
    const auto looks = TitleSprites::unitLooks(spoken, title, 3, 10, 30);
    ASSERT_EQ(looks.size(), 3u);
    // Spoken this very frame: u = 1 / (30 × 0.22).
    const double u = 1 / 6.6;
    EXPECT_NEAR(looks[1].opacity, 3 * u, 1e-9);
    EXPECT_NEAR(looks[1].scale, 0.7 + 0.3 * (1 - std::exp(-6 * u) * std::cos(5 * u)), 1e-9);
    EXPECT_NEAR(looks[0].opacity, 1, 1e-9);
    EXPECT_EQ(looks[2].opacity, 0);
    spoken.parameters["style"] = 1;
    spoken.parameters["unsaid"] = 0.3;
    EXPECT_NEAR(TitleSprites::unitLooks(spoken, title, 3, 10, 30)[2].opacity, 0.3, 1e-9);
}

TEST(TitleUnitLooks, BeatBounceFollowsTheHeardBeats)
{
    TextOverlay title = plainTitle("a b", 0.1);
    TextEffect bounce = TextEffect::make(UUID::random(), TextEffectKind::beatBounce, 0, 60, 10);
    // No heard sound: still.
    for (const GlyphLook& look : TitleSprites::unitLooks(bounce, title, 2, 20, 30))
        EXPECT_EQ(look, GlyphLook{});
    // Quiet, then a sudden loud frame at 0.5 s.
    HeardSound sound;
    for (int k = 0; k < 40; ++k) sound.levels.push_back(std::vector<float>(10, k == 10 ? 0.9f : 0.01f));
    std::unordered_map<UUID, HeardSound> sounds{{bounce.id, sound}};
    HeardSoundsScope scope(sounds);
    const double seconds = 20 / 30.0;
    const auto beats = sound.beat(seconds, bounce.value("sensitivity"));
    ASSERT_FALSE(beats.empty());
    const auto looks = TitleSprites::unitLooks(bounce, title, 2, 20, 30);
    for (int i = 0; i < 2; ++i) {
        const double local = seconds - bounce.value("stagger") * 0.6 * i / 1.0;
        double bump = 0;
        for (const auto& b : beats) {
            const double x = (local - b.time) / 0.3;
            if (x >= 0 && x < 1) bump = std::max(bump, b.strength * std::sin(std::pow(x, 0.7) * M_PI));
        }
        EXPECT_NEAR(looks[std::size_t(i)].scale, 1 + 0.08 * bump, 1e-9) << i;
        EXPECT_NEAR(looks[std::size_t(i)].offsetY, -bounce.value("height") * bump, 1e-9) << i;
    }
    EXPECT_GT(looks[0].scale, 1);
}

// --- Marks -------------------------------------------------------------------

TEST(TitleMarks, RunsBridgeMarkedPhrasesAndBreakElsewhere)
{
    std::vector<TitleSprites::Glyph> glyphs;
    // Words 0, 1, 2 on line 0, word 3 on line 1; one glyph each.
    for (int w = 0; w < 4; ++w) {
        TitleSprites::Glyph g;
        g.word = w;
        g.line = w < 3 ? 0 : 1;
        g.ink = {10.0 + 20 * (w % 3), w < 3 ? 50.0 + w : 20.0, 10, 10};
        glyphs.push_back(g);
    }
    TextEffect mark = TextEffect::make(UUID::random(), TextEffectKind::highlighter, 0, 10, 10);
    struct Case {
        std::optional<std::vector<std::int64_t>> words;
        std::vector<Rect> runs;
    };
    const Case cases[] = {
        {std::vector<std::int64_t>{0, 2}, {{10, 50, 10, 12}, {50, 50, 10, 12}}},
        {std::vector<std::int64_t>{0, 1}, {{10, 50, 30, 12}}},
        {std::vector<std::int64_t>{}, {}},
        {std::nullopt, {{10, 50, 50, 12}, {10, 20, 10, 10}}},
    };
    // (Line 0's ink runs from y 50 to 62 over its three glyphs.)
    for (const Case& c : cases) {
        mark.words = c.words;
        EXPECT_EQ(TitleGlyphs::markRuns(mark, glyphs), c.runs);
    }
    // The second line's mark starts only once the first is complete: at
    // half the eased progress (p = 0.5) 0.5 × 60 px of the 50 + 10 px show.
    mark.words.reset();
    mark.duration = 10;
    // The first run's mark is (9, 49.1, 52, 13.8), 0.1 s beyond the text on
    // both sides; 30 of its 50 pixels are revealed: cropped at 8 + 0.6 × 52 + 1.
    auto shown = TitleGlyphs::drawMarks(mark, 4, glyphs, 10); // p = 0.5 eases to 0.5
    ASSERT_TRUE(shown);
    const Rect e = shown->extent().rect();
    EXPECT_NEAR(e.minX(), 9, 1e-6);
    EXPECT_NEAR(e.maxX(), 8 + 0.6 * 52 + 1, 1e-6);
    EXPECT_NEAR(e.minY(), 49.1, 1e-6);
    EXPECT_FALSE(TitleGlyphs::drawMarks(mark, -1, glyphs, 10));
    // A thin underline is still a 2-pixel pill.
    TextEffect under = TextEffect::make(UUID::random(), TextEffectKind::underline, 0, 1, 1);
    EXPECT_EQ(TitleGlyphs::markStroke(under, 1, 0).extent().rect(), (Rect{0, 0, 2, 2}));
}

// --- Laser ---------------------------------------------------------------

TEST(TitleLaser, SparksAreThrownFromTheTipForAShortWhile)
{
    TitleGlyphs::LaserSpot spot;
    TitleSprites::Glyph g;
    for (int k = 0; k < 100; ++k) g.route.push_back({double(k), 50});
    spot.glyphs = {g};
    spot.unit = [](std::int64_t) { return std::int64_t(0); };
    spot.fontSize = 40;
    spot.length = 200; // the laser runs for 150 frames
    for (const auto& [rate, emissions] : {std::pair{30, 13}, std::pair{60, 13}, std::pair{24, 10}}) {
        spot.frameRate = rate;
        spot.frame = 100;
        const auto sparks = spot.sparks(0, g.route, {});
        EXPECT_LE(sparks.size(), std::size_t(2 * emissions)) << rate;
        EXPECT_GE(sparks.size(), 2u) << rate;
        for (const auto& s : sparks) {
            EXPECT_GE(s.age, 0);
            EXPECT_LT(s.age, 1);
        }
        // The sparks of this very frame start at the tip.
        const auto tip = spot.tipIndex(0, 100, g.route.size());
        ASSERT_TRUE(tip);
        EXPECT_EQ(sparks.front().from, g.route[*tip]);
    }
    // Played out, the first quarter of the time has no laser.
    spot.playsOut = true;
    EXPECT_FALSE(spot.tipIndex(0, 10, g.route.size()));
    EXPECT_EQ(*spot.tipIndex(0, 100, g.route.size()), std::size_t((1 - 101.0 / 200) / 0.75 * 100));
    // No route, no light.
    spot.glyphs = {TitleSprites::Glyph{}};
    EXPECT_FALSE(TitleGlyphs::laserEtchGlow(640, 360, [](std::int64_t) { return AffineTransform{}; }, spot));
}

// --- Fallbacks ---------------------------------------------------------------

// When the particles can't be drawn (here: nothing to break, a box of
// spaces), the flat title leaves as the exit runs instead of vanishing.
TEST(TitleParticles, WithoutParticlesTheFlatTitleFades)
{
    TextOverlay title = plainTitle("   ", 0.3);
    title.backgroundColor = RGBAColor{1, 1, 1, 1};
    title.effects = std::vector{TextEffect::make(UUID::random(), TextEffectKind::dustAway, 0, 10, 10)};
    auto half = TextRenderer::renderOverlay(title, 4, 30, 64, 36); // p = 0.5
    ASSERT_TRUE(half);
    const Rect box = TextRenderer::bounds(title, 64, 36);
    testing::Frame f = testing::render(*half, {0, 0, 64, 36});
    EXPECT_NEAR(f.at(box.midX(), box.midY())[3], 0.5, 0.01);
    EXPECT_FALSE(TextRenderer::renderOverlay(title, 9, 30, 64, 36)); // p = 1: gone
}

// On a high-dynamic-range frame the glyphs draw through half-float targets
// and look as they do on a standard one: white stays reference white.
// A title's letters drawn as sprites, the graphics device released (as the
// editor does with no project open), and the same frame drawn again on the
// next device: the kept atlas of its letters and the sprite programs are
// made again there. The exit code says what went wrong.
[[noreturn]] void drawTitleAcrossARelease()
{
    TextOverlay title = sample();
    title.effects = std::vector{TextEffect::make(UUID::random(), TextEffectKind::rise, 0, 20, 10)};
    const Frame before = frameOf(title, 10);
    if (!finite(before)) _exit(2);
    if (!gpu::Device::releaseShared()) _exit(3);
    try {
        const Frame after = frameOf(title, 10);
        if (!finite(after)) _exit(4);
        const Difference d = difference(before, after);
        if (d.most > 0.002) {
            std::fprintf(stderr, "differs by %f\n", d.most);
            _exit(5);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "threw: %s\n", e.what());
        _exit(6);
    }
    std::fprintf(stderr, "drawn again\n");
    _exit(0);
}

TEST(TitleGlyphFrames, DrawTheSameOnTheDeviceAfterARelease)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(drawTitleAcrossARelease(), ::testing::ExitedWithCode(0), "drawn again");
}

TEST(TitleGlyphFrames, HighDynamicRangeFramesDrawTheSameGlyphs)
{
    TextOverlay title = sample();
    title.effects = std::vector{TextEffect::make(UUID::random(), TextEffectKind::rise, 0, 20, 10)};
    const Frame standard = frameOf(title, 30);
    image::RenderHeadroomScope hdr(2.0);
    const Frame extended = frameOf(title, 30);
    ASSERT_TRUE(finite(extended));
    const Difference d = difference(standard, extended);
    EXPECT_LT(d.mean, 0.002);
    EXPECT_LT(d.most, 0.02);
}

// Glyph sprites are drawn by a program fitted to what their records use; a
// title whose letters pop in, stand, then wave must look as the general
// program draws it, centred, against an edge and half off the frame, and so
// must a title that shines and blurs in.
TEST(TitleGlyphFrames, FittedSpriteProgramsDrawWhatTheGeneralOneDraws)
{
    struct Case {
        const char* name;
        double centerX, centerY;
        std::vector<TextEffectKind> kinds;
    };
    const Case cases[] = {
        {"centred", 0.5, 0.5, {TextEffectKind::pop, TextEffectKind::wave}},
        {"against the top edge", 0.5, 0.12, {TextEffectKind::pop, TextEffectKind::wave}},
        {"half off the left", 0.05, 0.6, {TextEffectKind::pop, TextEffectKind::wave}},
        {"shine and blur", 0.5, 0.5, {TextEffectKind::blurIn, TextEffectKind::shine}},
    };
    for (const Case& c : cases) {
        TextOverlay title = sample();
        title.string = "Sea by 12";
        title.centerX = c.centerX, title.centerY = c.centerY;
        TextEffect first = TextEffect::make(UUID::random(), c.kinds[0], 0, 20, 10);
        first.parameters["by"] = double(TitleUnit::letter);
        title.effects = std::vector{first, TextEffect::make(UUID::random(), c.kinds[1], 25, 30, 10)};
        for (std::int64_t frame : {3, 9, 15, 22, 31, 40}) {
            SCOPED_TRACE(::testing::Message() << c.name << " at frame " << frame);
            const Frame fitted = frameOf(title, frame);
            Frame general;
            {
                GeneralSpriteProgramScope everything;
                general = frameOf(title, frame);
            }
            ASSERT_TRUE(finite(fitted));
            int lit = 0;
            for (double y = 0.5; y < H; y += 1.5)
                for (double x = 0.5; x < W; x += 1.5) {
                    const auto want = general.at(x, y), got = fitted.at(x, y);
                    lit += want[0] > 0.3f;
                    for (int k = 0; k < 4; ++k) ASSERT_NEAR(got[k], want[k], 2e-3f) << "at " << x << ", " << y;
                }
            if (frame >= 9) {
                EXPECT_GT(lit, 0) << "no letter to compare";
            }
        }
    }
}

// The appearance's offset moves every particle by its share of the canvas
// (x right, y down), and its opacity fades them.
TEST(TitleParticles, FollowTheAppearance)
{
    TextOverlay title = plainTitle("Dust", 0.3);
    const TextEffect dust = TextEffect::make(UUID::random(), TextEffectKind::dustAway, 0, 30, 10);
    title.effects = std::vector{dust};
    const TextOverlay look = TextRenderer::effectLook(title);
    auto drawn = [&](const TitleAppearance& a) {
        auto picture = TitleSprites::draw(look, dust, 0, a, 30, 160, 90);
        EXPECT_TRUE(picture);
        return picture ? testing::render(*picture, {0, 0, 160, 90}) : Frame{};
    };
    const Frame still = drawn({});
    TitleAppearance moved;
    moved.offsetX = 0.1;
    moved.offsetY = 0.2;
    const Rect a = still.where(3, 0.3f), b = drawn(moved).where(3, 0.3f);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NEAR(b.x - a.x, 16, 1);
    EXPECT_NEAR(b.y - a.y, -18, 1);
    TitleAppearance faint;
    faint.opacity = 0.5;
    const Frame half = drawn(faint);
    double whole = 0, halved = 0;
    for (std::size_t i = 3; i < still.rgba.size(); i += 4) whole += still.rgba[i], halved += half.rgba[i];
    EXPECT_NEAR(halved / whole, 0.5, 0.02);
}

// Units follow the text's logical order: typing a right-to-left word shows
// its rightmost letter first.
TEST(TitleGlyphFrames, RightToLeftTextIsTypedFromTheRight)
{
    TextOverlay title = plainTitle("\u05E9\u05DC\u05D5\u05DD", 0.3);
    TextEffect typing = TextEffect::make(UUID::random(), TextEffectKind::typeOn, 0, 40, 10);
    typing.parameters["caret"] = 0;
    title.effects = std::vector{typing};
    auto atlas = TitleSprites::cached(title, 160, 90, 1);
    ASSERT_TRUE(atlas);
    ASSERT_EQ(atlas->glyphs.size(), 4u);
    EXPECT_GT(atlas->glyphs[0].ink.x, atlas->glyphs[3].ink.x);
    // One keystroke in: only the first letter, at the right.
    const std::vector<double> keystrokes = typing.typingFrames(title.string);
    const std::int64_t frame = std::int64_t(std::ceil(keystrokes[0]));
    ASSERT_LT(double(frame), keystrokes[1]);
    auto picture = TitleSprites::animate(title, frame, title.appearance(frame), 30, std::nullopt, 160, 90);
    ASSERT_TRUE(picture);
    const Rect inked = testing::render(*picture, {0, 0, 160, 90}).where(3, 0.2f);
    ASSERT_FALSE(inked.isEmpty());
    EXPECT_TRUE(atlas->glyphs[0].box.contains(inked));
}

} // namespace
} // namespace titleSpritesAnimateTests
} // namespace ravelmoss
