/*
 * Pins the library of title presets: its order and wording, the timing of the titles it makes,
 * their looks and their effects. TitlePreset::all gives one shared list; the tests take a preset
 * from it by name and call make with a start frame and a frame rate to get a TextOverlay. The
 * expected values are literals, so a change to a preset has to be made here as well. Frame counts
 * in the looks and effects tests assume 30 frames per second.
 */
#include "core/model/TitlePreset.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace titlePresetTests {
namespace {

using K = TextEffectKind;

// Finds a preset by its exact name. An unknown name records a failure without stopping the test
// and gives the first preset, so the caller still has a real object to read; this needs a list
// that is not empty.
const TitlePreset& preset(const std::string& name)
{
    for (const TitlePreset& p : TitlePreset::all()) {
        if (p.name == name)
            return p;
    }
    ADD_FAILURE() << "no preset " << name;
    return TitlePreset::all().front();
}

TEST(TitlePreset, TwelveInLibraryOrder)
{
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Centered", "A plain title in the middle of the frame."},
        {"Top Caption", "A small caption at the top of the frame."},
        {"Lower Third", "A caption on a dark band near the bottom of the frame."},
        {"Big Bold", "Large, heavy words in the middle of the frame."},
        {"Motel Sign", "Pink neon script that flickers on."},
        {"Signature", "A name written out stroke by stroke."},
        {"Arcade", "Yellow into red with a hard blue shadow."},
        {"Opening Credit", "Thin, spaced capitals coming into focus."},
        {"Sticker", "Marker on a slanted yellow label."},
        {"Camcorder Date", "A home video's time and date stamp."},
        {"Closed Captions", "White text on black boxes, as on TV in the 80s."},
        {"Typewriter", "Monospaced text typed one letter at a time."},
    };
    // A fatal check, because the loop below indexes both lists by the same position. Order counts
    // too: a preset that moves fails even when its wording is unchanged.
    ASSERT_EQ(TitlePreset::all().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(TitlePreset::all()[i].name, expected[i].first);
        EXPECT_EQ(TitlePreset::all()[i].id(), expected[i].first);
        EXPECT_EQ(TitlePreset::all()[i].summary, expected[i].second);
    }
    // Comparing addresses shows that both calls give the same list, not two equal copies.
    EXPECT_EQ(&TitlePreset::all(), &TitlePreset::all());
}

TEST(TitlePreset, TimingAtThirtyTwentyFiveAndOneFramesPerSecond)
{
    struct Case {
        const char* name;
        std::int64_t fps;
        std::int64_t duration;
        std::int64_t fadeIn;
        std::int64_t fadeOut;
    };
    // Lengths are whole seconds times the rate: Big Bold lasts 3 s, so 90, 75 or 3 frames. Fades
    // round differently. Centered fades for a tenth of a second, rounded, and keeps at least one
    // frame. Typewriter drops the fraction: 1.5 s at 25 is 37.5 and gives 37, and its half-second
    // fade-out at 1 frame per second gives 0.
    const Case cases[] = {
        {"Centered", 30, 120, 3, 3},      {"Big Bold", 30, 90, 10, 10},     {"Typewriter", 30, 150, 45, 15},
        {"Signature", 30, 120, 0, 15},    {"Opening Credit", 30, 120, 0, 30}, {"Sticker", 30, 90, 0, 3},
        {"Motel Sign", 30, 120, 0, 0},    {"Closed Captions", 30, 90, 0, 0},
        {"Centered", 25, 100, 3, 3},      {"Big Bold", 25, 75, 8, 8},       {"Typewriter", 25, 125, 37, 12},
        {"Centered", 1, 4, 1, 1},         {"Big Bold", 1, 3, 0, 0},         {"Typewriter", 1, 5, 1, 0},
        {"Centered", 24, 96, 2, 2},       {"Centered", 60, 240, 6, 6},
    };
    for (const Case& c : cases) {
        // A start other than 0 shows that it is taken as a frame number and is not scaled by the
        // rate.
        TextOverlay title = preset(c.name).make(100, c.fps);
        EXPECT_EQ(title.start, 100) << c.name;
        EXPECT_EQ(title.duration, c.duration) << c.name << " at " << c.fps;
        EXPECT_EQ(title.fadeIn, c.fadeIn) << c.name << " at " << c.fps;
        EXPECT_EQ(title.fadeOut, c.fadeOut) << c.name << " at " << c.fps;
    }
    // A tenth of the rate, with halves going up: 2.5 becomes 3, 2.4 becomes 2 and 1.4 becomes 1. A
    // rate of 0 still gives one frame.
    EXPECT_EQ(TitlePreset::fadeFrames(25), 3);
    EXPECT_EQ(TitlePreset::fadeFrames(24), 2);
    EXPECT_EQ(TitlePreset::fadeFrames(14), 1);
    EXPECT_EQ(TitlePreset::fadeFrames(0), 1);
}

TEST(TitlePreset, Looks)
{
    TextOverlay centered = preset("Centered").make(0, 30);
    // The title's own identifier is passed in because make draws a new one at each call, and
    // equality would otherwise fail on it. Comparing whole overlays also shows that the preset
    // departs from a plain title in nothing but the font size and the two fades set here.
    TextOverlay expected = TextOverlay::make(centered.id, 0, 120, "Title");
    expected.fontSize = 0.098;
    expected.fadeIn = 3;
    expected.fadeOut = 3;
    EXPECT_EQ(centered, expected);

    TextOverlay arcade = preset("Arcade").make(0, 30);
    EXPECT_EQ(arcade.string, "GAME OVER");
    EXPECT_EQ(arcade.fontFamily, "Impact");
    EXPECT_FALSE(arcade.bold);
    EXPECT_EQ(arcade.color, (RGBAColor{1, 0.92, 0.2, 1}));
    EXPECT_EQ(arcade.gradient, (TitleGradient{{0.95, 0.15, 0.1, 1}, 90}));
    EXPECT_EQ(arcade.shadowRadius, 0);
    EXPECT_EQ(arcade.shadowColor, (RGBAColor{0.1, 0.2, 0.85, 1}));
    EXPECT_EQ(arcade.outlineColor, (RGBAColor{0.1, 0.05, 0.3, 1}));
    EXPECT_TRUE(arcade.shadow);

    TextOverlay credit = preset("Opening Credit").make(0, 30);
    EXPECT_EQ(credit.fontFamily, "Avenir");
    EXPECT_EQ(credit.fontFace, "Avenir-Light");
    EXPECT_EQ(credit.tracking, 0.35);

    TextOverlay camcorder = preset("Camcorder Date").make(0, 30);
    EXPECT_EQ(camcorder.string, "PM 4:32\nOCT 31 1989");
    EXPECT_EQ(camcorder.alignment, TextAlignment::left);
    EXPECT_EQ(camcorder.centerX, 0.36);
    EXPECT_EQ(camcorder.centerY, 0.88);

    TextOverlay captions = preset("Closed Captions").make(0, 30);
    EXPECT_EQ(captions.string, "Closed captions,\nas on TV in the 80s");
    EXPECT_EQ(captions.fontSize, 0.028125);
    EXPECT_EQ(captions.lineBoxes, true);
    EXPECT_EQ(captions.maxWidth, 0.95);

    TextOverlay typewriter = preset("Typewriter").make(0, 30);
    EXPECT_EQ(typewriter.animationIn, TitleAnimation::typewriter);
    EXPECT_EQ(typewriter.animationOut, TitleAnimation::typewriter);
    EXPECT_FALSE(typewriter.shadow);

    TextOverlay sticker = preset("Sticker").make(0, 30);
    EXPECT_EQ(sticker.rotation, -4);
    EXPECT_EQ(sticker.backgroundPadding, 0.022);
}

TEST(TitlePreset, EffectsAndFreshIdentifiers)
{
    TextOverlay motel = preset("Motel Sign").make(0, 30);
    // Effects are optional as a whole, so presence is asserted before the list is read, and the
    // size before its front.
    ASSERT_TRUE(motel.effects);
    ASSERT_EQ(motel.effects->size(), 1u);
    const TextEffect& neon = motel.effects->front();
    EXPECT_EQ(neon.kind, K::neonSign);
    EXPECT_EQ(neon.start, 0);
    // The effect is shorter than its title: at 30 frames per second the title runs for 120 frames
    // and the neon effect for the first 60.
    EXPECT_EQ(neon.duration, 60);
    EXPECT_EQ(neon.value("tubes"), 1);
    EXPECT_FALSE(neon.color.has_value());

    const std::pair<const char*, TextEffectKind> single[] = {
        {"Signature", K::drawOn}, {"Opening Credit", K::blurIn}, {"Sticker", K::pop}};
    for (const auto& [name, kind] : single) {
        TextOverlay title = preset(name).make(0, 30);
        ASSERT_TRUE(title.effects) << name;
        ASSERT_EQ(title.effects->size(), 1u) << name;
        EXPECT_EQ(title.effects->front().kind, kind) << name;
        EXPECT_EQ(title.effects->front().start, 0) << name;
    }
    // Counts presets whose effects are absent; a present but empty list would not count. Of the
    // twelve, the four named above carry an effect, which leaves 8.
    int withoutEffects = 0;
    for (const TitlePreset& p : TitlePreset::all())
        withoutEffects += !p.make(0, 30).effects.has_value();
    EXPECT_EQ(withoutEffects, 8);

    // Two titles from the same preset must differ in their own identifiers and in those of their
    // effects, or one placed twice could not be told apart.
    TextOverlay a = preset("Sticker").make(0, 30);
    TextOverlay b = preset("Sticker").make(0, 30);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.effects->front().id, b.effects->front().id);
}

} // namespace
} // namespace titlePresetTests
} // namespace ravelmoss
