#include "Ravelmoss/canvas/TitleTextEditor.h"

#include "core/model/TextOverlay.h"
#include "core/titles/TextRenderer.h"
#include "platform/draw/FontSubstitution.h"
#include "platform/draw/TextSegmentation.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>
#include <QAbstractTextDocumentLayout>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace ravelmoss {

namespace {

QColor qColor(const RGBAColor& c)
{
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

// How far below the top of a document Qt sets the baseline of a line of
// `text` in these formats: measured on a document of its own, which lays
// itself out at once, where the editor's waits until it is shown.
double qtFirstBaseline(const QString& text, const QTextCharFormat& format, const QTextBlockFormat& block)
{
    QTextDocument probe;
    probe.setDocumentMargin(0);
    QTextCursor cursor(&probe);
    cursor.setBlockFormat(block);
    cursor.insertText(text.isEmpty() ? QStringLiteral(" ") : text, format);
    probe.size();
    const QTextLayout* layout = probe.firstBlock().layout();
    if (!layout || layout->lineCount() == 0)
        return 0;
    const QTextLine line = layout->lineAt(0);
    return layout->position().y() + line.y() + line.ascent();
}

// The Qt font of the face a title is drawn with. Qt's font database files
// a face under the family, style and foundry the system's font list gives
// it: asking by family, bold and italic alone would type a light or medium
// member in the family's regular face, and a URW face from its Type 1 copy,
// which kerns and wraps differently. The weight and slant are the
// database's own for that face, so that Qt has no reason to embolden or
// slant it; a face Qt doesn't list falls back to the family's bold and
// italic.
QFont qtFont(const draw::Font& face)
{
    QFont font;
    const auto name = draw::systemFaceName(face);
    QString family = QString::fromStdString(name ? name->family : face.faceFamilyName());
    font.setFamily(family);
    const QString style = name ? QString::fromStdString(name->style) : QString();
    if (name && !name->foundry.empty()) {
        const QString withFoundry = family + QStringLiteral(" [") + QString::fromStdString(name->foundry) + QLatin1Char(']');
        if (QFontDatabase::styles(withFoundry).contains(style))
            family = withFoundry;
    }
    if (!style.isEmpty() && QFontDatabase::styles(family).contains(style)) {
        font.setFamily(family);
        font.setStyleName(style);
        font.setWeight(QFont::Weight(QFontDatabase::weight(family, style)));
        font.setItalic(QFontDatabase::italic(family, style));
    } else {
        font.setBold(face.isBold());
        font.setItalic(face.isItalic());
    }
    return font;
}

} // namespace

// Named, not anonymous: the editor's own state holds these.
namespace titleTextEditor {

// Where the drawn title ends each tab of `paragraph` (one line of the
// editor's text), in view points from the start of the drawn line the tab
// is on, and how far its first tab advances. The title draws a tab as its
// face shapes one: a fixed advance (the face's own, often not a space's),
// spaced by tracking as any letter is, wherever it stands; Qt takes a tab
// to its next tab stop, every 80 pixels unless told. Told a stop where
// each drawn tab ends, Qt puts what follows it there. `column` is the
// drawn text's width in canvas pixels, where a paragraph wraps as it is
// drawn.
struct DrawnTabs {
    QList<QTextOption::Tab> stops;
    double advance = 0;
    // The column they were worked out for, and the widest drawn line's
    // width: a paragraph drawn on one line is drawn the same in any column
    // at least that wide.
    double column = 0;
    double width = 0;
    bool wraps = false;

    bool holdFor(double other) const { return wraps ? other == column : other >= width; }
};

DrawnTabs drawnTabs(const TextOverlay& title, const QString& paragraph, double column, double s, double u)
{
    DrawnTabs tabs;
    tabs.column = column;
    TextOverlay alone = title;
    alone.string = paragraph.toStdString();
    alone.maxWidth = 1;
    const auto laid = TextRenderer::layout(alone, std::nullopt, false, column, u);
    if (!laid)
        return tabs;
    const std::u16string units = paragraph.toStdU16String();
    const std::vector<int>& starts = draw::segmentText(units).characterStarts;
    tabs.wraps = laid->frame.lines().size() > 1;
    for (const draw::TextLine& line : laid->frame.lines()) {
        tabs.width = std::max(tabs.width, line.width);
        const double start = line.offsetForCharacter(line.firstCharacter);
        const int end = std::min(line.firstCharacter + line.characterCount, int(starts.size()) - 1);
        for (int c = line.firstCharacter; c < end; ++c) {
            if (units[std::size_t(starts[std::size_t(c)])] != u'\t')
                continue;
            const double after = line.offsetForCharacter(c + 1);
            if (tabs.stops.isEmpty())
                tabs.advance = s * (after - line.offsetForCharacter(c));
            tabs.stops.append(QTextOption::Tab(s * (after - start), QTextOption::LeftTab));
        }
    }
    // One list for the paragraph's lines, in order of position: a line's
    // tab takes the first stop past where it stands.
    std::sort(tabs.stops.begin(), tabs.stops.end(),
              [](const QTextOption::Tab& a, const QTextOption::Tab& b) { return a.position < b.position; });
    return tabs;
}

} // namespace titleTextEditor

using titleTextEditor::DrawnTabs;

// The drawn column's width (canvas pixels), the view's scale and the
// canvas's height the stops were last worked out for, and the stops of each
// line holding a tab, by its text.
struct TitleTextEditor::TabStops {
    std::optional<std::array<double, 3>> geometry;
    QHash<QString, DrawnTabs> lines;
};

// The insertion point, drawn over the text rather than with it: the text's
// viewport carries the title's drop shadow, and Qt's own caret, drawn
// through that effect, came out as a faint dotted line or not at all.
class TitleTextEditor::Caret : public QWidget {
public:
    explicit Caret(TitleTextEditor* editor) : QWidget(editor), editor_(editor)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        blink_.callOnTimeout(this, [this] {
            on_ = !on_;
            update();
        });
    }

    // Solid from now, then blinking at the desktop's rate (none when it is
    // 0), while the editor has the keyboard; without it, gone and still.
    void restart()
    {
        on_ = true;
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        if (flash > 0 && editor_->hasFocus())
            blink_.start(flash / 2);
        else
            blink_.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!on_ || !editor_->hasFocus() || editor_->isReadOnly() || editor_->textCursor().hasSelection())
            return;
        // The editor's own caret has no width: its rectangle starts at the
        // insertion point, where Qt would start drawing one.
        const QRect at = editor_->cursorRect().translated(editor_->viewport()->pos() - pos());
        const int width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth));
        QPainter(this).fillRect(QRect(at.left(), at.top(), width, at.height()), Qt::white);
    }

private:
    TitleTextEditor* editor_;
    QTimer blink_{this};
    bool on_ = true;
};

TitleTextEditor::TitleTextEditor(QWidget* parent) : QTextEdit(parent), tabStops_(std::make_unique<TabStops>())
{
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Every change of the text is a step of the document's, which undo and
    // redo take back and make again; a history of the editor's own would
    // take back letters the document's steps know nothing of.
    setUndoRedoEnabled(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // A white insertion point, drawn by the layer above the text.
    setCursorWidth(0);
    caret_ = new Caret(this);
    caret_->setGeometry(rect());
    caret_->raise();
    // The span of the text changed since the last styling, carried through
    // later changes.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        const auto moved = [&](int at) {
            if (at < position) return at;
            return at >= position + removed ? at + added - removed : position;
        };
        std::pair<int, int> span{position, position + added};
        if (changed_) span = {std::min(moved(changed_->first), span.first), std::max(moved(changed_->second), span.second)};
        changed_ = span;
    });
    // While the canvas cuts the editor, nothing else scrolls the text: not
    // the insertion point leaving the rows shown, not the wheel. What the
    // canvas doesn't show of the title stays unshown, as the title itself is.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, [this] { holdScroll(); });
        connect(bar, &QScrollBar::rangeChanged, this, [this] { holdScroll(); });
    }
    connect(this, &QTextEdit::cursorPositionChanged, this, &TitleTextEditor::caretMoved);
    connect(this, &QTextEdit::selectionChanged, this, &TitleTextEditor::caretMoved);
}

TitleTextEditor::~TitleTextEditor() = default;

void TitleTextEditor::caretMoved()
{
    caret_->restart();
}

void TitleTextEditor::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    caret_->restart();
    lend(false);
}

void TitleTextEditor::lend(bool lent)
{
    if (lent == lent_)
        return;
    lent_ = lent;
    if (lent)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool TitleTextEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Where the keyboard lent away lands next in this window decides what
    // the lend was. Given back, but to another part of the window (a menu
    // bar handing it back to where it found it), it comes here. Taken by the
    // user (a click elsewhere in the window), the editing ends as if it went
    // there from here.
    if (!lent_ || event->type() != QEvent::FocusIn)
        return QTextEdit::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget == this || widget->window() != window() || qobject_cast<QMenuBar*>(widget))
        return false;
    lend(false);
    switch (static_cast<QFocusEvent*>(event)->reason()) {
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
    case Qt::ActiveWindowFocusReason:
        // Not from within its own focus change.
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                setFocus(Qt::OtherFocusReason);
        });
        break;
    default:
        emit editingEnded();
    }
    return false;
}

void TitleTextEditor::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    caret_->setGeometry(rect());
    caret_->raise();
}

void TitleTextEditor::configure(const TextOverlay& title, const Rect& frame, double s, double u)
{
    // Styling and placing never change the text, but Qt tells every change
    // of the document's formats as one: told, the canvas would write the
    // text shown back into the title, which, when the title changed under
    // the editor (an undo), would undo that change before the editor follows.
    const QSignalBlocker blocker(this);
    const double p = std::max(u * title.fontSize, 4.0);
    const double f = s * p;

    QFont font;
    // The rendered title's lines, in view points: its face's ascent, and
    // the distance from one baseline to the next.
    double ascent = 0.8 * f, pitch = 1.2 * f;
    if (const auto face = TextRenderer::font(title, f)) {
        font = qtFont(*face);
        ascent = face->ascent();
        pitch = face->ascent() + face->descent() + face->leading();
    }
    pitch += f * title.lineSpacing.value_or(0);
    font.setPixelSize(std::max(1, int(std::lround(f))));
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(qColor(title.color));
    // Tracking adds its space after each letter and keeps the face's pair
    // kerning, as the title is drawn: Qt shapes with kerning on and, with
    // letter spacing, without ligatures, which the drawing drops too.
    if (title.tracking && *title.tracking != 0) {
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(f * *title.tracking);
    }
    const double outline = s * u * title.outlineWidth.value_or(0);
    if (outline > 0) format.setTextOutline(QPen(qColor(title.outlineColor.value_or(RGBAColor::black())), outline));

    const Size pad = TextRenderer::pad(title, p, u);
    const double px = s * pad.width;
    const QString text = toPlainText();

    // Restyle the text without moving the caret or the selection: all of it
    // when the style changed, else only the lines changed since the last
    // styling, in one edit, so that Qt lays out again what a key changed and
    // not every line of the title (which it does for each styling edit).
    double qtBaseline = 0;
    {
        QTextBlockFormat block;
        block.setAlignment(title.alignment == TextAlignment::left    ? Qt::AlignLeft
                           : title.alignment == TextAlignment::right ? Qt::AlignRight
                                                                     : Qt::AlignHCenter);
        // Qt's line metrics need not be the rendered face's: it reads them
        // from other tables of the file, and a face Qt doesn't list comes
        // from whatever file Qt finds for the family (a Type 1 copy's ascent
        // is its bounding box's). Every line is as tall as the rendered
        // title's, and the first baseline is put on the rendered one below.
        block.setLineHeight(pitch, QTextBlockFormat::FixedHeight);
        const int last = std::max(document()->characterCount() - 1, 0);
        std::optional<std::pair<int, int>> lines;
        const bool restyled = !styled_ || styled_->first != format || styled_->second != block;
        if (restyled) {
            lines = std::pair{0, last};
        } else if (changed_) {
            const QTextBlock first = document()->findBlock(std::clamp(changed_->first, 0, last));
            const QTextBlock end = document()->findBlock(std::clamp(changed_->second, 0, last));
            lines = std::pair{first.position(), std::min(end.position() + end.length() - 1, last)};
        }
        if (lines) {
            QTextCursor styling(document());
            styling.beginEditBlock();
            styling.setPosition(lines->first);
            styling.setPosition(lines->second, QTextCursor::KeepAnchor);
            styling.setCharFormat(format);
            // As the title draws it: no spacing between letters that join,
            // and none after a line's last character.
            if (format.fontLetterSpacing() != 0) {
                const std::u16string spaced = text.mid(lines->first, lines->second - lines->first).toStdU16String();
                const draw::TextSegments segments = draw::segmentText(spaced);
                QTextCharFormat joined;
                joined.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                joined.setFontLetterSpacing(0);
                const auto& starts = segments.characterStarts;
                for (int c = 0; c < segments.characterCount(); ++c) {
                    const bool lineEnd =
                        c + 1 == segments.characterCount() || spaced[std::size_t(starts[std::size_t(c) + 1])] == u'\n';
                    if (!lineEnd && !draw::joinsNext(spaced, segments, c)) continue;
                    QTextCursor letter(document());
                    letter.setPosition(lines->first + starts[std::size_t(c)]);
                    letter.setPosition(lines->first + starts[std::size_t(c) + 1], QTextCursor::KeepAnchor);
                    letter.mergeCharFormat(joined);
                }
            }
            styling.mergeBlockFormat(block);
            styling.endEditBlock();
        }
        // Each line holding a tab is told where the drawn title ends its
        // tabs: the lines changed since the last styling, or every line when
        // the drawn column, the view's scale or the style changed, since
        // where a line wraps, and so where its tabs stand, follows them.
        // Lines without one keep whatever stops they had, unused.
        const double column = (frame.width - 2 * px) / s;
        const std::array<double, 3> tabGeometry{column, s, u};
        const std::optional<std::array<double, 3>> before = std::exchange(tabStops_->geometry, tabGeometry);
        const bool everyLine = restyled || before != tabGeometry;
        // What a line's tabs were worked out as holds while the style and
        // scale do, and, for a line drawn unwrapped, while the column stays
        // wide enough: typing in one line of many works out that line's.
        QHash<QString, DrawnTabs>& known = tabStops_->lines;
        if (restyled || !before || (*before)[1] != s || (*before)[2] != u ||
            known.size() > 2 * document()->blockCount() + 16)
            known.clear();
        if ((everyLine || lines) && text.contains(QLatin1Char('\t'))) {
            const QTextBlock first = everyLine ? document()->begin() : document()->findBlock(lines->first);
            const QTextBlock end = everyLine ? QTextBlock() : document()->findBlock(lines->second).next();
            std::optional<double> advance;
            for (QTextBlock line = first; line.isValid() && line != end; line = line.next()) {
                const QString paragraph = line.text();
                if (!paragraph.contains(QLatin1Char('\t')))
                    continue;
                auto found = known.find(paragraph);
                if (found == known.end() || !found->holdFor(column))
                    found = known.insert(paragraph, titleTextEditor::drawnTabs(title, paragraph, column, s, u));
                const DrawnTabs& tabs = *found;
                if (!advance || *advance == 0)
                    advance = tabs.advance;
                if (line.blockFormat().tabPositions() == tabs.stops)
                    continue;
                QTextBlockFormat stops;
                stops.setTabPositions(tabs.stops);
                QTextCursor(line).mergeBlockFormat(stops);
            }
            // A tab Qt finds past every stop (where its letters run wider
            // than the drawn ones) goes on by about the drawn tab's advance
            // rather than to Qt's next 80 pixels. The advance is the face's
            // and the style's, the same on every line.
            const double distance = std::max(advance.value_or(0), 1.0 / 64);
            if (advance && tabStopDistance() != distance)
                setTabStopDistance(distance);
        }
        styled_ = std::pair{format, block};
        changed_.reset();
        setCurrentCharFormat(format);
        qtBaseline = qtFirstBaseline(text.section(QLatin1Char('\n'), 0, 0), format, block);
    }

    // The shadow's radius is in pixels of the drawn title, so it grows and
    // shrinks with the view like the title's bitmap does, never with the
    // frame height. It is the text's: it lies on the viewport, which holds
    // only the text, and not on the box drawn beneath it.
    if (title.shadow) {
        const double r = title.shadowRadius.value_or(0.12 * p);
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(viewport()->graphicsEffect());
        if (!shadow) {
            shadow = new QGraphicsDropShadowEffect(viewport());
            viewport()->setGraphicsEffect(shadow);
        }
        shadow->setBlurRadius(s * r);
        shadow->setOffset(s * u * title.shadowOffsetX.value_or(0),
                          s * (title.shadowOffsetY ? u * *title.shadowOffsetY : 0.25 * r));
        shadow->setColor(title.shadowColor ? qColor(*title.shadowColor) : QColor::fromRgbF(0, 0, 0, 0.7f));
    } else {
        viewport()->setGraphicsEffect(nullptr);
    }

    // The box covers the title's frame. The text starts where the rendered
    // title draws it, in a column one caret allowance wider than the
    // rendered text's, which sticks out on the side (or sides) towards which
    // the alignment grows, so that the insertion point at a line's end has
    // room without rewrapping. The allowance also holds the face's furthest
    // overhang past a letter's advance: Qt wraps a line whose last letter's
    // ink would leave the column (a script capital's swash), where the
    // rendered title, which goes by advances, does not. The widget reaches
    // one allowance past the frame on both sides so that this column is
    // never clipped.
    const double overhang = std::max(-QFontMetricsF(font).minRightBearing(), 0.0);
    const double caret = 0.1 * f + 2 + overhang;
    const double shift = title.alignment == TextAlignment::left     ? 0
                         : title.alignment == TextAlignment::center ? caret / 2
                                                                    : caret;
    const double column = std::max(frame.width - 2 * px + caret, 1.0);
    // The rendered text's column starts whole pixels into its bitmap, at
    // most the padding down, and its first baseline lies one ascent below
    // that. Qt's first baseline is put there; where Qt's ascent is the
    // larger, the editor reaches above the frame to make room.
    const double baseline = frame.y + s * (std::floor(2 * pad.height) - pad.height) + ascent;
    const double textTop = baseline - qtBaseline;
    const int left = int(std::floor(frame.x - caret)), top = int(std::floor(std::min(frame.y, textTop)));
    // Qt's last line keeps the spacing after it, which the rendered title
    // leaves out: room for it below, so that the editor never scrolls. A
    // line break at the end opens a line in Qt, where the insertion point
    // goes, which the rendered title only draws once something stands on
    // it: room for that line too, below the title's frame.
    double trailing = std::max(f * title.lineSpacing.value_or(0), 0.0);
    if (text.endsWith(QLatin1Char('\n')))
        trailing += pitch;
    const int right = int(std::ceil(frame.maxX() + caret)), bottom = int(std::ceil(frame.maxY() + trailing));
    // The widget covers only the rows of that area the canvas shows, and
    // the text is scrolled by the rows cut off above: the text's shadow is
    // drawn over the whole widget on every repaint, which for a title of
    // many lines reaching far past the canvas cost time and memory in
    // proportion to all of its lines. The text is laid out as before, the
    // column's width unchanged.
    const int height = std::max(bottom - top, 1);
    int shownTop = top, shownBottom = top + height;
    if (const QWidget* canvas = parentWidget()) {
        shownTop = std::clamp(std::max(top, 0), top, top + height - 1);
        shownBottom = std::clamp(std::min(top + height, canvas->height()), shownTop + 1, top + height);
    }
    const bool wasCut = cut_;
    cut_ = shownTop > top || shownBottom < top + height;
    setGeometry(QRect(left, shownTop, std::max(right - left, 1), shownBottom - shownTop));
    box_ = QRectF(frame.x - left, frame.y - shownTop, frame.width, frame.height);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
    QTextFrameFormat margins = document()->rootFrame()->frameFormat();
    const QTextFrameFormat before = margins;
    const double textLeft = frame.x + px - shift - left;
    margins.setLeftMargin(textLeft);
    margins.setTopMargin(textTop - top);
    margins.setRightMargin(std::max(double(right - left) - textLeft - column, 0.0));
    // Room below the text for any scroll the rows cut off need.
    margins.setBottomMargin(shownTop > top ? height : 0);
    // A new frame format lays every line out again: only when it changes.
    if (margins != before) document()->rootFrame()->setFrameFormat(margins);
    scrolledRows_ = shownTop - top;
    if (cut_ || wasCut)
        verticalScrollBar()->setValue(scrolledRows_);

    background_.reset();
    border_.reset();
    if (title.backgroundColor) background_ = qColor(*title.backgroundColor);
    backgroundRadius_ =
        s * (title.backgroundCornerRadius ? u * *title.backgroundCornerRadius : title.lineBoxes.value_or(false) ? 0 : 0.2 * p);
    borderWidth_ = s * u * title.backgroundOutlineWidth.value_or(0);
    border_ = qColor(title.backgroundOutlineColor.value_or(RGBAColor::black()));
    update();
    viewport()->update();
    caret_->update();
}

QRectF TitleTextEditor::textRect() const
{
    const QRectF laidOut = document()->documentLayout()->frameBoundingRect(document()->rootFrame());
    const QTextFrameFormat margins = document()->rootFrame()->frameFormat();
    return QRectF(laidOut.x() + margins.leftMargin(), laidOut.y() + margins.topMargin(),
                  laidOut.width() - margins.leftMargin() - margins.rightMargin(),
                  laidOut.height() - margins.topMargin() - margins.bottomMargin())
        .translated(viewport()->pos())
        .translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

void TitleTextEditor::holdScroll()
{
    if (!cut_)
        return;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(scrolledRows_);
}

void TitleTextEditor::mousePressEvent(QMouseEvent* event)
{
    pressed_ = true;
    // A right-click is the text's: it opens the text's menu and the typing
    // goes on. Qt's text view leaves it to the canvas below, where a
    // right-click ends the typing as a click elsewhere does.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    // A middle-click pastes the desktop's selection where it is clicked, as
    // in any text field, and the typing goes on. Qt's text view pastes on
    // the release but leaves the press to the canvas below, where it ended
    // the typing: taken here, the release comes here too.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QTextEdit::mousePressEvent(event);
}

void TitleTextEditor::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu any text field has, Cut, Copy, Paste, Delete and Select All,
    // each on only when it can act, without Undo and Redo: every change of
    // the text is a step of the document's, which the Edit menu takes back,
    // and the editor keeps no history of its own. Its keyboard is lent to
    // the menu and comes back here when it closes, however it closes.
    QMenu* menu = createStandardContextMenu();
    const QList<QAction*> items = menu->actions();
    for (QAction* item : items) {
        if (item->objectName() == QLatin1String("edit-undo") || item->objectName() == QLatin1String("edit-redo")) {
            menu->removeAction(item);
            delete item;
        }
    }
    while (!menu->actions().isEmpty() && menu->actions().constFirst()->isSeparator())
        menu->removeAction(menu->actions().constFirst());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void TitleTextEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click of this double-click went to the title below, which
    // opened the editor with the insertion point after the last character:
    // the second click keeps it there instead of selecting a word.
    if (!pressed_) {
        pressed_ = true;
        event->accept();
        return;
    }
    // Two quick middle-clicks paste twice, each on its release.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void TitleTextEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape ends the editing and keeps what was typed.
        clearFocus();
        emit editingEnded();
        return;
    }
    if (event->matches(QKeySequence::InsertParagraphSeparator) && !isReadOnly()) {
        // Return always breaks the line. Qt's own Return on an empty line
        // only puts that line back to the plain formats, as a word processor
        // ends a list, and types nothing; every line here carries the
        // title's alignment and line height, so each Return on an empty line
        // (at the end, doubled, in an empty title) was dropped.
        QTextCursor cursor = textCursor();
        cursor.insertBlock(cursor.blockFormat(), cursor.charFormat());
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void TitleTextEditor::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    caret_->restart();
    // Only the keyboard going to something else in the window ends the
    // editing (a click elsewhere, Shift+Tab back to the field before); Tab
    // types a tab into the title and keeps the keyboard here. A popup (a
    // menu, the text's own menu, the input method's candidates), the menu
    // bar taking the keys, or the window going to the background lend it
    // for a while: it comes back here, and the typing goes on, as in any
    // text field.
    switch (event->reason()) {
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
    case Qt::ActiveWindowFocusReason:
        lend(true);
        return;
    default:
        emit editingEnded();
    }
}

void TitleTextEditor::inputMethodEvent(QInputMethodEvent* event)
{
    hasMarkedText_ = !event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
}

bool TitleTextEditor::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText() && !source->text().isEmpty();
}

void TitleTextEditor::insertFromMimeData(const QMimeData* source)
{
    // Qt's own insertion reads the first format offered before it checks
    // there is one, so an empty clipboard (nothing copied since login, or
    // the program that copied has quit) would crash it; and it takes
    // Markdown, where offered first, as formatted text even when rich text
    // is refused. Only the plain text is inserted, as if typed.
    if (isReadOnly() || !canInsertFromMimeData(source))
        return;
    insertPlainText(source->text());
    ensureCursorVisible();
}

bool TitleTextEditor::event(QEvent* event)
{
    // The undo and redo keys are left to the window's Undo and Redo, which
    // take back the document's step.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            event->ignore();
            return false;
        }
    }
    // The box is drawn on the editor itself, beneath the transparent
    // viewport that holds the text, so that the text's shadow stays off it.
    if (event->type() == QEvent::Paint && background_) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = box_.adjusted(borderWidth_ / 2, borderWidth_ / 2, -borderWidth_ / 2, -borderWidth_ / 2);
        const double radius = std::min(backgroundRadius_, std::min(bounds.width(), bounds.height()) / 2);
        painter.setPen(borderWidth_ > 0 && border_ ? QPen(*border_, borderWidth_) : Qt::NoPen);
        painter.setBrush(*background_);
        painter.drawRoundedRect(bounds, radius, radius);
    }
    return QTextEdit::event(event);
}

} // namespace ravelmoss
