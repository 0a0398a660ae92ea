#pragma once

// A library tile: a rounded picture with a title under it. Hovering the
// picture reports a skim position and shows an empty star in its top-right
// corner; a favourite shows a filled yellow star all the time. The picture
// shows a warning triangle for missing media, a badge at the bottom right, a
// red skim line and the selection ring.
//
// Tiles are values the grid keeps for the items it shows and paints; they
// know no model. The grid's owner fills them through its `configure`
// callback.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace ravelmoss {

// A tile's picture: a bitmap, or a drawing handler that draws into the
// rectangle it is given (y down) whenever the tile is painted.
struct TileImage {
    QSizeF size; // points
    QImage bitmap;
    std::function<void(QPainter&, const QRectF&)> draw;

    static TileImage fromBitmap(QImage bitmap);
    static TileImage drawn(QSizeF size, std::function<void(QPainter&, const QRectF&)> draw);
    bool isNull() const { return bitmap.isNull() && !draw; }
};

struct PictureView {
    std::optional<TileImage> image;
    bool selected = false;
    bool warning = false;
    // What is wrong, told over the picture while it warns: the file can't be
    // found, or it is there and couldn't be read, and why.
    QString warningText;
    std::optional<QString> badge;
    std::optional<double> skimPosition; // 0 … 1

    // Black rounded ground; the picture scaled to fill and cropped by the
    // rounded rectangle; then the warning, the badge, the skim line and the
    // selection ring. On an opaque `ground` (the colour around the tile) the
    // corners are cut by painting that colour over them, much cheaper than
    // clipping to a rounded path.
    void paint(QPainter& painter, const QRectF& bounds, const QColor& ground = Qt::transparent) const;
    // The badge's rectangle for a text of the given size, inside `bounds`.
    static QRectF badgeRect(const QRectF& bounds, QSizeF textSize);
    // The skim line's rectangle at a position.
    static QRectF skimLineRect(const QRectF& bounds, double position);
    // The position of a pointer x across the picture, 0 … 1.
    static double positionAt(double x, const QRectF& bounds);
};

struct LibraryItemView {
    QString title;
    std::optional<QString> toolTip;
    // None: the grid has no favourites.
    std::optional<bool> favorite;
    bool hovering = false; // the pointer is over the picture
    PictureView picture;

    // The parts of a tile of this frame.
    static QRectF pictureRect(const QRectF& tile);
    static QRectF titleRect(const QRectF& tile);
    static QRectF starRect(const QRectF& tile);

    // The star is hidden without favourites; shown filled for a favourite;
    // shown empty only while hovered otherwise.
    bool showsStar() const { return favorite && (*favorite || hovering); }
    QString starToolTip() const;

    void paint(QPainter& painter, const QRectF& tile, const QColor& ground = Qt::transparent) const;
};

} // namespace ravelmoss
