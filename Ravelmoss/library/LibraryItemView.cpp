/*
 * Works out where the parts of a library tile lie and paints them. The title is placed from the
 * tile's bottom, the picture takes the room above it, and the star hangs in the picture's corner,
 * so a change to one rectangle moves those that follow from it. The tile's paint lets the picture
 * paint itself first, then adds the title and the star on top. Both paint methods save and restore
 * the painter, so the caller's pen, font and clip survive.
 */
#include "Ravelmoss/library/LibraryItemView.h"

#include "Ravelmoss/controls/AppConstants.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

constexpr double titleHeight = 16;
constexpr double starSize = 16;

// Two points below the application's font but never under 7: 13 gives 11 and 8 gives 7. A font
// sized in pixels reports −1 as its point size and so also gives 7.
QFont badgeFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(std::max(font.pointSizeF() - 2, 7.0));
    font.setWeight(QFont::Medium);
    return font;
}

// Ten corners 36° apart, in turn on the outer and the inner radius, starting straight up because y
// runs down. Only the width sets the radii, so the box should be square: 12 wide gives 6 and 2.7.
QPainterPath starPath(const QRectF& box)
{
    QPainterPath path;
    const QPointF c = box.center();
    const double outer = box.width() / 2;
    const double inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

} // namespace

TileImage TileImage::fromBitmap(QImage bitmap)
{
    TileImage image;
    // Taken before the bitmap is moved away, and in points: 400 × 200 pixels at a ratio of 2 count
    // as 200 × 100.
    image.size = bitmap.deviceIndependentSize();
    image.bitmap = std::move(bitmap);
    return image;
}

// The bitmap stays null, which is how PictureView::paint knows to call the handler.
TileImage TileImage::drawn(QSizeF size, std::function<void(QPainter&, const QRectF&)> draw)
{
    TileImage image;
    image.size = size;
    image.draw = std::move(draw);
    return image;
}

// Leaves 4 points beside the text, 1 above and below it, and 4 to the picture's edge. For bounds
// of 100 × 60 at the origin and a text of 30 × 12 the badge is 38 × 14 at (57, 41).
QRectF PictureView::badgeRect(const QRectF& bounds, QSizeF textSize)
{
    const QRectF r = bounds.adjusted(1, 1, -1, -1);
    const double w = textSize.width() + 8;
    const double h = textSize.height() + 2;
    return QRectF(r.right() - 4 - w, r.bottom() - 4 - h, w, h);
}

QRectF PictureView::skimLineRect(const QRectF& bounds, double position)
{
    const QRectF r = bounds.adjusted(1, 1, -1, -1);
    // The line's own width is taken off the travel, so that at position 1 it ends at the right
    // edge instead of passing it: in bounds 102 wide it then runs from 99.5 to 101.
    return QRectF(r.x() + position * (r.width() - 1.5), r.y(), 1.5, r.height());
}

double PictureView::positionAt(double x, const QRectF& bounds)
{
    // A pointer beyond either side gives 0 or 1, and the lower limit on the width avoids dividing
    // by zero.
    return std::clamp((x - bounds.x()) / std::max(bounds.width(), 1.0), 0.0, 1.0);
}

namespace {

// What lies outside a rectangle's rounded corners of radius 5.
QPainterPath cornersOutside(const QRectF& r)
{
    // Each piece runs from the corner along one edge and back by an arc, with angles counted
    // anticlockwise from three o'clock. The 5 and 10 must match the radius of the rounded
    // rectangle in PictureView::paint, or slivers of the picture would show.
    QPainterPath path;
    const double x = r.left(), y = r.top(), X = r.right(), Y = r.bottom();
    path.moveTo(x, y);
    path.lineTo(x + 5, y);
    path.arcTo(QRectF(x, y, 10, 10), 90, 90);
    path.closeSubpath();
    path.moveTo(X, y);
    path.lineTo(X, y + 5);
    path.arcTo(QRectF(X - 10, y, 10, 10), 0, 90);
    path.closeSubpath();
    path.moveTo(X, Y);
    path.lineTo(X - 5, Y);
    path.arcTo(QRectF(X - 10, Y - 10, 10, 10), 270, 90);
    path.closeSubpath();
    path.moveTo(x, Y);
    path.lineTo(x, Y - 5);
    path.arcTo(QRectF(x, Y - 10, 10, 10), 180, 90);
    path.closeSubpath();
    return path;
}

} // namespace

void PictureView::paint(QPainter& painter, const QRectF& bounds, const QColor& ground) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = bounds.adjusted(1, 1, -1, -1);
    QPainterPath rounded;
    rounded.addRoundedRect(r, 5, 5);
    painter.fillPath(rounded, Qt::black);
    // The sizes are divided by below, so an image without width or height is skipped and the black
    // ground stays.
    if (image && !image->isNull() && image->size.width() > 0 && image->size.height() > 0) {
        painter.save();
        // A ground that lets anything through could not hide the picture's corners, so then the
        // rounded path itself has to clip.
        const bool cutCorners = ground.alpha() == 255;
        if (cutCorners)
            painter.setClipRect(r, Qt::IntersectClip);
        else
            painter.setClipPath(rounded, Qt::IntersectClip);
        // The larger ratio covers both directions: an image of 200 × 100 in bounds of 120 × 72
        // takes 0.72, not 0.6, and becomes 144 × 72, reaching 12 past each side.
        const double scale =
            std::max(bounds.width() / image->size.width(), bounds.height() / image->size.height());
        const QSizeF drawn = image->size * scale;
        const QRectF target(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!image->bitmap.isNull()) {
            painter.drawImage(target, image->bitmap);
        } else {
            // The handler draws in the image's own coordinates from (0, 0); moving and scaling the
            // painter puts the result on the target.
            painter.translate(target.topLeft());
            painter.scale(scale, scale);
            image->draw(painter, QRectF(QPointF(0, 0), image->size));
        }
        // Must come before the corners are filled, since a drawing handler leaves the painter
        // moved and scaled. The corners in turn come before the ring, which would otherwise lose
        // its outer half there.
        painter.restore();
        if (cutCorners)
            painter.fillPath(cornersOutside(r), ground);
    }
    if (warning) {
        // A yellow warning triangle with its mark, 20 × 18 in the middle.
        const QRectF box(bounds.center().x() - 10, bounds.center().y() - 9, 20, 18);
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top());
        triangle.lineTo(box.right(), box.bottom());
        triangle.lineTo(box.left(), box.bottom());
        triangle.closeSubpath();
        painter.fillPath(triangle, QColor(255, 204, 0));
        painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(box.center().x(), box.top() + 6), QPointF(box.center().x(), box.bottom() - 6));
        painter.drawPoint(QPointF(box.center().x(), box.bottom() - 3));
    }
    if (badge) {
        const QFont font = badgeFont();
        const QFontMetricsF metrics(font);
        const QSizeF text(metrics.horizontalAdvance(*badge), metrics.height());
        const QRectF box = badgeRect(bounds, text);
        QPainterPath pill;
        pill.addRoundedRect(box, 3, 3);
        painter.fillPath(pill, QColor(0, 0, 0, 140));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, *badge);
    }
    if (skimPosition)
        painter.fillRect(skimLineRect(bounds, *skimPosition), QColor(255, 59, 48));
    if (selected) {
        // The pen is centred on the rounded edge, so 1.25 of the ring lies outside it and 1.25
        // over the picture.
        painter.setPen(QPen(palette::highlight, 2.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
    }
    painter.restore();
}

QRectF LibraryItemView::titleRect(const QRectF& tile)
{
    return QRectF(tile.x() + 2, tile.bottom() - 2 - titleHeight, tile.width() - 4, titleHeight);
}

// A tile of 130 × 100 has its title at (2, 82), 126 × 16, and its picture at (4, 4), 122 × 74.
// Under a height of 26 nothing is left for the picture, and its height stays at 0 rather than
// turning negative.
QRectF LibraryItemView::pictureRect(const QRectF& tile)
{
    const QRectF title = titleRect(tile);
    return QRectF(tile.x() + 4, tile.y() + 4, tile.width() - 8, std::max(title.top() - 4 - (tile.y() + 4), 0.0));
}

QRectF LibraryItemView::starRect(const QRectF& tile)
{
    const QRectF picture = pictureRect(tile);
    return QRectF(picture.right() - 5 - starSize, picture.top() + 8 - 4, starSize, starSize);
}

QString LibraryItemView::starToolTip() const
{
    if (!favorite)
        return {};
    return *favorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites");
}

void LibraryItemView::paint(QPainter& painter, const QRectF& tile, const QColor& ground) const
{
    picture.paint(painter, pictureRect(tile), ground);
    painter.save();
    const QRectF titleBox = titleRect(tile);
    QFont font = QApplication::font();
    painter.setFont(font);
    painter.setPen(QApplication::palette().color(QPalette::WindowText));
    // Cutting in the middle keeps both the start and the end of a long name, and measuring needs
    // the same font the painter was given.
    const QString shown = QFontMetricsF(font).elidedText(title, Qt::ElideMiddle, titleBox.width());
    painter.drawText(titleBox, Qt::AlignCenter, shown);
    if (showsStar()) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawing the star 2 points inside its rectangle leaves room for the dark edge, which
        // reaches 1.25 beyond the outline.
        const QPainterPath star = starPath(starRect(tile).adjusted(2, 2, -2, -2));
        // A soft dark edge keeps the star visible on light pictures.
        painter.setPen(QPen(QColor(0, 0, 0, 150), 2.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(star);
        // Reading the value is sound here because showsStar is true only when there is one.
        if (*favorite) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 204, 0));
        } else {
            painter.setPen(QPen(Qt::white, 1.4));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawPath(star);
    }
    painter.restore();
}

} // namespace ravelmoss
