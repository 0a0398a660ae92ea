#include "core/titles/TitleSprites.h"

#include "core/titles/TextRenderer.h"
#include "core/titles/tests/TitleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss {
namespace titleSpritesTests {
namespace {

using testing::plainTitle;

// Units are counted over the drawn glyphs: spaces and line feeds make none.
TEST(TitleUnits, GlyphsGroupIntoTitleLinesWordsAndLetters)
{
    TextOverlay title = plainTitle("HI there\nyou", 0.1);
    EXPECT_EQ(TitleSprites::unitCount(title, TitleUnit::title, 640, 360), 1);
    EXPECT_EQ(TitleSprites::unitCount(title, TitleUnit::line, 640, 360), 2);
    EXPECT_EQ(TitleSprites::unitCount(title, TitleUnit::word, 640, 360), 3);
    EXPECT_EQ(TitleSprites::unitCount(title, TitleUnit::letter, 640, 360), 10);
    EXPECT_EQ(TitleSprites::unitCount(plainTitle("   "), TitleUnit::letter, 640, 360), 0);
}

// The finest atlas is 6 for a zoom-through, lowered a whole step at a time
// until 3 × letters × (fineness × 1.5 × point size)² stays within 28,000,000.
TEST(TitleUnits, AtlasFinenessStaysWithinItsPixelBudget)
{
    TextOverlay title = plainTitle("0123456789", 0.073);
    EXPECT_EQ(TitleSprites::atlasFineness(title, 1080), 1); // no part effects
    title.effects = std::vector{TextEffect::make(UUID::random(), TextEffectKind::zoomThrough, 0, 30, 10)};
    // z = 1080 × 0.073 × 1.5 = 118.26; 3 × 10 × (6z)² ≈ 15.1 million.
    EXPECT_EQ(TitleSprites::atlasFineness(title, 1080), 6);
    title.string = "012345678901234567890123456789 with spaces"; // 40 letters
    // 6: 60.4 M, 5: 42.0 M, 4: 26.9 M.
    EXPECT_EQ(TitleSprites::atlasFineness(title, 1080), 4);
    title.effects->front().kind = TextEffectKind::pop;
    EXPECT_EQ(TitleSprites::atlasFineness(title, 1080), 1.5);
}

TEST(TitleUnits, NeonLitFractionRunsFromDarkToFullyLit)
{
    TextOverlay title = plainTitle("NEON", 0.2);
    TextEffect sign = TextEffect::make(UUID::random(), TextEffectKind::neonSign, 10, 40, 10);
    title.effects = std::vector{sign};
    EXPECT_EQ(TitleSprites::neonLitFraction(title, sign, 10, 640, 360), 0); // before any strike (x ≤ 0.1)
    EXPECT_EQ(TitleSprites::neonLitFraction(title, sign, 50, 640, 360), 1); // every unit 0.35 past its strike
    double mean = 0;
    for (std::int64_t i = 0; i < 4; ++i)
        mean += sign.flickerLevel(i, 20) / 4;
    EXPECT_DOUBLE_EQ(TitleSprites::neonLitFraction(title, sign, 30, 640, 360), mean);
}


// Whitespace advances the character count but makes no glyph and ends a
// word; an empty title or one of spaces has no atlas.
TEST(TitleAtlas, GlyphsCountCharactersAndWords)
{
    auto atlas = TitleSprites::make(plainTitle("ab cd", 0.2), 640, 360, 1);
    ASSERT_TRUE(atlas);
    std::vector<std::int64_t> characters, words;
    for (const auto& g : atlas->glyphs)
        characters.push_back(g.character), words.push_back(g.word);
    EXPECT_EQ(characters, (std::vector<std::int64_t>{0, 1, 3, 4}));
    EXPECT_EQ(words, (std::vector<std::int64_t>{0, 0, 1, 1}));
    EXPECT_FALSE(TitleSprites::make(plainTitle("", 0.2), 640, 360, 1));
    EXPECT_FALSE(TitleSprites::make(plainTitle("   ", 0.2), 640, 360, 1));
}

// The atlas's glyphs group into as many letters, words and lines as the
// model counts when it times a text effect's units: a base letter with its
// combining accent and an emoji with its skin tone are one letter each, and
// right-to-left words are words.
TEST(TitleAtlas, UnitsMatchTheModelsTiming)
{
    const char* texts[] = {"Hello there", "e\u0301te\u0301 \U0001F44D\U0001F3FD ok", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
                           "ab\ncd ef\ng", "fi fl"};
    for (const char* text : texts) {
        TextOverlay title = plainTitle(text, 0.1);
        auto atlas = TitleSprites::make(title, 640, 360, 1);
        ASSERT_TRUE(atlas) << text;
        for (TitleUnit unit : {TitleUnit::title, TitleUnit::line, TitleUnit::word, TitleUnit::letter})
            EXPECT_EQ(std::int64_t(TitleSprites::unitGroups(atlas->glyphs, unit).centres.size()), title.unitCount(unit))
                << text << " by " << displayName(unit);
    }
}

// Layers by what the title carries; cells lie inside the page, v = 0 at its
// top, each as large as its glyph's box at the atlas's fineness.
TEST(TitleAtlas, LayersAndCells)
{
    TextOverlay title = plainTitle("Ab", 0.2);
    auto plain = TitleSprites::make(title, 640, 360, 1);
    ASSERT_TRUE(plain);
    for (const auto& g : plain->glyphs)
        for (int l = 0; l < TitleSprites::layerCount; ++l)
            EXPECT_EQ(g.cells[std::size_t(l)].has_value(), l == int(TitleSprites::Layer::fill));

    title.shadow = true;
    title.outlineWidth = 0.01;
    title.penWidth = 0.05;
    title.hasField = true;
    for (double f : {1.0, 2.0}) {
        auto atlas = TitleSprites::make(title, 640, 360, f);
        ASSERT_TRUE(atlas);
        EXPECT_EQ(atlas->fineness, f);
        const double side = atlas->pages.front().side;
        for (const auto& g : atlas->glyphs) {
            EXPECT_FALSE(g.route.empty());
            for (const auto& cell : g.cells) {
                ASSERT_TRUE(cell);
                const auto& c = *cell;
                EXPECT_TRUE(0 <= c[0] && c[0] < c[2] && c[2] <= 1 && 0 <= c[1] && c[1] < c[3] && c[3] <= 1);
                // Cells are the box in atlas pixels: the box (canvas pixels) × fineness.
                EXPECT_NEAR((c[2] - c[0]) * side, g.box.width * f, 1.0);
                EXPECT_NEAR((c[3] - c[1]) * side, g.box.height * f, 1.0);
            }
            EXPECT_TRUE(g.box.contains(g.ink));
        }
    }
    // The glyphs stay in canvas pixels whatever the fineness.
    auto one = TitleSprites::make(title, 640, 360, 1), two = TitleSprites::make(title, 640, 360, 2);
    EXPECT_NEAR(one->glyphs[0].ink.x, two->glyphs[0].ink.x, 1.0);
    EXPECT_NEAR(one->bounds.width, two->bounds.width, 1.0);
    EXPECT_EQ(one->bounds, TextRenderer::bounds(title, 640, 360));
}

// A title whose cells don't fit one page spills onto more, and still draws
// every letter where the layout puts it.
TEST(TitleAtlas, LargeTitlesArePaged)
{
    // Cells of about 50 × 50 pixels, 16 apart: about four a page of 200.
    TextOverlay title = plainTitle("ABCDEFGHIJ", 0.1);
    auto atlas = TitleSprites::make(title, 640, 360, 1, 200);
    ASSERT_TRUE(atlas);
    EXPECT_GE(atlas->pages.size(), 2u);
    EXPECT_LE(atlas->pages.size(), 4u);
    for (const auto& page : atlas->pages)
        EXPECT_EQ(page.side, 200);
    EXPECT_EQ(atlas->glyphs.front().page, 0);
    EXPECT_EQ(atlas->glyphs.back().page, int(atlas->pages.size()) - 1);
    // Every letter draws where the flat title has it.
    title.effects = std::vector{TextEffect::make(UUID::random(), TextEffectKind::pop, 0, 1, 1)};
    const auto unpaged = TitleSprites::make(title, 640, 360, 1);
    const auto paged = TitleSprites::make(title, 640, 360, 1, 200);
    auto coverage = [&](const TitleSprites& a) {
        std::vector<SpriteGroup> groups;
        for (const auto& g : a.glyphs) {
            const auto& c = *g.cells[std::size_t(TitleSprites::Layer::fill)];
            std::vector<float> r{float(g.box.width), 0, 0, float(g.box.height), float(g.box.x), float(g.box.y), 1, 0,
                                 c[0], c[1], c[2], c[3], 0, 0, 0, 2, 0, 0, 1, -1};
            groups.push_back({a.texture(g), r});
        }
        return testing::render(*drawSprites(groups, 640, 360), {0, 0, 640, 360}).where(3, 0.5f);
    };
    EXPECT_EQ(coverage(*paged), coverage(*unpaged));
    // Beyond four pages: no atlas.
    title.string = std::string(30, 'M');
    EXPECT_FALSE(TitleSprites::make(title, 640, 360, 1, 200));
}

TEST(TitleAtlas, SideEstimate)
{
    // area = 2 × (10 + 16)(20 + 16) = 1872; max(20 + 1.3 √(3 × 1872), 3 × 10 + 32) = 117.5…
    EXPECT_EQ(TitleSprites::atlasSide({{0, 0, 10, 20}, {5, 5, 10, 20}}, 3, 16), 118);
    EXPECT_EQ(TitleSprites::atlasSide({}, 3, 16), 32);
}

// Dust tiles cover each cut cell: a tile is a piece when any of its sampled
// pixels is covered; thresholds fall from the left edge (up to 0.55) to the
// right (from 0); two builds give the same pieces.
TEST(TitleDust, TilesCoverTheCellAndBlowAwayFromTheRight)
{
    // One glyph whose 12 × 6 box is its fill cell at (4, 4) of a 32 × 32
    // page: covered everywhere but the right third.
    constexpr int side = 32;
    std::vector<std::uint8_t> bytes(side * side * 4, 0);
    for (int y = 4; y < 10; ++y)
        for (int x = 4; x < 12; ++x) bytes[(y * side + x) * 4 + 3] = 255;
    TitleSprites::Glyph g;
    g.box = {100, 50, 12, 6};
    g.ink = g.box;
    g.cells[std::size_t(TitleSprites::Layer::fill)] = TitleSprites::Cell{4.f / side, 4.f / side, 16.f / side, 10.f / side};
    const std::vector<TitleSprites::PageBytes> pages{{bytes.data(), side * 4}};
    const std::vector<float> dust = TitleSprites::dustRecords({g}, pages, side, 4);
    ASSERT_EQ(dust.size() % dustPieceFloats, 0u);
    // Steps of 4: columns 0–3 and 4–7 covered, 8–11 not; rows 0–3 and 4–5.
    ASSERT_EQ(dust.size() / dustPieceFloats, 4u);
    const float expected[4][4] = {{100, 52, 4, 4}, {104, 52, 4, 4}, {100, 50, 4, 2}, {104, 50, 4, 2}};
    for (std::size_t i = 0; i < 4; ++i) {
        const float* piece = dust.data() + i * dustPieceFloats;
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(piece[k], expected[i][k]) << "piece " << i;
        EXPECT_GE(piece[8], 0);
        EXPECT_LT(piece[8], 0.55);
        // q = (right − x) / span: 1 at the left edge, 1/3 at x = 104.
        const double q = std::clamp((112 - piece[0]) / 12.0, 0.0, 1.0);
        EXPECT_GE(piece[8], 0.55 * 0.72 * q - 1e-6);
        EXPECT_LE(piece[8], 0.55 * (0.28 + 0.72 * q) + 1e-6);
    }
    EXPECT_EQ(TitleSprites::dustRecords({g}, pages, side, 4), dust);
}

// A shard grid of one row and one column has no jitter: its two triangles
// halve the box exactly; triangles over uncovered pixels are dropped.
TEST(TitleDust, ShardsHalveSmallBoxesAndSkipEmptyParts)
{
    constexpr int side = 32;
    std::vector<std::uint8_t> bytes(side * side * 4, 255);
    TitleSprites::Glyph g;
    g.box = {10, 10, 8, 8};
    g.cells[std::size_t(TitleSprites::Layer::fill)] = TitleSprites::Cell{0, 0, 8.f / side, 8.f / side};
    std::vector<float> shards = TitleSprites::shardRecords({g}, {{bytes.data(), side * 4}}, side, 20);
    ASSERT_EQ(shards.size(), 6u * shardCornerFloats);
    for (std::size_t c = 0; c < 6; ++c) {
        const float* corner = shards.data() + c * shardCornerFloats;
        EXPECT_TRUE(corner[0] == 10 || corner[0] == 18);
        EXPECT_TRUE(corner[1] == 10 || corner[1] == 18);
        // The atlas coordinate of the corner: v runs down the cell.
        EXPECT_FLOAT_EQ(corner[4], (corner[0] - 10) / side);
        EXPECT_FLOAT_EQ(corner[5], (8 - (corner[1] - 10)) / side);
    }
    std::fill(bytes.begin(), bytes.end(), 0);
    EXPECT_TRUE(TitleSprites::shardRecords({g}, {{bytes.data(), side * 4}}, side, 20).empty());
}

} // namespace
} // namespace titleSpritesTests
} // namespace ravelmoss
