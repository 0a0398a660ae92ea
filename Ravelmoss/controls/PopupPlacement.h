#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace ravelmoss {

// Where a popup of `size` opens under `anchor` (global coordinates), its right
// edge on the anchor's: above the anchor instead when there is more room
// there, and always moved inside `room` (the screen's available area) as far
// as the popup fits, so that no part of it opens off the screen.
QPoint popupOriginBelow(const QRect& anchor, const QSize& size, const QRect& room, int gap = 0);

} // namespace ravelmoss
