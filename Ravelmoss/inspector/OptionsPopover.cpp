/*
 * Sizes a popover to its content, places it by its anchor and closes it on Escape.
 * showRelativeTo() fits first, because the position is worked out from the final width and height.
 */
#include "Ravelmoss/inspector/OptionsPopover.h"

#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace ravelmoss {

OptionsPopover::OptionsPopover(QWidget* content, Behaviour behaviour, QWidget* parent)
    : Popover(parent, behaviour == Behaviour::transient ? Qt::Popup : (Qt::Tool | Qt::FramelessWindowHint)),
      content_(content), behaviour_(behaviour)
{
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

void OptionsPopover::showRelativeTo(QWidget* anchor)
{
    fitToContent();
    QPoint at(0, 0);
    if (anchor) {
        answerFor(anchor);
        const QPoint topLeft = anchor->mapToGlobal(QPoint(0, 0));
        const int x = topLeft.x() + anchor->width() / 2 - width() / 2;
        // With a gap of 4, a popover 120 high over a button at 100 would start at -24; on a screen
        // whose free area begins at 0 it goes below instead.
        int y = topLeft.y() - height() - 4;
        const QScreen* screen = anchor->screen();
        if (screen && y < screen->availableGeometry().top())
            y = topLeft.y() + anchor->height() + 4;
        at = QPoint(x, y);
    }
    move(at);
    show();
    raise();
    activateWindow();
}

void OptionsPopover::fitToContent()
{
    // Applies pending layout changes first, so that the size hint counts rows just shown or
    // hidden.
    if (QLayout* l = layout())
        l->activate();
    const QSize fitting = sizeHint();
    if (fitting != size())
        resize(fitting);
}

void OptionsPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    Popover::keyPressEvent(event);
}

} // namespace ravelmoss
