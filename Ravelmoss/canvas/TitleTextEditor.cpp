#include "Ravelmoss/canvas/TitleTextEditor.h"

#include "Ravelmoss/canvas/TypedTitleLayout.h"
#include "Ravelmoss/canvas/internal/QtRect.h"
#include "base/Hash.h"
#include "core/model/TextOverlay.h"
#include "core/titles/TextRenderer.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFocusEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QStyleHints>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>

namespace ravelmoss {

namespace {

// The title renderer's pixels (premultiplied, top row first) as an image
// for a painter, at the device's pixel ratio.
QImage qImage(const std::optional<draw::Bitmap>& bitmap, double ratio)
{
    if (!bitmap || bitmap->isEmpty())
        return {};
    QImage image = QImage(bitmap->pixels.data(), bitmap->width, bitmap->height, int(bitmap->bytesPerRow()),
                          QImage::Format_ARGB32_Premultiplied)
                       .copy();
    image.setDevicePixelRatio(ratio);
    return image;
}

// What a line's tile shows: the line's glyphs, where they stand on it, in
// their faces and colours, in the title's look, at the drawing's resolution
// and where within a pixel (to a 64th) the line's origin lies.
std::size_t tileKey(std::size_t look, double scale, Point phase, const draw::TextLine& line)
{
    std::size_t key = look;
    hashCombine(key, hashDouble(scale));
    hashCombine(key, std::size_t(std::lround(phase.x * 64)));
    hashCombine(key, std::size_t(std::lround(phase.y * 64)));
    for (const draw::GlyphRun& run : line.runs) {
        hashCombine(key, std::hash<const void*>{}(run.font.face().get()));
        hashCombine(key, hashDouble(run.font.size()));
        if (const auto& c = run.style.color)
            for (const double component : {c->red, c->green, c->blue, c->alpha})
                hashCombine(key, hashDouble(component));
        for (const draw::GlyphInfo& g : run.glyphs) {
            hashCombine(key, g.glyph);
            hashCombine(key, hashDouble(g.position.x));
            hashCombine(key, hashDouble(g.position.y));
        }
    }
    return key;
}

// An input method's underline along the bottom of a band of the letters it
// composes: `width` points thick, in the style and colour given.
void drawUnderline(QPainter& painter, const QRectF& band, QTextCharFormat::UnderlineStyle style, const QColor& color,
                   double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    switch (style) {
    case QTextCharFormat::NoUnderline: return;
    case QTextCharFormat::SingleUnderline: break;
    case QTextCharFormat::DashUnderline: pen.setStyle(Qt::DashLine); break;
    case QTextCharFormat::DotLine: pen.setStyle(Qt::DotLine); break;
    case QTextCharFormat::DashDotLine: pen.setStyle(Qt::DashDotLine); break;
    case QTextCharFormat::DashDotDotLine: pen.setStyle(Qt::DashDotDotLine); break;
    case QTextCharFormat::WaveUnderline:
    // A misspelling's underline, as Qt draws it where the desktop names none.
    case QTextCharFormat::SpellCheckUnderline: {
        // Half waves two points long, a point up or down, inside the band.
        const double y = band.bottom() - 1 - width / 2;
        QPainterPath wave(QPointF(band.left(), y));
        for (double x = band.left(), up = -2; x < band.right(); x += 2, up = -up)
            wave.quadTo(x + 1, y + up, std::min(x + 2, band.right()), y);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(wave, pen);
        painter.restore();
        return;
    }
    }
    painter.setPen(pen);
    painter.drawLine(QPointF(band.left(), band.bottom() - width / 2), QPointF(band.right(), band.bottom() - width / 2));
}

// How bright a colour looks, and how far apart two colours stand, as the
// readability guidelines for the web measure it: the relative luminance of
// sRGB, and the contrast ratio, from 1:1 for one colour to 21:1 for black
// against white. Letters read from 4.5:1, a line is made out from 3:1.
double relativeLuminance(const QColor& c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double readableLetters = 4.5;
constexpr double visibleLine = 3;

// The line under what an input method leaves plain is a point thick; under
// what it formats, twice that, so that a clause it sets apart with a line
// alone still shows apart from the rest.
constexpr double plainLine = 1, formattedLine = 2;

QColor opaque(QColor c)
{
    c.setAlpha(255);
    return c;
}

QColor qColor(const RGBAColor& c)
{
    return QColor::fromRgbF(float(std::clamp(c.r, 0.0, 1.0)), float(std::clamp(c.g, 0.0, 1.0)),
                            float(std::clamp(c.b, 0.0, 1.0)));
}

// Black or white, whichever reads better against `under`: one of them
// always stands at 4.58:1 or more.
QColor blackOrWhite(const QColor& under)
{
    return contrastRatio(Qt::black, under) >= contrastRatio(Qt::white, under) ? QColor(Qt::black)
                                                                               : QColor(Qt::white);
}

// The colour the title's letters show in: their fill, or their outline
// where the fill all but lets the picture through.
QColor letterColor(const TextOverlay& title)
{
    const bool outlined = title.outlineWidth && *title.outlineWidth > 0;
    if (title.color.a < 0.5 && outlined)
        return qColor(title.outlineColor.value_or(RGBAColor::black()));
    return qColor(title.color);
}

// A mark drawn over the title (the insertion point, a line under what an
// input method composes) in the first of `preferred` that reads against
// the pixels shown under it, else black or white, whichever reads on more
// of them. A colour reads where it stands at 3:1 against all but a tenth
// of those pixels: a letter's edge or a speck of the picture beside an
// insertion point doesn't change it.
QColor readableMark(const std::vector<QRgb>& under, std::initializer_list<QColor> preferred)
{
    const auto reading = [&](const QColor& c) {
        std::size_t n = 0;
        for (const QRgb p : under)
            n += contrastRatio(c, QColor::fromRgb(p)) >= visibleLine;
        return n;
    };
    const std::size_t enough = under.size() - under.size() / 10;
    for (const QColor& c : preferred)
        if (c.isValid() && reading(c) >= enough)
            return opaque(c);
    return reading(Qt::black) > reading(Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
}

// Where two layers show otherwise in one row of the canvas's pixels: the
// first and the last column that differ, or none. Each layer's top-left
// corner stands at its `at`, and it is clear outside itself. Rows a key
// left alone cost a comparison of memory.
std::optional<std::pair<int, int>> differingSpan(const QImage& a, QPoint aAt, const QImage& b, QPoint bAt, int y)
{
    using Columns = std::optional<std::pair<int, int>>;
    struct Span {
        const QRgb* row = nullptr;
        int from = 0, to = 0; // the canvas's columns, `to` past the last
    };
    const auto span = [y](const QImage& image, QPoint at) {
        if (image.isNull() || y < at.y() || y >= at.y() + image.height())
            return Span{};
        return Span{reinterpret_cast<const QRgb*>(image.constScanLine(y - at.y())), at.x(), at.x() + image.width()};
    };
    // Where a layer has ink between two columns, against nothing.
    const auto ink = [](const Span& s, int from, int to) -> Columns {
        from = std::max(from, s.from);
        to = std::min(to, s.to);
        while (from < to && s.row[from - s.from] == 0)
            ++from;
        if (from >= to)
            return std::nullopt;
        while (s.row[to - 1 - s.from] == 0)
            --to;
        return std::pair{from, to - 1};
    };
    const auto join = [](Columns& into, const Columns& more) {
        if (more)
            into = into ? std::pair{std::min(into->first, more->first), std::max(into->second, more->second)} : more;
    };
    const Span sa = span(a, aAt), sb = span(b, bAt);
    if (!sa.row || !sb.row)
        return sa.row ? ink(sa, sa.from, sa.to) : sb.row ? ink(sb, sb.from, sb.to) : std::nullopt;
    const int from = std::max(sa.from, sb.from), to = std::min(sa.to, sb.to);
    Columns differ;
    for (const Span* s : {&sa, &sb}) {
        join(differ, ink(*s, s->from, std::min(s->to, from)));
        join(differ, ink(*s, std::max(s->from, to), s->to));
    }
    if (from < to) {
        const QRgb* pa = sa.row + (from - sa.from);
        const QRgb* pb = sb.row + (from - sb.from);
        const int n = to - from;
        if (std::memcmp(pa, pb, std::size_t(n) * sizeof(QRgb)) != 0) {
            int first = 0, last = n - 1;
            while (pa[first] == pb[first])
                ++first;
            while (pa[last] == pb[last])
                --last;
            join(differ, std::pair{from + first, from + last});
        }
    }
    return differ;
}

} // namespace

TitleTextEditor::TitleTextEditor(QWidget* parent) : QTextEdit(parent), side_(CaretAffinity::nextLine)
{
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The text view lays its text out for its own bookkeeping only, which
    // costs least unwrapped: the title's layout breaks the lines shown.
    setLineWrapMode(QTextEdit::NoWrap);
    // Every change of the text is a step of the document's, which undo and
    // redo take back and make again; a history of the editor's own would
    // take back letters the document's steps know nothing of.
    setUndoRedoEnabled(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // The text view's own insertion point would stand where its own layout
    // puts the letters: the editor draws one where the title does.
    setCursorWidth(0);
    blink_.callOnTimeout(this, [this] {
        caretOn_ = !caretOn_;
        viewport()->update();
    });
    // Whatever changes the text (typing, an input method, a paste, an undo
    // reaching the editor) lays the title out again.
    connect(document(), &QTextDocument::contentsChanged, this, &TitleTextEditor::relayout);
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { side_ = CaretAffinity::nextLine; });
    connect(this, &QTextEdit::cursorPositionChanged, this, &TitleTextEditor::caretMoved);
    connect(this, &QTextEdit::selectionChanged, this, &TitleTextEditor::caretMoved);
}

TitleTextEditor::~TitleTextEditor() = default;

// ---- Placing and drawing ----

void TitleTextEditor::configure(const TextOverlay& title, const Rect& frame, double s, Size canvas)
{
    // The canvas places the title's frame: where the canvas's corner lies
    // follows from the frame the renderer gives the title.
    const Rect placed = TextRenderer::frame(title, canvas.width, canvas.height);
    const Point origin{frame.x - s * placed.x, frame.y - s * placed.y};
    // Worked out from a frame that moves as the title grows, the canvas's
    // corner comes out a rounding apart from one key to the next.
    const bool placedAlike =
        std::abs(canvasOrigin_.x - origin.x) < 1e-6 && std::abs(canvasOrigin_.y - origin.y) < 1e-6;
    auto shown = std::make_unique<TextOverlay>(title);
    const bool same = title_ && canvas_ == canvas && scale_ == s && placedAlike && [&] {
        TextOverlay before = *title_;
        before.string = shown->string;
        return before == *shown;
    }();
    if (same)
        return;
    title_ = std::move(shown);
    canvas_ = canvas;
    scale_ = s;
    canvasOrigin_ = origin;
    layout_.reset();
    relayout();
}

QString TitleTextEditor::shownText() const
{
    QString text = toPlainText();
    if (!preedit_.isEmpty())
        text.insert(std::clamp(textCursor().position(), 0, int(text.size())), preedit_);
    return text;
}

int TitleTextEditor::shownPosition(int position) const
{
    const int composing = textCursor().position();
    return !preedit_.isEmpty() && position > composing ? position + int(preedit_.size()) : position;
}

void TitleTextEditor::relayout()
{
    if (!title_)
        return;
    const std::string text = shownText().toStdString();
    if (layout_ && layout_->title().string == text)
        return;
    TextOverlay shown = *title_;
    shown.string = text;
    layout_ = std::make_unique<TypedTitleLayout>(shown, canvas_, scale_, canvasOrigin_);
    // The look the lines are drawn in, wherever the title stands.
    TextOverlay look = *title_;
    look.string.clear();
    look.centerX = look.centerY = 0;
    look_ = std::hash<std::string>{}(TextRenderer::cacheKey(look, canvas_.width, canvas_.height));
    ++generation_;
    place();
    viewport()->update();
    updateMicroFocus();
    emit boxChanged();
}

void TitleTextEditor::place()
{
    // The title's frame, with the line a final break opens below it, and a
    // pixel or two either side for an insertion point at the frame's edge.
    Rect area = layout_->frame();
    const Rect last = layout_->caretRect(layout_->length(), CaretAffinity::nextLine);
    area = area.unionWith({last.x, last.y, 1, last.height});
    QRect covered = qRect(area).adjusted(-2, -2, 2, 2).toAlignedRect();
    // Only what the canvas shows: a title taller than the canvas, as a
    // credits roll is, costs in drawing what the canvas shows of it.
    if (const QWidget* canvas = parentWidget()) {
        const QRect shown = covered & canvas->rect();
        covered = shown.isEmpty() ? QRect(std::clamp(covered.x(), 0, std::max(canvas->width() - 1, 0)),
                                          std::clamp(covered.y(), 0, std::max(canvas->height() - 1, 0)), 1, 1)
                                  : shown;
    }
    if (geometry() != covered)
        setGeometry(covered);
}

QRectF TitleTextEditor::boxRect() const
{
    if (!layout_)
        return {};
    return qRect(layout_->frame()).translated(-pos());
}

QRectF TitleTextEditor::insertionPointRect(std::optional<int> position) const
{
    if (!layout_)
        return {};
    const auto [at, side] = position ? std::pair{shownPosition(*position), CaretAffinity::nextLine} : insertionPoint();
    return qRect(layout_->caretRect(at, side)).translated(-pos());
}

std::pair<int, CaretAffinity> TitleTextEditor::insertionPoint() const
{
    const int at = textCursor().position();
    // Inside what an input method composes, the insertion point follows the
    // letters composed, as typed ones.
    if (!preedit_.isEmpty())
        return {at + std::clamp(preeditCursor_, 0, int(preedit_.size())), CaretAffinity::nextLine};
    return {at, side_};
}

void TitleTextEditor::placeCursor(const QTextCursor& cursor, int line)
{
    setTextCursor(cursor);
    // Set after the cursor, whose move puts the side back; and told apart,
    // since the side can change where the position doesn't.
    const CaretAffinity side = layout_ ? layout_->sideOn(line, cursor.position()) : CaretAffinity::nextLine;
    if (side == side_)
        return;
    side_ = side;
    viewport()->update();
    updateMicroFocus();
}

void TitleTextEditor::ensureDrawn()
{
    const double ratio = devicePixelRatioF();
    if (!layout_ || (drawnFor_ && drawnFor_->first == generation_ && drawnFor_->second == geometry() &&
                     drawnRatio_ == ratio))
        return;
    drawnFor_ = std::pair{generation_, geometry()};
    drawnRatio_ = ratio;
    drawnBox_ = QImage();
    drawnText_ = QImage();
    drawnTiles_.reset();
    if (!layout_->isValid())
        return;
    const Rect& frame = layout_->frame();
    const Point origin{(frame.x - x()) * ratio, (frame.y - y()) * ratio};
    const Rect window{0, 0, std::ceil(width() * ratio), std::ceil(height() * ratio)};
    // No other field of the title shows while it is typed: its gradient goes
    // with its opacity, turn, animations and text effects.
    TextOverlay title = layout_->title();
    title.gradient.reset();
    const TextRenderer::Layout& laid = layout_->layout();
    const double s = layout_->scale() * ratio, h = layout_->canvas().height;
    // The box apart from the text, so that a selection goes between them.
    const bool box = title.backgroundColor.has_value();
    if (box)
        drawnBox_ = qImage(TextRenderer::drawPart(title, laid, h, s, origin, window, true, false), ratio);
    if (!TextRenderer::drawsLinesApart(title, laid)) {
        drawnText_ = qImage(TextRenderer::drawPart(title, laid, h, s, origin, window, !box, true), ratio);
        return;
    }

    // Line by line, each line's drawing kept: laid over each other in their
    // order, the lines make what the renderer draws of the whole title.
    QImage text(int(window.width), int(window.height), QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::transparent);
    QPainter painter(&text);
    // A line's shadow and the swashes of its letters reach past its band.
    const double reach = s * (laid.pad.width + laid.pad.height) + 3;
    const std::vector<Point> origins = laid.frame.lineOrigins(laid.textRect);
    const auto& lines = laid.frame.lines();
    std::unordered_map<std::size_t, LineTile> used;
    std::vector<std::pair<std::size_t, QRect>> placed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const draw::TextLine& line = lines[i];
        const Point at{origin.x + s * origins[i].x, origin.y + s * (laid.height - origins[i].y)};
        if (at.y + s * (line.descent + line.leading + laid.fontSize) + reach < 0 ||
            at.y - s * (line.ascent + laid.fontSize) - reach > window.height)
            continue;
        const Rect ink = line.imageBounds();
        if (ink.isEmpty())
            continue;
        const QPoint whole(int(std::floor(at.x)), int(std::floor(at.y)));
        const Point phase{at.x - whole.x(), at.y - whole.y()};
        const std::size_t key = tileKey(look_, s, phase, line);
        auto found = used.find(key);
        if (found == used.end()) {
            for (auto* kept : {&tiles_, &olderTiles_})
                if (auto it = kept->find(key); it != kept->end()) {
                    found = used.emplace(key, it->second).first;
                    break;
                }
        }
        if (found == used.end()) {
            // The tile: the line's ink about its origin, and the reach of its
            // shadow, in whole pixels.
            const QRect tile = QRectF(phase.x + s * ink.x - reach, phase.y - s * (ink.y + ink.height) - reach,
                                      s * ink.width + 2 * reach, s * ink.height + 2 * reach)
                                   .toAlignedRect();
            const Point frameInTile{origin.x - whole.x() - tile.x(), origin.y - whole.y() - tile.y()};
            const auto drawn = TextRenderer::drawLine(title, laid, i, h, s, frameInTile,
                                                      Rect{0, 0, double(tile.width()), double(tile.height())});
            found = used.emplace(key, LineTile{qImage(drawn, 1), tile.topLeft()}).first;
        }
        if (!found->second.image.isNull()) {
            painter.drawImage(whole + found->second.offset, found->second.image);
            placed.emplace_back(key, QRect(whole + found->second.offset, found->second.image.size()));
        }
    }
    painter.end();
    drawnTiles_ = std::move(placed);
    olderTiles_ = std::move(tiles_);
    tiles_ = std::move(used);
    text.setDevicePixelRatio(ratio);
    drawnText_ = std::move(text);
}

void TitleTextEditor::setPicture(ShownPicture picture, bool lacksTitle)
{
    picture_ = std::move(picture);
    laysTitle_ = lacksTitle;
    viewport()->update();
}

QPoint TitleTextEditor::pixelPosition() const
{
    const double ratio = devicePixelRatioF();
    return QPoint(int(std::lround(x() * ratio)), int(std::lround(y() * ratio)));
}

void TitleTextEditor::ensureShown()
{
    ensureDrawn();
    const double ratio = devicePixelRatioF();
    const QTextCursor cursor = textCursor();
    const std::pair<int, int> selection =
        cursor.hasSelection() ? std::pair{cursor.selectionStart(), cursor.selectionEnd()} : std::pair{0, 0};
    const ShownFor shownFor{generation_, geometry(), ratio, selection, picture_.serial(), laysTitle_};
    if (shownFor_ == shownFor)
        return;
    // Over an HDR movie's picture whose light under the editor is on its
    // way, the editor goes on showing what it showed, over the picture it
    // showed it over, until the light comes: laid before it, a see-through
    // box over a highlight would be seen darker than the movie draws it,
    // for a frame or more, whenever a typing begins, a letter widens the
    // box or the picture changes. Nothing of what was shown outlives a
    // change of the canvas's size.
    const QRect reach(pixelPosition(), QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))));
    if (laysTitle_ && picture_.waitsForLight(reach) &&
        (!shownFor_ || shownOver_.image().size() == picture_.image().size())) {
        if (!held_ && shownFor_)
            held_ = shownOver_;
        return;
    }
    held_.reset();
    shownFor_ = shownFor;
    shownOver_ = picture_;

    // The title as the renderer draws it, its box, then its text; between
    // them the selection, which the text stays readable over.
    QImage layer = drawnText_;
    if (!drawnBox_.isNull() || selection.first != selection.second) {
        layer = QImage(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)),
                       QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        QPainter painter(&layer);
        if (!drawnBox_.isNull())
            painter.drawImage(QPointF(0, 0), drawnBox_);
        if (selection.first != selection.second && layout_) {
            QColor highlight = palette().color(QPalette::Highlight);
            highlight.setAlphaF(0.55f);
            for (const Rect& r : layout_->selectionRects(selection.first, selection.second))
                painter.fillRect(qRect(r).translated(-pos()), highlight);
        }
        if (!drawnText_.isNull())
            painter.drawImage(QPointF(0, 0), drawnText_);
    }
    if (!laysTitle_)
        layer = QImage();
    if (!layer.isNull() && layer.format() != QImage::Format_ARGB32_Premultiplied)
        layer = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QPoint at = pixelPosition();
    // A layer of the lines' tiles alone is known by where each tile lies in
    // the canvas: only the rows of the tiles that came, went or moved can
    // differ from the last one.
    std::optional<std::vector<std::pair<std::size_t, QRect>>> tiles;
    if (layer.cacheKey() == drawnText_.cacheKey() && drawnTiles_) {
        tiles.emplace(*drawnTiles_);
        for (auto& [key, rect] : *tiles)
            rect.translate(at);
    }

    // Laid over the picture in the canvas's pixels, kept from one drawing
    // to the next: a key lays again only the rows it changed, wherever the
    // editor grows or moves to.
    const QWidget* canvas = parentWidget();
    const QSize pixels = canvas ? QSize(int(std::ceil(canvas->width() * ratio)), int(std::ceil(canvas->height() * ratio)))
                                : QSize(int(std::ceil((x() + width()) * ratio)), int(std::ceil((y() + height()) * ratio)));
    const QRect now = layer.isNull() ? QRect() : QRect(at, layer.size());
    const QRect before = layer_.isNull() ? QRect() : QRect(layerAt_, layer_.size());
    if (shown_.size() != pixels || shown_.devicePixelRatio() != ratio) {
        shown_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        shown_.setDevicePixelRatio(ratio);
        shown_.fill(Qt::transparent);
        shownPicture_ = picture_.serial();
        picture_.composite(layer, at, shown_, now);
    } else if (shownPicture_ != picture_.serial()) {
        // Laid again whole over another picture, and taken off where the
        // layer no longer reaches.
        shownPicture_ = picture_.serial();
        picture_.composite(layer, at, shown_, before | now);
    } else {
        // Where a key changed the drawing: in each row, from the first to
        // the last pixel that differ.
        const QRect both = (before | now) & shown_.rect();
        std::vector<bool> rows(std::size_t(std::max(both.height(), 0)), !tiles || !layerTiles_);
        if (tiles && layerTiles_) {
            const auto mark = [&](const auto& from, const auto& in) {
                for (const auto& tile : from)
                    if (std::find(in.begin(), in.end(), tile) == in.end())
                        for (int y = std::max(tile.second.top(), both.top());
                             y <= std::min(tile.second.bottom(), both.bottom()); ++y)
                            rows[std::size_t(y - both.top())] = true;
            };
            mark(*tiles, *layerTiles_);
            mark(*layerTiles_, *tiles);
        }
        for (int y = both.top(); y <= both.bottom(); ++y)
            if (rows[std::size_t(y - both.top())])
                if (const auto span = differingSpan(layer_, layerAt_, layer, at, y))
                    picture_.composite(layer, at, shown_, QRect(QPoint(span->first, y), QPoint(span->second, y)));
    }
    layer_ = std::move(layer);
    layerAt_ = at;
    layerTiles_ = std::move(tiles);
}

QRgb TitleTextEditor::shownPixel(int x, int y) const
{
    if (shown_.valid(x, y)) {
        const QRgb p = reinterpret_cast<const QRgb*>(shown_.constScanLine(y))[x];
        if (qAlpha(p) != 0)
            return p;
    }
    return picture_.pixel(x, y);
}

QColor TitleTextEditor::markColor(const QRectF& where, std::initializer_list<QColor> preferred) const
{
    // The parent's device pixels that a rectangle of the editor covers.
    const double ratio = devicePixelRatioF();
    const QPoint at = pixelPosition();
    const auto inPixels = [&](const QRectF& r) {
        return QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio)
            .toAlignedRect()
            .translated(at);
    };
    // The pixels the mark covers on screen, as shown before it is drawn
    // there: those inside the editor, which the canvas's edge cuts where
    // the title runs past it. Nothing of the mark is seen past that edge,
    // so nothing there counts.
    const QRect pixels = inPixels(where) & inPixels(viewport()->geometry());
    // Where an input method's band lies, the band is what shows.
    std::vector<std::pair<QRect, QRgb>> bands;
    if (!preedit_.isEmpty())
        for (const ComposedRun& run : composed_)
            if (run.background)
                for (const QRectF& band : composedBands(run.start, run.end))
                    bands.emplace_back(inPixels(band), run.background->first.rgb());
    std::vector<QRgb> under;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const auto band = std::find_if(bands.begin(), bands.end(),
                                           [&](const auto& b) { return b.first.contains(x, y); });
            under.push_back(band != bands.end() ? band->second : shownPixel(x, y));
        }
    return readableMark(under, preferred);
}

void TitleTextEditor::paintEvent(QPaintEvent*)
{
    if (!layout_)
        return;
    ensureShown();
    QPainter painter(viewport());
    const double ratio = devicePixelRatioF();
    const QPoint at = pixelPosition();
    const QRectF pixels(at.x(), at.y(), std::ceil(width() * ratio), std::ceil(height() * ratio));
    if (held_ && !held_->isNull())
        painter.drawImage(QRectF(0, 0, width(), height()), held_->image(), pixels);
    painter.drawImage(QRectF(0, 0, width(), height()), shown_, pixels);
    if (!preedit_.isEmpty()) {
        ensureComposedDrawn();
        drawComposition(painter);
    }

    // The insertion point: as tall as its line, where the title draws the
    // letter beside it, or where a drag would drop its text. White, as in
    // any field over a picture, where white reads against what is shown
    // there; else in the title's letters' colour, else black or white.
    const QTextCursor cursor = textCursor();
    std::optional<QRectF> caret;
    if (dropAt_)
        caret = insertionPointRect(*dropAt_);
    else if (caretOn_ && hasFocus() && !isReadOnly() && !cursor.hasSelection() &&
             (preedit_.isEmpty() || preeditCaretShown_))
        caret = insertionPointRect();
    if (caret) {
        const double width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth));
        const QRectF line(std::round(caret->left() - width / 2), caret->top(), width, caret->height());
        painter.fillRect(line, markColor(line, {Qt::white, letterColor(*title_)}));
    }
}

std::vector<QRectF> TitleTextEditor::composedBands(int start, int end) const
{
    // What the input method composes lies in the shown text where the
    // cursor stands; its runs count within it.
    const int from = textCursor().position();
    std::vector<QRectF> bands;
    for (const Rect& r : layout_->selectionRects(from + start, from + end))
        bands.push_back(qRect(r).translated(-pos()));
    return bands;
}

void TitleTextEditor::ensureComposedDrawn()
{
    const double ratio = devicePixelRatioF();
    const auto drawnFor = std::tuple{generation_, geometry(), ratio, marksGeneration_};
    if (drawnComposedFor_ == drawnFor)
        return;
    drawnComposedFor_ = drawnFor;
    drawnComposed_.clear();
    if (!layout_ || !layout_->isValid() ||
        std::none_of(composed_.begin(), composed_.end(), [](const ComposedRun& run) { return bool(run.background); }))
        return;
    // The letters the title's layout sets there, drawn by the drawing layer
    // as the title renderer draws its fill, through the same mapping, then
    // given the run's colour. Over a background of their own they need
    // neither the title's shadow nor its outline: an outline given their
    // colour would swell them into blots, and in its own it may be the
    // background's.
    const TextRenderer::Layout& laid = layout_->layout();
    const std::vector<Point> origins = laid.frame.lineOrigins(laid.textRect);
    const auto& lines = laid.frame.lines();
    const Rect& frame = layout_->frame();
    const Point origin{(frame.x - x()) * ratio, (frame.y - y()) * ratio};
    const double s = layout_->scale() * ratio;
    // The lines' letters drawn whole, whatever the title's own colour: a
    // see-through one (letters without fill, an outline alone) would let
    // the background show through them and take back the contrast chosen.
    std::unordered_map<std::size_t, draw::TextLine> solid;
    const auto solidLine = [&](std::size_t i) -> const draw::TextLine& {
        auto [it, made] = solid.try_emplace(i, lines[i]);
        if (made)
            for (draw::GlyphRun& glyphs : it->second.runs) {
                glyphs.style.color = draw::Color{1, 1, 1, 1};
                glyphs.style.strokeWidth = 0;
            }
        return it->second;
    };
    for (const ComposedRun& run : composed_) {
        if (!run.background)
            continue;
        const QColor letters = run.background->second;
        for (const QRectF& band : composedBands(run.start, run.end)) {
            const QRect pixels =
                QRectF(band.x() * ratio, band.y() * ratio, band.width() * ratio, band.height() * ratio)
                    .toAlignedRect();
            auto context = draw::BitmapContext::make(draw::BitmapContext::Kind::premultiplied, pixels.width(),
                                                     pixels.height());
            if (!context)
                continue;
            // The title's bitmap space (y up) to the band's pixels (y up).
            context->translateBy(origin.x - pixels.x(),
                                 pixels.height() + pixels.y() - origin.y - s * laid.height);
            context->scaleBy(s, s);
            // The lines whose letters may reach the band, in the title's
            // rows (y up): its own, and a neighbour's tall letter.
            const double top = laid.height - (pixels.y() - origin.y) / s + laid.fontSize;
            const double bottom = laid.height - (pixels.y() + pixels.height() - origin.y) / s - laid.fontSize;
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (origins[i].y - lines[i].descent - lines[i].leading < top &&
                    origins[i].y + lines[i].ascent > bottom)
                    context->drawTextLine(solidLine(i), origins[i]);
            QImage image = qImage(context->bitmap(), ratio);
            if (image.isNull())
                continue;
            for (int y = 0; y < image.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    row[x] = qPremultiply(qRgba(letters.red(), letters.green(), letters.blue(), qAlpha(row[x])));
            }
            drawnComposed_.push_back({band, QPointF(pixels.topLeft()) / ratio, std::move(image)});
        }
    }
}

void TitleTextEditor::drawComposition(QPainter& painter) const
{
    // Over the title: a background laid over the title's letters and their
    // shadow, the letters again in their colour; then every run's line, so
    // that the title's shadow or outline, reaching below the letters, never
    // hides part of it.
    for (const ComposedRun& run : composed_)
        if (run.background)
            for (const QRectF& band : composedBands(run.start, run.end))
                painter.fillRect(band, run.background->first);
    for (const ComposedLetters& letters : drawnComposed_) {
        painter.save();
        painter.setClipRect(letters.band);
        painter.drawImage(letters.at, letters.image);
        painter.restore();
    }
    // Over the title's own look, a line reads against what is shown where
    // it is drawn, in the input method's colour where that reads, else the
    // letters'.
    const QColor letters = letterColor(*title_);
    for (const ComposedRun& run : composed_) {
        const double width = run.formatted ? formattedLine : plainLine;
        for (const QRectF& band : composedBands(run.start, run.end)) {
            const QRectF foot(band.left(), band.bottom() - std::max(width, 2.0), band.width(), std::max(width, 2.0));
            const QColor line = run.background ? run.lineColor : markColor(foot, {run.lineColor, letters});
            drawUnderline(painter, band, run.underline, line, width);
        }
    }
}

void TitleTextEditor::scrollContentsBy(int, int)
{
    // The text view scrolls to keep its own insertion point in sight; what
    // is shown doesn't follow it, nothing showing the text view's layout.
    viewport()->update();
}

// ---- The insertion point and the selection ----

void TitleTextEditor::caretMoved()
{
    if (!movingThroughLines_)
        goalX_.reset();
    caretOn_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0 && hasFocus())
        blink_.start(flash / 2);
    else
        blink_.stop();
    viewport()->update();
}

int TitleTextEditor::lineAt(QPointF at) const
{
    return layout_ ? layout_->lineAt(at.y() + y()) : 0;
}

int TitleTextEditor::positionAt(QPointF at) const
{
    if (!layout_)
        return 0;
    const int shown = layout_->positionAt({at.x() + x(), at.y() + y()});
    // A position inside what an input method composes is where it composes.
    const int composing = textCursor().position();
    if (preedit_.isEmpty() || shown <= composing)
        return shown;
    return std::max(composing, shown - int(preedit_.size()));
}

bool TitleTextEditor::moveThroughLines(QKeyEvent* event)
{
    enum class Move { up, down, start, end, pageUp, pageDown };
    struct Key {
        QKeySequence::StandardKey move, select;
        Move to;
    };
    static constexpr std::array keys{
        Key{QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Move::up},
        Key{QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Move::down},
        Key{QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Move::start},
        Key{QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Move::end},
        Key{QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Move::pageUp},
        Key{QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Move::pageDown},
    };
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&](const Key& k) { return event->matches(k.move) || event->matches(k.select); });
    if (key == keys.end() || !layout_ || !preedit_.isEmpty())
        return false;
    const bool selects = event->matches(key->select);
    const auto [at, side] = insertionPoint();
    const Rect caret = layout_->caretRect(at, side);
    const int line = layout_->lineOf(at, side);
    const int last = layout_->lineCount() - 1;
    int target = at;
    int targetLine = line;
    int lines = 0;
    switch (key->to) {
    case Move::start: target = layout_->lineStart(line); break;
    case Move::end: target = layout_->lineEnd(line); break;
    case Move::up: lines = -1; break;
    case Move::down: lines = 1; break;
    case Move::pageUp:
    case Move::pageDown: {
        // As many lines as the canvas shows, less one to keep in sight.
        const double pitch = std::max(caret.height, 1.0);
        const double page = parentWidget() ? parentWidget()->height() : height();
        lines = std::max(int(page / pitch) - 1, 1) * (key->to == Move::pageUp ? -1 : 1);
        break;
    }
    }
    if (lines != 0) {
        if (!goalX_)
            goalX_ = caret.x;
        const int to = line + lines;
        targetLine = std::clamp(to, 0, last);
        target = to < 0 ? 0 : to > last ? layout_->length() : layout_->positionInLine(to, *goalX_);
    }
    movingThroughLines_ = lines != 0;
    QTextCursor cursor = textCursor();
    cursor.setPosition(target, selects ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    placeCursor(cursor, targetLine);
    movingThroughLines_ = false;
    if (selects)
        publishSelection();
    event->accept();
    return true;
}

void TitleTextEditor::publishSelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QTextCursor cursor = textCursor();
    if (clipboard->supportsSelection() && cursor.hasSelection())
        clipboard->setText(cursor.selection().toPlainText(), QClipboard::Selection);
}

// ---- Keys ----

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
        // ends a list, and types nothing.
        QTextCursor cursor = textCursor();
        cursor.insertBlock(cursor.blockFormat(), cursor.charFormat());
        setTextCursor(cursor);
        event->accept();
        return;
    }
    // The keys that go from line to line go through the lines drawn; the
    // rest (letters, Left and Right, words, the whole text) don't depend on
    // where lines break.
    if (moveThroughLines(event))
        return;
    QTextEdit::keyPressEvent(event);
}

// ---- Clicks and drags ----

void TitleTextEditor::mousePressEvent(QMouseEvent* event)
{
    pressed_ = true;
    // A right-click is the text's: it opens the text's menu and the typing
    // goes on. A middle-click pastes the desktop's selection where it is
    // let go, as in any text field, and the typing goes on.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    // A click ends what an input method composes, keeping it.
    if (!preedit_.isEmpty())
        QGuiApplication::inputMethod()->commit();
    const int at = positionAt(event->position());
    QTextCursor cursor = textCursor();
    // The third click of a triple-click selects the whole line.
    if (doubleClicked_.isValid() && doubleClicked_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (event->position() - doubleClickedAt_).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
        doubleClicked_.invalidate();
        cursor.setPosition(at);
        cursor.movePosition(QTextCursor::StartOfBlock);
        const int start = cursor.position();
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        selectedUnit_ = {start, cursor.position()};
        setTextCursor(cursor);
        selecting_ = Selecting::lines;
        event->accept();
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        cursor.setPosition(at, QTextCursor::KeepAnchor);
    } else if (cursor.hasSelection() && at >= cursor.selectionStart() && at < cursor.selectionEnd()) {
        // On the selection: a drag moves it, a click places the insertion point.
        dragFrom_ = event->position();
        event->accept();
        return;
    } else {
        cursor.setPosition(at);
    }
    placeCursor(cursor, lineAt(event->position()));
    selecting_ = Selecting::characters;
    event->accept();
}

void TitleTextEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (dragFrom_ && (event->buttons() & Qt::LeftButton)) {
        if ((event->position() - *dragFrom_).manhattanLength() >= QGuiApplication::styleHints()->startDragDistance()) {
            dragFrom_.reset();
            startDrag();
        }
        event->accept();
        return;
    }
    if (selecting_ != Selecting::none && (event->buttons() & Qt::LeftButton)) {
        extendSelection(event->position());
        event->accept();
        return;
    }
    QTextEdit::mouseMoveEvent(event);
}

void TitleTextEditor::extendSelection(QPointF at)
{
    const int to = positionAt(at);
    QTextCursor cursor = textCursor();
    if (selecting_ == Selecting::characters) {
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        placeCursor(cursor, lineAt(at));
        return;
    }
    // By whole words or lines: from the unit first selected to the one under
    // the pointer.
    QTextCursor reach(document());
    reach.setPosition(to);
    const bool back = to < selectedUnit_.first;
    if (selecting_ == Selecting::words)
        reach.movePosition(back ? QTextCursor::StartOfWord : QTextCursor::EndOfWord);
    else
        reach.movePosition(back ? QTextCursor::StartOfBlock : QTextCursor::EndOfBlock);
    cursor.setPosition(back ? selectedUnit_.second : selectedUnit_.first);
    cursor.setPosition(back ? std::min(reach.position(), selectedUnit_.first)
                            : std::max(reach.position(), selectedUnit_.second),
                       QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void TitleTextEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        // The desktop's selection, pasted where the middle-click was.
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!isReadOnly() && clipboard->supportsSelection()) {
            const QMimeData* held = clipboard->mimeData(QClipboard::Selection);
            if (canInsertFromMimeData(held)) {
                QTextCursor cursor = textCursor();
                cursor.setPosition(positionAt(event->position()));
                setTextCursor(cursor);
                insertFromMimeData(held);
            }
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        if (dragFrom_) {
            // A click on the selection that didn't drag it.
            dragFrom_.reset();
            QTextCursor cursor = textCursor();
            cursor.setPosition(positionAt(event->position()));
            placeCursor(cursor, lineAt(event->position()));
        }
        if (selecting_ != Selecting::none)
            publishSelection();
        selecting_ = Selecting::none;
    }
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
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const int at = positionAt(event->position());
    QTextCursor cursor(document());
    cursor.setPosition(at);
    cursor.select(QTextCursor::WordUnderCursor);
    if (!cursor.hasSelection())
        cursor.setPosition(at);
    selectedUnit_ = {cursor.selectionStart(), cursor.selectionEnd()};
    setTextCursor(cursor);
    selecting_ = Selecting::words;
    dragFrom_.reset();
    doubleClicked_.start();
    doubleClickedAt_ = event->position();
    event->accept();
}

void TitleTextEditor::startDrag()
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return;
    auto* data = new QMimeData;
    data->setText(cursor.selection().toPlainText());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QPointer<TitleTextEditor> self(this);
    const Qt::DropAction done = drag->exec(isReadOnly() ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction,
                                           Qt::MoveAction);
    // Moved elsewhere: the text leaves the title. A drop here moved it itself.
    if (self && done == Qt::MoveAction && drag->target() != viewport() && drag->target() != this) {
        QTextCursor moved = textCursor();
        if (moved.hasSelection())
            moved.removeSelectedText();
    }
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

// ---- Drops ----

void TitleTextEditor::dragEnterEvent(QDragEnterEvent* event)
{
    if (isReadOnly() || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    dropAt_ = positionAt(event->position());
    viewport()->update();
    event->acceptProposedAction();
}

void TitleTextEditor::dragMoveEvent(QDragMoveEvent* event)
{
    if (isReadOnly() || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    dropAt_ = positionAt(event->position());
    viewport()->update();
    event->acceptProposedAction();
}

void TitleTextEditor::dragLeaveEvent(QDragLeaveEvent* event)
{
    dropAt_.reset();
    viewport()->update();
    event->accept();
}

void TitleTextEditor::dropEvent(QDropEvent* event)
{
    dropAt_.reset();
    viewport()->update();
    if (isReadOnly() || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    int at = positionAt(event->position());
    QTextCursor cursor = textCursor();
    const bool own = event->source() == this || event->source() == viewport();
    if (own && event->dropAction() == Qt::MoveAction && cursor.hasSelection()) {
        // The selection moved within the title, as one change: dropped on
        // itself, nothing moves.
        const int start = cursor.selectionStart(), end = cursor.selectionEnd();
        if (at >= start && at <= end) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
        const QString moved = cursor.selection().toPlainText();
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        if (at > end)
            at -= end - start;
        cursor.setPosition(at);
        cursor.insertText(moved);
        cursor.endEditBlock();
        cursor.setPosition(at);
        cursor.setPosition(at + int(moved.size()), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        // Told a copy, the drag leaves the text it moved where it now is.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    cursor.setPosition(at);
    setTextCursor(cursor);
    insertFromMimeData(event->mimeData());
    event->acceptProposedAction();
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
}

// ---- The input method ----

void TitleTextEditor::inputMethodEvent(QInputMethodEvent* event)
{
    preedit_ = event->preeditString();
    preeditCursor_ = int(preedit_.size());
    preeditCaretShown_ = true;
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            preeditCursor_ = attribute.start;
            preeditCaretShown_ = attribute.length != 0;
        }
    }
    markComposition(*event);
    QTextEdit::inputMethodEvent(event);
    relayout();
    viewport()->update();
}

void TitleTextEditor::commitComposition()
{
    if (preedit_.isEmpty())
        return;
    // The input method's own commit reaches the field with the keyboard,
    // and may differ from what it shows (a letter it holds back).
    if (hasFocus())
        QGuiApplication::inputMethod()->commit();
    if (preedit_.isEmpty())
        return;
    // None gave anything (there is none, or it drops what it composes when
    // the keyboard leaves): what is shown is typed, and the input method,
    // if it still has the keyboard, starts afresh rather than give it again.
    QInputMethodEvent commit;
    commit.setCommitString(preedit_);
    QCoreApplication::sendEvent(this, &commit);
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
}

void TitleTextEditor::markComposition(const QInputMethodEvent& event)
{
    ++marksGeneration_;
    composed_.clear();
    const int size = int(preedit_.size());
    struct Range {
        int start, end;
        QTextCharFormat format;
    };
    std::vector<Range> ranges;
    std::vector<int> cuts{0, size};
    for (const QInputMethodEvent::Attribute& attribute : event.attributes()) {
        if (attribute.type != QInputMethodEvent::TextFormat)
            continue;
        const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
        const int start = std::clamp(attribute.start, 0, size);
        const int end = std::clamp(attribute.start + attribute.length, start, size);
        if (!format.isValid() || start == end)
            continue;
        ranges.push_back({start, end, format});
        cuts.push_back(start);
        cuts.push_back(end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const int start = cuts[i], end = cuts[i + 1];
        // Ranges that overlap (one underlining the whole composition, one
        // setting a clause apart in it) merge, the later over the earlier,
        // as a text field lays them over each other. Some input methods
        // give every stretch a format, the plain ones empty: only what a
        // format shows counts as formatting.
        QTextCharFormat format;
        for (const Range& range : ranges)
            if (range.start <= start && range.end >= end)
                format.merge(range.format);
        const bool hasBackground = format.background().style() != Qt::NoBrush;
        const bool hasForeground = format.hasProperty(QTextFormat::ForegroundBrush);
        ComposedRun run;
        run.start = start;
        run.end = end;
        run.formatted = hasBackground || hasForeground || format.underlineStyle() != QTextCharFormat::NoUnderline;
        if (format.underlineStyle() != QTextCharFormat::NoUnderline)
            run.underline = format.underlineStyle();
        const QColor foreground = hasForeground ? opaque(format.foreground().color()) : QColor();
        const QColor line = format.underlineColor().isValid() ? opaque(format.underlineColor()) : QColor();
        if (hasBackground) {
            // Drawn opaque, so that what lies behind the letters is known;
            // their colour is the input method's where it reads against it,
            // else black or white, whichever reads better (one always reads
            // at 4.58:1 or more).
            const QColor background = opaque(format.background().color());
            QColor letters = foreground;
            if (!letters.isValid() || contrastRatio(letters, background) < readableLetters)
                letters = blackOrWhite(background);
            run.background = std::pair{background, letters};
            run.lineColor = line.isValid() && contrastRatio(line, background) >= visibleLine ? line : letters;
        } else {
            // Over the title's own look, the letters keep the title's colour;
            // a line without a colour of its own takes the letters' colour
            // the format gives, as Qt draws it. Whether it reads there is
            // told as it is drawn, against the title as it then looks.
            run.lineColor = line.isValid() ? line : foreground;
        }
        const auto sameLook = [](const ComposedRun& a, const ComposedRun& b) {
            return a.formatted == b.formatted && a.underline == b.underline && a.lineColor == b.lineColor &&
                   a.background == b.background;
        };
        if (!composed_.empty() && sameLook(composed_.back(), run))
            composed_.back().end = end;
        else
            composed_.push_back(run);
    }
}

QVariant TitleTextEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The candidate window opens at the insertion point the title shows.
    if (query == Qt::ImCursorRectangle && layout_)
        return insertionPointRect().toAlignedRect();
    if (query == Qt::ImAnchorRectangle && layout_)
        return insertionPointRect(textCursor().anchor()).toAlignedRect();
    return QTextEdit::inputMethodQuery(query);
}

// ---- The keyboard ----

void TitleTextEditor::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    caretMoved();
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

void TitleTextEditor::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    caretMoved();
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
    return QTextEdit::event(event);
}

} // namespace ravelmoss
