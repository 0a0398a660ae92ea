#include "platform/draw/BitmapContext.h"
#include "platform/draw/Font.h"
#include "platform/draw/FontSubstitution.h"
#include "platform/draw/TextLayout.h"
#include "platform/draw/TextSegmentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

namespace textTests {

using namespace ravelmoss;
using namespace ravelmoss::draw;

namespace {

Font font(std::string_view family = "Helvetica Neue", double size = 40, bool bold = false)
{
    auto f = Font::withFamily(family, bold, false, size);
    EXPECT_TRUE(f) << family;
    return *f;
}

std::vector<const GlyphInfo*> glyphsOf(const TextLine& line)
{
    std::vector<const GlyphInfo*> out;
    for (const GlyphRun& run : line.runs)
        for (const GlyphInfo& g : run.glyphs)
            out.push_back(&g);
    return out;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

} // namespace

TEST(TextSegmentation, CharactersAndWords)
{
    struct Case {
        const char* text;
        int characters;
        std::vector<int> words;
    } cases[] = {
        {"ab cd", 5, {0, 0, -1, 1, 1}},
        {"", 0, {}},
        {"  ", 2, {-1, -1}},
        {"e\u0301x", 2, {0, 0}},                     // a combining accent stays with its letter
        {"\U0001F44D\U0001F3FD!", 2, {0, 0}},         // an emoji with its skin tone is one character
        {"\U0001F469\u200D\U0001F469\u200D\U0001F467", 1, {0}}, // a family sequence too
        {"Hello, world", 12, {0, 0, 0, 0, 0, 0, -1, 1, 1, 1, 1, 1}}, // punctuation stays with its word
        {"a\r\nb", 3, {0, -1, 1}},                  // CR LF is one character
        {"\u79c1\u306f \u5b66\u751f", 5, {0, 0, -1, 1, 1}},      // words are runs between white space
        {" \u0301a", 2, {-1, 0}},                              // a space with a mark is still white space
    };
    for (const Case& c : cases) {
        TextSegments s = segmentText(toUTF16(c.text));
        EXPECT_EQ(s.characterCount(), c.characters) << c.text;
        EXPECT_EQ(s.wordOfCharacter, c.words) << c.text;
        EXPECT_EQ(s.characterStarts.size(), static_cast<size_t>(c.characters) + 1) << c.text;
    }
}

TEST(Font, SubstitutionTableResolvesToInstalledFacesWithTheirTraits)
{
    for (const FontSubstitute& row : fontSubstitutes()) {
        std::optional<Font> f = row.isFamily ? Font::withFamily(row.name, false, false, 20)
                                             : Font::withPostScriptName(row.name, 20);
        ASSERT_TRUE(f) << row.name;
        EXPECT_EQ(lower(f->faceFamilyName()), lower(row.family)) << row.name << " → " << f->faceFile();
        EXPECT_EQ(f->isMonospaced(), row.monospaced) << row.name;
        EXPECT_EQ(f->isBold(), row.weight >= 200) << row.name;
        EXPECT_EQ(f->isItalic(), row.slant > 0) << row.name;
        // The system's font list holds the face by that family.
        std::optional<SystemFaceName> listed = systemFaceName(*f);
        ASSERT_TRUE(listed) << row.name << " → " << f->faceFile();
        EXPECT_EQ(lower(listed->family), lower(row.family)) << row.name;
        EXPECT_FALSE(listed->style.empty()) << row.name;
        // The stored name is what the font reports back.
        if (row.isFamily)
            EXPECT_EQ(f->familyName(), row.name);
        else
            EXPECT_EQ(f->postScriptName(), row.name);
    }
}

TEST(Font, FamiliesTakeTraitsOrFallBackToThePlainFace)
{
    Font boldItalic = *Font::withFamily("Helvetica Neue", true, true, 20);
    EXPECT_TRUE(boldItalic.isBold());
    EXPECT_TRUE(boldItalic.isItalic());
    EXPECT_EQ(boldItalic.familyName(), "Helvetica Neue");
    // The brush script has no bold face: the plain one stands in.
    Font brush = *Font::withFamily("Brush Script MT", true, false, 20);
    EXPECT_EQ(brush.faceFamilyName(), "Kaushan Script");
    EXPECT_FALSE(brush.isBold());
    // An installed family is used as it is; an unknown one gets the substitute.
    EXPECT_EQ(Font::withFamily("DejaVu Serif", false, false, 20)->faceFamilyName(), "DejaVu Serif");
    Font unknown = *Font::withFamily("No Such Family", false, false, 20);
    EXPECT_EQ(unknown.faceFamilyName(), "DejaVu Sans");
    // A PostScript name nobody knows reads back differently, so callers can tell.
    Font missing = *Font::withPostScriptName("NoSuchFont-Bold", 20);
    EXPECT_NE(missing.postScriptName(), "NoSuchFont-Bold");
    EXPECT_EQ(Font::withPostScriptName("DejaVuSans-Bold", 20)->postScriptName(), "DejaVuSans-Bold");
}

// The ink of one word set in a font at 30 points, in whole pixels.
double inkOfWord(const Font& font)
{
    auto context = BitmapContext::make(BitmapContext::Kind::grey, 160, 48);
    context->drawTextLine(TextLine::make(AttributedText("Hamburg", {font})), {4, 12});
    Bitmap b = context->bitmap();
    double ink = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            ink += b.sample(x, y).red;
    return ink;
}

// Each member of a family is drawn in its own weight where the open family
// installs it, the heavy one too, rather than in the regular or bold face;
// one whose weight the open family lacks takes the nearest it has.
TEST(Font, MembersAreDrawnInTheNearestInstalledWeight)
{
    auto ink = [](std::string_view name) {
        std::optional<Font> f = Font::withPostScriptName(name, 30);
        EXPECT_TRUE(f && f->postScriptName() == name) << name;
        return f ? inkOfWord(*f) : 0.0;
    };
    const double light = ink("Avenir-Light"), book = ink("Avenir-Book"), roman = ink("Avenir-Roman"),
                 medium = ink("Avenir-Medium"), heavy = ink("Avenir-Heavy");
    const double bold = inkOfWord(*Font::withFamily("Avenir", true, false, 30));
    EXPECT_LT(light, 0.7 * roman);
    EXPECT_NEAR(book, roman, 0.01 * roman) << "the open family has no book face; its regular is nearest";
    EXPECT_GT(medium, 1.03 * roman);
    EXPECT_GT(bold, 1.2 * roman);
    EXPECT_GT(heavy, 1.05 * bold) << "the heavy face, not the bold one";
    // The open condensed families stop at bold: their black and extra bold
    // members are bold, not regular.
    const Font condensedBold = *Font::withPostScriptName("AvenirNextCondensed-Bold", 30);
    EXPECT_EQ(Font::withPostScriptName("Futura-CondensedExtraBold", 30)->faceFile(), condensedBold.faceFile());
    EXPECT_EQ(Font::withPostScriptName("HelveticaNeue-CondensedBlack", 30)->faceFile(),
              Font::withPostScriptName("HelveticaNeue-CondensedBold", 30)->faceFile());
}

TEST(Font, MenloKeepsItsAdvanceForCaptions)
{
    Font menlo = *Font::withFamily("Menlo", false, false, 100);
    for (char32_t c : {U'0', U'W', U'i', U' '})
        EXPECT_NEAR(menlo.advance(menlo.glyphForCodePoint(c)) / 100, 0.602, 0.001);
    Font andale = *Font::withPostScriptName("AndaleMono", 100);
    EXPECT_NEAR(andale.advance(andale.glyphForCodePoint(U'M')) / 100, 0.6, 0.001);
}

TEST(Font, UnusableSizesAreRefused)
{
    for (double size : {0.0, -4.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e12}) {
        EXPECT_FALSE(Font::withFamily("Helvetica Neue", false, false, size)) << size;
        EXPECT_FALSE(Font::withPostScriptName("Menlo-Regular", size)) << size;
        EXPECT_FALSE(font().withSize(size)) << size;
    }
}

TEST(Font, MetricsAndOutlinesScaleWithTheSize)
{
    Font small = font("Helvetica Neue", 10), large = font("Helvetica Neue", 100);
    EXPECT_NEAR(large.ascent(), 10 * small.ascent(), 1e-9);
    EXPECT_GT(large.ascent(), 60);
    EXPECT_GT(large.descent(), 10);
    std::uint32_t h = large.glyphForCodePoint(U'H');
    Rect bounds = large.glyphBounds(h);
    EXPECT_NEAR(bounds.y, 0, 0.5);                          // sits on the baseline
    EXPECT_NEAR(bounds.maxY(), large.capHeight(), 1.5);       // as tall as a capital
    EXPECT_EQ(large.glyphPath(h).controlBounds().maxY(), bounds.maxY());
}

TEST(TextLine, GlyphRunsCarryCharactersWordsAndPositions)
{
    AttributedText text("ab cd", {font()});
    TextLine line = TextLine::make(text);
    std::vector<int> characters, words;
    double lastX = -1;
    for (const GlyphInfo* g : glyphsOf(line)) {
        characters.push_back(g->character);
        words.push_back(g->word);
        EXPECT_GT(g->position.x, lastX); // left to right
        lastX = g->position.x;
    }
    EXPECT_EQ(characters, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(words, (std::vector<int>{0, 0, 1, 1}));
    // The space takes its place without a glyph of its own.
    EXPECT_NEAR(line.offsetForCharacter(3) - line.offsetForCharacter(2), font().advance(font().glyphForCodePoint(U' ')), 1e-9);
    EXPECT_NEAR(line.width, line.offsetForCharacter(5), 1e-9);
    ASSERT_EQ(line.runs.size(), 1u);
    Rect ink = line.runs[0].imageBounds(0);
    EXPECT_GT(ink.width, 5);
    EXPECT_EQ(line.runs[0].glyphPath(0).controlBounds().minX() >= ink.minX() - 1e-9, true);
}

TEST(TextLine, EmojiWithModifiersIsOneCharacterInOneRun)
{
    AttributedText text("\U0001F44D\U0001F3FD", {font()});
    TextLine line = TextLine::make(text);
    ASSERT_EQ(line.runs.size(), 1u);
    EXPECT_EQ(line.runs[0].font.faceFamilyName(), "Noto Color Emoji");
    for (const GlyphInfo* g : glyphsOf(line))
        EXPECT_EQ(g->character, 0);
    EXPECT_FALSE(line.runs[0].imageBounds(0).isEmpty());

    // Within Latin text the emoji gets a run of its own and the letters keep theirs.
    TextLine mixed = TextLine::make(AttributedText("a\U0001F44D\U0001F3FDb", {font()}));
    ASSERT_EQ(mixed.runs.size(), 3u);
    EXPECT_EQ(mixed.runs[2].glyphs[0].character, 2);
}

TEST(TextLine, LigaturesOffAndTabularDigits)
{
    // EB Garamond ligates "fi"; Didot's digits are proportional by default.
    Font garamond = *Font::withFamily("EB Garamond", false, false, 50);
    Font didot = *Font::withFamily("Didot", false, false, 50);
    TextStyle style{garamond};
    EXPECT_EQ(glyphsOf(TextLine::make(AttributedText("fi", style))).size(), 1u);
    style.ligatures = false;
    EXPECT_EQ(glyphsOf(TextLine::make(AttributedText("fi", style))).size(), 2u);

    auto advances = [&](bool tabular) {
        TextStyle s{didot};
        s.tabularDigits = tabular;
        std::vector<double> out;
        // The line outlives the loop: its glyphs are only pointed into.
        TextLine line = TextLine::make(AttributedText("1180", s));
        for (const GlyphInfo* g : glyphsOf(line))
            out.push_back(g->advance);
        return out;
    };
    std::vector<double> proportional = advances(false), tabular = advances(true);
    EXPECT_NE(proportional[0], proportional[2]);
    for (double a : tabular)
        EXPECT_NEAR(a, tabular[0], 1e-9);
}

TEST(TextLine, KerningIsAddedAfterEveryCharacterTheLastIncluded)
{
    TextStyle style{font()};
    double plain = TextLine::make(AttributedText("ab", style)).width;
    style.kerning = 5;
    AttributedText text("ab", style);
    EXPECT_NEAR(TextLine::make(text).width, plain + 10, 1e-9);
    text.modify(1, 1, [](TextStyle& s) { s.kerning = 0; }); // how titles end their lines
    EXPECT_NEAR(TextLine::make(text).width, plain + 5, 1e-9);
}

TEST(TextLine, FallbackFacesKeepTheWeightAndSlant)
{
    // Letters the face lacks come from a face of the same weight and slant,
    // as the editors that lay the same text out with the toolkit find them.
    for (const bool bold : {false, true})
        for (const bool italic : {false, true}) {
            const auto primary = Font::withFamily("Helvetica Neue", bold, italic, 40);
            ASSERT_TRUE(primary);
            const TextLine line = TextLine::make(AttributedText("\u0645\u0631\u062d\u0628\u0627", {*primary}));
            ASSERT_FALSE(line.runs.empty());
            for (const GlyphRun& run : line.runs) {
                EXPECT_NE(run.font.faceFamilyName(), primary->faceFamilyName());
                EXPECT_EQ(run.font.isBold(), bold) << run.font.facePostScriptName();
            }
        }
}

TEST(TextLine, KerningKeepsJoinedLettersJoined)
{
    // Letter spacing goes between letters that stand apart, never inside a
    // run of letters that join: the word keeps its joined forms and no gap
    // opens between them. In a right-to-left word the space after a letter
    // lies on its left.
    const double k = 7;
    struct Case {
        const char* text;
        int spaces; // characters followed by space: those that do not join the next, the last included
    } cases[] = {
        {"\u0628\u064a\u062a\u0647\u0645", 1},       // every letter joins both ways: space only at the end
        {"\u0645\u0631\u062d\u0628\u0627", 2},       // reh joins nothing after it
        {"\u0628\u064e\u064a\u062a", 1},             // a vowel mark between two letters keeps them joined
        {"\u0628\u200c\u064a", 2},                    // a non-joiner keeps them apart
        {"\u05e9\u05dc\u05d5\u05dd", 4},             // Hebrew does not join
        {"ab", 2},
    };
    for (const Case& c : cases) {
        TextStyle style{font()};
        const TextLine plain = TextLine::make(AttributedText(c.text, style));
        style.kerning = k;
        const TextLine spaced = TextLine::make(AttributedText(c.text, style));
        EXPECT_NEAR(spaced.width, plain.width + c.spaces * k, 1e-9) << c.text;
        std::vector<std::uint32_t> before, after;
        for (const GlyphInfo* g : glyphsOf(plain))
            before.push_back(g->glyph);
        for (const GlyphInfo* g : glyphsOf(spaced))
            after.push_back(g->glyph);
        EXPECT_EQ(after, before) << c.text;
    }

    // "مرحبا" drawn right to left: alef, beh, hah | reh, meem. The gap opens
    // between hah and reh; meem and reh, which join, keep their distance.
    TextStyle style{font()};
    const char* word = "\u0645\u0631\u062d\u0628\u0627";
    auto xOf = [](const TextLine& line) {
        std::map<int, double> x;
        for (const GlyphInfo* g : glyphsOf(line))
            x.emplace(g->character, g->position.x);
        return x;
    };
    std::map<int, double> plain = xOf(TextLine::make(AttributedText(word, style)));
    style.kerning = k;
    std::map<int, double> spaced = xOf(TextLine::make(AttributedText(word, style)));
    ASSERT_EQ(plain.size(), 5u);
    ASSERT_EQ(spaced.size(), 5u);
    EXPECT_NEAR(spaced[0] - spaced[1], plain[0] - plain[1], 1e-9); // meem, reh: joined
    EXPECT_NEAR(spaced[1] - spaced[2], plain[1] - plain[2] + k, 1e-9); // reh, hah: apart
    EXPECT_NEAR(spaced[2] - spaced[4], plain[2] - plain[4], 1e-9); // hah, beh, alef: joined
}

TEST(TextLayout, WrapsAtBreakOpportunitiesAndLineFeeds)
{
    TextStyle style{font("Menlo", 10)};
    double cell = font("Menlo", 10).advance(font("Menlo", 10).glyphForCodePoint(U'a'));
    AttributedText text("aaa bbb ccc\nd", style);
    // Room for seven cells: "aaa bbb" fits, its trailing space may hang.
    TextLayout layout = TextLayout::make(text, {}, 7.5 * cell);
    ASSERT_EQ(layout.lines().size(), 3u);
    EXPECT_EQ(layout.lines()[0].firstCharacter, 0);
    EXPECT_EQ(layout.lines()[0].characterCount, 8);
    EXPECT_NEAR(layout.lines()[0].widthWithoutTrailingWhitespace(), 7 * cell, 1e-9);
    EXPECT_NEAR(layout.lines()[0].trailingWhitespaceWidth, cell, 1e-9);
    EXPECT_EQ(layout.lines()[1].firstCharacter, 8);
    EXPECT_EQ(layout.lines()[1].characterCount, 4); // "ccc" and its line feed
    EXPECT_EQ(layout.lines()[2].firstCharacter, 12);

    // A word longer than the width breaks between characters.
    TextLayout narrow = TextLayout::make(AttributedText("abcdefgh", style), {}, 3.5 * cell);
    ASSERT_EQ(narrow.lines().size(), 3u);
    EXPECT_EQ(narrow.lines()[0].characterCount, 3);
    EXPECT_EQ(narrow.lines()[2].characterCount, 2);

    // Unbounded: one line per paragraph; an empty text is one empty line with a height.
    EXPECT_EQ(TextLayout::make(text, {}).lines().size(), 2u);
    TextLayout empty = TextLayout::make(AttributedText("", style), {});
    ASSERT_EQ(empty.lines().size(), 1u);
    EXPECT_GT(empty.size().height, 10);
}

TEST(TextLayout, EveryCharacterOfALongWrappedParagraphLandsOnItsOwnLine)
{
    // One paragraph of words in two scripts and two styles, wrapped into
    // many lines: each line holds the glyphs of exactly its own characters
    // and fits the width, and every word character is drawn once over all
    // the lines.
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += i % 3 == 2 ? "\u05e9\u05dc\u05d5\u05dd " : i % 2 ? "credit " : "Light ";
    AttributedText text(words, {font()});
    text.modify(40, 90, [](TextStyle& s) { s.font = font("Helvetica Neue", 40, true); });
    TextLayout layout = TextLayout::make(text, {}, 300);
    ASSERT_GT(layout.lines().size(), 12u);
    std::vector<int> seen(static_cast<size_t>(text.characterCount()), 0);
    int next = 0;
    for (const TextLine& line : layout.lines()) {
        EXPECT_EQ(line.firstCharacter, next);
        next = line.firstCharacter + line.characterCount;
        for (const GlyphInfo* g : glyphsOf(line)) {
            EXPECT_GE(g->character, line.firstCharacter);
            EXPECT_LT(g->character, next);
            ++seen[static_cast<size_t>(g->character)];
        }
        EXPECT_LE(line.widthWithoutTrailingWhitespace(), 300 + 1e-9);
    }
    EXPECT_EQ(next, text.characterCount());
    for (int c = 0; c < text.characterCount(); ++c)
        EXPECT_EQ(seen[static_cast<size_t>(c)], text.segments().wordOfCharacter[static_cast<size_t>(c)] >= 0 ? 1 : 0)
            << "character " << c;
}

TEST(TextLayout, AlignmentAndLineSpacingPlaceTheLines)
{
    TextStyle style{font("Menlo", 10)};
    double cell = font("Menlo", 10).advance(font("Menlo", 10).glyphForCodePoint(U'a'));
    AttributedText text("aaaa\nbb", style);
    const Font& f = style.font;
    struct Case {
        TextAlignment alignment;
        double secondX;
    } cases[] = {{TextAlignment::left, 0}, {TextAlignment::center, 4 * cell}, {TextAlignment::right, 8 * cell}};
    for (const Case& c : cases) {
        TextLayout layout = TextLayout::make(text, {c.alignment, 3});
        Size size = layout.size();
        EXPECT_NEAR(size.width, 4 * cell, 1e-9);
        EXPECT_NEAR(size.height, 2 * (f.ascent() + f.descent() + f.leading()) + 3, 1e-9);
        std::vector<Point> origins = layout.lineOrigins({0, 0, 10 * cell, 100});
        EXPECT_NEAR(origins[0].y, 100 - f.ascent(), 1e-9);
        EXPECT_NEAR(origins[1].y, origins[0].y - (f.descent() + f.leading() + 3 + f.ascent()), 1e-9);
        EXPECT_NEAR(origins[1].x, c.secondX, 1e-9);
    }
}

TEST(TextDrawing, TextDrawnYUpReadsUpright)
{
    // A capital L: its stem on the left, its foot along the baseline.
    auto context = BitmapContext::make(BitmapContext::Kind::grey, 64, 64);
    Font bold = font("Helvetica Neue", 60, true);
    TextLine line = TextLine::make(AttributedText("L", {bold}));
    context->drawTextLine(line, {8, 8});
    Bitmap b = context->bitmap();
    Rect ink = line.imageBounds();
    double stemX = 8 + ink.minX() + 3, footY = 8 + 3;
    EXPECT_GT(b.sample(static_cast<int>(stemX), 40).red, 0.9);       // the stem, high up on the left
    EXPECT_GT(b.sample(static_cast<int>(8 + ink.maxX() - 3), static_cast<int>(footY)).red, 0.9); // the foot, right
    EXPECT_LT(b.sample(static_cast<int>(8 + ink.maxX() - 3), 40).red, 0.1);  // nothing top right
    EXPECT_LT(b.sample(static_cast<int>(stemX), 4).red, 0.1);                // nothing under the baseline
}

TEST(TextDrawing, ColoursModesAndTextAsAClip)
{
    Font bold = font("Helvetica Neue", 40, true);
    TextLine line = TextLine::make(AttributedText("I", {bold}));
    Rect ink = line.imageBounds();
    int cx = static_cast<int>(4 + ink.midX()), cy = static_cast<int>(4 + ink.midY());
    int edgeX = static_cast<int>(std::floor(4 + ink.minX()));

    // Colour from the context, then from the style.
    auto context = BitmapContext::make(BitmapContext::Kind::premultiplied, 40, 50);
    context->setFillColor({0, 1, 0, 1});
    context->drawTextLine(line, {4, 4});
    EXPECT_NEAR(context->bitmap().sample(cx, cy).green, 1, 0.01);
    TextStyle red{bold, Color{1, 0, 0, 1}};
    context->drawTextLine(TextLine::make(AttributedText("I", red)), {4, 4});
    EXPECT_NEAR(context->bitmap().sample(cx, cy).red, 1, 0.01);

    // A wide stroke alone leaves the middle of the stem empty but covers its edge.
    TextStyle outline{bold};
    outline.strokeWidth = 2;
    auto stroked = BitmapContext::make(BitmapContext::Kind::grey, 40, 50);
    stroked->drawTextLine(TextLine::make(AttributedText("I", outline)), {4, 4});
    EXPECT_LT(stroked->bitmap().sample(cx, cy).red, 0.1);
    EXPECT_GT(stroked->bitmap().sample(edgeX, cy).red, 0.4);

    // The context's drawing modes do the same for text without a stroke of its own.
    for (auto [mode, middle] : {std::pair{TextDrawingMode::stroke, 0.0}, {TextDrawingMode::fillStroke, 1.0}}) {
        auto context = BitmapContext::make(BitmapContext::Kind::grey, 40, 50);
        context->setTextDrawingMode(mode);
        context->setLineWidth(2);
        context->drawTextLine(line, {4, 4});
        EXPECT_NEAR(context->bitmap().sample(cx, cy).red, middle, 0.1);
        EXPECT_GT(context->bitmap().sample(edgeX, cy).red, 0.4);
    }

    // Text as a clip: a filled rectangle shows only through the letter.
    auto clipped = BitmapContext::make(BitmapContext::Kind::grey, 40, 50);
    clipped->clip(line.path().transformed(AffineTransform::translation(4, 4)));
    clipped->fillRect({0, 0, 40, 50});
    EXPECT_GT(clipped->bitmap().sample(cx, cy).red, 0.9);
    EXPECT_LT(clipped->bitmap().sample(2, 2).red, 0.1);
}

TEST(TextLine, RightToLeftTextIsReorderedForDisplay)
{
    // Hebrew letters run right to left, inside a left-to-right line or as a
    // right-to-left paragraph of their own; Latin letters keep their order.
    struct Case {
        const char* text;
        int firstHebrew, lastHebrew, latinA;
    } cases[] = {
        {"ab \u05e9\u05dc\u05d5\u05dd", 3, 6, 0},
        {"\u05e9\u05dc\u05d5\u05dd ab", 0, 3, 5},
    };
    for (const Case& c : cases) {
        TextLine line = TextLine::make(AttributedText(c.text, {font()}));
        std::map<int, double> x;
        for (const GlyphInfo* g : glyphsOf(line))
            x[g->character] = g->position.x;
        ASSERT_EQ(x.size(), 6u) << c.text;
        EXPECT_GT(x[c.firstHebrew], x[c.lastHebrew]) << c.text;
        EXPECT_LT(x[c.latinA], x[c.latinA + 1]) << c.text;
        EXPECT_LT(x[c.latinA], x[c.lastHebrew]) << c.text; // Latin on the left in both
        EXPECT_NEAR(line.offsetForCharacter(c.lastHebrew), x[c.lastHebrew], 1e-9);
    }
}

TEST(TextLine, JoiningScriptsAreShapedWithTheirLettersJoined)
{
    // Arabic letters take their initial, medial and final forms inside a
    // word; drawn one by one they would stand apart in their isolated forms,
    // which have other widths and other glyphs.
    const char* words[] = {"\u0645\u0631\u062d\u0628\u0627", "\u0633\u0644\u0627\u0645"};
    for (const char* word : words) {
        const TextLine joined = TextLine::make(AttributedText(word, {font()}));
        const std::string_view utf8(word);
        double isolatedWidth = 0;
        std::vector<std::uint32_t> isolatedGlyphs;
        for (std::size_t i = 0; i < utf8.size(); i += 2) { // each letter two bytes in UTF-8
            const TextLine alone = TextLine::make(AttributedText(utf8.substr(i, 2), {font()}));
            isolatedWidth += alone.width;
            for (const GlyphInfo* g : glyphsOf(alone))
                isolatedGlyphs.push_back(g->glyph);
        }
        std::vector<std::uint32_t> joinedGlyphs;
        for (const GlyphInfo* g : glyphsOf(joined))
            joinedGlyphs.push_back(g->glyph);
        std::reverse(joinedGlyphs.begin(), joinedGlyphs.end()); // drawn right to left
        EXPECT_GT(std::abs(joined.width - isolatedWidth), 1.0) << word;
        EXPECT_NE(joinedGlyphs, isolatedGlyphs) << word;
    }
}

TEST(TextDrawing, GlyphsAreNotSnappedToPixels)
{
    // Animated text moves smoothly: half a pixel of movement moves the ink's
    // centre by half a pixel, and sizes are not rounded either.
    auto centroid = [](double x, double size) {
        auto context = BitmapContext::make(BitmapContext::Kind::grey, 64, 64);
        context->drawTextLine(TextLine::make(AttributedText("I", {font("Helvetica Neue", size)})), {x, 10});
        Bitmap b = context->bitmap();
        double sum = 0, weighted = 0;
        for (int y = 0; y < 64; ++y)
            for (int px = 0; px < 64; ++px) {
                double v = b.sample(px, y).red;
                sum += v;
                weighted += v * (px + 0.5);
            }
        return std::pair{weighted / sum, sum};
    };
    auto [at10, ink10] = centroid(10, 30);
    auto [at10half, ink10half] = centroid(10.5, 30);
    EXPECT_NEAR(at10half - at10, 0.5, 0.1); // snapped text would move by 0 or 1
    auto [unused, inkLarger] = centroid(10, 30.5);
    (void)unused;
    EXPECT_NEAR(inkLarger / ink10, 30.5 * 30.5 / (30 * 30), 0.02); // ink grows with the area
    EXPECT_NEAR(ink10half, ink10, ink10 * 0.01);
}

TEST(TextDrawing, ThreadsShareFontsAndCachesSafely)
{
    // Titles render on the compositor's queue while the library draws icons:
    // fonts, fallbacks and glyph caches are shared between threads.
    auto render = [](int variant) {
        const char* families[] = {"URW Bookman", "Andale Mono", "Snell Roundhand", "Futura"};
        const char* texts[] = {"Arm\u0561\u0562\u0563 \u0398\u03b5\u03cc\u03c2", "\u05e9\u05dc\u05d5\u05dd 42",
                               "\u0416\u0443\u043a \U0001F600", "fi fl \u00e9\u00e8"};
        auto f = Font::withFamily(families[variant % 4], variant % 2, false, 24);
        auto context = BitmapContext::make(BitmapContext::Kind::grey, 200, 40);
        context->drawTextLine(TextLine::make(AttributedText(texts[variant % 4], {*f})), {4, 10});
        return context->bitmap();
    };
    std::vector<std::vector<Bitmap>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i)
                results[t].push_back(render(t + i));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(results[t][i], render(t + i)) << t << " " << i;
}

} // namespace textTests
