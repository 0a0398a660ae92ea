#include "core/render/kit/PixelFont.h"

#include "RenderTestSupport.h"
#include "core/render/CompositingPrimitives.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {
namespace pixelFontTests {
namespace {

using testing::expectPixel;
using testing::flat;
using testing::render;

TEST(PixelFont, holdsItsFiftySevenCharactersAndNoOthers)
{
    const std::u32string all = U"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:.-?!,'\">/()%&+=_\u25A0\u25C0\u25B6 ";
    ASSERT_EQ(all.size(), 57u);
    for (char32_t c : all) {
        auto glyph = pixelFontGlyphs(c);
        ASSERT_TRUE(glyph) << std::uint32_t(c);
        ASSERT_EQ(glyph->size(), c == U' ' ? 0u : 7u) << std::uint32_t(c);
        for (std::string_view row : *glyph) {
            EXPECT_EQ(row.size(), 5u);
            EXPECT_EQ(row.find_first_not_of("#."), std::string_view::npos);
        }
    }
    for (char32_t c : std::u32string(U"az\n\t\u00C9*"))
        EXPECT_FALSE(pixelFontGlyphs(c)) << std::uint32_t(c);
    EXPECT_EQ((*pixelFontGlyphs(U'Q'))[6], ".##.#");
    EXPECT_EQ((*pixelFontGlyphs(U'4'))[4], "#####");
}

// The set of lit cells as (column, row) of a unit grid whose origin is the
// text's top-left corner, rows counted downward.
std::vector<std::pair<int, int>> litCells(std::string_view text)
{
    std::vector<std::pair<int, int>> out;
    for (const Rect& r : pixelTextCells(text, 100, 50, 2)) {
        EXPECT_EQ(r.width, 2);
        EXPECT_EQ(r.height, 2);
        out.emplace_back(int(std::lround((r.x - 100) / 2)), int(std::lround((50 - r.maxY()) / 2)));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PixelText, layoutOfCharactersAndLines)
{
    // A has 18 lit cells; B below it on a line 10 cells lower, at the left.
    const auto a = litCells("A"), ab = litCells("A\nB"), b = litCells("B");
    EXPECT_EQ(a.size(), 18u);
    ASSERT_EQ(ab.size(), a.size() + b.size());
    for (auto [c, r] : b) EXPECT_TRUE(std::binary_search(ab.begin(), ab.end(), std::pair{c, r + 10}));
    // A character the font lacks draws nothing but takes its place.
    const auto shifted = litCells("aA");
    ASSERT_EQ(shifted.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(shifted[i], std::pair(a[i].first + 6, a[i].second));
    // A carriage return and line feed together are one such character.
    const auto crlf = litCells("A\r\nB");
    for (auto [c, r] : b) EXPECT_TRUE(std::binary_search(crlf.begin(), crlf.end(), std::pair{c + 12, r}));
    // Accented letters are one character each, however they are written.
    EXPECT_EQ(litCells("e\u0301A"), shifted);
    EXPECT_TRUE(litCells("   ").empty());
    EXPECT_TRUE(litCells("").empty());
}

TEST(PixelText, recorderSymbols)
{
    // Stop: a 5 × 5 block in rows 1 to 5 of the box (its second to sixth rows).
    const auto stop = litCells("\u25A0");
    ASSERT_EQ(stop.size(), 25u);
    for (auto [c, r] : stop) {
        EXPECT_TRUE(c >= 0 && c < 5);
        EXPECT_TRUE(r >= 1 && r <= 5);
    }
    // Play points right: its widest row is the middle one, reaching column 3.
    const auto play = litCells("\u25B6");
    EXPECT_EQ(std::count_if(play.begin(), play.end(), [](auto p) { return p.second == 3; }), 4);
    EXPECT_TRUE(std::binary_search(play.begin(), play.end(), std::pair{0, 0}));
    // Two rewinds: two triangles pointing left, one blank column apart.
    const auto rewind = litCells("\u25C0\u25C0");
    ASSERT_EQ(rewind.size(), 2 * litCells("\u25C0").size());
    for (auto [c, r] : rewind) EXPECT_NE(c, 5);
    EXPECT_TRUE(std::binary_search(rewind.begin(), rewind.end(), std::pair{4, 0}));
    EXPECT_TRUE(std::binary_search(rewind.begin(), rewind.end(), std::pair{10, 0}));
    EXPECT_TRUE(std::binary_search(rewind.begin(), rewind.end(), std::pair{7, 3}));
}

TEST(PixelTextOverlay, lettersInColourOverADarkHalo)
{
    const image::Image grey = flat({0.5f, 0.5f, 0.5f, 1});
    // "I" with cells of 3 pixels from (10, 30): its top bar covers x 13…22, y 27…30.
    const image::Image out = pixelTextOverlay("I", grey, {1, 0, 0, 1}, 10, 30, 3);
    EXPECT_EQ(out.extent(), grey.extent());
    auto f = render(out);
    expectPixel(f.at(17, 28), {1, 0, 0, 1}, 0.02f);
    // Just left of the bar: inside the halo (0.7 cell = 2.1 pixels), darkened.
    EXPECT_LT(f.at(11, 28)[1], 0.2f);
    // Well clear of it: the picture as it was.
    expectPixel(f.at(5, 28), {0.5f, 0.5f, 0.5f, 1}, 0.01f);
    expectPixel(f.at(50, 10), {0.5f, 0.5f, 0.5f, 1}, 1e-3f);
    // Cells beyond the picture are cut off at its edge, the extent kept.
    EXPECT_EQ(pixelTextOverlay("I", grey, {1, 0, 0, 1}, 60, 40, 3).extent(), grey.extent());
}

TEST(PixelTextOverlay, cellsSmallerThanAPixelStayFinite)
{
    auto f = render(pixelTextOverlay("HELLO", flat({0.5f, 0.5f, 0.5f, 1}), {1, 1, 1, 1}, 2, 30, 0.4));
    EXPECT_TRUE(testing::allFinite(f));
}

TEST(PixelTextOverlay, textThatLightsNothingLeavesThePicture)
{
    const image::Image grey = flat({0.5f, 0.5f, 0.5f, 1});
    EXPECT_EQ(pixelTextOverlay("", grey, {1, 0, 0, 1}, 10, 30, 3).node(), grey.node());
    EXPECT_EQ(pixelTextOverlay("   abc", grey, {1, 0, 0, 1}, 10, 30, 3).node(), grey.node());
    const image::Image unbounded = image::Image::constant({0.5f, 0.5f, 0.5f, 1});
    EXPECT_EQ(pixelTextOverlay("A", unbounded, {1, 0, 0, 1}, 10, 30, 3).node(), unbounded.node());
}

TEST(CornerTimestamp, twoRightAlignedLinesOneMarginInsideTheCorner)
{
    // 640 × 360: shorter side 360, margin 25.2, cell round(2.7) = 3. The two
    // lines are 11 characters (the first padded with 4 spaces): the block
    // starts at 640 − 25.2 − 3 × 65 = 419.8, its top at 25.2 + 17 × 3 = 76.2.
    const image::Image grey = flat({0.5f, 0.5f, 0.5f, 1}, {0, 0, 640, 360});
    auto f = render(cornerTimestamp(grey, "4:37 PM", "JUN 14 1992"), {400, 0, 240, 100});
    const image::Color warm = image::colorFromSRGB(1, 0.9, 0.62);
    const testing::Pixel lit{warm.r, warm.g, warm.b, 1};
    // The last 2's bottom row ends at the right margin, on the bottom margin:
    // its last cell is x 611.8…614.8, y 25.2…28.2.
    expectPixel(f.at(613, 26), lit, 0.05f);
    EXPECT_LT(f.at(616, 26)[1], 0.3f); // in the halo: 0.7 cell = 2.1 pixels
    expectPixel(f.at(620, 26), {0.5f, 0.5f, 0.5f, 1}, 0.02f);
    expectPixel(f.at(613, 20), {0.5f, 0.5f, 0.5f, 1}, 0.02f);
    // The first line's 4 sits in the fifth column: its top cell x 500.8…503.8.
    expectPixel(f.at(502, 74), lit, 0.05f);
    expectPixel(f.at(430, 74), {0.5f, 0.5f, 0.5f, 1}, 0.02f);
}

} // namespace
} // namespace pixelFontTests
} // namespace ravelmoss
