/*
 * Paints a thin rounded frame just inside its own edges, hidden until shown.
 */
#include "Ravelmoss/controls/HoverOutline.h"

#include <QPainter>

namespace ravelmoss {

HoverOutline::HoverOutline(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void HoverOutline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The secondary text colour of the dark appearance.
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a unit in on each side keeps the 1-wide pen, centred on its path, from being clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

} // namespace ravelmoss
