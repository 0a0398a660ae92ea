/*
 * A button that shows a colour and opens a colour dialog when clicked. Colours come in by two
 * routes: setColor() is for the owner and stays silent, while pick() is for the user's choice and
 * emits colorChanged(). The dialog reports every change while it is open, so listeners hear of
 * colours before it is closed.
 */
#include "Ravelmoss/inspector/ColorWell.h"

#include "Ravelmoss/controls/AppConstants.h"

#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>

namespace ravelmoss {

ColorWell::ColorWell(const RGBAColor& color, QWidget* parent) : QPushButton(parent), color_(color)
{
    setFixedSize(44, 22);
    setFocusPolicy(Qt::TabFocus);
    // Reached with Tab, Return opens the picker as Space does; a push
    // button outside a dialog would leave it.
    setAutoDefault(true);
    connect(this, &QPushButton::clicked, this, &ColorWell::openPicker);
}

void ColorWell::setColor(const RGBAColor& color)
{
    // An unchanged colour needs no repaint.
    if (color == color_)
        return;
    color_ = color;
    QWidget::update();
}

void ColorWell::pick(const RGBAColor& color)
{
    color_ = color;
    QWidget::update();
    emit colorChanged();
}

void ColorWell::openPicker()
{
    if (!opensPicker_)
        return;
    if (!picker_) {
        picker_ = new QColorDialog(this);
        picker_->setOption(QColorDialog::ShowAlphaChannel);
        picker_->setOption(QColorDialog::DontUseNativeDialog);
        // Closing deletes the dialog, so picker_ must read as null afterwards for the next click
        // to build a new one.
        picker_->setAttribute(Qt::WA_DeleteOnClose);
        connect(picker_, &QColorDialog::currentColorChanged, this, [this](const QColor& c) {
            // The well may be disabled while its dialog is still open; colours chosen then are
            // ignored.
            if (isEnabled())
                pick(rgbaComponents(c));
        });
    }
    picker_->setCurrentColor(QColor::fromRgbF(float(color_.r), float(color_.g), float(color_.b),
                                              float(color_.a)));
    picker_->show();
    picker_->raise();
}

void ColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    // A checkerboard under the colour shows its transparency.
    painter.save();
    painter.setClipPath(path);
    painter.fillRect(box, Qt::white);
    // Squares of 5 pixels, with every second row shifted by one square: the row at y = 0 starts at
    // x = 0, the one at y = 5 starts at x = 5.
    for (int y = 0; y < height(); y += 5)
        for (int x = (y / 5) % 2 * 5; x < width(); x += 10)
            painter.fillRect(QRect(x, y, 5, 5), QColor(200, 200, 200));
    painter.fillRect(box, QColor::fromRgbF(float(color_.r), float(color_.g), float(color_.b),
                                           float(color_.a)));
    // Ends the clipping before the outline is drawn, since the clip follows the same path and
    // would cut off the outer half of the line.
    painter.restore();
    painter.setPen(QPen(isEnabled() ? QColor(255, 255, 255, 140) : QColor(255, 255, 255, 50), 1));
    painter.drawPath(path);
}

} // namespace ravelmoss
