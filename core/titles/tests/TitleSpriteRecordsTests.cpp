// The sprite records a glyph's animated state turns into: which atlas draws
// it, how opaque, where the clip line cuts it, how an unfolding glyph splits
// in two, and the step from a painted glyph's cell to its field cell. A
// record is five float4s: sides, corner (x, y, opacity, dim), cell (left u,
// top v, right u, bottom v), streak (x, y, blur, clip), extra (glint x, y,
// z, clipTop).

#include "core/titles/TitleSprites.h"

#include "core/titles/tests/TitleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ravelmoss {
namespace spriterecords {

using Layer = TitleSprites::Layer;
using testing::plainTitle;

constexpr double W = 320, H = 180;

// "HI" with every layer a record can come from: shadow, pen trace, field
// and fill.
TextOverlay everyLayer()
{
    TextOverlay title = plainTitle("HI", 0.3);
    title.shadow = true;
    title.penWidth = 0.05;
    title.hasField = true;
    return title;
}

struct Record {
    std::array<float, 4> sides, corner, cell, streak, extra;
};

std::vector<Record> recordsOf(const TitleSprites::GlyphRecords& made)
{
    std::vector<Record> out;
    for (std::size_t i = 0; i + 20 <= made.records.size(); i += 20) {
        Record r;
        std::copy_n(made.records.begin() + std::ptrdiff_t(i), 4, r.sides.begin());
        std::copy_n(made.records.begin() + std::ptrdiff_t(i + 4), 4, r.corner.begin());
        std::copy_n(made.records.begin() + std::ptrdiff_t(i + 8), 4, r.cell.begin());
        std::copy_n(made.records.begin() + std::ptrdiff_t(i + 12), 4, r.streak.begin());
        std::copy_n(made.records.begin() + std::ptrdiff_t(i + 16), 4, r.extra.begin());
        out.push_back(r);
    }
    return out;
}

class SpriteRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        plain = TitleSprites::make(everyLayer(), W, H, 1);
        fine = TitleSprites::make(everyLayer(), W, H, 2);
        ASSERT_TRUE(plain && fine);
        ASSERT_EQ(plain->glyphs.size(), 2u);
        look.pointSize = 0.3 * H;
        look.canvasHeight = H;
    }
    const TitleSprites::Glyph& glyph() const { return plain->glyphs[0]; }
    std::optional<TitleSprites::GlyphRecords> make(Layer layer, const TitleSprites::GlyphFrame& state,
                                                   std::optional<double> clipLine = std::nullopt) const
    {
        return TitleSprites::glyphRecords(layer, 0, state, *plain, fine.get(), clipLine, look);
    }
    std::shared_ptr<const TitleSprites> plain, fine;
    TitleSprites::RecordLook look;
};

// A glyph magnified by more than 1.02 (its own scale times the title's) is
// drawn from the fine atlas; at 1.02 exactly, or with no fine atlas, from
// the plain one.
TEST_F(SpriteRecords, FineAtlasAboveOnePointZeroTwo)
{
    struct Case {
        double glyphScale, titleScale;
        bool withFine, usesFine;
    } cases[] = {
        {1, 1, true, false},      {1.02, 1, true, false},   {1, 1.02, true, false},  {1.021, 1, true, true},
        {1, 1.021, true, true},   {1.01, 1.01, true, true}, {-1.5, 1, true, true},   {3, 1, false, false},
        {0.5, 2.5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.glyphScale << " × " << c.titleScale);
        look.scale = c.titleScale;
        TitleSprites::GlyphFrame state;
        state.transform = AffineTransform::scale(c.glyphScale, c.glyphScale);
        auto made = TitleSprites::glyphRecords(Layer::fill, 0, state, *plain, c.withFine ? fine.get() : nullptr,
                                               std::nullopt, look);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->atlas, c.usesFine ? fine.get() : plain.get());
        // The cell is the chosen atlas's.
        const auto& want = *made->atlas->glyphs[0].cells[std::size_t(Layer::fill)];
        EXPECT_EQ(recordsOf(*made).at(0).cell, want);
    }
}

// Which layers give a record, and how opaque: the field never; the pen
// trace only while the pen moves, fading out as the fill fades in; painted
// and unfolding glyphs at full opacity, but their shadow follows the reveal.
TEST_F(SpriteRecords, LayersAndOpacity)
{
    struct Case {
        const char* name;
        Layer layer;
        double opacity, reveal;
        std::optional<float> trace, paint;
        bool folding;
        std::optional<double> alpha; // none: no record
    } cases[] = {
        {"field", Layer::field, 1, 1, 0.5f, 0.5f, false, std::nullopt},
        {"fill", Layer::fill, 0.8, 1, std::nullopt, std::nullopt, false, 0.8},
        {"hidden", Layer::fill, 0, 1, std::nullopt, std::nullopt, false, std::nullopt},
        {"half revealed fill", Layer::fill, 1, 0.5, 0.5f, std::nullopt, false, 0.5},
        {"half revealed trace", Layer::trace, 1, 0.5, 0.5f, std::nullopt, false, 0.5},
        {"trace, pen still", Layer::trace, 1, 0.5, std::nullopt, std::nullopt, false, std::nullopt},
        {"trace, fully revealed", Layer::trace, 1, 1, 1.0f, std::nullopt, false, std::nullopt},
        {"painted fill", Layer::fill, 0.9, 0.2, std::nullopt, 0.3f, false, 0.9},
        {"painted shadow", Layer::shadow, 0.9, 0.2, std::nullopt, 0.3f, false, 0.9 * 0.2},
        {"unfolding outline", Layer::fill, 1, 0, std::nullopt, std::nullopt, true, 1.0},
        {"unfolding shadow", Layer::shadow, 1, 0, std::nullopt, std::nullopt, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TitleSprites::GlyphFrame state;
        state.opacity = c.opacity;
        state.reveal = c.reveal;
        state.traceProgress = c.trace;
        state.paint = c.paint;
        if (c.folding) state.fold = std::pair{glyph().box.midY(), 1.0};
        auto made = make(c.layer, state);
        ASSERT_EQ(made.has_value(), c.alpha.has_value());
        if (!made) continue;
        EXPECT_NEAR(made->alpha, *c.alpha, 1e-6);
        for (const Record& r : recordsOf(*made))
            EXPECT_NEAR(r.corner[2], *c.alpha, 1e-6);
    }
}

// A clipped glyph is cut at its line's clip line wherever it has moved: the
// line is taken into the glyph's own frame and becomes a v of its cell. The
// clip line here lies at the glyph box's bottom: a glyph in place loses
// nothing, one sunk by half its box loses its lower half, one sunk by all of
// it loses everything. Glyphs not clipped, or with no clip line, keep the
// clip past every cell (2).
TEST_F(SpriteRecords, ClipLineFollowsTheGlyph)
{
    const Rect box = glyph().box;
    const auto cell = *glyph().cells[std::size_t(Layer::fill)];
    const float top = cell[1], bottom = cell[3];
    struct Case {
        const char* name;
        bool clipped;
        bool hasLine;
        double sink; // in box heights
        double scale;
        float clip;
    } cases[] = {
        {"in place", true, true, 0, 1, bottom},
        {"sunk by half", true, true, 0.5, 1, top + 0.5f * (bottom - top)},
        {"sunk by all", true, true, 1, 1, top},
        {"in place, halved about its bottom", true, true, 0, 0.5, bottom},
        {"halved and sunk by a quarter", true, true, 0.25, 0.5, top + 0.5f * (bottom - top)},
        {"not clipped", false, true, 0.5, 1, 2},
        {"no clip line", true, false, 0.5, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TitleSprites::GlyphFrame state;
        state.clipped = c.clipped;
        state.transform = AffineTransform::translation(0, -box.minY())
                              .then(AffineTransform::scale(c.scale, c.scale))
                              .then(AffineTransform::translation(0, box.minY() - c.sink * box.height));
        auto made = make(Layer::fill, state, c.hasLine ? std::optional(box.minY()) : std::nullopt);
        ASSERT_TRUE(made);
        EXPECT_NEAR(recordsOf(*made).at(0).streak[3], c.clip, 1e-4);
    }
}

// An unfolding glyph is two records: the lower half unmoved, shown below the
// fold line (clipTop = the line's v), and the upper half squashed towards the
// line by cos θ, mirrored under it past a right angle, shown above the line
// (clip = the line's v), dimmed by 0.4 sin θ and 0.25 more when mirrored.
TEST_F(SpriteRecords, FoldSplitsTheGlyphAtItsLine)
{
    const Rect box = glyph().box;
    const auto cell = *glyph().cells[std::size_t(Layer::fill)];
    const double y = box.minY() + 0.25 * box.height; // a quarter up the box
    const float a = cell[1] + 0.75f * (cell[3] - cell[1]);
    struct Case {
        double theta;
        double upperHeight; // the upper half's box height, in box heights
        double upperCornerY;
        float dim;
    } cases[] = {
        {0, 1, box.minY(), 0},
        {std::numbers::pi / 2, 0, y, 0.4f},
        {std::numbers::pi, -1, 2 * y - box.minY(), 0.25f},
        {std::numbers::pi / 3, 0.5, y - 0.5 * (y - box.minY()), float(0.4 * std::sin(std::numbers::pi / 3))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theta);
        TitleSprites::GlyphFrame state;
        state.fold = std::pair{y, c.theta};
        state.dim = 0.1f;
        auto made = make(Layer::fill, state);
        ASSERT_TRUE(made);
        const auto records = recordsOf(*made);
        ASSERT_EQ(records.size(), 2u);
        const Record &lower = records[0], &upper = records[1];
        EXPECT_NEAR(lower.sides[3], box.height, 1e-3);
        EXPECT_NEAR(lower.corner[1], box.minY(), 1e-3);
        EXPECT_NEAR(lower.corner[3], 0.1f, 1e-6); // its own dimming
        EXPECT_NEAR(lower.extra[3], a, 1e-5);      // shown below the line
        EXPECT_NEAR(lower.streak[3], 2, 1e-6);
        EXPECT_NEAR(upper.sides[3], c.upperHeight * box.height, 1e-3);
        EXPECT_NEAR(upper.corner[1], c.upperCornerY, 1e-3);
        EXPECT_NEAR(upper.corner[3], c.dim, 1e-5);
        EXPECT_NEAR(upper.streak[3], a, 1e-5); // shown above the line
        EXPECT_NEAR(upper.extra[3], -1, 1e-6);
        EXPECT_NEAR(upper.sides[0], lower.sides[0], 1e-4);
    }
    // The shadow does not unfold.
    TitleSprites::GlyphFrame state;
    state.fold = std::pair{y, 1.0};
    auto shadow = make(Layer::shadow, state);
    ASSERT_TRUE(shadow);
    EXPECT_EQ(recordsOf(*shadow).size(), 1u);
}

// A painted glyph's streak carries the step from its cell to its field cell
// in the same atlas, and its extra the ink look, the paint and the point
// size; the liquid and breath looks take their own fields instead.
TEST_F(SpriteRecords, PaintReadsTheFieldCellOfItsOwnAtlas)
{
    for (const bool useFine : {false, true}) {
        SCOPED_TRACE(useFine ? "fine" : "plain");
        const TitleSprites& atlas = useFine ? *fine : *plain;
        for (std::size_t g = 0; g < 2; ++g) {
            const auto cell = *atlas.glyphs[g].cells[std::size_t(Layer::fill)];
            const auto field = *atlas.glyphs[g].cells[std::size_t(Layer::field)];
            ASSERT_NE(cell, field);
            TitleSprites::GlyphFrame state;
            state.paint = 0.4f;
            state.transform = AffineTransform::scale(useFine ? 2 : 1, useFine ? 2 : 1);
            look.inkLook = -7;
            auto made = TitleSprites::glyphRecords(Layer::fill, g, state, *plain, fine.get(), std::nullopt, look);
            ASSERT_TRUE(made);
            ASSERT_EQ(made->atlas, &atlas);
            const Record r = recordsOf(*made).at(0);
            EXPECT_NEAR(r.cell[0] + r.streak[0], field[0], 1e-6);
            EXPECT_NEAR(r.cell[1] + r.streak[1], field[1], 1e-6);
            EXPECT_EQ(r.extra, (std::array<float, 4>{-7, 0.4f, float(0.3 * H), -1}));
        }
    }
    TitleSprites::GlyphFrame state;
    state.paint = 0.4f;
    look.liquid = true;
    look.sloshAmplitude = 0.2;
    look.sloshPhase = 1.5;
    const Record liquid = recordsOf(*make(Layer::fill, state)).at(0);
    EXPECT_EQ(liquid.streak, (std::array<float, 4>{0.2f, 1.5f, 0, 2}));
    EXPECT_EQ(liquid.extra, (std::array<float, 4>{-5, 0.4f, float(0.3 * H), -1}));
    look.liquid = false;
    look.breathLook = -8.0f;
    EXPECT_EQ(recordsOf(*make(Layer::fill, state)).at(0).extra, (std::array<float, 4>{-8, 0.4f, float(0.3 * H), -1}));
}

} // namespace spriterecords
} // namespace ravelmoss
