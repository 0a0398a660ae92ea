/*
 * Turns a laid-out title into caret positions, line ends, hit tests and selection rectangles in
 * view coordinates. The constructor takes the title renderer's shared layout and flattens it into
 * a table of lines, top to bottom, which the other methods only read. Three numberings meet here:
 * UTF-16 positions (what callers pass and get back), character indices (what the layout's lines
 * count in) and line indices; characterOf and positionOf convert between the first two. A line
 * whose `drawn` is -1 has no counterpart in the layout, so its index has to be tested before the
 * layout's lines are looked up.
 */
#include "Ravelmoss/canvas/TypedTitleLayout.h"

#include "core/titles/TextRenderer.h"
#include "platform/draw/TextLayout.h"
#include "platform/draw/TextSegmentation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ravelmoss {

// Leaves at least one entry in `lines_` on every path, which the clamps to lineCount() - 1 and the
// search in lineAt rely on.
TypedTitleLayout::TypedTitleLayout(const TextOverlay& title, Size canvas, double scale, Point canvasOrigin)
    : title_(title), canvas_(canvas), scale_(scale), canvasOrigin_(canvasOrigin)
{
    const std::u16string text = draw::toUTF16(title.string);
    length_ = int(text.size());
    // The renderer lays an empty title out as one space: so does this.
    const draw::TextSegments segments = draw::segmentText(text.empty() ? std::u16string(u" ") : text);
    starts_ = segments.characterStarts;
    words_ = segments.wordOfCharacter;

    laid_ = TextRenderer::sharedLayout(title, canvas.width, canvas.height);
    const Rect placed = laid_ ? TextRenderer::frame(title, *laid_, canvas.width, canvas.height) : Rect{};
    if (!laid_ || laid_->frame.lines().empty() || !placed.isFinite()) {
        laid_.reset();
        frame_ = {canvasOrigin.x, canvasOrigin.y, 0, 0};
        lines_.push_back({canvasOrigin.x, canvasOrigin.y, 0, 0, -1});
        return;
    }
    const double s = scale;
    // Set before `view` is first called, since that lambda reads `frame_` for its offset.
    frame_ = {canvasOrigin.x + s * placed.x, canvasOrigin.y + s * placed.y, s * placed.width, s * placed.height};

    // The layout's lines lie in the title's bitmap, y up.
    const TextRenderer::Layout& laid = *laid_;
    const std::vector<Point> origins = laid.frame.lineOrigins(laid.textRect);
    const auto& drawn = laid.frame.lines();
    // Flips y as it scales: with a layout 40 high, a scale of 2 and the frame's top at 100, a
    // baseline at y 10 lands at 100 + 2 * 30 = 160.
    const auto view = [&](Point p) { return Point{frame_.x + s * p.x, frame_.y + s * (laid.height - p.y)}; };
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const Point at = view(origins[i]);
        lines_.push_back({at.x, at.y, s * drawn[i].ascent, s * drawn[i].descent, int(i)});
    }
    if (!drawn.back().endsWithBreak || length_ == 0)
        return;
    // The line a final break opens, set as an empty line of the title's own
    // face would be: its origin where the alignment puts an empty line.
    const draw::TextLine& last = drawn.back();
    // The last line's own measures serve when no face can be had.
    double ascent = last.ascent, descent = last.descent;
    if (const auto face = TextRenderer::font(title, laid.fontSize)) {
        ascent = face->ascent();
        descent = face->descent();
    }
    // Still y up, so the next line lies at a smaller y. From a last baseline at 50 with descent 4,
    // leading 1, line spacing 5 and a new ascent of 16, the new baseline is 24.
    const double baseline = origins.back().y - last.descent - last.leading - laid.lineSpacing - ascent;
    const Rect& column = laid.textRect;
    const double x = title.alignment == TextAlignment::left     ? column.minX()
                     : title.alignment == TextAlignment::center ? column.midX()
                                                                : column.maxX();
    const Point at = view({x, baseline});
    lines_.push_back({at.x, at.y, s * ascent, s * descent, -1});
}

TypedTitleLayout::~TypedTitleLayout() = default;

// A position inside a character counts as that character's start: with starts 0, 1, 3, position 2
// gives character 1.
int TypedTitleLayout::characterOf(int position) const
{
    const int clamped = std::clamp(position, 0, length_);
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), clamped);
    return std::max(int(after - starts_.begin()) - 1, 0);
}

// The cap at `length_` keeps the space laid out for an empty title from giving a position past its
// text.
int TypedTitleLayout::positionOf(int character) const
{
    const int index = std::clamp(character, 0, int(starts_.size()) - 1);
    return std::min(starts_[std::size_t(index)], length_);
}

// The end of the text belongs to the last line whatever the side, and so to the line a final break
// opens when there is one. Elsewhere the search needs the lines' first characters in ascending
// order.
int TypedTitleLayout::lineOf(int position, CaretAffinity side) const
{
    if (!laid_)
        return 0;
    if (position >= length_)
        return lineCount() - 1;
    const auto& drawn = laid_->frame.lines();
    const int character = characterOf(position);
    // The last line starting at or before the character: at a wrap, the
    // position between two lines is the next line's start.
    const auto after = std::partition_point(drawn.begin(), drawn.end(),
                                            [&](const draw::TextLine& l) { return l.firstCharacter <= character; });
    const int line = std::max(int(after - drawn.begin()) - 1, 0);
    // Only where nothing lies between the two lines is it the end of the
    // line before as well: a space or a break it wraps at stands between.
    if (side == CaretAffinity::lineBefore && line > 0 && lineEnd(line - 1) == position)
        return line - 1;
    return line;
}

// Gives lineBefore only if that side alone puts the position on `line`; if neither side does,
// nextLine is the answer.
CaretAffinity TypedTitleLayout::sideOn(int line, int position) const
{
    return lineOf(position, CaretAffinity::nextLine) != line && lineOf(position, CaretAffinity::lineBefore) == line
               ? CaretAffinity::lineBefore
               : CaretAffinity::nextLine;
}

int TypedTitleLayout::lineStart(int line) const
{
    const Line& l = lines_[std::size_t(std::clamp(line, 0, lineCount() - 1))];
    if (l.drawn < 0)
        return laid_ ? length_ : 0;
    return positionOf(laid_->frame.lines()[std::size_t(l.drawn)].firstCharacter);
}

// The character index before which the line's last insertion point stands. It neither clamps nor
// tests `drawn`, so callers pass a valid line that the layout has.
int TypedTitleLayout::lineEndCharacter(int line) const
{
    const Line& l = lines_[std::size_t(line)];
    const draw::TextLine& drawn = laid_->frame.lines()[std::size_t(l.drawn)];
    const int end = drawn.firstCharacter + drawn.characterCount;
    if (drawn.endsWithBreak)
        return end - 1;
    if (l.drawn + 1 == int(laid_->frame.lines().size()))
        return int(starts_.size()) - 1;
    // A wrapped line: before the white space it wraps at.
    if (end > drawn.firstCharacter && words_[std::size_t(end - 1)] < 0)
        return end - 1;
    return end;
}

int TypedTitleLayout::lineEnd(int line) const
{
    const int index = std::clamp(line, 0, lineCount() - 1);
    if (lines_[std::size_t(index)].drawn < 0)
        return laid_ ? length_ : 0;
    return positionOf(lineEndCharacter(index));
}

// The break's own character is left out of `shown`, so an insertion point before it takes the
// trailing edge of the last letter. A line with no letters keeps its origin.
double TypedTitleLayout::caretX(int line, int character) const
{
    const Line& l = lines_[std::size_t(line)];
    if (l.drawn < 0)
        return l.x;
    const draw::TextLine& drawn = laid_->frame.lines()[std::size_t(l.drawn)];
    const int shown = drawn.characterCount - (drawn.endsWithBreak ? 1 : 0);
    const int index = character - drawn.firstCharacter;
    double x = 0;
    if (index >= 0 && index < shown) {
        // The letter after the insertion point: it stands at its leading edge.
        const draw::CharacterExtent& e = drawn.characterExtents[std::size_t(index)];
        x = e.rightToLeft ? e.left + e.width : e.left;
    } else if (shown > 0) {
        // At the line's end: the trailing edge of its last letter.
        const draw::CharacterExtent& e = drawn.characterExtents[std::size_t(std::clamp(index, 1, shown) - 1)];
        x = e.rightToLeft ? e.left : e.left + e.width;
    }
    return l.x + scale_ * x;
}

Rect TypedTitleLayout::caretRect(int position, CaretAffinity side) const
{
    const int line = lineOf(position, side);
    const Line& l = lines_[std::size_t(line)];
    const double x = laid_ ? caretX(line, characterOf(position)) : l.x;
    return {x, l.baseline - l.ascent, 0, l.ascent + l.descent};
}

// Works from the letters' drawn extents, not their order in the text, since the two differ where
// directions mix.
int TypedTitleLayout::positionInLine(int line, double x) const
{
    if (!laid_)
        return 0;
    const int index = std::clamp(line, 0, lineCount() - 1);
    const Line& l = lines_[std::size_t(index)];
    if (l.drawn < 0)
        return length_;
    const draw::TextLine& drawn = laid_->frame.lines()[std::size_t(l.drawn)];
    const int shown = drawn.characterCount - (drawn.endsWithBreak ? 1 : 0);
    const double local = (x - l.x) / scale_;
    // The letter nearest to x, and which of its edges: an insertion point
    // before a left-to-right letter stands on its left, before a
    // right-to-left one on its right.
    int nearest = -1;
    double distance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < shown; ++i) {
        const draw::CharacterExtent& e = drawn.characterExtents[std::size_t(i)];
        const double d = local < e.left ? e.left - local : local > e.left + e.width ? local - e.left - e.width : 0;
        // Strictly less, so the earlier character wins a tie.
        if (d < distance) {
            distance = d;
            nearest = i;
        }
    }
    int character = drawn.firstCharacter;
    if (nearest >= 0) {
        const draw::CharacterExtent& e = drawn.characterExtents[std::size_t(nearest)];
        // For a letter with left 10 and width 8, the middle is 14. A click at 12 falls before a
        // left-to-right letter, but after a right-to-left one.
        const bool before = (local < e.left + e.width / 2) != e.rightToLeft;
        character = drawn.firstCharacter + nearest + (before ? 0 : 1);
    }
    // The cap holds a click past a wrapped line's closing space to the position before it, which
    // still belongs to this line.
    return positionOf(std::min(character, lineEndCharacter(index)));
}

// Finds the first boundary below y by halving. A boundary lies midway between one line's bottom
// and the next one's top: with these at 40 and 44, y 42 already gives the lower line. Points above
// or below all lines give the first or the last.
int TypedTitleLayout::lineAt(double y) const
{
    const auto below = [&](std::size_t i) {
        const Line& a = lines_[i];
        const Line& b = lines_[i + 1];
        return (a.baseline + a.descent + b.baseline - b.ascent) / 2;
    };
    std::size_t first = 0, count = lines_.size() - 1;
    while (count > 0) {
        const std::size_t half = count / 2;
        if (below(first + half) <= y) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return int(first);
}

// Where a line wraps inside a word, the same position comes back for the end of one line and the
// start of the next; lineAt and sideOn tell them apart.
int TypedTitleLayout::positionAt(Point p) const
{
    return positionInLine(lineAt(p.y), p.x);
}

// Accepts its ends in either order. Breaks get no rectangle, so a selected empty line adds none.
std::vector<Rect> TypedTitleLayout::selectionRects(int from, int to) const
{
    std::vector<Rect> rects;
    if (!laid_)
        return rects;
    const int begin = characterOf(std::min(from, to)), end = characterOf(std::max(from, to));
    if (begin >= end)
        return rects;
    const auto& drawn = laid_->frame.lines();
    for (int line = lineOf(positionOf(begin), CaretAffinity::nextLine); line < lineCount(); ++line) {
        const Line& l = lines_[std::size_t(line)];
        if (l.drawn < 0)
            break;
        const draw::TextLine& d = drawn[std::size_t(l.drawn)];
        if (d.firstCharacter >= end)
            break;
        const int shown = d.characterCount - (d.endsWithBreak ? 1 : 0);
        // The selected letters' spans on this line, merged where they touch.
        std::vector<std::pair<double, double>> spans;
        for (int i = std::max(begin - d.firstCharacter, 0); i < shown && d.firstCharacter + i < end; ++i) {
            const draw::CharacterExtent& e = d.characterExtents[std::size_t(i)];
            if (e.width > 0)
                spans.emplace_back(e.left, e.left + e.width);
        }
        // Letters adjacent in the text may be drawn apart where directions mix, so spans are
        // sorted by left edge before merging: (14, 20), (0, 5), (5, 9) become (0, 9) and (14, 20).
        // The small tolerance absorbs rounding between touching letters.
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<double, double>> merged;
        for (const auto& span : spans) {
            if (!merged.empty() && span.first <= merged.back().second + 1e-6)
                merged.back().second = std::max(merged.back().second, span.second);
            else
                merged.push_back(span);
        }
        for (const auto& [left, right] : merged)
            rects.push_back({l.x + scale_ * left, l.baseline - l.ascent, scale_ * (right - left), l.ascent + l.descent});
    }
    return rects;
}

} // namespace ravelmoss
