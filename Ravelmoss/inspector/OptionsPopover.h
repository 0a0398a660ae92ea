#pragma once

#include "Ravelmoss/controls/Popover.h"

namespace ravelmoss {

// A small window of further options shown next to the button that opened it.
// A transient one is a popup: a click outside it or Escape closes it. A
// semi-transient one stays open while the user works in another window (the
// colour picker, say) and closes on Escape. As every popover, it commits the
// number being typed as it closes, and answers the menus' keys of the window
// it was opened from.
class OptionsPopover : public Popover {
    Q_OBJECT

public:
    enum class Behaviour { transient, semitransient };

    OptionsPopover(QWidget* content, Behaviour behaviour, QWidget* parent = nullptr);

    Behaviour behaviour() const { return behaviour_; }
    QWidget* content() const { return content_; }
    // Above the anchor when there is room on its screen, else below it.
    void showRelativeTo(QWidget* anchor);
    // Resizes to the content's fitting size when that changed.
    void fitToContent();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* content_;
    Behaviour behaviour_;
};

} // namespace ravelmoss
