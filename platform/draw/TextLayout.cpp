#include "platform/draw/TextLayout.h"

#include "platform/draw/internal/FontFace.h"

#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace ravelmoss::draw {

AttributedText::AttributedText(std::string_view utf8, TextStyle style)
    : text_(toUTF16(utf8)), segments_(segmentText(text_)), styles_{std::move(style)},
      styleIndex_(static_cast<size_t>(segments_.characterCount()), 0)
{
}

void AttributedText::modify(int first, int count, const std::function<void(TextStyle&)>& change)
{
    int begin = std::clamp(first, 0, characterCount());
    int end = std::clamp(first + std::max(count, 0), begin, characterCount());
    // Characters that shared a style keep sharing its changed copy. The
    // styles met are few (a title changes one line end at a time, adding a
    // style each time), so a short list beats a table of every style.
    std::vector<std::pair<int, int>> remap;
    for (int c = begin; c < end; ++c) {
        int& index = styleIndex_[c];
        auto found = std::find_if(remap.begin(), remap.end(), [&](const auto& r) { return r.first == index; });
        if (found == remap.end()) {
            TextStyle changed = styles_[index];
            change(changed);
            styles_.push_back(std::move(changed));
            remap.emplace_back(index, static_cast<int>(styles_.size()) - 1);
            found = remap.end() - 1;
        }
        index = found->second;
    }
}

Rect GlyphRun::imageBounds(size_t index) const
{
    const GlyphInfo& g = glyphs[index];
    Rect b = font.glyphBounds(g.glyph);
    if (b.isEmpty())
        return {g.position.x, g.position.y, 0, 0};
    return {b.x + g.position.x, b.y + g.position.y, b.width, b.height};
}

Path GlyphRun::glyphPath(size_t index) const
{
    const GlyphInfo& g = glyphs[index];
    return font.glyphPath(g.glyph).transformed(AffineTransform::translation(g.position.x, g.position.y));
}

Rect TextLine::imageBounds() const
{
    Rect bounds;
    for (const GlyphRun& run : runs)
        for (size_t i = 0; i < run.glyphs.size(); ++i)
            bounds = bounds.unionWith(run.imageBounds(i));
    return bounds;
}

Path TextLine::path() const
{
    Path result;
    for (const GlyphRun& run : runs)
        for (size_t i = 0; i < run.glyphs.size(); ++i)
            result.addPath(run.glyphPath(i));
    return result;
}

double TextLine::offsetForCharacter(int character) const
{
    if (characterOffsets.empty())
        return 0;
    size_t index = static_cast<size_t>(std::clamp(character - firstCharacter, 0, static_cast<int>(characterOffsets.size()) - 1));
    return characterOffsets[index];
}

namespace {

struct ShapedGlyph {
    std::uint32_t glyph;
    double dx, dy, advance;
    int character;
};

struct ShapedRun {
    Font font;
    int styleIndex;
    std::vector<ShapedGlyph> glyphs; // in visual order within the run
    UBiDiLevel level = 0;             // odd: right to left
    int firstCharacter = 0, endCharacter = 0; // the characters [first, end) shaped
    // +1 when the glyphs' characters never fall along the run, −1 when they
    // never rise, 0 otherwise: a line's glyphs are then found by search.
    int order = 0;
};

char32_t codePointAt(const std::u16string& text, int& i, int end)
{
    UChar32 c;
    U16_NEXT(text.data(), i, end, c);
    return static_cast<char32_t>(c);
}

// The same breaks at which a title's lines end in the model (endsWithLineBreak),
// so that the lines a title animates by are the lines drawn.
bool isHardBreak(char32_t c)
{
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool characterIsHardBreak(const AttributedText& text, int character)
{
    const auto& starts = text.segments().characterStarts;
    int i = starts[character];
    int end = starts[character + 1];
    return i < end && isHardBreak(codePointAt(text.utf16(), i, end));
}

// The face that draws a character: the style's own when it has every code
// point, else a fallback; emoji prefer the colour emoji face.
std::shared_ptr<const FontFace> faceFor(const AttributedText& text, int character,
                                        const std::shared_ptr<const FontFace>& primary)
{
    const auto& starts = text.segments().characterStarts;
    int end = starts[character + 1];
    bool emoji = false;
    char32_t first = 0, missing = 0;
    for (int i = starts[character]; i < end;) {
        char32_t c = codePointAt(text.utf16(), i, end);
        if (!first)
            first = c;
        if (c == 0xFE0F || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION))
            emoji = true;
        if (!missing && !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
            !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) && !primary->nominalGlyph(c))
            missing = c;
    }
    if (emoji)
        if (auto face = fonts::fallbackFor(first, true); face && face->nominalGlyph(first))
            return face;
    if (!missing)
        return primary;
    if (auto face = fonts::fallbackFor(missing, false, primary->bold(), primary->italic()))
        return face;
    return primary;
}

// Shapes characters [begin, end) of one paragraph (no hard breaks inside);
// `baseLevel` is the paragraph's own direction (odd: right to left).
std::vector<ShapedRun> shapeParagraph(const AttributedText& text, int begin, int end, UBiDiLevel& baseLevel)
{
    std::vector<ShapedRun> runs;
    const auto& starts = text.segments().characterStarts;
    const std::u16string& utf16 = text.utf16();

    // Embedding levels of the Unicode bidirectional algorithm, per character.
    std::vector<UBiDiLevel> levels(static_cast<size_t>(end - begin), 0);
    baseLevel = 0;
    if (end > begin) {
        UErrorCode status = U_ZERO_ERROR;
        UBiDi* bidi = ubidi_open();
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(utf16.data() + starts[begin]), starts[end] - starts[begin],
                      UBIDI_DEFAULT_LTR, nullptr, &status);
        if (U_SUCCESS(status)) {
            baseLevel = ubidi_getParaLevel(bidi);
            for (int c = begin; c < end; ++c)
                levels[static_cast<size_t>(c - begin)] = ubidi_getLevelAt(bidi, starts[c] - starts[begin]);
        }
        ubidi_close(bidi);
    }
    auto levelOf = [&](int c) { return levels[static_cast<size_t>(c - begin)]; };

    int c = begin;
    while (c < end) {
        int styleIndex = text.styleIndexOf(c);
        const TextStyle& style = text.style(styleIndex);
        std::shared_ptr<const FontFace> face = faceFor(text, c, style.font.face());
        int runEnd = c + 1;
        while (runEnd < end && text.styleIndexOf(runEnd) == styleIndex && levelOf(runEnd) == levelOf(c) &&
               faceFor(text, runEnd, style.font.face()) == face)
            ++runEnd;

        ShapedRun run{face == style.font.face() ? style.font : *Font::fromFace(face, style.font.size()), styleIndex, {},
                      levelOf(c), c, runEnd};
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(utf16.data()), static_cast<int>(utf16.size()),
                            static_cast<unsigned>(starts[c]), starts[runEnd] - starts[c]);
        hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        std::vector<hb_feature_t> features;
        auto feature = [&](const char* text) {
            hb_feature_t f;
            if (hb_feature_from_string(text, -1, &f))
                features.push_back(f);
        };
        if (!style.ligatures) {
            feature("liga=0");
            feature("clig=0");
            feature("dlig=0");
            feature("hlig=0");
        }
        if (style.tabularDigits)
            feature("tnum=1");
        hb_shape(face->shaper(), buffer, features.data(), static_cast<unsigned>(features.size()));

        unsigned count = 0;
        hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
        double k = style.font.size() / face->unitsPerEm();
        // Clusters are UTF-16 offsets; characters are found by search.
        for (unsigned i = 0; i < count; ++i) {
            int offset = static_cast<int>(infos[i].cluster);
            int character = static_cast<int>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
            run.glyphs.push_back({infos[i].codepoint, positions[i].x_offset * k, positions[i].y_offset * k,
                                  positions[i].x_advance * k, character});
        }
        hb_buffer_destroy(buffer);
        // Space goes after each character in reading order: right of its
        // glyphs in a left-to-right run, left of them in a right-to-left one
        // (glyphs are in visual order, so that glyph advances and is drawn
        // the space further on). Never between letters that join: it would
        // tear a joined word into pieces.
        if (style.kerning != 0 && std::isfinite(style.kerning)) {
            const bool rtl = run.level % 2;
            for (size_t i = 0; i < run.glyphs.size(); ++i) {
                ShapedGlyph& g = run.glyphs[i];
                const bool edge = rtl ? i == 0 || run.glyphs[i - 1].character != g.character
                                      : i + 1 == run.glyphs.size() || run.glyphs[i + 1].character != g.character;
                if (!edge || joinsNext(text.utf16(), text.segments(), g.character))
                    continue;
                g.advance += style.kerning;
                if (rtl)
                    g.dx += style.kerning;
            }
        }
        auto character = [](const ShapedGlyph& g) { return g.character; };
        if (std::ranges::is_sorted(run.glyphs, std::less<>(), character))
            run.order = 1;
        else if (std::ranges::is_sorted(run.glyphs, std::greater<>(), character))
            run.order = -1;
        runs.push_back(std::move(run));
        c = runEnd;
    }
    return runs;
}

struct Paragraph {
    int begin;     // first character
    int end;       // one past the last character before the break
    bool hasBreak; // whether a hard-break character follows at `end`
    std::vector<ShapedRun> runs;
    std::vector<double> advances; // per character of [begin, end)
    UBiDiLevel baseLevel = 0;
};

std::vector<Paragraph> paragraphsOf(const AttributedText& text)
{
    std::vector<Paragraph> paragraphs;
    int n = text.characterCount();
    int begin = 0;
    for (int c = 0; c <= n; ++c) {
        bool isBreak = c < n && characterIsHardBreak(text, c);
        if (!isBreak && c < n)
            continue;
        // A final line feed ends the last line; it does not open an empty one.
        if (c == n && begin == n && !paragraphs.empty())
            break;
        UBiDiLevel baseLevel = 0;
        Paragraph p{begin, c, isBreak, shapeParagraph(text, begin, c, baseLevel), {}, baseLevel};
        p.advances.assign(static_cast<size_t>(c - begin), 0.0);
        for (const ShapedRun& run : p.runs)
            for (const ShapedGlyph& g : run.glyphs)
                p.advances[static_cast<size_t>(g.character - begin)] += g.advance;
        paragraphs.push_back(std::move(p));
        begin = c + 1;
    }
    return paragraphs;
}

// The glyphs of a run whose characters lie in [begin, end), as indices
// [first, last) of a span to look through: exactly those glyphs when the
// run's characters are in order, all of the run when they are not.
std::pair<size_t, size_t> glyphSpan(const ShapedRun& run, int begin, int end)
{
    const auto& glyphs = run.glyphs;
    auto at = [&](auto it) { return static_cast<size_t>(it - glyphs.begin()); };
    if (run.order > 0) {
        auto first = std::partition_point(glyphs.begin(), glyphs.end(), [&](const ShapedGlyph& g) { return g.character < begin; });
        auto last = std::partition_point(first, glyphs.end(), [&](const ShapedGlyph& g) { return g.character < end; });
        return {at(first), at(last)};
    }
    if (run.order < 0) {
        auto first = std::partition_point(glyphs.begin(), glyphs.end(), [&](const ShapedGlyph& g) { return g.character >= end; });
        auto last = std::partition_point(first, glyphs.end(), [&](const ShapedGlyph& g) { return g.character >= begin; });
        return {at(first), at(last)};
    }
    return {0, glyphs.size()};
}

// Where the characters of a line lie, from the pens and advances their
// glyphs were placed at: a character that drew no glyph of its own shares
// the advance of the ligature before it, in reading order; one that starts
// a line or a hard break lies where the next one starts, with no width.
void placeExtents(const AttributedText& text, const std::vector<const Paragraph*>& paragraphs, int begin,
                  const std::vector<double>& offsets, const std::vector<bool>& placed,
                  std::vector<CharacterExtent>& extents)
{
    const size_t count = extents.size();
    // Characters come in order, and so do the paragraphs holding them.
    size_t paragraph = 0;
    for (size_t i = 0; i < count; ++i) {
        if (placed[i]) {
            extents[i].left = offsets[i];
            continue;
        }
        const int character = begin + static_cast<int>(i);
        while (paragraph + 1 < paragraphs.size() && paragraphs[paragraph]->end < character)
            ++paragraph;
        const bool rightToLeft = !paragraphs.empty() && paragraphs[paragraph]->baseLevel % 2 == 1;
        extents[i] = {offsets[i], 0, rightToLeft};
    }
    for (size_t i = 0; i < count;) {
        size_t next = i + 1;
        if (!placed[i]) {
            i = next;
            continue;
        }
        while (next < count && !placed[next] && !characterIsHardBreak(text, begin + static_cast<int>(next)))
            ++next;
        const size_t parts = next - i;
        if (parts > 1) {
            const CharacterExtent whole = extents[i];
            const double share = whole.width / static_cast<double>(parts);
            for (size_t j = 0; j < parts; ++j) {
                const double step = static_cast<double>(whole.rightToLeft ? parts - 1 - j : j);
                extents[i + j] = {whole.left + step * share, share, whole.rightToLeft};
            }
        }
        i = next;
    }
}

// The line of characters [begin, end) of the paragraphs; `totalCount` may
// count a hard break after them as part of the line. Only the runs and
// glyphs of the line are visited, so that wrapping a long paragraph costs
// in proportion to its length.
TextLine buildLine(const AttributedText& text, const std::vector<const Paragraph*>& paragraphs, int begin, int end,
                   int totalCount, bool withExtents)
{
    TextLine line;
    line.firstCharacter = begin;
    line.characterCount = totalCount;
    line.endsWithBreak = totalCount > end - begin;
    double x = 0;
    // Where each character starts: the leftmost pen of its glyphs.
    std::vector<double> offsets(static_cast<size_t>(totalCount) + 1, std::nan(""));
    std::vector<CharacterExtent> extents(withExtents ? static_cast<size_t>(totalCount) : 0);
    std::vector<bool> placed(withExtents ? static_cast<size_t>(totalCount) : 0, false);
    for (const Paragraph* p : paragraphs) {
        // The runs that have characters on this line, put in visual order.
        // Runs follow each other in the paragraph's logical order.
        std::vector<const ShapedRun*> onLine;
        std::vector<std::pair<size_t, size_t>> spans;
        auto firstRun = std::partition_point(p->runs.begin(), p->runs.end(),
                                             [&](const ShapedRun& run) { return run.endCharacter <= begin; });
        for (auto run = firstRun; run != p->runs.end() && run->firstCharacter < end; ++run) {
            auto span = glyphSpan(*run, begin, end);
            if (std::any_of(run->glyphs.begin() + static_cast<long>(span.first),
                            run->glyphs.begin() + static_cast<long>(span.second),
                            [&](const ShapedGlyph& g) { return g.character >= begin && g.character < end; })) {
                onLine.push_back(&*run);
                spans.push_back(span);
            }
        }
        std::vector<UBiDiLevel> runLevels;
        for (const ShapedRun* run : onLine)
            runLevels.push_back(run->level);
        std::vector<int32_t> visual(onLine.size());
        if (!onLine.empty())
            ubidi_reorderVisual(runLevels.data(), static_cast<int32_t>(runLevels.size()), visual.data());
        for (int32_t index : visual) {
            const ShapedRun& run = *onLine[static_cast<size_t>(index)];
            auto [first, last] = spans[static_cast<size_t>(index)];
            GlyphRun out{run.font, text.style(run.styleIndex), {}};
            for (size_t i = first; i < last; ++i) {
                const ShapedGlyph& g = run.glyphs[i];
                if (g.character < begin || g.character >= end)
                    continue;
                double& offset = offsets[static_cast<size_t>(g.character - begin)];
                if (std::isnan(offset) || x < offset)
                    offset = x;
                if (withExtents) {
                    CharacterExtent& extent = extents[static_cast<size_t>(g.character - begin)];
                    extent.width += g.advance;
                    extent.rightToLeft = run.level % 2;
                    placed[static_cast<size_t>(g.character - begin)] = true;
                }
                int word = text.segments().wordOfCharacter[static_cast<size_t>(g.character)];
                if (word >= 0)
                    out.glyphs.push_back({g.glyph, {x + g.dx, g.dy}, g.advance, g.character, word});
                x += g.advance;
            }
            if (!out.glyphs.empty()) {
                line.ascent = std::max(line.ascent, run.font.ascent());
                line.descent = std::max(line.descent, run.font.descent());
                line.leading = std::max(line.leading, run.font.leading());
                line.runs.push_back(std::move(out));
            }
        }
    }
    line.width = x;
    // Characters without a glyph (a hard break, a letter inside a ligature)
    // start where the next one does.
    offsets.back() = x;
    for (size_t i = offsets.size() - 1; i-- > 0;)
        if (std::isnan(offsets[i]))
            offsets[i] = offsets[i + 1];
    if (withExtents) {
        placeExtents(text, paragraphs, begin, offsets, placed, extents);
        line.characterExtents = std::move(extents);
    }
    line.characterOffsets = std::move(offsets);
    // Trailing white space, scanning back over the characters of the line.
    double trailing = 0;
    for (auto it = paragraphs.rbegin(); it != paragraphs.rend(); ++it) {
        const Paragraph* p = *it;
        bool done = false;
        for (int c = std::min(end, p->end) - 1; c >= std::max(begin, p->begin); --c) {
            if (text.segments().wordOfCharacter[static_cast<size_t>(c)] >= 0) {
                done = true;
                break;
            }
            trailing += p->advances[static_cast<size_t>(c - p->begin)];
        }
        if (done)
            break;
    }
    line.trailingWhitespaceWidth = trailing;
    if (line.runs.empty()) {
        int character = std::clamp(begin, 0, std::max(0, text.characterCount() - 1));
        const Font& font = text.characterCount() ? text.styleOf(character).font : text.style(0).font;
        line.ascent = font.ascent();
        line.descent = font.descent();
        line.leading = font.leading();
    }
    return line;
}

// Break opportunities of a paragraph, as character indices after `begin`.
std::vector<int> breakOpportunities(const AttributedText& text, const Paragraph& p)
{
    std::vector<int> result;
    const auto& starts = text.segments().characterStarts;
    int from = starts[p.begin], to = starts[p.end];
    icu::UnicodeString string(false, reinterpret_cast<const UChar*>(text.utf16().data() + from), to - from);
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    icu::BreakIterator* lines = iterator.get();
    if (!lines) {
        for (int c = p.begin + 1; c <= p.end; ++c)
            result.push_back(c);
        return result;
    }
    lines->setText(string);
    for (int32_t b = lines->next(); b != icu::BreakIterator::DONE; b = lines->next()) {
        int offset = from + b;
        auto it = std::lower_bound(starts.begin() + p.begin, starts.begin() + p.end + 1, offset);
        if (it != starts.end() && *it == offset)
            result.push_back(static_cast<int>(it - starts.begin()));
    }
    lines->setText(icu::UnicodeString());
    if (result.empty() || result.back() != p.end)
        result.push_back(p.end);
    return result;
}

} // namespace

TextLine TextLine::make(const AttributedText& text)
{
    std::vector<Paragraph> paragraphs = paragraphsOf(text);
    std::vector<const Paragraph*> all;
    for (const Paragraph& p : paragraphs)
        all.push_back(&p);
    return buildLine(text, all, 0, text.characterCount(), text.characterCount(), false);
}

TextLayout TextLayout::make(const AttributedText& text, const ParagraphStyle& style, double wrapWidth, bool withExtents)
{
    TextLayout layout;
    layout.style_ = style;
    bool wraps = std::isfinite(wrapWidth) && wrapWidth >= 0;
    std::vector<Paragraph> paragraphs = paragraphsOf(text);
    for (const Paragraph& p : paragraphs) {
        std::vector<const Paragraph*> one{&p};
        int breakCount = p.hasBreak ? 1 : 0;
        std::vector<double> prefix(p.advances.size() + 1, 0.0);
        for (size_t i = 0; i < p.advances.size(); ++i)
            prefix[i + 1] = prefix[i] + p.advances[i];
        auto fittingWidth = [&](int from, int to) {
            // White space at the end of a line may hang past the wrap width.
            int last = to;
            while (last > from && text.segments().wordOfCharacter[static_cast<size_t>(last - 1)] < 0)
                --last;
            return prefix[static_cast<size_t>(last - p.begin)] - prefix[static_cast<size_t>(from - p.begin)];
        };
        if (!wraps || fittingWidth(p.begin, p.end) <= wrapWidth + 1e-9) {
            layout.lines_.push_back(buildLine(text, one, p.begin, p.end, p.end - p.begin + breakCount, withExtents));
            continue;
        }
        std::vector<int> opportunities = breakOpportunities(text, p);
        size_t next = 0; // the first opportunity past the line's start
        int lineStart = p.begin;
        while (lineStart < p.end) {
            while (next < opportunities.size() && opportunities[next] <= lineStart)
                ++next;
            int best = -1;
            for (size_t i = next; i < opportunities.size(); ++i) {
                if (fittingWidth(lineStart, opportunities[i]) <= wrapWidth + 1e-9)
                    best = opportunities[i];
                else
                    break;
            }
            if (best < 0) {
                best = lineStart + 1;
                while (best < p.end && fittingWidth(lineStart, best + 1) <= wrapWidth + 1e-9)
                    ++best;
            }
            int count = best - lineStart + (best == p.end ? breakCount : 0);
            layout.lines_.push_back(buildLine(text, one, lineStart, best, count, withExtents));
            lineStart = best;
        }
    }
    return layout;
}

Size TextLayout::size() const
{
    double width = 0, height = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const TextLine& line = lines_[i];
        width = std::max(width, line.widthWithoutTrailingWhitespace());
        height += line.ascent + line.descent + line.leading;
        if (i + 1 < lines_.size())
            height += style_.lineSpacing;
    }
    return {width, height};
}

std::vector<Point> TextLayout::lineOrigins(const Rect& frame) const
{
    std::vector<Point> origins;
    double top = frame.maxY();
    for (const TextLine& line : lines_) {
        double baseline = top - line.ascent;
        double slack = frame.width - line.widthWithoutTrailingWhitespace();
        double x = frame.minX();
        if (style_.alignment == TextAlignment::center)
            x += slack / 2;
        else if (style_.alignment == TextAlignment::right)
            x += slack;
        origins.push_back({x, baseline});
        top = baseline - line.descent - line.leading - style_.lineSpacing;
    }
    return origins;
}

} // namespace ravelmoss::draw
