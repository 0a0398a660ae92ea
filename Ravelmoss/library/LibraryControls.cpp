/*
 * Draws the import tile and reports clicks on it, and keeps favourites as string lists in
 * QSettings. The tile's pressed state links its mouse handlers to its painting. saveFavorites and
 * favorites must be given the same key to see the same list.
 */
#include "Ravelmoss/library/LibraryControls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>

namespace ravelmoss {

ImportTile::ImportTile(QWidget* parent) : QWidget(parent)
{
    setFixedSize(80, 80);
    setToolTip(QStringLiteral("Import videos and images (Ctrl+I)"));
    setAccessibleName(QStringLiteral("Import Media"));
    setCursor(Qt::PointingHandCursor);
}

void ImportTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(rect()), 6, 6);
    // The ground is twice as opaque while pressed, which is why press and release both ask for a
    // repaint.
    painter.fillPath(ground, QColor::fromRgbF(1, 1, 1, pressed_ ? 0.16f : 0.08f));
    // A downward arrow in the secondary text colour.
    const QPointF c = QRectF(rect()).center();
    QPen pen(palette().color(QPalette::PlaceholderText), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawLine(QPointF(c.x(), c.y() - 14), QPointF(c.x(), c.y() + 14));
    painter.drawLine(QPointF(c.x() - 11, c.y() + 3), QPointF(c.x(), c.y() + 14));
    painter.drawLine(QPointF(c.x() + 11, c.y() + 3), QPointF(c.x(), c.y() + 14));
}

void ImportTile::mousePressEvent(QMouseEvent*)
{
    pressed_ = true;
    update();
}

void ImportTile::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = false;
    update();
    // Qt sends the release to the pressed widget even when the pointer has moved off it, so
    // dragging away cancels the click.
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void saveFavorites(const std::set<QString>& favorites, const QString& key)
{
    // std::set<QString> is ordered by QString's code-unit comparison:
    // ordinary string order.
    QStringList list;
    for (const QString& favorite : favorites)
        list.append(favorite);
    // Replaces the whole stored list.
    QSettings().setValue(key, list);
}

QStringList favorites(const QString& key)
{
    // A key that was never saved gives an empty list.
    return QSettings().value(key).toStringList();
}

} // namespace ravelmoss
