#pragma once

#include "base/Geometry.h"
#include "core/model/TextOverlay.h"

#include <memory>
#include <vector>

namespace ravelmoss {

namespace TextRenderer {
struct Layout;
}

// Where a line wraps without white space (between Japanese letters, after a
// hyphen, inside a word longer than the line), the one position between the
// two lines ends the first and starts the second: it is shown at two places,
// and an insertion point there stands on the side it was put on.
enum class CaretAffinity : unsigned char {
    // The start of the next line: where typing, Left, Right and Home leave it.
    nextLine,
    // The end of the line before: where End, a click past that line's end
    // or Up and Down reaching past it put it.
    lineBefore,
};

// A title being typed into in place, laid out as the title renderer lays it
// out, and where each of its lines, insertion points and selections lies in
// the view showing the canvas. The typing view draws the title from this
// layout and places its insertion point, its selection and the clicks it
// takes by it, so that what is typed lies where the title is drawn, in
// every script, face and alignment.
//
// Positions count UTF-16 code units of the text, as the text view does;
// every rectangle and point is in the view's coordinates.
class TypedTitleLayout {
public:
    // `title` holds the text as shown (what is typed, with anything an input
    // method is composing); `canvas` is the project's size in pixels,
    // `scale` view points per canvas pixel, and `canvasOrigin` where the
    // canvas's top-left corner lies in the view.
    TypedTitleLayout(const TextOverlay& title, Size canvas, double scale, Point canvasOrigin);
    ~TypedTitleLayout();

    // Whether the title could be laid out: one that couldn't (an endless
    // size) has one empty line at the canvas's origin.
    bool isValid() const { return bool(laid_); }
    const TextRenderer::Layout& layout() const { return *laid_; }
    const TextOverlay& title() const { return title_; }
    Size canvas() const { return canvas_; }
    double scale() const { return scale_; }
    Point canvasOrigin() const { return canvasOrigin_; }
    // The rectangle the title's drawing covers, as the canvas places it.
    const Rect& frame() const { return frame_; }
    // The text's length in UTF-16 code units.
    int length() const { return length_; }

    // The drawn lines, then, when a line break ends the text, the empty line
    // it opens, where the insertion point after it stands (the title draws
    // that line only once something stands on it).
    int lineCount() const { return int(lines_.size()); }
    // The line the insertion point at `position` stands on, on `side` of a
    // wrap without white space: what draws the insertion point and what the
    // line keys move from both ask this.
    int lineOf(int position, CaretAffinity side) const;
    // The side that keeps `position` on `line`, where a key or a click that
    // aimed at that line put it.
    CaretAffinity sideOn(int line, int position) const;
    int lineStart(int line) const;
    // Where the line ends for the End key: before the break that ends it,
    // at the end of the text, or, where the line wraps, before the white
    // space it wraps at (after it, the insertion point would stand at the
    // start of the next line), or, where it wraps without white space, at
    // the next line's start, shown at this line's end on its side.
    int lineEnd(int line) const;

    // The insertion point before `position`, on the line `side` puts it on,
    // as tall as that line: from the line's ascent to its descent, with no
    // width. Within a right-to-left run it stands on the right of the letter
    // after it; at the end of a line, beside its last letter.
    Rect caretRect(int position, CaretAffinity side) const;
    // The line whose band, extended halfway to its neighbours', holds `y`;
    // the position nearest to `p`, and to `x` on a line.
    int lineAt(double y) const;
    int positionAt(Point p) const;
    int positionInLine(int line, double x) const;
    // The rectangles a selection of the positions between `from` and `to`
    // covers: a run of right-to-left letters inside left-to-right ones may
    // make several on one line.
    std::vector<Rect> selectionRects(int from, int to) const;

private:
    struct Line {
        // The line's origin (on its baseline) and its band, in the view.
        double x = 0;
        double baseline = 0;
        double ascent = 0;
        double descent = 0;
        // The drawn line it is, or −1 for the empty line after a final break.
        int drawn = -1;
    };

    int characterOf(int position) const;
    int positionOf(int character) const;
    int lineEndCharacter(int line) const;
    double caretX(int line, int character) const;

    TextOverlay title_;
    Size canvas_;
    double scale_ = 1;
    Point canvasOrigin_;
    std::shared_ptr<const TextRenderer::Layout> laid_;
    Rect frame_;
    int length_ = 0;
    // The UTF-16 offset where each character of the laid-out text starts,
    // then its length, and each character's word (−1: white space).
    std::vector<int> starts_;
    std::vector<int> words_;
    std::vector<Line> lines_;
};

} // namespace ravelmoss
