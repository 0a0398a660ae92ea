/*
 * Pins down how a title behaves as a plain value: its JSON form, the trimming of its effects,
 * restyling, resizing, and the lengths worked out from its stored fractions. The tests start from
 * a factory function, set a few fields directly, call an operation and compare the result with
 * numbers worked out by hand. They share no state beyond two small builders, so they can run in
 * any order. Exact comparison is used where a value must come through untouched, and a tolerant
 * one where arithmetic may round.
 */
#include "core/model/JSON.h"
#include "core/model/TextOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace ravelmoss {
namespace textOverlayTests {
namespace {

using K = TextEffectKind;

// Puts n in the last byte and leaves the other fifteen at zero, so equal numbers give equal ids
// and a test can name an id again later. The cast keeps the low eight bits, so 1 and 257 would
// collide; stay within 0 to 255.
UUID idNumber(int n)
{
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = static_cast<std::uint8_t>(n);
    return UUID(bytes);
}

TextEffect timed(int id, TextEffectKind kind, std::int64_t start, std::int64_t duration)
{
    return TextEffect::make(idNumber(id), kind, start, duration, 0);
}

TEST(TextOverlay, NewTitleWritesExactlyTheRequiredMembers)
{
    // The values checked below that are not arguments here, such as the font and the 0.9 width,
    // are the defaults of a new title. Changing a default in make means changing them here too.
    TextOverlay title = TextOverlay::make(idNumber(1), 10, 90, "Hello");
    nlohmann::json json = nlohmann::json::parse(encodeJSON(title).value());
    std::set<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.insert(key);
    // Comparing whole sets catches both directions: a required member left out, and an optional
    // member written although it is unset.
    EXPECT_EQ(keys, (std::set<std::string>{"id", "start", "duration", "string", "fontFamily", "bold", "italic",
                                           "fontSize", "color", "shadow", "alignment", "centerX", "centerY",
                                           "maxWidth", "fadeIn", "fadeOut", "row"}));
    EXPECT_EQ(json["fontFamily"], "Helvetica Neue");
    EXPECT_EQ(json["fontSize"], 0.073);
    EXPECT_EQ(json["alignment"], "center");
    EXPECT_EQ(json["centerX"], 0.5);
    EXPECT_EQ(json["centerY"], 0.5);
    EXPECT_EQ(json["maxWidth"], 0.9);
    EXPECT_EQ(json["shadow"], true);
    EXPECT_EQ(json["bold"], true);
    EXPECT_EQ(json["row"], 0);

    // Removing one key at a time from a fresh copy ties a failure to that key, which is printed. A
    // decoder that filled in a default for a missing member would fail here.
    for (const std::string& key : keys) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_FALSE(decodeJSON<TextOverlay>(missing.dump()).ok()) << key;
    }
    EXPECT_EQ(decodeJSON<TextOverlay>(json.dump()).value(), title);
}

TEST(TextOverlay, EveryOptionalMemberRoundTrips)
{
    // The line break in the string checks that control characters are escaped on writing and
    // restored on reading.
    TextOverlay title = TextOverlay::make(idNumber(1), 10, 90, "Two\nlines");
    title.fontFace = "Avenir-Light";
    title.tracking = 0.35;
    title.lineSpacing = 0.1;
    title.gradient = TitleGradient{defaultOrangeColor, 90};
    title.backgroundColor = RGBAColor{0, 0, 0, 0.55};
    title.lineBoxes = true;
    title.backgroundPadding = 0.02;
    title.backgroundCornerRadius = 0.006;
    title.backgroundOutlineWidth = 0.001;
    title.backgroundOutlineColor = RGBAColor::black();
    title.shadowRadius = 4;
    title.shadowColor = RGBAColor{0, 0, 0, 0.7};
    title.shadowOffsetX = 0.007;
    title.shadowOffsetY = -0.007;
    title.outlineWidth = 0.003;
    title.outlineColor = RGBAColor::white();
    title.alignment = TextAlignment::right;
    title.wordTimes = std::vector<std::int64_t>{0, 12, 30};
    title.penWidth = 0.02;
    title.grain = 0.04;
    title.shardSize = 0.17;
    title.hasField = true;
    title.evenDigits = false;
    title.rotation = -4;
    title.opacity = 0.5;
    title.animationIn = TitleAnimation::slideUp;
    title.animationOut = TitleAnimation::typewriter;
    title.effects = std::vector<TextEffect>{timed(2, K::pop, 0, 24), timed(3, K::highlighter, 10, 20)};
    title.row = 3;
    const std::string text = encodeJSON(title).value();
    // The 17 members of a new title plus the 27 optional ones set above make 44. An optional
    // member added to the title should be set above and counted here, otherwise its round trip
    // goes untested.
    EXPECT_EQ(nlohmann::json::parse(text).size(), 44u);
    auto back = decodeJSON<TextOverlay>(text);
    // Stops the test on a failed decode, because the next line dereferences the result.
    ASSERT_TRUE(back.ok()) << back.error().description();
    EXPECT_EQ(*back, title);

    // A style is built from a whole title and has its own JSON form. An empty object is refused,
    // so a style has required members as well.
    TextStyle style{title};
    EXPECT_EQ(decodeJSON<TextStyle>(encodeJSON(style).value()).value(), style);
    EXPECT_FALSE(decodeJSON<TextStyle>("{}").ok());

    nlohmann::json json = nlohmann::json::parse(text);
    // Names are matched by exact case. An unknown name fails the whole decode instead of quietly
    // reading as no animation.
    json["animationIn"] = "SlideUp";
    EXPECT_FALSE(decodeJSON<TextOverlay>(json.dump()).ok());
    json["animationIn"] = nullptr; // null reads as absent
    auto nulled = decodeJSON<TextOverlay>(json.dump());
    ASSERT_TRUE(nulled.ok());
    EXPECT_FALSE(nulled->animationIn.has_value());
    // animationIn is null by now, which was just shown to decode, so this failure can come from
    // the alignment alone.
    json["alignment"] = "centre";
    EXPECT_FALSE(decodeJSON<TextOverlay>(json.dump()).ok());
}

TEST(TextOverlay, ClampEffectsClipsToTheSpan)
{
    TextOverlay title = TextOverlay::make(idNumber(1), 0, 100, "Hi");
    // The title covers frames 0 up to but not including 100. The first effect runs from -10 to 20
    // and is cut to 0 to 20; the second runs from 90 to 120 and is cut to 90 to 100. The third
    // starts at 100, has no frame inside and is dropped. The last already fits.
    title.effects = std::vector<TextEffect>{timed(2, K::pop, -10, 30), timed(3, K::pop, 90, 30),
                                            timed(4, K::pop, 100, 5), timed(5, K::pop, 20, 10)};
    (*title.effects)[0].entrance = 7;
    title.clampEffects();
    ASSERT_TRUE(title.effects);
    ASSERT_EQ(title.effects->size(), 3u);
    EXPECT_EQ((*title.effects)[0].start, 0);
    EXPECT_EQ((*title.effects)[0].duration, 20);
    // Cutting the front off an effect shortens its duration from 30 to 20 but leaves its entrance
    // length alone.
    EXPECT_EQ((*title.effects)[0].entrance, 7);
    EXPECT_EQ((*title.effects)[1].start, 90);
    EXPECT_EQ((*title.effects)[1].duration, 10);
    EXPECT_EQ((*title.effects)[2].id, idNumber(5));

    // When the last effect goes, the list becomes absent, not empty, so the title equals one that
    // had no effects. The second call shows that an absent list is accepted.
    title.effects = std::vector<TextEffect>{timed(4, K::pop, 100, 5)};
    title.clampEffects();
    EXPECT_FALSE(title.effects.has_value());
    title.clampEffects();
    EXPECT_FALSE(title.effects.has_value());
}

TEST(TextOverlay, StyleCarriesTheLookButNotTheTitlesOwnPlaceOrMoves)
{
    TextOverlay look = TextOverlay::make(idNumber(1), 0, 60, "Look");
    look.fontFamily = "Impact";
    look.color = RGBAColor{1, 0.92, 0.2, 1};
    look.maxWidth = 0.7;
    look.opacity = 0.8;
    look.centerX = 0.1;
    // The three effects cover the three cases: one that ends with the look at frame 60, one that
    // ends earlier at 30, and a move, which belongs to the look's own place and must not be
    // copied.
    look.effects = std::vector<TextEffect>{timed(2, K::pop, 30, 30), timed(3, K::blurIn, 10, 20),
                                           timed(4, K::move, 0, 10)};

    TextOverlay title = TextOverlay::make(idNumber(10), 500, 120, "Mine");
    title.centerX = 0.3;
    title.centerY = 0.7;
    title.rotation = 12;
    title.fadeIn = 5;
    title.fadeOut = 6;
    title.animationIn = TitleAnimation::pop;
    title.row = 4;
    TextEffect ownMove = timed(11, K::move, 20, 15);
    ownMove.move = TitleMove{0.9, 0.9, Easing::linear};
    // The shine is part of the old look and is replaced; the move is part of the title's own place
    // and stays.
    title.effects = std::vector<TextEffect>{timed(12, K::shine, 0, 10), ownMove};

    title.styled(TextStyle{look});
    EXPECT_EQ(title.id, idNumber(10));
    EXPECT_EQ(title.start, 500);
    EXPECT_EQ(title.duration, 120);
    EXPECT_EQ(title.string, "Mine");
    EXPECT_EQ(title.centerX, 0.3);
    EXPECT_EQ(title.centerY, 0.7);
    EXPECT_EQ(title.rotation, 12);
    EXPECT_EQ(title.fadeIn, 5);
    EXPECT_EQ(title.fadeOut, 6);
    EXPECT_EQ(title.animationIn, TitleAnimation::pop);
    EXPECT_EQ(title.row, 4);
    EXPECT_EQ(title.fontFamily, "Impact");
    EXPECT_EQ(title.maxWidth, 0.7);
    EXPECT_EQ(title.opacity, 0.8);

    ASSERT_TRUE(title.effects);
    // Two effects come from the look and one is the title's own move, placed after them.
    ASSERT_EQ(title.effects->size(), 3u);
    const std::vector<TextEffect>& effects = *title.effects;
    EXPECT_EQ(effects[0].kind, K::pop);
    EXPECT_EQ(effects[0].start, 30);
    // The look's pop ran 30 to 60, up to the look's end. In a title of 120 frames it runs 30 to
    // 120, hence 90. The blurIn below stopped short of the look's end and keeps its 20 frames.
    EXPECT_EQ(effects[0].duration, 90); // ended with the look: ends with the title
    // Copied effects get new ids, so applying one look to several titles does not leave them
    // sharing effect ids.
    EXPECT_NE(effects[0].id, idNumber(2));
    EXPECT_EQ(effects[1].kind, K::blurIn);
    EXPECT_EQ(effects[1].start, 10);
    EXPECT_EQ(effects[1].duration, 20);
    EXPECT_EQ(effects[2], ownMove);

    // A look without effects on a title without moves leaves no effects.
    TextOverlay plain = TextOverlay::make(idNumber(20), 0, 30, "x");
    plain.effects = std::vector<TextEffect>{timed(21, K::pop, 0, 10)};
    plain.styled(TextStyle{TextOverlay::make(idNumber(22), 0, 30, "y")});
    EXPECT_FALSE(plain.effects.has_value());
}

TEST(TextOverlay, ResizeScalesEveryLength)
{
    TextOverlay title = TextOverlay::make(idNumber(1), 0, 30, "x");
    title.fontSize = 0.05;
    title.outlineWidth = 0.01;
    title.shadowRadius = 4;
    title.tracking = 0.2;
    // The second argument is the smallest font size allowed. A factor of 1 would leave 0.05, below
    // 0.1, so the factor in effect becomes 0.1 / 0.05 = 2 and the other lengths follow it: the
    // width goes from 0.9 to 1.8 and the shadow radius from 4 to 8. Tracking and position are not
    // lengths of this kind and stay put.
    TextOverlay bigger = title.resized(1, 0.1);
    EXPECT_DOUBLE_EQ(bigger.fontSize, 0.1);
    EXPECT_DOUBLE_EQ(bigger.maxWidth, 1.8);
    EXPECT_DOUBLE_EQ(*bigger.outlineWidth, 0.02);
    EXPECT_DOUBLE_EQ(*bigger.shadowRadius, 8);
    EXPECT_EQ(bigger.tracking, 0.2);
    EXPECT_FALSE(bigger.shadowOffsetX.has_value());
    EXPECT_EQ(bigger.centerX, title.centerX);

    title.fontSize = 0.08;
    // 0.08 × 1.5 = 0.12 is above the minimum, so the requested factor applies unchanged.
    EXPECT_DOUBLE_EQ(title.resized(1.5, 0.1).fontSize, 0.12);
    // A factor that is not a number leaves the lengths as they are.
    TextOverlay unchanged = title.resized(std::numeric_limits<double>::quiet_NaN(), 0.01);
    EXPECT_DOUBLE_EQ(unchanged.fontSize, 0.08);
    EXPECT_DOUBLE_EQ(unchanged.maxWidth, 0.9);

    // A font size of 0 or NaN from a file never turns into NaN or infinity.
    for (double size : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e-320}) {
        // These sizes cannot be used to work out a factor: dividing 0.1 by 0 or by 1e-320 gives
        // infinity. The font size becomes the minimum itself, and the other lengths use the plain
        // factor, 0.9 × 1.5 = 1.35 and 4 × 1.5 = 6.
        title.fontSize = size;
        TextOverlay resized = title.resized(1.5, 0.1);
        EXPECT_EQ(resized.fontSize, 0.1) << size;
        EXPECT_DOUBLE_EQ(resized.maxWidth, 1.35) << size;
        EXPECT_DOUBLE_EQ(*resized.shadowRadius, 6) << size;
    }
}

TEST(TextOverlay, RotatedSizeAndResolvedLengths)
{
    TextOverlay title = TextOverlay::make(idNumber(1), 0, 30, "x");
    auto [w0, h0] = title.rotatedSize(100, 50);
    EXPECT_EQ(w0, 100);
    EXPECT_EQ(h0, 50);
    title.rotation = 90;
    auto [w, h] = title.rotatedSize(100, 50);
    // A quarter turn swaps the sides. The tolerance is needed because the cosine of 90 degrees
    // does not come out as exactly zero in floating point.
    EXPECT_NEAR(w, 50, 1e-9);
    EXPECT_NEAR(h, 100, 1e-9);

    TextOverlay plain = TextOverlay::make(idNumber(1), 0, 30, "x");
    EXPECT_DOUBLE_EQ(plain.shadowBlurRadius(100), 12);
    // With no stored offset the shadow falls straight down by a quarter of its radius: 12 gives 3
    // here, and a stored radius of 4 gives 1 below.
    EXPECT_DOUBLE_EQ(plain.shadowOffset(100, 1080).second, 3);
    EXPECT_EQ(plain.shadowOffset(100, 1080).first, 0);
    plain.shadowRadius = 4;
    EXPECT_DOUBLE_EQ(plain.shadowOffset(100, 1080).second, 1);
    plain.shadowOffsetX = 0.01;
    plain.shadowOffsetY = 0.02;
    // Stored offsets are fractions of the second argument, 0.01 × 1000 = 10, and replace the one
    // derived from the radius.
    EXPECT_DOUBLE_EQ(plain.shadowOffset(100, 1000).first, 10);
    EXPECT_DOUBLE_EQ(plain.shadowOffset(100, 1000).second, 20);

    // Without stored values a box still gets a corner radius and padding, while its border and the
    // pen come out as 0.
    EXPECT_DOUBLE_EQ(plain.boxCornerRadius(50, 1080), 10);
    EXPECT_DOUBLE_EQ(plain.boxPadding(40, 1080), 10);
    EXPECT_EQ(plain.boxBorderWidth(1080), 0);
    EXPECT_EQ(plain.scaledPenWidth(1080), 0);
    plain.lineBoxes = true;
    // Boxes drawn per line have square corners unless a radius is stored. The stored 0.01 below
    // wins although lineBoxes is still on.
    EXPECT_EQ(plain.boxCornerRadius(50, 1080), 0);
    plain.backgroundCornerRadius = 0.01;
    plain.backgroundPadding = 0.02;
    plain.backgroundOutlineWidth = 0.001;
    plain.penWidth = 0.005;
    EXPECT_DOUBLE_EQ(plain.boxCornerRadius(50, 1000), 10);
    EXPECT_DOUBLE_EQ(plain.boxPadding(50, 1000), 20);
    EXPECT_DOUBLE_EQ(plain.boxBorderWidth(1000), 1);
    EXPECT_DOUBLE_EQ(plain.scaledPenWidth(1000), 5);
}

TEST(TextOverlay, CaptionLineLength)
{
    struct Case {
        double width;
        double height;
        std::int64_t characters;
    };
    // Results stay between 12 and 32. A size of zero or NaN gives 12, and so does 1e308 × 1,
    // although the merely very wide 1e6 × 1 reaches the cap of 32.
    const Case cases[] = {
        {1920, 1080, 32}, {1280, 720, 32}, {1080, 1920, 27}, {1080, 1080, 27},
        {0, 0, 12},       {0, 1080, 12},   {1e6, 1, 32},    {1e308, 1, 12},   {std::numeric_limits<double>::quiet_NaN(), 1080, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOverlay::captionLineLength(c.width, c.height), c.characters) << c.width << " x " << c.height;
}

TEST(TextOverlay, CaptionTitle)
{
    TextOverlay caption = TextOverlay::captionTitle(30, 60, "Hello there", 1080, 1920);
    EXPECT_EQ(caption.start, 30);
    EXPECT_EQ(caption.duration, 60);
    EXPECT_EQ(caption.string, "Hello there");
    EXPECT_EQ(caption.fontFamily, "Menlo");
    EXPECT_FALSE(caption.bold);
    // On a portrait frame the size shrinks with the aspect ratio: 0.05 × 1080 / 1920 = 0.028125.
    // The landscape frame at the end of the test keeps the full 0.05.
    EXPECT_DOUBLE_EQ(caption.fontSize, 0.028125);
    EXPECT_EQ(caption.backgroundColor, RGBAColor::black());
    EXPECT_EQ(caption.lineBoxes, true);
    EXPECT_FALSE(caption.shadow);
    EXPECT_EQ(caption.alignment, TextAlignment::left);
    EXPECT_EQ(caption.centerY, 0.84);
    EXPECT_EQ(caption.maxWidth, 0.95);
    EXPECT_FALSE(caption.effects || caption.rotation || caption.opacity || caption.fontFace);
    // Two calls with the same timing must still give different ids, since a transcript produces
    // many captions.
    EXPECT_NE(caption.id, TextOverlay::captionTitle(30, 60, "x", 1080, 1920).id);
    EXPECT_DOUBLE_EQ(TextOverlay::captionTitle(0, 1, "x", 1920, 1080).fontSize, 0.05);
}

} // namespace
} // namespace textOverlayTests
} // namespace ravelmoss
