/*
 * Paints transition diagrams and audio tiles with plain QPainter calls into a rectangle the caller
 * gives. Diagram cases place their colour areas through helpers that measure upwards from the
 * bottom edge; the directional ones then lay the arrow on top, so it has to come last. The audio
 * tile turns peak levels into bars mirrored about the middle, or draws a fixed mark when there are
 * no peaks. Nothing is kept between calls, and each drawing method restores the painter state it
 * changed.
 */
#include "Ravelmoss/library/DrawnTiles.h"

#include "Ravelmoss/library/SamplePictures.h"

#include "core/media/Waveform.h"
#include "core/model/RGBAColor.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ravelmoss {

namespace {

QColor qColor(const RGBAColor& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

// A rectangle given with y growing upwards from the tile's bottom edge, in
// the painter's y-down coordinates.
QRectF up(const QRectF& r, double x, double y, double w, double h)
{
    // QRectF wants the top edge, so the height is subtracted too: in a tile 60 high starting at 0,
    // y 30 and h 30 give 60 - 30 - 30 = 0, the upper half.
    return QRectF(r.x() + x, r.bottom() - y - h, w, h);
}

QPointF upPoint(const QRectF& r, double x, double y) { return QPointF(r.x() + x, r.bottom() - y); }

} // namespace

bool DrawnTiles::isDrawnTransition(TransitionKind kind)
{
    using K = TransitionKind;
    // These kinds must match the cases of drawTransitionDiagram: a kind accepted here without a
    // case there would get nothing painted.
    switch (kind) {
    case K::crossDissolve:
    case K::fadeThroughBlack:
    case K::fadeThroughWhite:
    case K::wipeLeft:
    case K::wipeRight:
    case K::wipeBottomLeft:
    case K::wipeBottomRight:
    case K::slideLeft:
    case K::slideRight:
    case K::wipeUp:
    case K::wipeDown:
    case K::slideUp:
    case K::slideDown:
        return true;
    default:
        return false;
    }
}

void DrawnTiles::drawArrow(QPainter& painter, const QRectF& rect, double dx, double dy)
{
    const double length = std::hypot(dx, dy);
    // A zero vector has no direction, and the divisions below would give NaN.
    if (length == 0)
        return;
    // Unit vectors with y down.
    const QPointF u(dx / length, -dy / length);
    // A quarter turn of u that spreads the arrowhead sideways: for (dx, dy) = (0, 1), u is (0, -1)
    // and p is (1, 0).
    const QPointF p(-u.y(), u.x());
    const QPointF c = rect.center();
    const double l = 0.15 * rect.width();
    const QPointF tip = c + l * u;
    QPainterPath path;
    path.moveTo(c - l * u);
    path.lineTo(tip);
    // The shaft scales with the tile, 0.3 of its width in all, but the head keeps a fixed size: 10
    // back from the tip and 8 to either side.
    path.moveTo(tip - 10 * u + 8 * p);
    path.lineTo(tip);
    path.moveTo(tip - 10 * u - 8 * p);
    path.lineTo(tip);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.restore();
}

void DrawnTiles::drawTransitionDiagram(TransitionKind kind, QPainter& painter, const QRectF& r)
{
    const QColor blue = qColor(SamplePictures::fromColor());
    const QColor orange = qColor(SamplePictures::toColor());
    const double w = r.width();
    const double h = r.height();
    painter.save();
    painter.setPen(Qt::NoPen);
    // Spreads the colours evenly from left to right, so three land at 0, 0.5 and 1. It needs at
    // least two, as one would divide by zero.
    auto gradient = [&](std::initializer_list<QColor> colours) {
        QLinearGradient g(r.topLeft(), r.topRight());
        const int n = int(colours.size());
        int i = 0;
        for (const QColor& colour : colours)
            g.setColorAt(double(i++) / (n - 1), colour);
        painter.fillRect(r, g);
    };
    auto white = QColor(Qt::white);
    using K = TransitionKind;
    switch (kind) {
    case K::crossDissolve:
        painter.fillRect(r, blue);
        gradient({blue, orange});
        break;
    case K::fadeThroughBlack:
        gradient({blue, QColor(Qt::black), orange});
        break;
    case K::fadeThroughWhite:
        gradient({blue, white, orange});
        break;
    case K::wipeLeft:
    case K::wipeRight: {
        const bool left = kind == K::wipeLeft;
        painter.fillRect(r, blue);
        // Orange fills the half the edge has already crossed: a wipe to the left has uncovered the
        // right half.
        painter.fillRect(up(r, left ? w / 2 : 0, 0, w / 2, h), orange);
        painter.fillRect(up(r, w / 2 - 1, 0, 2, h), white);
        drawArrow(painter, r, left ? -1 : 1, 0);
        break;
    }
    case K::wipeUp:
    case K::slideUp:
        painter.fillRect(up(r, 0, h / 2, w, h / 2), blue);
        painter.fillRect(up(r, 0, 0, w, h / 2), orange);
        // Wipe and slide share this picture; only the white edge line across the middle tells them
        // apart.
        if (kind == K::wipeUp)
            painter.fillRect(up(r, 0, h / 2 - 1, w, 2), white);
        drawArrow(painter, r, 0, 1);
        break;
    case K::wipeDown:
    case K::slideDown:
        painter.fillRect(up(r, 0, h / 2, w, h / 2), orange);
        painter.fillRect(up(r, 0, 0, w, h / 2), blue);
        if (kind == K::wipeDown)
            painter.fillRect(up(r, 0, h / 2 - 1, w, 2), white);
        drawArrow(painter, r, 0, -1);
        break;
    case K::slideLeft:
        painter.fillRect(up(r, 0, 0, w / 2, h), blue);
        painter.fillRect(up(r, w / 2, 0, w / 2, h), orange);
        drawArrow(painter, r, -1, 0);
        break;
    case K::slideRight:
        painter.fillRect(up(r, 0, 0, w / 2, h), orange);
        painter.fillRect(up(r, w / 2, 0, w / 2, h), blue);
        drawArrow(painter, r, 1, 0);
        break;
    case K::wipeBottomLeft:
    case K::wipeBottomRight: {
        const bool left = kind == K::wipeBottomLeft;
        painter.fillRect(r, blue);
        painter.setRenderHint(QPainter::Antialiasing);
        // For the bottom-left wipe, a is the top left corner, b the top right and c the bottom
        // right, so orange fills the upper right triangle and a to c is the edge.
        const QPointF a = upPoint(r, left ? 0 : w, h);
        const QPointF b = upPoint(r, left ? w : 0, h);
        const QPointF c = upPoint(r, left ? w : 0, 0);
        painter.setBrush(orange);
        painter.drawPolygon(QPolygonF({a, b, c}));
        painter.setPen(QPen(white, 2));
        painter.drawLine(a, c);
        drawArrow(painter, r, left ? -w : w, -h);
        break;
    }
    default:
        break;
    }
    painter.restore();
}

void DrawnTiles::drawWaveformTile(const Waveform* waveform, QPainter& painter, const QRectF& r)
{
    painter.save();
    painter.fillRect(r, QColor::fromRgbF(0.18f, 0.5f, 0.27f));
    painter.setPen(Qt::NoPen);
    const double midY = r.center().y();
    if (!waveform || waveform->peaks.empty()) {
        // A waveform mark about 30 points high: bars of a sound, mirrored.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::white);
        const double heights[] = {0.35, 0.7, 1.0, 0.55, 0.85, 0.4, 0.6, 0.3};
        const double bar = 2.4;
        const double gap = 1.6;
        const double total = std::size(heights) * (bar + gap) - gap;
        double x = r.center().x() - total / 2;
        for (double height : heights) {
            const double half = 15 * height;
            painter.drawRoundedRect(QRectF(x, midY - half, bar, 2 * half), bar / 2, bar / 2);
            x += bar + gap;
        }
        painter.restore();
        return;
    }
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.8f));
    // One bar for every 2 units of width. A tile narrower than 2 gets none, so the divisions by n
    // never see zero.
    const int n = int(0.5 * r.width());
    const double seconds = waveform->duration();
    for (int i = 0; i < n; ++i) {
        const double peak = waveform->peak(seconds * i / n, seconds * (i + 1) / n);
        // Maps a 48 dB range to 0..1: a peak of 1 gives 1, 0.5 is about -6 dB and gives about
        // 0.87, and -48 dB or quieter gives 0. Silence is tested first because its logarithm is
        // not finite.
        const double level = peak <= 0 ? 0 : std::clamp(20 * std::log10(peak) / 48 + 1, 0.0, 1.0);
        const double half = std::max(level * r.height() * 0.4, 0.5);
        painter.fillRect(QRectF(r.x() + 2 * i, midY - half, 1.2, 2 * half), painter.brush());
    }
    painter.restore();
}

} // namespace ravelmoss
