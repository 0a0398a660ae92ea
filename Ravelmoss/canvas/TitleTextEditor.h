#pragma once

#include "Ravelmoss/canvas/ShownPicture.h"
#include "base/Geometry.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QTimer>

#include <initializer_list>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

class QInputMethodEvent;
class QPainter;

namespace ravelmoss {

struct TextOverlay;
class TypedTitleLayout;
enum class CaretAffinity : unsigned char;

// The text view laid over a title while it is typed into in place. The text
// view keeps the text, the keys, the input method, the clipboard and the
// undo steps; what it shows is the title itself, drawn by the title renderer
// from the title's own layout at the view's scale (shadow, outline and box
// with it), and its insertion point, its selection and the clicks, drags
// and line keys it takes are placed by that same layout: what is typed lies
// where the title is drawn, whatever the script, the face or the alignment.
// Escape, or the keyboard going to another part of the window (a click
// elsewhere), ends the editing; a menu (the text's own, on a right-click,
// among them), the menu bar or another window only borrow the keyboard.
class TitleTextEditor : public QTextEdit {
    Q_OBJECT

public:
    explicit TitleTextEditor(QWidget* parent = nullptr);
    ~TitleTextEditor() override;

    // Lays the editor over the title, whose frame (the rectangle its drawing
    // covers) lies at `frame` in its parent's coordinates; `scale` is view
    // points per canvas pixel, `canvas` the canvas's size in pixels. The
    // editor covers the frame, and below it the line a line break at the end
    // of the text opens, which the title draws only once something stands on
    // it; of those, only what its parent shows.
    void configure(const TextOverlay& title, const Rect& frame, double scale, Size canvas);

    // What the viewer shows under the editor's parent: the title is laid
    // over it as the movie's renderer lays a title over its frame, and what
    // the editor marks over the title (the insertion point, the line under
    // what an input method composes) is coloured to read against what is
    // then shown under the mark. Without one, black is taken. Only a picture
    // drawn without the title (`lacksTitle`) has the title laid over it:
    // over one that still shows it as the preview drew it, the editor shows
    // its marks alone, lest the title be seen twice.
    void setPicture(ShownPicture picture, bool lacksTitle = true);
    bool laysTitle() const { return laysTitle_; }
    const ShownPicture& picture() const { return picture_; }

    // The title's frame (its background box), in the editor's coordinates:
    // it may reach past the widget where the canvas cuts it.
    QRectF boxRect() const;
    // Where the insertion point before `position` is drawn, in the editor's
    // coordinates: as tall as its line of the title. Without a position, the
    // insertion point's own (inside what an input method composes), on the
    // side of a wrap it was put on.
    QRectF insertionPointRect(std::optional<int> position = std::nullopt) const;
    // The layout shown, in the coordinates of the editor's parent; null
    // before the editor is configured.
    const TypedTitleLayout* shownLayout() const { return layout_.get(); }

    // Input-method text not yet committed is being composed.
    bool hasMarkedText() const { return !preedit_.isEmpty(); }
    // Types what an input method is composing, as a field does when the
    // keyboard leaves it: what the input method gives where it gives
    // anything, else what is shown.
    void commitComposition();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void editingEnded();
    // The title's frame moved or changed its size in the parent (a key, an
    // input method, a restyle): whatever the parent draws around it is to
    // be drawn again, where it was and where it now is.
    void boxChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Pastes and drops both arrive here: a title holds plain text only.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // How a press that selects goes on as the pointer moves.
    enum class Selecting { none, characters, words, lines };

    // The text as shown: the text view's, with what an input method is
    // composing where it composes it.
    QString shownText() const;
    int shownPosition(int position) const;
    // Lays the title out again when what it shows has changed, and places
    // the editor over it.
    void relayout();
    void place();
    // The title drawn for the rows the editor covers, made again when the
    // layout or the editor's place changed.
    void ensureDrawn();
    // The title laid over the picture for the rows the editor covers, made
    // again where the drawing, the selection, the editor's place or the
    // picture changed.
    void ensureShown();
    // The editor's top-left corner in the parent's device pixels.
    QPoint pixelPosition() const;
    // The colour shown at a device pixel of the parent, under anything
    // the editor marks there.
    QRgb shownPixel(int x, int y) const;
    // The first of `preferred` that reads against what is shown under the
    // part of `where` (the editor's coordinates) that the editor shows, else
    // black or white.
    QColor markColor(const QRectF& where, std::initializer_list<QColor> preferred) const;
    // Reads how the input method formats what it composes into the runs
    // drawn.
    void markComposition(const QInputMethodEvent& event);
    // The bands a stretch of the composition covers, in the editor's
    // coordinates.
    std::vector<QRectF> composedBands(int start, int end) const;
    // What an input method composes, marked over the title as the runs
    // say.
    void ensureComposedDrawn();
    void drawComposition(QPainter& painter) const;
    // The position under a point of the editor, and the line there.
    int positionAt(QPointF at) const;
    int lineAt(QPointF at) const;
    // The insertion point in the shown text, and the side of a wrap it
    // stands on.
    std::pair<int, CaretAffinity> insertionPoint() const;
    // Sets the text cursor where a key or a click that aimed at `line` put
    // it, on the side of a wrap that keeps its insertion point on that line.
    void placeCursor(const QTextCursor& cursor, int line);
    // The line keys (Up, Down, Home, End, Page Up, Page Down, with Shift
    // too), moved through the drawn lines.
    bool moveThroughLines(QKeyEvent* event);
    // Extends the selection a press began to the position under the pointer.
    void extendSelection(QPointF at);
    void startDrag();
    // Offers the selection to the desktop's selection clipboard, as a text
    // field does.
    void publishSelection();
    // Shows the insertion point again, solid, and restarts its blinking.
    void caretMoved();
    // While the keyboard is lent to a menu, the menu bar or another window,
    // the editor watches where it lands next in its window.
    void lend(bool lent);

    std::unique_ptr<TextOverlay> title_;
    Size canvas_;
    double scale_ = 1;
    Point canvasOrigin_;
    std::unique_ptr<TypedTitleLayout> layout_;
    // Counts the layouts made, so that a drawing knows which it was made for.
    quint64 generation_ = 0;

    // The title as drawn for the editor's rows: its box alone when it has
    // one, under the selection, and its text; and what they were drawn for.
    QImage drawnBox_;
    QImage drawnText_;
    std::optional<std::pair<quint64, QRect>> drawnFor_;
    double drawnRatio_ = 0;
    // Each line's letters and shadow as last drawn, kept by what the line
    // draws, in what look, and where within a pixel it stands: a key draws
    // again only the lines it changed. Those of the last drawing and of the
    // one before, so that lines a key moves by half a pixel and back (a
    // centred title's, as its widest line grows) are drawn once each way.
    struct LineTile {
        QImage image;
        QPoint offset;
    };
    std::unordered_map<std::size_t, LineTile> tiles_;
    std::unordered_map<std::size_t, LineTile> olderTiles_;
    std::size_t look_ = 0;
    // The tiles the text was last drawn from and where each lies in the
    // editor's pixels, when it was drawn line by line.
    std::optional<std::vector<std::pair<std::size_t, QRect>>> drawnTiles_;

    // The picture under the canvas; the title as drawn for the editor's
    // rows, its box, the selection and its text, in one layer, and where
    // that layer's corner lies in the parent's device pixels; and that
    // layer laid over the picture, in the parent's pixels, clear where the
    // title has no ink. What they were made for: the drawing, the editor's
    // place, the density, the selection and the picture.
    ShownPicture picture_;
    bool laysTitle_ = true;
    QImage layer_;
    QPoint layerAt_;
    // The tiles the layer is made of, in the parent's pixels, when it holds
    // the lines alone.
    std::optional<std::vector<std::pair<std::size_t, QRect>>> layerTiles_;
    QImage shown_;
    std::uint64_t shownPicture_ = 0;
    // The picture `shown_` was last laid over; and, while the light under
    // the editor is on its way, that picture, drawn under `shown_` as the
    // viewer showed it there, so that the editor looks as it did.
    ShownPicture shownOver_;
    std::optional<ShownPicture> held_;
    using ShownFor = std::tuple<quint64, QRect, double, std::pair<int, int>, std::uint64_t, bool>;
    std::optional<ShownFor> shownFor_;

    // What an input method is composing, and the insertion point within it.
    QString preedit_;
    int preeditCursor_ = 0;
    bool preeditCaretShown_ = true;
    // How the letters an input method composes are marked, stretch by
    // stretch of one look, counted within the composition. Every one is
    // underlined, so that nothing composed passes for typed text; those the
    // input method formats (the clause it converts, the syllable it
    // composes) with a heavier line than those it leaves plain, so that
    // they stand apart from the rest even where it gives only a line; and
    // over a background it gives, the letters take a colour that reads
    // against it, since the title's own may be the background's.
    struct ComposedRun {
        int start = 0;
        int end = 0;
        bool formatted = false;
        QTextCharFormat::UnderlineStyle underline = QTextCharFormat::SingleUnderline;
        // Over a background, the line's colour; elsewhere the one the input
        // method asks for, if any, drawn where it reads against the title.
        QColor lineColor;
        // The background, made opaque, and the letters' colour over it;
        // none where the letters stay the title's own over its own look.
        std::optional<std::pair<QColor, QColor>> background;
    };
    std::vector<ComposedRun> composed_;
    // Counts the changes of the composition's marks, which may change
    // without its text (the clause moving with Left and Right).
    quint64 marksGeneration_ = 0;
    // The letters of the runs with a background, drawn from the title's
    // layout in their own colour, one image a band; and what they were
    // drawn for: the layout, the editor's place, the density and the marks.
    struct ComposedLetters {
        QRectF band;
        QPointF at;
        QImage image;
    };
    std::vector<ComposedLetters> drawnComposed_;
    std::optional<std::tuple<quint64, QRect, double, quint64>> drawnComposedFor_;

    // The side of a wrap the insertion point stands on: the line keys and
    // the clicks keep it on the line they aimed at; whatever else moves the
    // cursor puts it back at the start of the next line.
    CaretAffinity side_;

    // The insertion point's blinking.
    QTimer blink_{this};
    bool caretOn_ = true;
    // Where Up and Down aim, kept from one to the next.
    std::optional<double> goalX_;
    bool movingThroughLines_ = false;

    Selecting selecting_ = Selecting::none;
    // The word or line a double- or triple-click selected, which a drag
    // from it extends by words or lines.
    std::pair<int, int> selectedUnit_;
    // A press on the selection, which either starts a drag of it or, let go
    // where it was, places the insertion point there.
    std::optional<QPointF> dragFrom_;
    // When and where the last double-click was, for a triple-click.
    QElapsedTimer doubleClicked_;
    QPointF doubleClickedAt_;
    // Where a drag over the editor would drop its text.
    std::optional<int> dropAt_;

    bool lent_ = false;
    // No press has reached the editor since the canvas opened it.
    bool pressed_ = false;
};

} // namespace ravelmoss
