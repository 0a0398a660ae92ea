/*
 * Lays out text as square cells from a built-in bitmap font and composites it over a picture. Text
 * is split into user-perceived characters, and those of a single code point are looked up in a map
 * built once over the constant glyph table. The lit marks become rectangles in picture
 * coordinates, and the overlay draws these twice, grown for the halo and at their own size for the
 * letters. The halo darkens the picture first and the coloured letters go on top, so the halo
 * never dims them.
 */
#include "core/render/kit/PixelFont.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/internal/Cropping.h"
#include "core/render/internal/Softening.h"
#include "core/render/internal/TextCharacters.h"
#include "platform/draw/BitmapContext.h"
#include "platform/image/filters/Filters.h"

#include <array>
#include <unordered_map>

namespace ravelmoss {

namespace {

struct GlyphRow {
    char32_t character;
    std::array<std::string_view, 7> rows;
};

// Each character may appear once, since the map keeps the first entry for a key. Layout takes the
// width from each string and lights only '#', so a new glyph needs seven rows of five marks to fit
// the fixed 6 by 10 cell spacing.
constexpr GlyphRow glyphTable[] = {
    {U'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {U'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {U'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {U'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
    {U'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {U'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {U'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {U'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {U'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {U'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {U'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {U'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {U'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {U'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {U'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {U'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {U'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {U'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {U'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {U'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {U'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {U'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {U'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {U'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {U'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {U'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {U'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {U'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {U'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {U'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {U'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {U'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {U'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {U'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {U'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {U'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {U':', {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}},
    {U'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {U'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {U'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {U'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {U',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {U'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
    {U'"', {".#.#.", ".#.#.", ".....", ".....", ".....", ".....", "....."}},
    {U'>', {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}},
    {U'/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}},
    {U'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {U')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {U'%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
    {U'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
    {U'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {U'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {U'_', {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
    {U'■', {".....", "#####", "#####", "#####", "#####", "#####", "....."}},
    {U'◀', {"....#", "...##", "..###", ".####", "..###", "...##", "....#"}},
    {U'▶', {"#....", "##...", "###..", "####.", "###..", "##...", "#...."}},
};

using GlyphMap = std::unordered_map<char32_t, std::span<const std::string_view>>;

// Built on the first call and then only read; C++ makes the initialisation of a local static
// happen once even when several threads arrive together.
const GlyphMap& glyphs()
{
    static const GlyphMap map = [] {
        GlyphMap m;
        m.reserve(std::size(glyphTable) + 1);
        // The loop variable must stay a reference: the spans point into the table's own arrays,
        // which live as long as the program, whereas a copied row would leave them dangling.
        for (const GlyphRow& g : glyphTable) m.emplace(g.character, std::span<const std::string_view>(g.rows));
        // The space is known to the font but has no rows, so a lookup gives an empty span rather
        // than nullopt.
        m.emplace(U' ', std::span<const std::string_view>());
        return m;
    }();
    return map;
}

} // namespace

// The returned span refers to static storage, so callers may keep it. Test the optional before the
// rows: nullopt means an unknown character, an empty span the space.
std::optional<std::span<const std::string_view>> pixelFontGlyphs(char32_t character)
{
    const GlyphMap& map = glyphs();
    auto it = map.find(character);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// Uses the same splitting as pixelTextCells, so the count agrees with the characters laid out
// there. Line feeds and characters without a glyph count too.
std::size_t pixelTextLength(std::string_view text)
{
    return render::userCharacters(text).size();
}

// Walks a pen through the text and emits one rectangle per lit mark, in reading order and row by
// row within a glyph. With x = 0, top = 70 and cell = 10, the top row of 'A', \".###.\", gives
// cells at x = 10, 20 and 30 with y = 60.
std::vector<Rect> pixelTextCells(std::string_view text, double x, double top, double cell)
{
    std::vector<Rect> cells;
    double penX = x, penTop = top;
    for (const std::u32string& c : render::userCharacters(text)) {
        if (c == U"\n") {
            penX = x;
            // Down is negative as y points up. Glyphs are 7 rows high, so 3 empty cells remain
            // between lines.
            penTop -= 10 * cell;
            continue;
        }
        // A character made of several code points, such as a letter with a combining accent, has
        // no glyph here and leaves a blank place.
        if (c.size() == 1) {
            if (auto glyph = pixelFontGlyphs(c[0])) {
                for (std::size_t r = 0; r < glyph->size(); ++r) {
                    const std::string_view row = (*glyph)[r];
                    for (std::size_t col = 0; col < row.size(); ++col) {
                        if (row[col] != '#') continue;
                        // A rectangle's origin is its lower left corner, hence r + 1: row 0 spans
                        // from one cell below the pen's top up to it, and row 6 ends 7 cells
                        // below.
                        cells.push_back({penX + double(col) * cell, penTop - double(r + 1) * cell, cell, cell});
                    }
                }
            }
        }
        // Stands outside the glyph test so that spaces and unknown characters keep their place.
        // Five columns plus one empty one make the advance.
        penX += 6 * cell;
    }
    return cells;
}

image::Image pixelTextOverlay(std::string_view text, const image::Image& picture, image::Color color, double x,
                              double top, double cell)
{
    const image::Extent& extent = picture.extent();
    // The later steps need a finite rectangle to clip the masks to, so an empty or infinite
    // picture comes back untouched.
    if (extent.isEmpty() || extent.isInfinite()) return picture;
    const Rect rect = extent.rect();
    const std::vector<Rect> cells = pixelTextCells(text, x, top, cell);
    if (cells.empty()) return picture;

    // Makes a drawing routine for a given growth. The inner lambda copies `grow`, a parameter that
    // is gone once the outer call returns, but refers to `cells`, which must outlive the drawing.
    auto fillCells = [&cells](double grow) {
        return [&cells, grow](draw::BitmapContext& context) {
            draw::Path path;
            // A negative inset enlarges: a cell of 10 grown by 7 becomes 24 wide. Adjacent grown
            // cells then overlap, and they go into one path that is filled once.
            for (const Rect& c : cells) path.addRect(c.insetBy(-grow, -grow));
            context.fillPath(path);
        };
    };
    // One blur serves both masks, and the margin below is derived from it: for a cell of 10, 7 +
    // 7.2 + 1 = 15.2 around the text. Raising the blur or the growth without the margin would cut
    // the halo off.
    const double sigma = 0.18 * cell;
    // The masks are drawn and blurred only around the text: the halo reaches
    // 0.7 cell out and its blur fades within 4 sigma more, and a mask reads
    // black outside its extent. A caption in a corner then costs a corner,
    // not a whole frame.
    const Rect around = render::boundsOfMarks(cells, 0.7 * cell + 4 * sigma + 1, rect);
    // Text that lies wholly outside the picture, halo included, leaves nothing to draw.
    if (around.isEmpty()) return render::croppedToExtent(picture, extent);
    const image::Image letterMask = grayMaskImage(fillCells(0), around);
    const image::Image haloMask = grayMaskImage(fillCells(0.7 * cell), around);

    image::ColorMatrixVectors dim;
    // Scaling the halo mask to 0.75 caps the darkening: under a full halo a picture value of 0.8
    // keeps a quarter, 0.2.
    dim.r = {0.75, 0, 0, 0};
    dim.g = {0, 0.75, 0, 0};
    dim.b = {0, 0, 0.75, 0};
    const image::Image halo =
        image::colorMatrix(render::softened(haloMask.clampedToExtent(), sigma).cropped(around), dim);
    // Blends black in through the halo. This has to come before the letters, which are then laid
    // over the darkened picture in their full colour.
    const image::Image darkened = ravelmoss::blendWithMask(image::Image::constant({0, 0, 0, 1}), picture, halo);
    // Clamping before the blur keeps the mask's border from fading inwards where the text meets
    // the picture's edge; the crop then limits the result to the drawn area again.
    const image::Image letters = render::softened(letterMask.clampedToExtent(), sigma).cropped(around);
    return ravelmoss::blendWithMask(image::Image::constant(color), darkened, letters);
}

} // namespace ravelmoss
