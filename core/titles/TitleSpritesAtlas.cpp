// The per-glyph sprite atlas of a title: laid out again at a fineness, cut
// into drawn characters, their layers drawn into cells of atlas pages and
// uploaded with their mip levels; shared through one cache.

#include "core/titles/TitleSprites.h"

#include "base/Numeric.h"
#include "core/model/UnicodeText.h"
#include "core/titles/TextRenderer.h"
#include "platform/draw/BitmapContext.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/gpu/Texture.h"
#include "platform/image/RenderHeadroom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace ravelmoss {

namespace {

using Layer = TitleSprites::Layer;

// Builds and caches the sprite atlas of a title. The title is laid out at the canvas size times a
// fineness, its glyph runs are grouped into pieces by character, and each character with ink gets
// a padded whole-pixel box. Every box then gets one cell per layer, packed in shelves on square
// pages, drawn with bitmap contexts and uploaded as mipmapped textures. Positions are divided by
// the fineness at the end, so the finished glyphs are in canvas units, while the cells are
// fractions of a page. Callers go through cached(), which remakes an atlas whose textures have
// gone stale.
double orZero(const std::optional<double>& v) { return v && std::isfinite(*v) ? *v : 0; }
draw::Color toColor(const RGBAColor& c) { return {c.r, c.g, c.b, c.a}; }

// Part of a line's run: the glyphs [first, first + count) drawn with their
// line's baseline at `origin` (layout pixels).
struct Piece {
    // Points into the text layout that piecesOf() read, so the layout must outlive every piece. In
    // make() the layout lives until the function returns.
    const draw::GlyphRun* run = nullptr;
    std::size_t first = 0, count = 0;
    Point origin;
};

struct CharacterPieces {
    std::vector<Piece> pieces;
    std::int64_t line = 0;
};

// The pieces of every drawn character by its index, and the line of its
// first piece.
std::map<std::int64_t, CharacterPieces> piecesOf(const draw::TextLayout& frame, const Rect& textRect)
{
    std::map<std::int64_t, CharacterPieces> out;
    const std::vector<Point> origins = frame.lineOrigins(textRect);
    const auto& lines = frame.lines();
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (const draw::GlyphRun& run : lines[l].runs) {
            std::size_t i = 0;
            while (i < run.glyphs.size()) {
                // This index becomes the map key, and make() looks it up with its own count of
                // graphemes, so the two must number characters alike.
                const int k = run.glyphs[i].character;
                std::size_t j = i + 1;
                while (j < run.glyphs.size() && run.glyphs[j].character == k) ++j;
                // One character can have glyphs in several runs. Later pieces are appended to the
                // same entry, while the line stays that of the first piece.
                auto [at, fresh] = out.try_emplace(k);
                if (fresh) at->second.line = std::int64_t(l);
                at->second.pieces.push_back({&run, i, j - i, origins[l]});
                i = j;
            }
        }
    return out;
}

// Copies a slice of a run into a line of its own. The glyph positions are left as they were,
// relative to the start of the original line, so drawing the slice at that line's origin puts the
// glyphs back where the layout had them.
draw::TextLine lineOf(const Piece& piece)
{
    draw::TextLine line;
    draw::GlyphRun run{piece.run->font, piece.run->style, {}};
    run.glyphs.assign(piece.run->glyphs.begin() + std::ptrdiff_t(piece.first),
                      piece.run->glyphs.begin() + std::ptrdiff_t(piece.first + piece.count));
    line.runs.push_back(std::move(run));
    return line;
}

void drawPieces(draw::BitmapContext& cg, const std::vector<Piece>& pieces)
{
    for (const Piece& p : pieces) cg.drawTextLine(lineOf(p), p.origin);
}

// Union of the glyphs' image bounds, each moved to its line's origin. The result can be empty for
// glyphs without ink, which make() tests before it uses the box.
Rect inkOf(const std::vector<Piece>& pieces)
{
    Rect ink;
    for (const Piece& p : pieces)
        for (std::size_t g = p.first; g < p.first + p.count; ++g)
            ink = ink.unionWith(p.run->imageBounds(g).offsetBy(p.origin.x, p.origin.y));
    return ink;
}

// Divides a segment into pieces about `step` long.
void addSegments(std::vector<std::pair<Point, Point>>& out, Point from, Point to, double step)
{
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    // The quotient is truncated, so pieces are never shorter than the step unless the segment
    // itself is: length 10 with step 4 gives 2 pieces of 5. A segment of length zero still yields
    // one piece, and the cap bounds the count for very long ones.
    const int n = std::max(1, int(std::min(length / step, 1e6)));
    Point previous = from;
    for (int i = 1; i <= n; ++i) {
        const double t = double(i) / n;
        const Point p{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
        out.emplace_back(previous, p);
        previous = p;
    }
}

// The character's outlines flattened into segments in the font's drawing
// order, each stroked alone in a grey that rises along that order; the
// route is the end point of every segment.
std::vector<Point> drawTrace(const std::vector<Piece>& pieces, draw::BitmapContext& cg, double lineWidth,
                             double step)
{
    std::vector<std::pair<Point, Point>> segments;
    // Keeps the division in addSegments() away from zero when the font is tiny.
    step = std::max(step, 1e-3);
    for (const Piece& p : pieces)
        for (std::size_t g = p.first; g < p.first + p.count; ++g) {
            const draw::Path path = p.run->glyphPath(g).transformed(AffineTransform::translation(p.origin.x, p.origin.y));
            Point start, current;
            for (const draw::Path::Element& e : path.elements()) {
                switch (e.verb) {
                // Starts a new contour without adding a segment, so the jump between contours is
                // not stroked. The start is kept because a close verb returns to it.
                case draw::Path::Verb::move: start = current = e.points[0]; break;
                case draw::Path::Verb::line:
                    addSegments(segments, current, e.points[0], step);
                    current = e.points[0];
                    break;
                case draw::Path::Verb::quad: {
                    const Point q = current, c = e.points[0], end = e.points[1];
                    Point previous = q;
                    // The curve is sampled at eight even parameter steps, and each chord is then
                    // divided again by the step length. Halfway, at t = 0.5, the weights of the
                    // three points are 0.25, 0.5 and 0.25.
                    for (int i = 1; i <= 8; ++i) {
                        const double t = i / 8.0, u = 1 - t;
                        const Point b{u * u * q.x + 2 * t * u * c.x + t * t * end.x,
                                      u * u * q.y + 2 * t * u * c.y + t * t * end.y};
                        addSegments(segments, previous, b, step);
                        previous = b;
                    }
                    current = end;
                    break;
                }
                case draw::Path::Verb::cubic: {
                    const Point q = current, c1 = e.points[0], c2 = e.points[1], end = e.points[2];
                    Point previous = q;
                    // The same for a cubic with ten chords; at t = 0.5 the four weights are 0.125,
                    // 0.375, 0.375 and 0.125.
                    for (int i = 1; i <= 10; ++i) {
                        const double t = i / 10.0, u = 1 - t;
                        const Point b{u * u * u * q.x + 3 * t * u * u * c1.x + 3 * t * t * u * c2.x + t * t * t * end.x,
                                      u * u * u * q.y + 3 * t * u * u * c1.y + 3 * t * t * u * c2.y + t * t * t * end.y};
                        addSegments(segments, previous, b, step);
                        previous = b;
                    }
                    current = end;
                    break;
                }
                case draw::Path::Verb::close:
                    // The closing edge is part of the trace. If the contour already ended at its
                    // start, this adds one segment of zero length, and the route repeats that
                    // point.
                    addSegments(segments, current, start, step);
                    current = start;
                    break;
                }
            }
        }
    cg.setLineWidth(lineWidth);
    std::vector<Point> route;
    route.reserve(segments.size());
    // Four segments get the greys 0.25, 0.5, 0.75 and 1. Counting from one keeps the first stroke
    // above black, and the last is exactly white.
    const double n = double(std::max<std::size_t>(segments.size(), 1));
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const double grey = double(i + 1) / n;
        cg.setStrokeColor({grey, grey, grey, 1});
        draw::Path line;
        line.moveTo(segments[i].first);
        line.lineTo(segments[i].second);
        // Each segment needs a stroke of its own because the grey changes between them; where
        // strokes overlap, the later and brighter one covers the earlier.
        cg.strokePath(line);
        route.push_back(segments[i].second);
    }
    return route;
}

// A repeatable pseudo-random value for a lattice point, with the character index mixed in so that
// characters differ. It keeps no state, so redrawing a title gives the same field.
double fieldHash(double c, double x, double y) { return fract(std::sin(12.9898 * x + 78.233 * y + 3.7 * c) * 43758.5453); }

double valueNoise(double c, double x, double y)
{
    const double ix = std::floor(x), iy = std::floor(y);
    auto s = [](double t) { return t * t * (3 - 2 * t); };
    const double ux = s(x - ix), uy = s(y - iy);
    auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
    return mix(mix(fieldHash(c, ix, iy), fieldHash(c, ix + 1, iy), ux),
               mix(fieldHash(c, ix, iy + 1), fieldHash(c, ix + 1, iy + 1), ux), uy);
}

// The field texture of a character's box, at a quarter of the cell's
// resolution: red grows away from the box's lower left corner, green is noise
// mixed with the distance to three random points.
void drawField(double c, draw::BitmapContext& cg, const Rect& rect)
{
    // At least two pixels each way, so that small boxes still have something to interpolate when
    // the field is scaled up.
    const int w = std::max(int(rect.width * 0.25), 2), h = std::max(int(rect.height * 0.25), 2);
    auto field = draw::BitmapContext::make(draw::BitmapContext::Kind::premultiplied, w, h);
    // Without a context the cell is simply left undrawn; the rest of the atlas is still built.
    if (!field) return;
    Point points[3];
    const double ab[3][2] = {{1, 2}, {6, 5}, {11, 8}};
    // The three points are kept between 0.2 and 0.8 of the box, away from its edges, and depend
    // only on the character index.
    for (int k = 0; k < 3; ++k)
        points[k] = {0.2 + 0.6 * fieldHash(c, c, ab[k][0]), 0.2 + 0.6 * fieldHash(c, ab[k][1], c)};
    draw::Bitmap bitmap = field->bitmap();
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // Pixel centres as fractions of the box, with y running down from the top row. That is
            // why the distance below uses 1 - y to measure from the lower left corner.
            const double x = (i + 0.5) / w, y = (j + 0.5) / h;
            // Three octaves whose weights add up to 1, so the sum stays in the range of a single
            // noise value.
            const double f = 0.5 * valueNoise(c, 5 * x, 5 * y) + 0.3 * valueNoise(c, 10.5 * x, 10.5 * y)
                             + 0.2 * valueNoise(c, 21.5 * x, 21.5 * y);
            // The farthest corner lies at hypot(1, 0.8), about 1.28, which is the divisor that
            // brings the distance back to 0 to 1 for the red channel.
            const double d = std::hypot(x, 0.8 * (1 - y));
            double m = 1e9;
            for (const Point& p : points) m = std::min(m, std::hypot(x - p.x, y - p.y));
            const int red = int(255 * std::clamp(0.72 * d / 1.28 + 0.28 * f, 0.0, 1.0));
            const int green = int(255 * std::clamp(0.38 * f + 0.62 * 1.1 * m, 0.0, 1.0));
            // The index assumes rows packed without gaps, four bytes to a pixel. Alpha is written
            // as 255, so premultiplied and plain colour are the same here.
            std::uint8_t* px = bitmap.pixels.data() + (std::size_t(j) * w + i) * 4;
            px[0] = 255, px[1] = std::uint8_t(green), px[2] = std::uint8_t(red), px[3] = 255; // BGRA
        }
    cg.saveState();
    // Replaces the cell's pixels instead of blending with them; the saved state brings the
    // previous blend mode back afterwards.
    cg.setBlendMode(draw::BlendMode::copy);
    cg.drawBitmap(bitmap, rect);
    cg.restoreState();
}

// A character that will get cells. Pen, ink and box are in layout pixels at the chosen fineness,
// and the box has whole-pixel edges. The strokes stay empty when the title has no outline layout
// or the character has no pieces in it.
struct Entry {
    std::int64_t character = 0, line = 0, word = 0;
    Point pen;
    Rect ink, box;
    std::vector<Piece> pieces, strokes;
};

std::string finenessText(double f)
{
    char buffer[40];
    // Finds the shortest decimal that reads back as the same double, so equal finenesses share a
    // cache key and different ones never do. Seventeen digits are always enough for a finite
    // double.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, f);
        if (std::strtod(buffer, nullptr) == f) break;
    }
    std::string text = buffer;
    // Marks whole numbers as decimals, so 2 becomes 2.0. Searching for the letter n as well leaves
    // inf and nan alone.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

foundation::BoundedCache<std::string, std::shared_ptr<const TitleSprites>>& cache()
{
    // Built on first use and shared by all callers. Its limit is compared with the costs that
    // cached() passes in, which are bytes of page pixels.
    static foundation::BoundedCache<std::string, std::shared_ptr<const TitleSprites>> shared(
        TitleSprites::cacheCostLimit);
    return shared;
}

} // namespace

// Estimates a page side that holds every cell. The total padded area gets 30 percent slack in the
// side plus the tallest box, and the side must also take one row of the widest box across all
// layers. One box of 100 by 50 with 2 layers and padding 16 gives max(50 + 1.3 * sqrt(15312),
// 232), so 232.
int TitleSprites::atlasSide(const std::vector<Rect>& boxes, int layers, int padding)
{
    double area = 0, tallest = 0, widest = 0;
    for (const Rect& b : boxes) {
        area += (b.width + padding) * (b.height + padding);
        tallest = std::max(tallest, b.height);
        widest = std::max(widest, b.width);
    }
    const double side = std::max(tallest + 1.3 * std::sqrt(layers * area), layers * widest + 2.0 * padding);
    // Capped before the conversion, since a larger value would not fit an int.
    return int(std::min(std::ceil(side), 1e9));
}

std::shared_ptr<const TitleSprites> TitleSprites::make(const TextOverlay& title, double cw, double ch, double f,
                                                       int pageSide)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values.
    if (!(f > 0) || !std::isfinite(f)) return nullptr;
    const double W = cw * f, H = ch * f;
    TextOverlay copy = title;
    // The shadow radius is an absolute length and has to be scaled by hand. The other lengths are
    // fractions of the height or font size and grow with the enlarged canvas, so scaling them here
    // would count the fineness twice.
    if (copy.shadowRadius) *copy.shadowRadius *= f;
    std::optional<TextRenderer::Layout> laid = TextRenderer::layout(copy, std::nullopt, true, W, H);
    if (!laid) return nullptr;
    const double s = laid->fontSize;
    const SpritePipelines* pipelines = SpritePipelines::forHeadroom();
    if (!pipelines) return nullptr;

    // Fill and outline are separate layouts of the same text, matched later by character index.
    std::map<std::int64_t, CharacterPieces> fill = piecesOf(laid->frame, laid->textRect);
    std::map<std::int64_t, CharacterPieces> outlined;
    if (laid->outlined) outlined = piecesOf(*laid->outlined, laid->textRect);

    // Shadow and padding, in layout pixels.
    const double o = H * orZero(copy.outlineWidth);
    double r = 0, dx = 0, dy = 0;
    draw::Color shadowColor{0, 0, 0, 0.7};
    if (copy.shadow) {
        // A missing radius defaults to 0.12 of the font size, and a missing vertical offset to a
        // quarter of the radius: a font size of 100 gives 12 and 3. A radius that is present but
        // not finite counts as 0.
        r = copy.shadowRadius ? orZero(copy.shadowRadius) : 0.12 * s;
        dx = H * orZero(copy.shadowOffsetX);
        dy = copy.shadowOffsetY ? H * orZero(copy.shadowOffsetY) : 0.25 * r;
        if (copy.shadowColor) shadowColor = toColor(*copy.shadowColor);
    }
    // Room for the outline, the blur spread and the larger shadow offset, but never less than a
    // quarter of the font size, plus 2 pixels. With font size 100, radius 12, offset 3 and no
    // outline that is max(21, 25) + 2 = 27.
    const double pad = std::ceil(std::max(o + 1.5 * r + std::max(std::abs(dx), std::abs(dy)), 0.25 * s) + 2);
    if (!std::isfinite(pad)) return nullptr;

    // The order of this list is the order of each character's placements, so placed[i][k] always
    // belongs to layers[k]. The fill is present in every atlas; the other layers depend on the
    // title.
    std::vector<Layer> layers;
    if (copy.shadow) layers.push_back(Layer::shadow);
    if (laid->outlined) layers.push_back(Layer::outline);
    if (copy.penWidth) layers.push_back(Layer::trace);
    if (copy.hasField.value_or(false)) layers.push_back(Layer::field);
    layers.push_back(Layer::fill);

    // Entries: one per character with ink.
    std::vector<Entry> entries;
    // The index counts every grapheme, white space included, while words are numbered from 0 at
    // their first visible grapheme. In "Hi you" the y is character 3 of word 1.
    std::int64_t c = 0, word = -1;
    bool inWord = false;
    forEachGrapheme(copy.string.empty() ? std::string_view(" ") : std::string_view(copy.string),
                    [&](std::string_view cluster) {
                        if (isWhitespace(cluster)) {
                            inWord = false;
                        } else {
                            if (!inWord) ++word;
                            inWord = true;
                            // A grapheme without glyphs or without ink gets no entry, yet it still
                            // advances the character index and can open a word, so the numbering
                            // follows the text and not the drawn glyphs.
                            auto found = fill.find(c);
                            if (found != fill.end()) {
                                const Rect ink = inkOf(found->second.pieces);
                                if (!ink.isEmpty() && ink.isFinite()) {
                                    Entry e;
                                    e.character = c, e.line = found->second.line, e.word = word;
                                    e.ink = ink;
                                    // Whole-pixel edges let a cell hold the box at exactly one
                                    // atlas pixel per layout pixel.
                                    e.box = ink.insetBy(-pad, -pad).integral();
                                    const Piece& first = found->second.pieces.front();
                                    // The pen is the position of the character's first glyph on
                                    // its baseline.
                                    const Point at = first.run->glyphs[first.first].position;
                                    e.pen = {first.origin.x + at.x, first.origin.y + at.y};
                                    e.pieces = found->second.pieces;
                                    if (auto stroked = outlined.find(c); stroked != outlined.end())
                                        e.strokes = stroked->second.pieces;
                                    entries.push_back(std::move(e));
                                }
                            }
                        }
                        ++c;
                    });
    if (entries.empty()) return nullptr;

    std::vector<Rect> boxes;
    for (const Entry& e : entries) boxes.push_back(e.box);
    // The padding of 16 matches the gaps used by the packing below. The estimate can be cut down
    // by the page limits, in which case further pages take the rest.
    const int side = std::min(atlasSide(boxes, int(layers.size()), 16), std::min(pageSide, maxPageSide));

    // Shelf packing, page after page.
    struct Placement {
        int page = 0, x = 0, y = 0, w = 0, h = 0;
    };
    std::vector<std::vector<Placement>> placed(entries.size());
    std::vector<int> pageOf(entries.size());
    // The cursor starts inside a 16 pixel margin, and the shelf is the height of the tallest cell
    // in the current row.
    int page = 0, x = 16, y = 16, shelf = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int cw2 = int(entries[i].box.width), ch2 = int(entries[i].box.height);
        // A box that cannot fit even an empty page with both margins fails the whole atlas.
        if (cw2 + 32 > side || ch2 + 32 > side) return nullptr;
        // A character's cells share one page, so that its sprites read one
        // texture.
        const int rowsNeeded = int(layers.size());
        // A dry run of the placing loop further down, on copies of the cursor. Both must wrap and
        // advance in the same way, or cells could run past the page.
        auto fitsHere = [&] {
            int tx = x, ty = y, th = shelf;
            for (int k = 0; k < rowsNeeded; ++k) {
                if (tx + cw2 + 16 > side) {
                    ty += th + 16, tx = 16, th = 0;
                }
                if (ty + ch2 + 16 > side) return false;
                tx += cw2 + 16, th = std::max(th, ch2);
            }
            return true;
        };
        if (!fitsHere()) {
            // The page is too full for all of this character's cells, so it starts a fresh one. If
            // they do not fit there either, no further page would help.
            if (++page >= maxPages) return nullptr;
            x = 16, y = 16, shelf = 0;
            if (!fitsHere()) return nullptr;
        }
        pageOf[i] = page;
        // The height needs no test here because the dry run has passed. On a side of 232, two
        // cells of 100 by 50 go to (16, 16) and, since 132 + 116 exceeds 232, to (16, 82).
        for (std::size_t k = 0; k < layers.size(); ++k) {
            if (x + cw2 + 16 > side) {
                y += shelf + 16, x = 16, shelf = 0;
            }
            placed[i].push_back({page, x, y, cw2, ch2});
            x += cw2 + 16;
            shelf = std::max(shelf, ch2);
        }
    }
    const int pageCount = page + 1;
    // Dust and shards are drawn from one texture: a title broken into
    // particles must fit one page.
    if (pageCount > 1 && (copy.grain || copy.shardSize)) return nullptr;

    std::vector<std::unique_ptr<draw::BitmapContext>> atlases;
    for (int p = 0; p < pageCount; ++p) {
        auto atlas = draw::BitmapContext::make(draw::BitmapContext::Kind::premultiplied, side, side);
        if (!atlas) return nullptr;
        // Finished cells are copied in as they are, transparent pixels included.
        atlas->setBlendMode(draw::BlendMode::copy);
        atlases.push_back(std::move(atlas));
    }

    // The gradient spans the whole title.
    const Rect& t = laid->textRect;
    // One route per entry, filled only by the trace layer and otherwise left empty.
    std::vector<std::vector<Point>> routes(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        for (std::size_t k = 0; k < layers.size(); ++k) {
            const Placement& at = placed[i][k];
            // The shadow's cell is drawn three cells wide: the letters land
            // two cells to the left of the cell, still inside the bitmap so
            // that they cast their shadow, and only the shadow falls into the
            // cell, the right third.
            const bool shadowCell = layers[k] == Layer::shadow;
            auto cell = draw::BitmapContext::make(draw::BitmapContext::Kind::premultiplied,
                                                  shadowCell ? 3 * at.w : at.w, at.h);
            if (!cell) return nullptr;
            draw::BitmapContext& cg = *cell;
            cg.setLineJoin(draw::LineJoin::round);
            cg.setLineCap(draw::LineCap::round);
            // Puts the box's corner at the cell's corner, so all drawing below can use layout
            // coordinates. For a shadow the origin is two cells further right, which the shadow
            // case takes back for the letters.
            cg.translateBy(shadowCell ? 2.0 * at.w - e.box.x : -e.box.x, -e.box.y);
            switch (layers[k]) {
            case Layer::shadow:
                // The offset carries the shadow two cells to the right of the letters. The
                // vertical offset is negated because y points up in the context and a positive
                // title offset means down.
                cg.setShadow(draw::Shadow{{dx + 2 * at.w, -dy}, r, shadowColor});
                cg.translateBy(-2.0 * at.w, 0);
                // Outline and fill are grouped so that they cast one shadow together; drawn
                // singly, each would cast its own and the overlap would be darker.
                cg.beginTransparencyLayer();
                drawPieces(cg, e.strokes);
                drawPieces(cg, e.pieces);
                cg.endTransparencyLayer();
                break;
            case Layer::outline: drawPieces(cg, e.strokes); break;
            case Layer::trace: routes[i] = drawTrace(e.pieces, cg, s * orZero(copy.penWidth), s / 40); break;
            case Layer::field: drawField(double(e.character), cg, e.box); break;
            case Layer::fill:
                if (copy.gradient) {
                    const double a = copy.gradient->angle * M_PI / 180;
                    // Half the length of the text rectangle projected on the gradient's direction,
                    // so the end colours fall at its outer edges or corners. At 0 degrees it is
                    // half the width and the gradient runs left to right; at 90 it is half the
                    // height and runs top to bottom.
                    const double reach = (std::abs(std::cos(a)) * t.width + std::abs(std::sin(a)) * t.height) / 2;
                    // A gradient with an angle or length that is not finite falls through to the
                    // plain fill below.
                    if (std::isfinite(a) && std::isfinite(reach)) {
                        cg.saveState();
                        cg.beginTransparencyLayer();
                        drawPieces(cg, e.pieces);
                        // Inside the layer only the letters exist, so this mode keeps the gradient
                        // just where they have coverage.
                        cg.setBlendMode(draw::BlendMode::sourceIn);
                        cg.drawLinearGradient({{toColor(copy.color), toColor(copy.gradient->color)}, {}},
                                              {t.midX() - reach * std::cos(a), t.midY() + reach * std::sin(a)},
                                              {t.midX() + reach * std::cos(a), t.midY() - reach * std::sin(a)},
                                              {true, true});
                        cg.endTransparencyLayer();
                        cg.restoreState();
                        break;
                    }
                }
                drawPieces(cg, e.pieces);
                break;
            }
            draw::Bitmap bitmap = cg.bitmap();
            if (shadowCell) {
                // Cuts out the right third. Source rows are three cells wide, so with a cell width
                // of 10 row 1 is read from byte (30 + 20) * 4 = 200 and written to byte 40.
                draw::Bitmap right = bitmap;
                right.width = at.w;
                right.pixels.resize(std::size_t(at.w) * at.h * 4);
                for (int row = 0; row < at.h; ++row)
                    std::copy_n(bitmap.pixels.begin() + (std::ptrdiff_t(row) * 3 * at.w + 2 * at.w) * 4, at.w * 4,
                                right.pixels.begin() + std::ptrdiff_t(row) * at.w * 4);
                bitmap = std::move(right);
            }
            // Placements count y from the top of the page while the context counts from the
            // bottom, hence the flip.
            atlases[std::size_t(at.page)]->drawBitmap(bitmap, {double(at.x), double(side - at.y - at.h),
                                                               double(at.w), double(at.h)});
        }
    }

    auto sprites = std::make_shared<TitleSprites>();
    std::vector<draw::Bitmap> pageBitmaps;
    for (auto& atlas : atlases) {
        // The bitmaps are kept after the upload because dust and shards are cut by reading their
        // pixels.
        pageBitmaps.push_back(atlas->bitmap());
        auto texture = pipelines->makeMipmappedTexture(pageBitmaps.back().pixels.data(), side,
                                                       pageBitmaps.back().bytesPerRow(), SpriteByteOrder::bgra);
        if (!texture) return nullptr;
        sprites->pages.push_back(*texture);
    }

    // Placement on the canvas at fineness 1.
    const double ox = std::round(W * copy.centerX - laid->width / 2.0);
    // The title's centre is given from the top and the result is the bottom edge with y up. With H
    // = 1000, centre 0.25 and height 100 this is 1000 - 200 - 100 = 700. Rounding keeps the title
    // on whole pixels at this fineness.
    const double oy = H - std::round(H * copy.centerY - laid->height / 2.0) - laid->height;
    const double k = 1 / f;
    auto P = [&](Point p) { return Point{(p.x + ox) * k, (p.y + oy) * k}; };
    auto R = [&](const Rect& r) {
        const Point o = P(r.origin());
        return Rect{o.x, o.y, r.width * k, r.height * k};
    };
    const float fs = float(side);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        Glyph g;
        g.character = e.character, g.line = e.line, g.word = e.word, g.page = pageOf[i];
        g.pen = P(e.pen), g.ink = R(e.ink), g.box = R(e.box);
        for (std::size_t l = 0; l < layers.size(); ++l) {
            const Placement& at = placed[i][l];
            // Edges are fractions of the page, with y from the top. Layers the title lacks leave
            // their cell unset, which the piece cutters check for.
            g.cells[std::size_t(layers[l])] =
                Cell{float(at.x) / fs, float(at.y) / fs, float(at.x + at.w) / fs, float(at.y + at.h) / fs};
        }
        for (const Point& p : routes[i]) g.route.push_back(P(p));
        sprites->glyphs.push_back(std::move(g));
    }

    std::vector<PageBytes> bytes;
    // These only point into the page bitmaps, so they are collected once that vector has stopped
    // growing.
    for (const draw::Bitmap& b : pageBitmaps) bytes.push_back({b.pixels.data(), b.bytesPerRow()});
    if (copy.grain) {
        // The cutter adds atlas pixels straight to canvas positions, so the two units must agree.
        // They do at fineness 1, which is what draw() asks for.
        std::vector<float> records = dustRecords(sprites->glyphs, bytes, side, s * orZero(copy.grain));
        // If no buffer is made the sprites are still returned, only without dust. The divisor has
        // to match the 12 floats written for each piece.
        if (auto buffer = makeSpriteBuffer(records))
            sprites->dust = Pieces{*buffer, int(records.size() / dustPieceFloats)};
    }
    if (copy.shardSize) {
        std::vector<float> records = shardRecords(sprites->glyphs, bytes, side, s * orZero(copy.shardSize));
        if (auto buffer = makeSpriteBuffer(records))
            sprites->shards = Pieces{*buffer, int(records.size() / shardCornerFloats)};
    }
    sprites->bounds = {ox * k, oy * k, laid->width * k, laid->height * k};
    sprites->fineness = f;
    return sprites;
}

std::shared_ptr<const TitleSprites> TitleSprites::cached(const TextOverlay& title, double width, double height,
                                                         double fineness)
{
    // Atlases drawn for half-float frames are uploaded by that pipeline; the
    // texture is 8-bit either way, so one atlas serves both.
    const std::string key = TextRenderer::cacheKey(title, width, height) + "|" + finenessText(fineness);
    // Pages uploaded to a graphics device since released are made again.
    const auto current = [](const TitleSprites& sprites) {
        return std::none_of(sprites.pages.begin(), sprites.pages.end(),
                            [](const SpriteTexture& page) { return page.texture && page.texture->stale(); });
    };
    // A stale entry is treated as a miss, and the new atlas is inserted under the same key.
    if (auto hit = cache().value(key); hit && current(**hit)) return *hit;
    auto made = make(title, width, height, fineness);
    // Failures are not stored, so the next call tries again.
    if (!made) return nullptr;
    std::size_t cost = 0;
    // Four bytes for each pixel of the full-size level, without the smaller mip levels: a side of
    // 2048 costs 16777216.
    for (const SpriteTexture& p : made->pages) cost += std::size_t(p.side) * std::size_t(p.side) * 4;
    cache().insert(key, made, std::max<std::size_t>(cost, 1));
    return made;
}

} // namespace ravelmoss
