#pragma once

#include "base/Geometry.h"
#include "base/UUID.h"
#include "core/media/HeardSound.h"
#include "core/model/TextEffect.h"
#include "core/model/TextOverlay.h"
#include "core/model/TitleAppearance.h"
#include "core/render/SpritePass.h"
#include "platform/image/Image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ravelmoss {

// A title cut into glyphs for the effects that animate its letters, words or
// lines, or break it into particles: the title laid out again at a chosen
// resolution ("fineness", atlas pixels per canvas pixel), one entry per
// drawn character, up to five layers of each drawn into cells of square
// atlas pages on the GPU, and, when the title asks for them, the dust pieces
// and glass shards cut from those cells. Shared through one cache keyed by
// the title's look, the canvas size and the fineness; immutable once made.
//
// Canvas space: pixels of the canvas at fineness 1, origin bottom left, y up.
// Atlas space: u right, v down (v = 0 is a page's top row).
//
// An atlas page is at most `maxPageSide` texels a side: a title whose cells
// don't fit one page spills onto further pages, up to `maxPages`, so that
// one atlas never takes more than half the cache. A cell's page is that of
// its glyph.
class TitleSprites {
public:
    // The layers of a glyph, bottom to top.
    enum class Layer { shadow = 0, outline = 1, trace = 2, field = 3, fill = 4 };
    static constexpr int layerCount = 5;

    static constexpr int maxPageSide = 4096;
    static constexpr int maxPages = 4;
    static constexpr std::size_t cacheCostLimit = std::size_t(512) << 20;

    using Cell = std::array<float, 4>; // left u, top v, right u, bottom v

    // One drawn character, geometry in canvas space.
    struct Glyph {
        // The character's index among the title's characters (grapheme
        // clusters), white space included.
        std::int64_t character = 0;
        std::int64_t line = 0;
        // Words are maximal runs of characters that are not white space.
        std::int64_t word = 0;
        // The atlas page holding its cells.
        int page = 0;
        // The pen position of its first glyph.
        Point pen;
        // The union of its glyphs' ink.
        Rect ink;
        // `ink` grown by the padding, rounded outward to whole layout pixels:
        // the size of each of its cells.
        Rect box;
        // Entry k: the cell of layer k, or nothing when that layer isn't drawn.
        std::array<std::optional<Cell>, layerCount> cells;
        // End points of the pen trace's segments in drawing order; empty
        // without a trace layer.
        std::vector<Point> route;

        bool operator==(const Glyph&) const = default;
    };

    struct Pieces {
        SpriteBuffer buffer;
        // Dust pieces, or shard corners (three a shard).
        int count = 0;
    };

    std::vector<Glyph> glyphs;
    std::vector<SpriteTexture> pages;
    double fineness = 1;
    // The title picture's rectangle in canvas space.
    Rect bounds;
    std::optional<Pieces> dust;
    std::optional<Pieces> shards;

    // The texture of a glyph's page.
    const SpriteTexture& texture(const Glyph& glyph) const { return pages[std::size_t(glyph.page)]; }

    // Builds an atlas; nothing when the title can't be laid out, has no
    // drawn character, doesn't fit, or there is no GPU.
    // `pageSide` caps the side of a page (tests page small titles).
    static std::shared_ptr<const TitleSprites> make(const TextOverlay& title, double width, double height,
                                                   double fineness, int pageSide = maxPageSide);
    // The cached atlas, built on a miss.
    static std::shared_ptr<const TitleSprites> cached(const TextOverlay& title, double width, double height,
                                                     double fineness);
    // The side of a page estimated to hold the boxes' cells of n layers with
    // `padding` between them.
    static int atlasSide(const std::vector<Rect>& boxes, int layers, int padding);

    // --- Dust and shards --------------------------------------------------

    // The records of the dust pieces and shard corners cut from the outline
    // and fill cells of the glyphs, sampling the atlas pages' pixels (top row
    // first, premultiplied RGBA or BGRA with alpha fourth, `side` a side).
    // `size` is in layout pixels. Empty when nothing is covered.
    struct PageBytes {
        const std::uint8_t* pixels = nullptr;
        std::size_t bytesPerRow = 0;
    };
    static std::vector<float> dustRecords(const std::vector<Glyph>& glyphs, const std::vector<PageBytes>& pages,
                                          int side, double size);
    static std::vector<float> shardRecords(const std::vector<Glyph>& glyphs, const std::vector<PageBytes>& pages,
                                           int side, double size);
    // A point of a glyph's box as atlas coordinates of one of its cells.
    static std::array<float, 2> cellPoint(Point point, const Cell& cell, const Rect& box);

    // --- Drawing ----------------------------------------------------------

    // The title at a frame with its glyphs animated, only `layer` when one is
    // given; nothing when it can't be drawn this way (no atlas, no GPU), an
    // empty picture when there is nothing to draw.
    static std::optional<image::Image> animate(const TextOverlay& title, std::int64_t frame,
                                               const TitleAppearance& appearance, std::int64_t frameRate,
                                               std::optional<Layer> layer, double w, double h);
    // The state the animation leaves one glyph in at a frame.
    struct GlyphFrame {
        AffineTransform transform;
        double opacity = 1, zoomBlur = 0, blur = 0, reveal = 1;
        bool clipped = false;
        std::optional<float> traceProgress, paint;
        float dim = 0;
        // Unfolding about the line y (glyph space) at the angle θ: π flat
        // under the line, 0 open.
        std::optional<std::pair<double, double>> fold;
    };
    // What every glyph's records of a frame share.
    struct RecordLook {
        AffineTransform title; // glyph space to canvas
        Point mid;             // the title picture's centre, where zoom streaks point
        double pointSize = 0, canvasHeight = 0, scale = 1;
        bool shine = false;
        double shineStrength = 0, shineCentre = 0, shineWidth = 1;
        bool liquid = false;
        double sloshAmplitude = 0, sloshPhase = 0;
        std::optional<float> breathLook; // −6 breath, −8 spray
        float inkLook = -4;              // −3 fuse burn, −4 ink bleed, −7 watercolour
        bool laserLast = false;
        RGBAColor colour;
    };
    // The sprite records of glyph g in one layer: one, or two while it
    // unfolds (lower half, then upper half), five float4s each, and the
    // atlas and page they are drawn from.
    struct GlyphRecords {
        const TitleSprites* atlas = nullptr;
        int page = 0;
        double alpha = 0;
        std::vector<float> records;
    };
    // Nothing when the glyph shows nothing in that layer. `fine` is used for
    // a glyph magnified more than 1.02 times; `clipLine` is the canvas y
    // below which the glyph's line is cut off, when it is.
    static std::optional<GlyphRecords> glyphRecords(Layer layer, std::size_t g, const GlyphFrame& state,
                                                    const TitleSprites& plain, const TitleSprites* fine,
                                                    std::optional<double> clipLine, const RecordLook& look);

    // The title scattered or assembled by a particle effect at a frame;
    // nothing when the atlas, its pieces or the sprite pass are missing.
    static std::optional<image::Image> draw(const TextOverlay& look, const TextEffect& effect, std::int64_t frame,
                                            const TitleAppearance& appearance, std::int64_t frameRate, double w,
                                            double h);

    // --- Queries ----------------------------------------------------------

    // The number of units (the whole title, lines, words or letters) the
    // title's drawn glyphs group into on a w × h canvas. 0 when nothing is
    // drawn; 1 when the title can't be laid out.
    static std::int64_t unitCount(const TextOverlay& title, TitleUnit unit, double w, double h);
    // Atlas pixels per canvas pixel for the title's magnified glyphs: the
    // largest magnification its part effects ask for, at most 6, lowered by
    // whole steps until the glyphs stay within the pixel budget.
    static double atlasFineness(const TextOverlay& title, double height);
    // The mean lit level of a neon sign's units at a frame counted from the
    // title's start.
    static double neonLitFraction(const TextOverlay& title, const TextEffect& effect, std::int64_t t, double w,
                                  double h);

    // The unit of every glyph and the centre of every unit, units numbered
    // in the order of their first glyph.
    struct Units {
        std::vector<std::int64_t> unitOf;
        std::vector<Point> centres;
    };
    static Units unitGroups(const std::vector<Glyph>& glyphs, TitleUnit unit);
    // The look of every unit at frame t counted from the title's start
    // (spokenWords: one per word frame).
    static std::vector<GlyphLook> unitLooks(const TextEffect& effect, const TextOverlay& title, std::int64_t m,
                                            std::int64_t t, std::int64_t frameRate);

    // The typeOn caret: hides the glyphs not typed at frame e of the effect
    // (opacity 0) and gives the caret's rectangle, or nothing.
    static std::optional<Rect> caretRect(const TextOverlay& title, const TextEffect& effect, std::int64_t e,
                                         const std::vector<Glyph>& glyphs, std::vector<double>& opacities,
                                         std::int64_t frameRate, double pointSize);

    // One digit wheel of a countUp effect.
    struct Wheel {
        std::int64_t glyph = 0;
        // How far the wheel has turned, in digits: face k at the window when
        // position = k.
        double position = 0;
        // The digit on face 0 (1 when the digit starts blank, face −1).
        int firstDigit = 0;
        // Digits per frame.
        double speed = 0;
        bool operator==(const Wheel&) const = default;
    };
    struct Counting {
        std::vector<Wheel> wheels;
        // Opacity factors of the number's separators, by glyph index.
        std::unordered_map<std::int64_t, double> fades;
    };
    static Counting countingWheels(const TextOverlay& title, const TextEffect& effect, std::int64_t t,
                                   const std::vector<Glyph>& glyphs);

    // --- Glyph and effect lists -------------------------------------------

    static std::vector<Glyph> glyphsOnLine(const std::vector<Glyph>& glyphs, std::int64_t line);
    static std::vector<TextEffect> neonSignEffects(const std::vector<TextEffect>& effects);
    static std::vector<TextEffect> markEffects(const std::vector<TextEffect>& effects);
    static bool glyphNeedsFinerAtlas(std::size_t i, const std::vector<AffineTransform>& transforms,
                                     const TitleAppearance& appearance, const std::vector<double>& opacities);
    static AffineTransform glyphTransformAt(std::size_t i, const std::vector<AffineTransform>& transforms,
                                            const AffineTransform& base);
};

// The sounds heard under the frame's titles, by the identifier of the text
// effect that asked for each: bound by the frame renderer while it draws a
// frame's titles, read by the effects that follow the sound. Thread-local:
// empty where nothing is bound.
const std::unordered_map<UUID, HeardSound>& heardSoundsByEffect();

class HeardSoundsScope {
public:
    explicit HeardSoundsScope(const std::unordered_map<UUID, HeardSound>& sounds);
    ~HeardSoundsScope();
    HeardSoundsScope(const HeardSoundsScope&) = delete;
    HeardSoundsScope& operator=(const HeardSoundsScope&) = delete;

private:
    const std::unordered_map<UUID, HeardSound>* previous_;
};

} // namespace ravelmoss
