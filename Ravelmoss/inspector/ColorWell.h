#pragma once

// Qt first: moc reads the standard headers only after Qt has set them up.
#include <QPointer>
#include <QPushButton>

#include "core/model/RGBAColor.h"

class QColorDialog;

namespace ravelmoss {

// A button that shows a colour and, when clicked, opens a colour picker with
// opacity. Every colour the user picks there is reported at once, so that a
// drag in the picker is a live edit.
class ColorWell : public QPushButton {
    Q_OBJECT

public:
    explicit ColorWell(const RGBAColor& color = RGBAColor::white(), QWidget* parent = nullptr);

    const RGBAColor& color() const { return color_; }
    // Shows the colour; sends nothing.
    void setColor(const RGBAColor& color);
    // As if the user had picked the colour.
    void pick(const RGBAColor& color);
    // Off: a click only sends `clicked`, and the owner shows its own picker
    // (one that must outlive the well, say).
    void setOpensPicker(bool opens) { opensPicker_ = opens; }

signals:
    void colorChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openPicker();

    RGBAColor color_;
    QPointer<QColorDialog> picker_;
    bool opensPicker_ = true;
};

} // namespace ravelmoss
