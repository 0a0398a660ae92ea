/*
 * Turns the layer's transforms, colours and paths into their Qt counterparts, passing coordinates
 * through as they are, with no y flip or scaling. Path conversion goes through appendTo, which can
 * also add to a path that already holds elements.
 */
#pragma once

// Conversions between the drawing layer's plain values and Qt's, for the
// layer's own sources only: nothing outside platform/draw includes this.

#include "base/Geometry.h"
#include "platform/draw/Color.h"
#include "platform/draw/Path.h"

#include <QColor>
#include <QPainterPath>
#include <QTransform>

namespace ravelmoss::draw::qt {

inline QTransform toQt(const AffineTransform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }

inline QColor toQt(const Color& c)
{
    // The finiteness test comes first because std::clamp would let NaN through; an infinite
    // component also becomes 0, not 1, while 1.5 becomes 1.
    auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(static_cast<float>(unit(c.red)), static_cast<float>(unit(c.green)),
                            static_cast<float>(unit(c.blue)), static_cast<float>(unit(c.alpha)));
}

inline void appendTo(QPainterPath& out, const Path& path)
{
    for (const Path::Element& e : path.elements()) {
        const Point* p = e.points;
        switch (e.verb) {
        case Path::Verb::move: out.moveTo(p[0].x, p[0].y); break;
        case Path::Verb::line: out.lineTo(p[0].x, p[0].y); break;
        case Path::Verb::quad: out.quadTo(p[0].x, p[0].y, p[1].x, p[1].y); break;
        case Path::Verb::cubic: out.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
        case Path::Verb::close: out.closeSubpath(); break;
        }
    }
}

inline QPainterPath toQt(const Path& path)
{
    QPainterPath out;
    // Only a lower bound: QPainterPath stores a cubic as three elements, so curves may still make
    // it grow.
    out.reserve(static_cast<int>(path.elements().size()));
    appendTo(out, path);
    return out;
}

} // namespace ravelmoss::draw::qt
