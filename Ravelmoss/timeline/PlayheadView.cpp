/*
 * Paints the line as a filled strip 1.5 wide at the widget's centre and, when asked, a triangle 12
 * wide and 9 tall pointing down along it.
 */
#include "Ravelmoss/timeline/PlayheadView.h"

#include <QPainter>
#include <QPainterPath>

namespace ravelmoss {

PlayheadView::PlayheadView(const QColor& color, bool head, QWidget* parent)
    : QWidget(parent), color_(color), head_(head)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a background of its own, the widget leaves the timeline visible beside the line.
    setAttribute(Qt::WA_NoSystemBackground);
}

void PlayheadView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double midX = width() / 2.0;
    painter.fillRect(QRectF(midX - 0.75, 0, 1.5, height()), color_);
    if (!head_)
        return;
    QPainterPath triangle;
    triangle.moveTo(midX - 6, 0);
    triangle.lineTo(midX + 6, 0);
    triangle.lineTo(midX, 9);
    triangle.closeSubpath();
    painter.fillPath(triangle, color_);
}

} // namespace ravelmoss
