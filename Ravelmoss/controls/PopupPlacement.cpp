#include "Ravelmoss/controls/PopupPlacement.h"

#include <algorithm>

namespace ravelmoss {

namespace {
// What a title bar and borders usually take; the frame isn't known before
// the window is first shown.
constexpr QSize windowFrame(16, 48);
} // namespace

QPoint popupOriginBelow(const QRect& anchor, const QSize& size, const QRect& room, int gap)
{
    int x = anchor.right() + 1 - size.width();
    int y = anchor.bottom() + 1 + gap;
    if (room.isEmpty())
        return {x, y};
    const int roomBelow = room.bottom() + 1 - y;
    const int roomAbove = anchor.top() - gap - room.top();
    if (size.height() > roomBelow && roomAbove > roomBelow)
        y = anchor.top() - gap - size.height();
    // A popup larger than the screen keeps its top-left corner on it.
    x = std::max(room.left(), std::min(x, room.right() + 1 - size.width()));
    y = std::max(room.top(), std::min(y, room.bottom() + 1 - size.height()));
    return {x, y};
}

QSize firstWindowSize(const QSize& wanted, const QSize& least, const QRect& room)
{
    if (room.isEmpty())
        return wanted;
    const QSize fits = room.size() - windowFrame;
    return {std::max(least.width(), std::min(wanted.width(), fits.width())),
            std::max(least.height(), std::min(wanted.height(), fits.height()))};
}

QPoint firstWindowOrigin(const QSize& size, const QRect& room)
{
    const QPoint centred = room.center() - QPoint(size.width() / 2, size.height() / 2);
    if (room.isEmpty())
        return centred;
    const QSize framed = size + windowFrame;
    // A window larger than the screen keeps its top-left corner on it.
    return {std::max(room.left(), std::min(centred.x(), room.right() + 1 - framed.width())),
            std::max(room.top(), std::min(centred.y(), room.bottom() + 1 - framed.height()))};
}

} // namespace ravelmoss
