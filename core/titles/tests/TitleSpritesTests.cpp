#include "core/titles/TitleSprites.h"

#include "core/titles/tests/TitleTestSupport.h"

#include <gtest/gtest.h>

namespace ravelmoss {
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

} // namespace
} // namespace ravelmoss
