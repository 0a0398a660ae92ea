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

// The size a window opens at: `wanted`, made smaller where `room` (the
// screen's available area) can't hold it with the desktop's frame around
// it, but never under `least`, the window's minimum. Desktops don't all
// shrink a window that is larger than the screen, and one that opens past
// the screen's edges hides its title bar or its buttons.
QSize firstWindowSize(const QSize& wanted, const QSize& least, const QRect& room);

// Where a window of `size` opens in the middle of `room`, given as the
// top-left corner of its frame, as desktops place a window. The frame isn't
// known before the window is first shown, so the window is moved up or left
// where the frame that `firstWindowSize` leaves room for would reach past
// the screen: centred as it is, a window that just fits had its title bar
// push its bottom edge off the screen.
QPoint firstWindowOrigin(const QSize& size, const QRect& room);

} // namespace ravelmoss
