/*
 * Paints and lays out three widgets: a framed picture with a soft shadow, a row of titled values,
 * and a clickable tile with two lines of text. Each paint handler reads the widget's current
 * fields, so what is drawn depends on the state at that moment. The picture widget works out its
 * card rectangle first, and shadow, background, image and outline are all placed by it. The shadow
 * is costly to blur, so it is kept between paints, while the value row keeps its labels and
 * changes only their text as long as the number of pairs stays the same.
 */
#include "Ravelmoss/editor/ExportTiles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

// Kept free on all four sides, so a widget 16 points wide or high, or less, has no room for a
// card.
constexpr double posterInset = 8;
constexpr double posterCornerRadius = 6;
constexpr double posterShadowBlur = 12;
constexpr double posterShadowDrop = 3; // points downwards

// One pass of a running-sum box blur of `radius` over the alpha of a
// premultiplied black picture, along rows (or columns).
void boxBlurAlpha(QImage& image, int radius, bool alongRows)
{
    // One line is a row or a column, and both directions share the loop below. Alphas are copied
    // out first because the results overwrite the pixels that later windows still need.
    const int lines = alongRows ? image.height() : image.width();
    const int length = alongRows ? image.width() : image.height();
    std::vector<int> source(std::size_t(length), 0);
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb& {
            return reinterpret_cast<QRgb*>(image.scanLine(alongRows ? line : i))[alongRows ? i : line];
        };
        for (int i = 0; i < length; ++i) source[std::size_t(i)] = qAlpha(pixel(i));
        int sum = 0;
        // Pixels beyond the ends count as transparent, so edges fade out. With radius 1 and alphas
        // 0, 90, 0 the sum starts at 90 and each pixel becomes (90 + 1) / 3 = 30.
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? source[std::size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            // Adding half the window rounds to the nearest value. Colour stays zero, which is
            // valid premultiplied black at any alpha.
            pixel(i) = qRgba(0, 0, 0, (sum + window / 2) / window);
            const int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= source[std::size_t(out)];
            if (in < length) sum += source[std::size_t(in)];
        }
    }
}

QColor grey(double white, double alpha = 1)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

} // namespace

// ---- PosterView ----

PosterView::PosterView(QWidget* parent) : QWidget(parent) {}

// Fits the canvas shape into the inset area, trying full width first and falling back to full
// height. Bounds of 336 by 216 leave 320 by 200; a square canvas would need a height of 320, so it
// becomes 200 by 200 with its left edge at 8 + 60 = 68.
QRectF PosterView::cardRect(const QSizeF& bounds, Size canvas)
{
    const QRectF area(posterInset, posterInset, std::max(bounds.width() - 2 * posterInset, 0.0),
                      std::max(bounds.height() - 2 * posterInset, 0.0));
    // A canvas without a positive size counts as square, which also avoids dividing by zero.
    const double aspect = canvas.width > 0 && canvas.height > 0 ? canvas.width / canvas.height : 1.0;
    double width = area.width(), height = width / aspect;
    if (height > area.height()) {
        height = area.height();
        width = height * aspect;
    }
    const double x = area.x() + (area.width() - width) / 2, y = area.y() + (area.height() - height) / 2;
    // Whole points, rounded outwards.
    const double left = std::floor(x), top = std::floor(y);
    // The far edge is rounded up on its own, not the width: a span from 8.5 to 18.5 becomes 8 to
    // 19.
    return QRectF(left, top, std::ceil(x + width) - left, std::ceil(y + height) - top);
}

void PosterView::paintEvent(QPaintEvent*)
{
    const QRectF card = cardRect(QSizeF(size()), canvasSize);
    if (card.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(card, posterCornerRadius, posterCornerRadius);

    // The shadow falls only under the card: black at half strength, blurred,
    // a little below it.
    const int margin = int(std::ceil(posterShadowBlur * 1.5));
    // The blurred shadow depends only on the card's size, so it is redrawn when that changes and
    // merely moved otherwise.
    if (shadowCard_ != card.size().toSize()) {
        shadowCard_ = card.size().toSize();
        shadow_ = QImage(shadowCard_ + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
        shadow_.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the blur writes to the same image's pixels
            // directly.
            QPainter shape(&shadow_);
            shape.setRenderHint(QPainter::Antialiasing);
            QPainterPath local;
            local.addRoundedRect(QRectF(margin, margin, card.width(), card.height()), posterCornerRadius,
                                 posterCornerRadius);
            shape.fillPath(local, grey(0, 0.5));
        }
        // Three box passes come close to the Gaussian the blur radius stands for.
        const int radius = int(std::lround(posterShadowBlur / 2));
        // Each pass spreads the shape by 6 pixels, so three reach 18, exactly the margin left
        // around it. Change the blur, the pass count and the margin together, or the shadow gets
        // cut off.
        for (int pass = 0; pass < 3; ++pass) {
            boxBlurAlpha(shadow_, radius, true);
            boxBlurAlpha(shadow_, radius, false);
        }
    }
    // Stepping back by the margin lines the blurred shape up with the card before the drop is
    // added.
    painter.drawImage(QPointF(card.x() - margin, card.y() - margin + posterShadowDrop), shadow_);
    painter.fillPath(path, background);

    if (!image.isNull()) {
        painter.save();
        painter.setClipPath(path);
        painter.drawImage(card, image);
        // Lifts the clip, which would otherwise cut away the outer half of the outline stroked
        // along the same path.
        painter.restore();
    }
    painter.setPen(QPen(grey(1, 0.12), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// ---- SpecStrip ----

SpecStrip::SpecStrip(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
}

void SpecStrip::setValues(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // The cast relies on the constructor having installed a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (pairs.size() != values_.size()) {
        // takeAt hands over the layout item but not its widget, so both are deleted. Deleting a
        // column also deletes its labels, which leaves the pointers in values_ dangling until they
        // are cleared.
        while (QLayoutItem* item = row->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        values_.clear();
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            // Separators go only between columns: three pairs give three columns and two
            // separators.
            if (i > 0) {
                auto* separator = new QWidget(this);
                separator->setObjectName(QStringLiteral("specSeparator"));
                // A plain QWidget paints no background by itself; this makes it fill with the
                // palette's Window colour set below.
                separator->setAutoFillBackground(true);
                QPalette palette = separator->palette();
                palette.setColor(QPalette::Window, grey(1, 0.12));
                separator->setPalette(palette);
                separator->setFixedWidth(1);
                separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
                row->addWidget(separator);
            }
            auto* column = new QWidget(this);
            auto* stack = new QVBoxLayout(column);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(2);
            auto* title = new QLabel(QString::fromStdString(pairs[i].first).toUpper(), column);
            QFont small = title->font();
            small.setPointSizeF(small.pointSizeF() * 0.8);
            small.setWeight(QFont::Medium);
            small.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            title->setFont(small);
            title->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 64);"));
            auto* value = new QLabel(column);
            stack->addWidget(title, 0, Qt::AlignHCenter);
            stack->addWidget(value, 0, Qt::AlignHCenter);
            row->addWidget(column);
            values_.push_back(value);
        }
    }
    // The titles stay those of the last rebuild; each value label is named
    // by its title so that it can be found.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        values_[i]->setText(QString::fromStdString(pairs[i].second));
        values_[i]->setObjectName(QString::fromStdString(pairs[i].first));
    }
}

// ---- FormatTile ----

FormatTile::FormatTile(const QString& extension, const QString& name, QWidget* parent)
    : QWidget(parent), extension_(extension), name_(name)
{
    setFixedSize(117, 72);
    setObjectName(extension);
}

// Reports the press and leaves isSelected alone, so the selection changes only if the callback's
// owner changes it. isEnabled is the tile's own field and hides QWidget::isEnabled().
void FormatTile::mousePressEvent(QMouseEvent*)
{
    if (isEnabled && onClick) onClick();
}

void FormatTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the selection ring, which reaches 3 points beyond the tile.
    const QRectF tile = QRectF(rect()).adjusted(4, 4, -4, -4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(grey(isSelected ? 0.24 : 0.12));
    painter.drawRoundedRect(tile, 7, 7);
    painter.setBrush(Qt::NoBrush);
    if (isSelected) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        // A 3 point pen is centred on its path, so growing the path by 1.5 puts the ring's inner
        // edge on the tile's edge. The radius grows by the same 1.5 to keep the corners
        // concentric.
        painter.drawRoundedRect(tile.adjusted(-1.5, -1.5, 1.5, 1.5), 8.5, 8.5);
    } else {
        painter.setPen(QPen(grey(0.3), 1));
        painter.drawRoundedRect(tile, 7, 7);
    }

    // The two texts make one block centred on the tile.
    const qreal strength = isEnabled ? 1.0 : 0.5;
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setWeight(QFont::DemiBold);
    const QFont small = font();
    const QFontMetricsF bigMetrics(big), smallMetrics(small);
    const double he = bigMetrics.height(), hn = smallMetrics.height();
    // The tile's centre is at 36, so line heights of 24 and 16 would put the top at 16 and the
    // second line at 40.
    const double top = tile.center().y() - (he + hn) / 2;
    QColor label = Qt::white;
    label.setAlphaF(strength);
    painter.setPen(label);
    painter.setFont(big);
    painter.drawText(QRectF(tile.x(), top, tile.width(), he), Qt::AlignHCenter | Qt::AlignVCenter, extension_);
    QColor secondary(170, 170, 176);
    secondary.setAlphaF(strength);
    painter.setPen(secondary);
    painter.setFont(small);
    painter.drawText(QRectF(tile.x(), top + he, tile.width(), hn), Qt::AlignHCenter | Qt::AlignVCenter, name_);
}

} // namespace ravelmoss
