#pragma once

#include "platform/draw/Font.h"
#include "base/Geometry.h"
#include "platform/draw/Color.h"
#include "platform/draw/Path.h"
#include "platform/draw/TextSegmentation.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss::draw {

// What a stretch of text looks like.
struct TextStyle {
    TextStyle(Font font, std::optional<Color> color = std::nullopt)
        : font(std::move(font)), color(color)
    {
    }

    Font font;
    // Without a colour the text takes the context's fill colour.
    std::optional<Color> color;
    // Extra space after every character, in points, the last one included,
    // except after a letter that joins the next one (as Arabic letters do
    // inside a word), which stays joined.
    double kerning = 0;
    bool ligatures = true;
    // Digits of equal advance, for counters and clocks.
    bool tabularDigits = false;
    // Above 0: only the outlines are stroked, this wide; below 0: filled and
    // stroked |strokeWidth| wide; 0: as the context's text drawing mode says.
    double strokeWidth = 0;
    // Without one, strokes take the text's colour.
    std::optional<Color> strokeColor;
};

// A text with a style for each character (grapheme cluster).
class AttributedText {
public:
    AttributedText(std::string_view utf8, TextStyle style);

    int characterCount() const { return segments_.characterCount(); }
    const std::u16string& utf16() const { return text_; }
    const TextSegments& segments() const { return segments_; }
    const TextStyle& styleOf(int character) const { return styles_[styleIndex_[character]]; }
    int styleIndexOf(int character) const { return styleIndex_[character]; }
    const TextStyle& style(int index) const { return styles_[index]; }

    // Changes the style of the characters first … first + count − 1 (clamped
    // to the text).
    void modify(int first, int count, const std::function<void(TextStyle&)>& change);

private:
    std::u16string text_;
    TextSegments segments_;
    std::vector<TextStyle> styles_;
    std::vector<int> styleIndex_;
};

struct GlyphInfo {
    std::uint32_t glyph = 0;
    // The glyph's origin relative to the line's baseline origin.
    Point position;
    double advance = 0;
    // The character (grapheme cluster) it was made from, and that
    // character's word (−1 for white space).
    int character = 0;
    int word = 0;
};

// Glyphs of one font and one style, in drawing order.
struct GlyphRun {
    Font font;
    TextStyle style;
    std::vector<GlyphInfo> glyphs;

    // The glyph's ink bounds and outline, relative to the line's origin.
    Rect imageBounds(size_t index) const;
    Path glyphPath(size_t index) const;
};

// Where a character lies on its line, relative to the line's origin: from
// its leftmost pen as far as its glyphs advance, set left to right or right
// to left. The letters one ligature's glyph draws share its advance in
// reading order; a line break lies at the line's end with no width.
struct CharacterExtent {
    double left = 0;
    double width = 0;
    bool rightToLeft = false;
};

// One line of shaped text, origin on its baseline at its left end.
struct TextLine {
    std::vector<GlyphRun> runs;
    int firstCharacter = 0;
    int characterCount = 0;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    // The typographic width: every advance and kerning, trailing white space
    // included.
    double width = 0;
    double trailingWhitespaceWidth = 0;
    // The pen offset at which each character of the line starts, then the
    // line's end. White space moves the pen but makes no glyph in the runs.
    std::vector<double> characterOffsets;
    // Each character's extent, in the line's order of characters: what an
    // insertion point or a selection is placed by. Only in a layout made to
    // place them (they take about as much room as the glyphs).
    std::vector<CharacterExtent> characterExtents;
    // The line's last character is the hard break that ends its paragraph.
    bool endsWithBreak = false;

    double widthWithoutTrailingWhitespace() const { return width - trailingWhitespaceWidth; }
    // The union of the glyphs' ink bounds, relative to the origin.
    Rect imageBounds() const;
    // Every glyph's outline, relative to the origin: text as a path to fill,
    // stroke or clip with.
    Path path() const;
    // The pen offset at which the character starts.
    double offsetForCharacter(int character) const;

    // The whole text set on one line, line feeds included (they draw nothing).
    static TextLine make(const AttributedText& text);
};

enum class TextAlignment { left, center, right };

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::left;
    // Extra space between lines, in points.
    double lineSpacing = 0;
};

// Text broken into lines: at line feeds, and where a line would pass the wrap
// width at the line-break opportunities ICU finds (a word longer than the
// width breaks between characters).
class TextLayout {
public:
    // `withExtents`: each line's characters' extents too, for text being
    // typed into.
    static TextLayout make(const AttributedText& text, const ParagraphStyle& style,
                           double wrapWidth = std::numeric_limits<double>::infinity(), bool withExtents = false);

    const std::vector<TextLine>& lines() const { return lines_; }
    // The size a frame needs to hold every line: the widest line without its
    // trailing white space, and the lines' heights with the spacing between.
    Size size() const;
    // The baseline origins of the lines when the layout fills `frame` from
    // its top, each line aligned within the frame's width.
    std::vector<Point> lineOrigins(const Rect& frame) const;
    const ParagraphStyle& style() const { return style_; }

private:
    std::vector<TextLine> lines_;
    ParagraphStyle style_;
};

} // namespace ravelmoss::draw
