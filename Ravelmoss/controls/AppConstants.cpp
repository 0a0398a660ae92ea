/*
 * Supplies the helpers behind shared labels, colours and marks. The glyph image is the glyph path
 * drawn over a transparent raster, so a change to the path's shape shows in both. The remaining
 * functions stand alone and keep no state between calls, apart from the view's fixed fill colour.
 */
#include "Ravelmoss/controls/AppConstants.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>

#include <cmath>

namespace ravelmoss {

QString displayName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Ravelmoss") : name;
}

RGBAColor rgbaComponents(const QColor& color)
{
    if (!color.isValid())
        return RGBAColor::black();
    const QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QPainterPath transitionGlyphPath(const Rect& r)
{
    QPainterPath path;
    path.moveTo(r.minX(), r.minY());
    path.lineTo(r.midX(), r.midY());
    path.lineTo(r.minX(), r.maxY());
    path.closeSubpath();
    path.moveTo(r.maxX(), r.minY());
    path.lineTo(r.midX(), r.midY());
    path.lineTo(r.maxX(), r.maxY());
    path.closeSubpath();
    return path;
}

QImage transitionGlyphImage(double pointSize)
{
    const int width = static_cast<int>(std::round(1.35 * pointSize));
    const int height = static_cast<int>(std::round(pointSize));
    // A size of 0.3 rounds to 0 × 0, which would make a null image no painter can open, hence the
    // floor of one pixel.
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the antialiased edges blend with them.
    image.fill(Qt::transparent);
    const Rect r{0, 0, double(image.width()), double(image.height())};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = transitionGlyphPath(r.insetBy(0.06 * r.width, 0.16 * r.height));
    painter.setPen(QPen(Qt::black, 0.08 * r.height, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::black);
    painter.drawPath(path);
    return image;
}

ColorView::ColorView(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {}

void ColorView::paintEvent(QPaintEvent* event)
{
    // Only the exposed part is filled; the temporary painter ends with the statement.
    QPainter(this).fillRect(event->rect() & rect(), color_);
}

} // namespace ravelmoss
