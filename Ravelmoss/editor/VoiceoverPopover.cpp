/*
 * Wraps the recorder in a popover, places it by its anchor, and lets the recorder refuse a close
 * and learn of each hide.
 */
#include "Ravelmoss/editor/VoiceoverPopover.h"

#include "Ravelmoss/viewer/VoiceoverRecorder.h"

#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace ravelmoss {

VoiceoverPopover::VoiceoverPopover(VoiceoverController* content, QWidget* parent)
    : Popover(parent), content_(content)
{
    setObjectName(QStringLiteral("voiceoverPopover"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    // The layout makes the content a child of this popover, which then owns it.
    layout->addWidget(content);
}

void VoiceoverPopover::showAt(const QWidget* anchor)
{
    // Comes first because the placement below uses the final width and height.
    adjustSize();
    QPoint place = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height() + 4)) : QPoint();
    if (anchor) {
        // Centres on the anchor: 300 wide over a 40 wide button moves 130 left.
        place.rx() -= (width() - anchor->width()) / 2;
        if (const QScreen* screen = anchor->screen()) {
            const QRect room = screen->availableGeometry();
            if (place.y() + height() > room.bottom())
                place.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height() - 4);
            // The inner max keeps the upper bound from falling below the lower one when the
            // popover is wider than the screen.
            place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - width())));
        }
    }
    move(place);
    show();
}

void VoiceoverPopover::closeEvent(QCloseEvent* event)
{
    // A recording keeps the popover: its Stop button must stay at hand.
    if (!content_->popoverShouldClose()) {
        event->ignore();
        return;
    }
    Popover::closeEvent(event);
}

void VoiceoverPopover::hideEvent(QHideEvent* event)
{
    Popover::hideEvent(event);
    // Told here, not in closeEvent, so that hiding without a close counts too.
    content_->popoverDidClose();
}

} // namespace ravelmoss
