#include "core/titles/TextRenderer.h"

#include "core/model/TitlePreset.h"
#include "core/model/UnicodeText.h"
#include "core/titles/tests/TitleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ravelmoss {
namespace textRendererLayoutTests {
namespace {

using testing::plainTitle;

// A title's bitmap lies centred on the model's position, and every pixel of
// its ink lies inside that box, on a small canvas and on a 1080p one.
struct Placement {
    const char* text;
    double w, h, fontSize, centerX, centerY;
};

class TitleInk : public ::testing::TestWithParam<Placement> {};

TEST_P(TitleInk, LiesInsideItsBoxAtTheModelsPosition)
{
    const Placement& c = GetParam();
    TextOverlay title = plainTitle(c.text, c.fontSize);
    title.centerX = c.centerX;
    title.centerY = c.centerY;
    Rect frame = TextRenderer::frame(title, c.w, c.h);
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_NEAR(frame.midX(), c.w * c.centerX, 0.5 + 1e-9);
    EXPECT_NEAR(frame.midY(), c.h * c.centerY, 0.5 + 1e-9);

    auto drawn = TextRenderer::renderOverlay(title, 50, 30, c.w, c.h);
    ASSERT_TRUE(drawn);
    // The box in image space, and a crop around it with room on every side.
    Rect box{frame.x, c.h - frame.maxY(), frame.width, frame.height};
    testing::Frame f = testing::render(*drawn, box.insetBy(-6, -6).integral());
    Rect ink = f.where(3, 0.02f);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(box.contains(ink)) << "ink " << ink.x << "," << ink.y << " " << ink.width << "x" << ink.height;
    // White letters: their colour is the working space's white.
    Rect solid = f.where(3, 0.99f);
    ASSERT_FALSE(solid.isEmpty());
    auto inside = f.at(solid.midX(), solid.midY());
    if (inside[3] > 0.99f) {
        EXPECT_NEAR(inside[0], 1.0, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Canvases, TitleInk,
                         ::testing::Values(Placement{"HI", 64, 36, 0.5, 0.5, 0.5},
                                           Placement{"H", 64, 36, 0.4, 0.3, 0.7},
                                           Placement{"Title", 1920, 1080, 0.073, 0.3, 0.2},
                                           Placement{"Two\nlines", 1920, 1080, 0.1, 0.7, 0.6}));

// Padding as the rules give it, worked out by hand for a 100-point title on
// a 1000-pixel canvas.
TEST(TitleLayout, PaddingMakesRoomForBoxOutlineAndShadow)
{
    TextOverlay boxed = plainTitle("A");
    boxed.backgroundColor = RGBAColor::black();
    boxed.backgroundPadding = 0.02; // 20 px
    boxed.outlineWidth = 0.003;     // 3 px
    boxed.backgroundOutlineWidth = 0.001;
    boxed.shadow = true;
    boxed.shadowOffsetX = -0.005;
    Size p = TextRenderer::pad(boxed, 100, 1000);
    EXPECT_NEAR(p.width, 1.8 * 20 + 3 + 5 + 1, 1e-9);
    EXPECT_NEAR(p.height, 20 + 3 + 0 + 1, 1e-9);
    boxed.backgroundPadding.reset(); // a quarter of the point size
    EXPECT_NEAR(TextRenderer::pad(boxed, 100, 1000).height, 25 + 3 + 1, 1e-9);

    TextOverlay shadowed = plainTitle("A");
    shadowed.shadow = true; // radius 12, falls 3 px
    EXPECT_NEAR(TextRenderer::pad(shadowed, 100, 1000).width, 25, 1e-9);
    shadowed.shadowRadius = 20;
    shadowed.shadowOffsetX = 0.01;
    Size s = TextRenderer::pad(shadowed, 100, 1000);
    EXPECT_NEAR(s.width, 30 + 10, 1e-9);
    EXPECT_NEAR(s.height, 30 + 5, 1e-9); // falls a quarter of its blur

    TextOverlay outlined = plainTitle("A");
    outlined.outlineWidth = 0.04; // 40 px, more than a quarter of the size
    Size o = TextRenderer::pad(outlined, 100, 1000);
    EXPECT_EQ(o.width, 40);
    EXPECT_EQ(o.height, 40);
}

std::string creditLines(int lines)
{
    std::string text;
    for (int i = 1; i <= lines; ++i)
        text += (i > 1 ? "\n" : "") + std::string("Credit line ") + std::to_string(i) + "  Jane Q. Doe";
    return text;
}

TextOverlay presetTitle(const std::string& name)
{
    const auto& presets = TitlePreset::all();
    const auto found =
        std::find_if(presets.begin(), presets.end(), [&](const TitlePreset& p) { return p.name == name; });
    EXPECT_NE(found, presets.end()) << name;
    return found == presets.end() ? plainTitle(name) : found->make(0, 30);
}

std::string described(const Rect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// The frame a title is measured by (the canvas's hit testing, handles, the
// in-place editor's box, snapping) is the rectangle its drawing covers, to
// the pixel, for every look that widens the drawing; and measuring draws
// nothing, because the canvas measures the title being typed after every
// keystroke while the drawing shows nowhere.
TEST(TitleFrame, IsTheDrawingsRectangleAndMeasuringDrawsNothing)
{
    struct Case {
        const char* name;
        TextOverlay title;
        double w = 1920, h = 1080;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, TextOverlay title, double w = 1920, double h = 1080) {
        cases.push_back({name, std::move(title), w, h});
    };

    TextOverlay shadowed = plainTitle("Credits", 0.073);
    shadowed.shadow = true;
    add("default shadow", shadowed);
    TextOverlay thrown = shadowed;
    thrown.shadowRadius = 20;
    thrown.shadowOffsetX = -0.012;
    thrown.shadowOffsetY = 0.02;
    add("shadow thrown left and down with a wide blur", thrown);
    TextOverlay outlined = plainTitle("Outlined", 0.09);
    outlined.outlineWidth = 0.006;
    outlined.outlineColor = RGBAColor{1, 0, 0, 1};
    add("outline", outlined);
    TextOverlay boxed = plainTitle("Boxed\ntwo lines", 0.06);
    boxed.backgroundColor = RGBAColor{0, 0, 0, 0.6};
    boxed.backgroundPadding = 0.013;
    boxed.backgroundOutlineWidth = 0.003;
    boxed.shadow = true;
    boxed.shadowOffsetX = 0.01;
    add("box with an outline and a shadow", boxed);
    TextOverlay lineBoxes = plainTitle("Top\n\nA longer bottom line", 0.05);
    lineBoxes.backgroundColor = RGBAColor{0, 0, 1, 1};
    lineBoxes.lineBoxes = true;
    add("a box behind each line", lineBoxes);
    TextOverlay credit = presetTitle("Opening Credit");
    credit.string = "A FILM BY YOU\nJANE Q. DOE";
    add("spaced capitals (tracking 0.35)", credit);
    TextOverlay spacedLines = credit;
    spacedLines.lineSpacing = 0.6;
    spacedLines.gradient = TitleGradient{RGBAColor{1, 0, 0, 1}, 45};
    add("spaced lines and a gradient", spacedLines);
    TextOverlay roll = plainTitle(creditLines(100), 0.04);
    roll.shadow = true;
    add("100 shadowed lines", roll);
    for (const TextAlignment alignment : {TextAlignment::left, TextAlignment::center, TextAlignment::right}) {
        TextOverlay wrapped = plainTitle("Lines of uneven length wrap inside the title's width here", 0.06);
        wrapped.alignment = alignment;
        wrapped.maxWidth = 0.35;
        wrapped.shadow = true;
        add(alignment == TextAlignment::left     ? "wrapped, left"
            : alignment == TextAlignment::center ? "wrapped, centred"
                                                 : "wrapped, right",
            wrapped);
    }
    TextOverlay script = presetTitle("Signature");
    script.string = "Juliet Quayle";
    add("script face with swash capitals", script);
    add("emoji", plainTitle("Party \U0001F389\U0001F3AC \U0001F469\u200D\U0001F469\u200D\U0001F467", 0.08));
    add("scaled up 1.7 times", roll.resized(1.7, 0.001));
    add("a small canvas", plainTitle("HI", 0.5), 64, 36);
    add("a 4K canvas", shadowed, 3840, 2160);
    TextOverlay offCentre = outlined;
    offCentre.centerX = 0.137;
    offCentre.centerY = 0.911;
    add("odd canvas, off centre", offCentre, 333, 187);
    offCentre.centerX = 0.6;
    add("the same look in another place", offCentre, 333, 187);
    add("below four points", plainTitle("Tiny", 0.0001));
    add("no text", plainTitle("", 0.2));
    std::string wide;
    for (int i = 0; i < 10000; ++i)
        wide += i % 7 == 6 ? ' ' : 'W';
    add("past the bitmap cap", plainTitle(wide, 0.1));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = TextRenderer::drawingsOnThisThread();
        const Rect measured = TextRenderer::frame(c.title, c.w, c.h);
        EXPECT_EQ(TextRenderer::drawingsOnThisThread(), before) << "measuring the title drew it";
        const auto drawn = TextRenderer::rasterise(c.title, std::nullopt, true, c.w, c.h);
        ASSERT_TRUE(drawn);
        EXPECT_FALSE(measured.isEmpty());
        EXPECT_EQ(measured, drawn->frame) << described(measured) << " measured, " << described(drawn->frame)
                                          << " drawn";
        EXPECT_EQ(TextRenderer::frame(c.title, c.w, c.h), measured) << "asked again";
    }
}

// The outline's width widens a title's frame by as much on every side where
// a shadow or a box sets the room around the text (alone, a thin outline
// fits in the quarter of the point size every title has). Worked out by
// hand for a 100-point title on a 1000-pixel canvas, the text's own size
// taken from the same text with nothing around it (25 px on every side).
// Each look is measured first without its outline, then with it, as the
// inspector's outline field does to a title on the canvas.
TEST(TitleFrame, MakesRoomForTheOutlineBesideAShadowOrABox)
{
    struct Case {
        const char* name;
        TextOverlay title;
        // The room on each side with the outline, and without it.
        double side, top, sideBare, topBare;
    };
    TextOverlay shadowed = plainTitle("Outline", 0.1);
    shadowed.outlineWidth = 0.004; // 4 px
    shadowed.shadow = true;
    shadowed.shadowRadius = 20;     // spreads 1.5 × 20 = 30 px
    shadowed.shadowOffsetX = 0.01;  // 10 px
    shadowed.shadowOffsetY = 0.006; // 6 px
    TextOverlay boxed = plainTitle("Outline", 0.1);
    boxed.outlineWidth = 0.004; // 4 px
    boxed.backgroundColor = RGBAColor{0, 0, 0, 0.6};
    boxed.backgroundPadding = 0.02;        // 20 px, 1.8 times that at the sides
    boxed.backgroundOutlineWidth = 0.002;  // 2 px
    const Case cases[] = {
        {"outline with a shadow", shadowed, 4 + 30 + 10, 4 + 30 + 6, 30 + 10, 30 + 6},
        {"outline with a box", boxed, 1.8 * 20 + 4 + 2, 20 + 4 + 2, 1.8 * 20 + 2, 20 + 2},
    };
    const double w = 1600, h = 1000;
    const Rect bare = TextRenderer::frame(plainTitle("Outline", 0.1), w, h);
    ASSERT_FALSE(bare.isEmpty());
    const double textWidth = bare.width - 2 * 25, textHeight = bare.height - 2 * 25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextOverlay without = c.title;
        without.outlineWidth.reset();
        const Rect first = TextRenderer::frame(without, w, h);
        EXPECT_EQ(first.width, textWidth + 2 * c.sideBare) << described(first);
        EXPECT_EQ(first.height, textHeight + 2 * c.topBare) << described(first);
        const Rect outlined = TextRenderer::frame(c.title, w, h);
        EXPECT_EQ(outlined.width, textWidth + 2 * c.side) << described(outlined);
        EXPECT_EQ(outlined.height, textHeight + 2 * c.top) << described(outlined);
        // Where the drawing lies too.
        const auto drawn = TextRenderer::rasterise(c.title, std::nullopt, true, w, h);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->frame, outlined) << described(drawn->frame) << " drawn";
    }
}

TEST(TitleLayout, TitleAtTheEdgeKeepsItsWholeBitmap)
{
    TextOverlay centred = plainTitle("Edge", 0.2), edge = centred;
    edge.centerX = 0;
    edge.centerY = 1;
    Rect a = TextRenderer::frame(centred, 640, 360), b = TextRenderer::frame(edge, 640, 360);
    EXPECT_EQ(b.size(), a.size());
    EXPECT_LT(b.x, 0);
    EXPECT_GT(b.maxY(), 360);
    EXPECT_EQ(b.x, std::round(-a.width / 2));
}

TEST(TitleLayout, EmptyTextIsLaidOutAsOneSpace)
{
    TextOverlay title = plainTitle("", 0.2);
    auto laid = TextRenderer::layout(title, std::nullopt, false, 640, 360);
    ASSERT_TRUE(laid);
    EXPECT_GT(laid->height, 72 * 0.5);

    title.backgroundColor = RGBAColor{0, 0, 1, 1};
    auto boxed = TextRenderer::rasterise(title, std::nullopt, true, 640, 360);
    ASSERT_TRUE(boxed);
    EXPECT_EQ(boxed->bitmap->sample(boxed->bitmap->width / 2, boxed->bitmap->height / 2).alpha, 1);

    title.lineBoxes = true; // a line with no visible width gets no box
    auto lines = TextRenderer::rasterise(title, std::nullopt, true, 640, 360);
    ASSERT_TRUE(lines);
    for (std::uint8_t byte : lines->bitmap->pixels)
        ASSERT_EQ(byte, 0);
}

TEST(TitleLayout, SizesBelowFourPointsAndBadSizesDrawFourPointText)
{
    for (double size : {0.0, -1.0, 0.001, std::nan("")}) {
        TextOverlay title = plainTitle("Small", size);
        auto laid = TextRenderer::layout(title, std::nullopt, false, 64, 36);
        ASSERT_TRUE(laid) << size;
        EXPECT_EQ(laid->fontSize, 4) << size;
        EXPECT_TRUE(TextRenderer::rendered(title, std::nullopt, 64, 36)) << size;
    }
    EXPECT_FALSE(TextRenderer::layout(plainTitle("Huge", INFINITY), std::nullopt, false, 64, 36));
    EXPECT_FALSE(TextRenderer::layout(plainTitle("Nowhere"), std::nullopt, false, 0, 36));
    TextOverlay lost = plainTitle("Lost");
    lost.centerX = std::nan("");
    EXPECT_FALSE(TextRenderer::rendered(lost, std::nullopt, 64, 36));
    EXPECT_EQ(TextRenderer::frame(lost, 64, 36), Rect{});
}

TEST(TitleLayout, VisibleCountHidesCharactersButKeepsTheirPlace)
{
    TextOverlay title = plainTitle("Hello", 0.3);
    EXPECT_EQ(TextRenderer::visibleCount(title, 0.5), 3); // ceil(2.5)
    EXPECT_EQ(TextRenderer::visibleCount(title, 0), 0);
    EXPECT_EQ(TextRenderer::visibleCount(title, -2), 0);
    EXPECT_EQ(TextRenderer::visibleCount(title, 1), std::nullopt);
    // Characters are grapheme clusters: an accented letter and a flag count once.
    TextOverlay clusters = plainTitle("e\u0301\U0001F1EB\U0001F1F7ab");
    EXPECT_EQ(TextRenderer::visibleCount(clusters, 0.5), 2);

    auto all = TextRenderer::rendered(title, std::nullopt, 320, 180);
    auto none = TextRenderer::rendered(title, 0, 320, 180);
    auto some = TextRenderer::rendered(title, 2, 320, 180);
    ASSERT_TRUE(all && none && some);
    EXPECT_EQ(none->frame, all->frame);
    EXPECT_EQ(some->frame, all->frame);
    auto inked = [](const draw::Bitmap& b) {
        Rect r;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                if (b.sample(x, y).alpha > 0.1)
                    r = r.unionWith({double(x), double(y), 1, 1});
        return r;
    };
    EXPECT_TRUE(inked(*none->bitmap).isEmpty());
    Rect full = inked(*all->bitmap), partial = inked(*some->bitmap);
    // "He" starts where "Hello" starts and ends well before it.
    EXPECT_EQ(partial.x, full.x);
    EXPECT_LT(partial.maxX(), full.x + full.width * 0.6);
}

// Letter spacing must not tear a joined word apart: "بيتهم" joins every
// letter to the next, so spaced out it still draws as one unbroken stroke of
// ink, as wide as without spacing. Drawn whole, and through the spaced
// "Opening Credit" style, whose entrance draws letter by letter.
TEST(TitleLayout, LetterSpacingKeepsJoinedWordsJoined)
{
    constexpr double w = 320, h = 180;
    const std::string word = "\u0628\u064a\u062a\u0647\u0645";
    const auto black = image::Image::constant({0, 0, 0, 1}).cropped({0, 0, w, h});
    // Runs of inkless columns between the first and the last inked one.
    auto gaps = [](const testing::Frame& f) {
        std::vector<bool> inked(std::size_t(f.width), false);
        for (int row = 0; row < f.height; ++row)
            for (int col = 0; col < f.width; ++col)
                if (f.rgba[(std::size_t(row) * std::size_t(f.width) + std::size_t(col)) * 4] > 0.25f)
                    inked[std::size_t(col)] = true;
        auto first = std::find(inked.begin(), inked.end(), true);
        auto last = std::find(inked.rbegin(), inked.rend(), true).base();
        int runs = 0;
        for (auto it = first; it < last; ++it)
            runs += !*it && *(it - 1);
        return runs;
    };

    TextOverlay plain = plainTitle(word, 0.25);
    const auto preset = std::find_if(TitlePreset::all().begin(), TitlePreset::all().end(),
                                     [](const TitlePreset& p) { return p.name == "Opening Credit"; });
    ASSERT_NE(preset, TitlePreset::all().end());
    TextOverlay credit = preset->make(0, 30);
    ASSERT_EQ(credit.tracking, 0.35);
    credit.string = word;
    credit.fontSize = 0.25;
    credit.shadow = false;
    struct Case {
        const char* name;
        TextOverlay title;
        std::int64_t frame;
    } cases[] = {{"plain", plain, 50}, {"Opening Credit, entering", credit, 10}, {"Opening Credit", credit, 50}};
    for (Case& c : cases) {
        TextOverlay unspaced = c.title;
        unspaced.tracking.reset();
        c.title.tracking = 0.35;
        const auto spacedFrame = testing::render(
            TextRenderer::composite(c.title, black, c.frame, 30, std::nullopt, w, h), {0, 0, w, h});
        const auto unspacedFrame = testing::render(
            TextRenderer::composite(unspaced, black, c.frame, 30, std::nullopt, w, h), {0, 0, w, h});
        const Rect ink = spacedFrame.where(0, 0.25f);
        ASSERT_FALSE(ink.isEmpty()) << c.name;
        EXPECT_GT(ink.width, 60) << c.name; // letters of 45-pixel type
        EXPECT_EQ(gaps(spacedFrame), 0) << c.name;
        EXPECT_NEAR(ink.width, unspacedFrame.where(0, 0.25f).width, 1.5) << c.name;
    }
}

// Families are found through the substitution table and the stored names
// stay as they were; a family nobody knows falls back without failing.
TEST(TitleFonts, FamiliesMapThroughTheSubstitutionTable)
{
    TextOverlay title = plainTitle("Avenir");
    title.fontFamily = "Avenir";
    title.bold = false;
    auto font = TextRenderer::font(title, 20);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->familyName(), "Avenir");
    EXPECT_EQ(font->faceFamilyName(), "Lato");
    EXPECT_TRUE(TextRenderer::rendered(title, std::nullopt, 640, 360));
    EXPECT_EQ(title.fontFamily, "Avenir");

    TextOverlay missing = plainTitle("Missing");
    missing.fontFamily = "No Such Family Anywhere";
    ASSERT_TRUE(TextRenderer::font(missing, 20));
    auto drawn = TextRenderer::rendered(missing, std::nullopt, 640, 360);
    ASSERT_TRUE(drawn);
    EXPECT_GT(drawn->frame.width, 20);
    EXPECT_EQ(missing.fontFamily, "No Such Family Anywhere");

    // A face name the system doesn't know gives way to the family and traits.
    TextOverlay face = plainTitle("Face");
    face.fontFace = "NoSuchFace-Bold";
    face.fontFamily = "Menlo";
    auto fallback = TextRenderer::font(face, 20);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->familyName(), "Menlo");
    EXPECT_TRUE(fallback->isMonospaced());
    face.fontFace = "Menlo-Italic";
    auto named = TextRenderer::font(face, 20);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->postScriptName(), "Menlo-Italic");
    EXPECT_TRUE(named->isItalic());
}

// Text the renderer must survive: nothing crashes, something is drawn, and
// lines hold the characters the model counts.
TEST(TitleLayout, HardTextDrawsAndBreaksAsTheModelSegmentsIt)
{
    std::string longLine;
    for (int i = 0; i < 10000; ++i)
        longLine += static_cast<char>('a' + i % 26);
    const std::string texts[] = {
        longLine,
        "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", // Arabic
        "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd and Latin",             // Hebrew and Latin
        "\u6f22\u5b57\u306e\u30bf\u30a4\u30c8\u30eb\u3092\u66f8\u304f\u3068\u304d\u306f\u9577\u3044", // CJK
        "e\u0301 \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1EF\U0001F1F5",
    };
    for (const std::string& text : texts) {
        TextOverlay title = plainTitle(text, 0.1);
        title.maxWidth = 0.3;
        auto laid = TextRenderer::layout(title, std::nullopt, false, 1920, 1080);
        ASSERT_TRUE(laid) << text.substr(0, 20);
        int characters = 0;
        forEachGrapheme(text, [&](std::string_view) { ++characters; });
        int laidOut = 0;
        for (const draw::TextLine& line : laid->frame.lines())
            laidOut += line.characterCount;
        EXPECT_EQ(laidOut, characters) << text.substr(0, 20);
        auto drawn = TextRenderer::rendered(title, std::nullopt, 1920, 1080);
        ASSERT_TRUE(drawn) << text.substr(0, 20);
        int opaque = 0;
        for (size_t i = 3; i < drawn->bitmap->pixels.size(); i += 4)
            opaque += drawn->bitmap->pixels[i] > 128;
        EXPECT_GT(opaque, 100) << text.substr(0, 20);
    }
    // Words too long for the width break between characters; CJK breaks
    // between ideographs.
    TextOverlay cjk = plainTitle(texts[3], 0.1);
    cjk.maxWidth = 0.3;
    EXPECT_GT(TextRenderer::layout(cjk, std::nullopt, false, 1920, 1080)->frame.lines().size(), 2u);
}

// A title larger than the bitmap cap is drawn at the resolution that fits,
// still covering its whole box, and costs the cache no more than the cap.
TEST(TitleLayout, BitmapsAreCappedAndStillCoverTheirBox)
{
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += i % 7 == 6 ? ' ' : 'W';
    TextOverlay title = plainTitle(text, 0.1);
    auto drawn = TextRenderer::rendered(title, std::nullopt, 1920, 1080);
    ASSERT_TRUE(drawn);
    EXPECT_GT(drawn->frame.width * drawn->frame.height, TextRenderer::maxBitmapPixels);
    EXPECT_LE(double(drawn->bitmap->width) * drawn->bitmap->height, TextRenderer::maxBitmapPixels);
    EXPECT_LE(drawn->bitmap->height, TextRenderer::maxBitmapSide);
    EXPECT_LT(drawn->scale, 1);
    EXPECT_LE(drawn->bitmap->pixels.size(), TextRenderer::cacheBudgetBytes / 4);
    const image::Extent& extent = drawn->image.extent();
    EXPECT_NEAR(extent.minX(), drawn->frame.x, 1e-6);
    EXPECT_NEAR(extent.width(), drawn->frame.width, 1e-6);
    EXPECT_NEAR(extent.height(), drawn->frame.height, 1e-6);
    EXPECT_NEAR(extent.maxY(), 1080 - drawn->frame.y, 1e-6);
}

TEST(TitleCache, KeysTellEveryLookApartAndHitsShareTheBitmap)
{
    TextOverlay title = plainTitle("Key");
    TextOverlay levelShadow = title, unsetShadow = title;
    levelShadow.shadowOffsetY = 0;
    EXPECT_NE(TextRenderer::cacheKey(levelShadow, 64, 36), TextRenderer::cacheKey(unsetShadow, 64, 36));
    TextOverlay a = title, b = title;
    a.string = "x|y";
    a.fontFamily = "z";
    b.string = "x";
    b.fontFamily = "y|z";
    EXPECT_NE(TextRenderer::cacheKey(a, 64, 36), TextRenderer::cacheKey(b, 64, 36));
    EXPECT_NE(TextRenderer::cacheKey(title, 64, 36), TextRenderer::cacheKey(title, 36, 64));
    // Timing and animation act per frame: not part of the look.
    TextOverlay later = title;
    later.start = 500;
    later.opacity = 0.5;
    later.fadeIn = 12;
    EXPECT_EQ(TextRenderer::cacheKey(later, 64, 36), TextRenderer::cacheKey(title, 64, 36));

    auto first = TextRenderer::rendered(title, std::nullopt, 64, 36);
    EXPECT_EQ(TextRenderer::rendered(later, std::nullopt, 64, 36), first);
    EXPECT_NE(TextRenderer::rendered(title, 1, 64, 36), first);
}

// Many threads draw the same titles at once: each gets a complete bitmap,
// and a bitmap once handed out never changes.
TEST(TitleCache, SharedBitmapsStayUnchangedUnderConcurrentUse)
{
    TextOverlay title = plainTitle("Shared title", 0.2);
    title.shadow = true;
    auto reference = TextRenderer::rasterise(title, std::nullopt, true, 640, 360);
    ASSERT_TRUE(reference);
    const std::vector<std::uint8_t> expected = reference->bitmap->pixels;
    auto held = TextRenderer::rendered(title, std::nullopt, 640, 360);
    ASSERT_TRUE(held);
    const std::vector<std::uint8_t> before = held->bitmap->pixels;
    EXPECT_EQ(before, expected);

    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                TextOverlay other = title;
                other.string = "Other " + std::to_string(t * 100 + i);
                auto mine = TextRenderer::rendered(other, std::nullopt, 640, 360);
                auto same = TextRenderer::rendered(title, std::nullopt, 640, 360);
                auto partial = TextRenderer::rendered(title, i % 5, 640, 360);
                if (!mine || !same || !partial || same->bitmap->pixels != expected)
                    ++mismatches;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(held->bitmap->pixels, before);
}

TEST(TitleLayout, LineBoxesSkipBlankLinesAndMergeWhenTheyTouch)
{
    TextOverlay title = plainTitle("Top\n\nBottom", 0.1);
    title.backgroundColor = RGBAColor{0, 0, 1, 1};
    title.lineBoxes = true;
    title.backgroundPadding = 0.005;
    auto drawn = TextRenderer::rasterise(title, std::nullopt, false, 1000, 1000);
    ASSERT_TRUE(drawn);
    const draw::Bitmap& b = *drawn->bitmap;
    // Down the middle column: box, gap (the blank line), box.
    std::vector<bool> column;
    for (int y = 0; y < b.height; ++y)
        column.push_back(b.sample(b.width / 2, y).alpha > 0.5);
    int runs = 0;
    for (size_t y = 0; y < column.size(); ++y)
        runs += column[y] && (y == 0 || !column[y - 1]);
    EXPECT_EQ(runs, 2);

    TextOverlay close = title;
    close.string = "Top\nBottom";
    close.backgroundPadding = 0.03; // boxes overlap: one shape
    auto merged = TextRenderer::rasterise(close, std::nullopt, false, 1000, 1000);
    ASSERT_TRUE(merged);
    int mergedRuns = 0;
    bool previous = false;
    for (int y = 0; y < merged->bitmap->height; ++y) {
        bool on = merged->bitmap->sample(merged->bitmap->width / 2, y).alpha > 0.5;
        mergedRuns += on && !previous;
        previous = on;
    }
    EXPECT_EQ(mergedRuns, 1);
}

TEST(TitleLayout, GradientRunsAcrossTheText)
{
    TextOverlay title = plainTitle("HHHHHHHH", 0.2);
    title.color = {1, 0, 0, 1};
    title.gradient = TitleGradient{{0, 0, 1, 1}, 0};
    auto drawn = TextRenderer::rasterise(title, std::nullopt, true, 1000, 500);
    ASSERT_TRUE(drawn);
    const draw::Bitmap& b = *drawn->bitmap;
    int left = -1, right = -1;
    int row = b.height / 2;
    for (int x = 0; x < b.width; ++x)
        if (b.sample(x, row).alpha > 0.99) {
            if (left < 0)
                left = x;
            right = x;
        }
    ASSERT_GE(left, 0);
    auto l = b.sample(left, row), r = b.sample(right, row);
    EXPECT_GT(l.red, 0.8);
    EXPECT_LT(l.blue, 0.2);
    EXPECT_GT(r.blue, 0.8);
    EXPECT_LT(r.red, 0.2);
}

} // namespace
} // namespace textRendererLayoutTests
} // namespace ravelmoss
