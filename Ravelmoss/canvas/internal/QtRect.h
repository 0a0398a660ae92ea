#pragma once

#include "base/Geometry.h"

#include <QRectF>

namespace ravelmoss {

// A rectangle of the canvas's geometry as Qt draws it.
inline QRectF qRect(const Rect& r)
{
    return QRectF(r.x, r.y, r.width, r.height);
}

} // namespace ravelmoss
