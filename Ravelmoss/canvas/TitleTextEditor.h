#pragma once

#include "base/Geometry.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextEdit>

#include <memory>
#include <optional>
#include <utility>

namespace ravelmoss {

struct TextOverlay;

// The borderless text view laid over a title while it is typed into in
// place, styled like the rendered title at the view's scale. Escape, or the
// keyboard going to another part of the window (a click elsewhere), ends the
// editing; a menu (the text's own, on a right-click, among them), the menu
// bar or another window only borrow the keyboard.
class TitleTextEditor : public QTextEdit {
    Q_OBJECT

public:
    explicit TitleTextEditor(QWidget* parent = nullptr);
    ~TitleTextEditor() override;

    // Places the editor on `frame` (view points) and styles it from the title;
    // `scale` is view points per canvas pixel, `canvasHeight` the canvas's
    // height in pixels. The widget covers the frame, and below it the line
    // a line break at the end of the text opens, which the title draws only
    // once something stands on it; of that, only the rows its parent shows.
    // The text keeps its place.
    void configure(const TextOverlay& title, const Rect& frame, double scale, double canvasHeight);

    // The laid-out text's column, in the editor's coordinates.
    QRectF textRect() const;
    // The background box's rectangle (the title's frame), in the editor's
    // coordinates: it may reach past the widget where the canvas cuts it.
    QRectF boxRect() const { return box_; }

    // Input-method text not yet committed is being composed.
    bool hasMarkedText() const { return hasMarkedText_; }

signals:
    void editingEnded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Pastes and drops both arrive here: a title holds plain text only.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    class Caret;
    struct TabStops;
    // Shows the insertion point again, solid, and restarts its blinking.
    void caretMoved();
    // While the canvas cuts the editor, keeps the text scrolled by the rows
    // cut off above.
    void holdScroll();
    // While the keyboard is lent to a menu, the menu bar or another window,
    // the editor watches where it lands next in its window.
    void lend(bool lent);

    Caret* caret_ = nullptr;
    QRectF box_;
    std::optional<QColor> background_;
    std::optional<QColor> border_;
    double backgroundRadius_ = 0;
    double borderWidth_ = 0;
    bool hasMarkedText_ = false;
    bool lent_ = false;
    // Rows of the title's area above the canvas's top edge, left out of the
    // widget: the text is scrolled by as many.
    int scrolledRows_ = 0;
    // The widget is cut to the rows the canvas shows.
    bool cut_ = false;
    // The character and line formats the text was last styled with, and the
    // span of positions changed since (nothing when none changed).
    std::optional<std::pair<QTextCharFormat, QTextBlockFormat>> styled_;
    std::optional<std::pair<int, int>> changed_;
    // Where the drawn title ends the tabs of each line holding one.
    std::unique_ptr<TabStops> tabStops_;
    // No press has reached the editor since the canvas opened it.
    bool pressed_ = false;
};

} // namespace ravelmoss
