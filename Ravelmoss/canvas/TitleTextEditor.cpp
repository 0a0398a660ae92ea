#include "Ravelmoss/canvas/TitleTextEditor.h"

#include "core/model/TextOverlay.h"
#include "core/titles/TextRenderer.h"

#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace ravelmoss {

namespace {

QColor qColor(const RGBAColor& c)
{
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

} // namespace

TitleTextEditor::TitleTextEditor(QWidget* parent) : QTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
}

void TitleTextEditor::configure(const TextOverlay& title, const Rect& frame, double s, double u)
{
    const double p = std::max(u * title.fontSize, 4.0);
    const double f = s * p;

    QFont font;
    if (const auto face = TextRenderer::font(title, f)) {
        font.setFamily(QString::fromStdString(face->faceFamilyName()));
        font.setBold(face->isBold());
        font.setItalic(face->isItalic());
    }
    font.setPixelSize(std::max(1, int(std::lround(f))));
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(qColor(title.color));
    if (title.tracking && *title.tracking != 0) {
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(f * *title.tracking);
        format.setFontKerning(false);
    }
    const double outline = s * u * title.outlineWidth.value_or(0);
    if (outline > 0) format.setTextOutline(QPen(qColor(title.outlineColor.value_or(RGBAColor::black())), outline));

    // Restyle the whole text without moving the caret or the selection.
    {
        const QSignalBlocker blocker(this);
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        all.setCharFormat(format);
        QTextBlockFormat block;
        block.setAlignment(title.alignment == TextAlignment::left    ? Qt::AlignLeft
                           : title.alignment == TextAlignment::right ? Qt::AlignRight
                                                                     : Qt::AlignHCenter);
        block.setLineHeight(f * title.lineSpacing.value_or(0), QTextBlockFormat::LineDistanceHeight);
        all.mergeBlockFormat(block);
        setCurrentCharFormat(format);
    }

    // The shadow's radius is in pixels of the drawn title, so it grows and
    // shrinks with the view like the title's bitmap does, never with the
    // frame height.
    if (title.shadow) {
        const double r = title.shadowRadius.value_or(0.12 * p);
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
        if (!shadow) {
            shadow = new QGraphicsDropShadowEffect(this);
            setGraphicsEffect(shadow);
        }
        shadow->setBlurRadius(s * r);
        shadow->setOffset(s * u * title.shadowOffsetX.value_or(0),
                          s * (title.shadowOffsetY ? u * *title.shadowOffsetY : 0.25 * r));
        shadow->setColor(title.shadowColor ? qColor(*title.shadowColor) : QColor::fromRgbF(0, 0, 0, 0.7f));
    } else {
        setGraphicsEffect(nullptr);
    }

    const Size pad = TextRenderer::pad(title, p, u);
    const double px = s * pad.width, py = s * pad.height;
    const double caret = 0.1 * f + 2;
    const double shift = title.alignment == TextAlignment::left ? 0
                         : title.alignment == TextAlignment::center ? caret / 2
                                                                    : caret;
    setGeometry(QRect(int(std::floor(frame.x - shift)), int(std::floor(frame.y)),
                      int(std::ceil(frame.width + caret)), int(std::ceil(frame.height))));
    document()->setDocumentMargin(0);
    setViewportMargins(int(std::lround(std::max(px, 0.0))), int(std::lround(py)), 0, 0);

    background_.reset();
    border_.reset();
    if (title.backgroundColor) background_ = qColor(*title.backgroundColor);
    backgroundRadius_ =
        s * (title.backgroundCornerRadius ? u * *title.backgroundCornerRadius : title.lineBoxes.value_or(false) ? 0 : 0.2 * p);
    borderWidth_ = s * u * title.backgroundOutlineWidth.value_or(0);
    border_ = qColor(title.backgroundOutlineColor.value_or(RGBAColor::black()));
    viewport()->update();
}

void TitleTextEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape ends the editing and keeps what was typed.
        clearFocus();
        emit editingEnded();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void TitleTextEditor::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    // A popup (the input method's candidates) takes focus without ending the editing.
    if (event->reason() != Qt::PopupFocusReason) emit editingEnded();
}

void TitleTextEditor::inputMethodEvent(QInputMethodEvent* event)
{
    hasMarkedText_ = !event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
}

void TitleTextEditor::paintEvent(QPaintEvent* event)
{
    if (background_) {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        // The editor's bounds, in the viewport's coordinates.
        const QRectF bounds = QRectF(rect()).translated(-viewport()->pos()).adjusted(
            borderWidth_ / 2, borderWidth_ / 2, -borderWidth_ / 2, -borderWidth_ / 2);
        const double radius = std::min(backgroundRadius_, std::min(bounds.width(), bounds.height()) / 2);
        painter.setPen(borderWidth_ > 0 && border_ ? QPen(*border_, borderWidth_) : Qt::NoPen);
        painter.setBrush(*background_);
        painter.drawRoundedRect(bounds, radius, radius);
    }
    QTextEdit::paintEvent(event);
}

} // namespace ravelmoss
