#pragma once

// The small views of the export sheet's picture side and format row: the
// poster card, the strip of the movie's specifications, and a tile per
// container. They are drawn in code and know nothing of projects or
// exports: the sheet sets their fields and asks them to redraw. Main thread
// only.

#include "base/Geometry.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QLabel;

namespace ravelmoss {

// The poster frame as a rounded, shadowed card of the project's shape.
class PosterView : public QWidget {
public:
    explicit PosterView(QWidget* parent = nullptr);

    // Only the aspect ratio matters.
    Size canvasSize{886, 1920};
    // The card's fill: the project's background colour.
    QColor background = Qt::black;
    // The poster frame; none until it arrives.
    QImage image;

    // The card: the bounds inset by 8 points, and in there the largest
    // rectangle of the canvas's shape, centred, rounded out to whole points.
    static QRectF cardRect(const QSizeF& bounds, Size canvas);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The card's blurred shadow, kept while the card's size stays.
    QImage shadow_;
    QSize shadowCard_;
};

// The movie's specifications as a row of small captioned columns split by
// hairlines. Only a change in the number of values rebuilds the columns.
class SpecStrip : public QWidget {
public:
    explicit SpecStrip(QWidget* parent = nullptr);

    // (title, value) pairs, in order.
    void setValues(const std::vector<std::pair<std::string, std::string>>& pairs);
    // The value labels shown, in order.
    const std::vector<QLabel*>& values() const { return values_; }

private:
    std::vector<QLabel*> values_;
};

// One choice of container: its extension large, its name below; the owner
// decides what a click selects.
class FormatTile : public QWidget {
public:
    FormatTile(const QString& extension, const QString& name, QWidget* parent = nullptr);

    std::function<void()> onClick;
    bool isSelected = false;
    bool isEnabled = true;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString extension_;
    QString name_;
};

} // namespace ravelmoss
