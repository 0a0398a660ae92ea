/*
 * Keeps the whole text in full_ and hands QLabel only what fits. New text, a resize and a font or
 * style change each lead to updateShown(), which cuts full_ afresh, so a widened label gets its
 * words back.
 */
#include "Ravelmoss/controls/ElidedLabel.h"

#include <QEvent>

namespace ravelmoss {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), full_(text), mode_(mode)
{
    setTextFormat(Qt::PlainText);
    // With the width ignored, the layout's width decides the text and not the reverse.
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
    updateShown();
}

void ElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    updateGeometry();
    updateShown();
}

QSize ElidedLabel::sizeHint() const
{
    // Measured from full_: the shown text may already be cut, and would ask only for its cut
    // width.
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(full_) + margins.left() + margins.right() + 2 * margin(),
            QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right() + 2 * margin(),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateShown();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateShown();
}

void ElidedLabel::updateShown()
{
    const QString shown = fontMetrics().elidedText(full_, mode_, contentsRect().width() - 2 * margin());
    if (shown != text())
        setText(shown);
}

} // namespace ravelmoss
