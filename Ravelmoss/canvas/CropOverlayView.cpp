/*
 * Feeds mouse and touchpad input through CropGeometry and paints the result. A press records a
 * Drag, each move computes the crop afresh from the one recorded, and the release reports it
 * through onCommit; a pinch runs alongside through magnify, with pinchStart_ marking one in
 * progress. Both write crop_ at once so that the view follows the hand, while the owner hears only
 * of a finished change.
 */
#include "Ravelmoss/canvas/CropOverlayView.h"
#include "Ravelmoss/canvas/internal/QtRect.h"

#include "Ravelmoss/canvas/CanvasOverlayView.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

Point point(const QPointF& p) { return {p.x(), p.y()}; }

QCursor cursorFor(CropGeometry::Handle handle)
{
    switch (handle) {
    case CropGeometry::Handle::topLeft: return CanvasOverlayView::cornerResizeCursor(true, true);
    case CropGeometry::Handle::topRight: return CanvasOverlayView::cornerResizeCursor(true, false);
    case CropGeometry::Handle::bottomLeft: return CanvasOverlayView::cornerResizeCursor(false, true);
    case CropGeometry::Handle::bottomRight: return CanvasOverlayView::cornerResizeCursor(false, false);
    case CropGeometry::Handle::move:
    case CropGeometry::Handle::other: break;
    }
    return QCursor(Qt::ClosedHandCursor);
}

} // namespace

// Mouse tracking delivers moves with no button held, which the hover cursor depends on.
CropOverlayView::CropOverlayView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

void CropOverlayView::setSourceSize(Size size)
{
    sourceSize_ = size;
    update();
}

// Used by the owner and by each step of a gesture alike, so it only repaints and doesn't call
// onCommit.
void CropOverlayView::setCrop(const CropRect& crop)
{
    crop_ = crop;
    update();
}

void CropOverlayView::setOtherCrop(std::optional<CropRect> crop)
{
    otherCrop_ = crop;
    update();
}

void CropOverlayView::setEditsEnd(bool editsEnd)
{
    editsEnd_ = editsEnd;
    update();
}

// Built anew on each call from the widget's present size and state, so a resize or a setter leaves
// nothing stale. Bounds start at 0, 0 because event positions are local to the widget.
CropGeometry CropOverlayView::cropGeometry() const
{
    CropGeometry g;
    g.bounds = {0, 0, double(width()), double(height())};
    g.sourceSize = sourceSize_;
    g.canvasAspect = canvasAspect_;
    g.keepsShape = keepsShape_;
    g.crop = crop_;
    g.otherCrop = otherCrop_;
    return g;
}

// ---- Gestures ----

void CropOverlayView::mousePressEvent(QMouseEvent* event)
{
    const Point p = point(event->position());
    // Outside the picture the press belongs to what lies below.
    if (event->button() != Qt::LeftButton || !cropGeometry().imageRect().contains(p)) {
        // An ignored press is passed on to the parent widget. This also turns away presses on the
        // part of a corner square that sticks out of the picture.
        event->ignore();
        return;
    }
    auto handle = cropGeometry().handleAt(p);
    // Inside the picture but on neither crop: the press stays accepted, so it is kept from the
    // views below, and starts nothing.
    if (!handle)
        return;
    if (*handle == Handle::other) {
        if (onSelectOther)
            onSelectOther();
        handle = Handle::move;
    }
    // Must come after onSelectOther: crop_ is copied here, and by now the owner has made it the
    // rectangle that was pressed.
    drag_ = Drag{*handle, p, crop_};
    setCursor(cursorFor(*handle));
}

void CropOverlayView::mouseMoveEvent(QMouseEvent* event)
{
    const Point p = point(event->position());
    if (!drag_) {
        updateHoverCursor(p);
        return;
    }
    // The modifier is read on each move, so pressing or letting go of Alt in mid-drag switches
    // between resizing about the centre and about the opposite corner.
    const auto next = cropGeometry().dragged(drag_->handle, drag_->original, drag_->start, p,
                                         event->modifiers() & Qt::AltModifier);
    if (next)
        setCrop(*next);
}

void CropOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !drag_)
        return;
    // Copied out first because the reset destroys the Drag. The drag is over before onCommit runs,
    // so the owner sees isDragging() false there.
    const CropRect original = drag_->original;
    drag_.reset();
    updateHoverCursor(point(event->position()));
    // A plain click, or a drag brought back to where it began, commits nothing.
    if (crop_ != original && onCommit)
        onCommit(crop_);
}

void CropOverlayView::magnify(double magnification, Point p, bool ended)
{
    if (drag_ || !keepsShape_)
        return;
    // Kept from the first step to the end, so that the whole pinch makes one commit.
    if (!pinchStart_)
        pinchStart_ = crop_;
    // Each step zooms the crop the last one left, so steps multiply: two of 0.1 ask for 1.1 × 1.1
    // = 1.21.
    setCrop(cropGeometry().pinched(crop_, magnification, p));
    if (!ended)
        return;
    const CropRect start = *pinchStart_;
    pinchStart_.reset();
    if (start != crop_ && onCommit)
        onCommit(crop_);
}

bool CropOverlayView::event(QEvent* event)
{
    // The base class hands out mouse, paint and other events to their handlers, so everything but
    // native gestures must go on to it.
    if (event->type() != QEvent::NativeGesture)
        return QWidget::event(event);
    // A touchpad pinch: zoom steps between a begin and an end.
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    const Point p = point(gesture->position());
    switch (gesture->gestureType()) {
    case Qt::ZoomNativeGesture:
        magnify(gesture->value(), p, false);
        break;
    case Qt::EndNativeGesture:
        // An end can also close a gesture that never zoomed; only an open pinch is finished.
        // Magnification 0 means a factor of 1.
        if (pinchStart_)
            magnify(0, p, true);
        break;
    default:
        break;
    }
    event->accept();
    return true;
}

void CropOverlayView::updateHoverCursor(Point p)
{
    const CropGeometry g = cropGeometry();
    const auto handle = g.handleAt(p);
    // Handle squares reach beyond the picture, where a press is refused, so no grab cursor is
    // shown there.
    if (!handle || !g.imageRect().contains(p)) {
        unsetCursor();
        return;
    }
    // An open hand offers the grab; cursorFor would give the closed one, kept for a press under
    // way.
    if (*handle == Handle::move || *handle == Handle::other)
        setCursor(QCursor(Qt::OpenHandCursor));
    else
        setCursor(cursorFor(*handle));
}

// ---- Drawing ----

void CropOverlayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const CropGeometry g = cropGeometry();
    const Rect I = g.imageRect();
    const Rect R = g.viewRect(crop_);

    // The picture outside the crop is darkened; the crop and the bars beside
    // the picture are not.
    QPainterPath dim;
    // With the odd-even rule a point in both rectangles counts twice and stays unfilled, which
    // cuts the crop out of the darkening.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(qRect(I));
    dim.addRect(qRect(R));
    painter.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.5));

    if (otherCrop_) {
        const Rect O = g.viewRect(*otherCrop_);
        QPen dashed(Qt::white, 1.5);
        // Qt measures dashes in pen widths: 6 on, 4 off.
        dashed.setDashPattern({6 / 1.5, 4 / 1.5});
        dashed.setDashOffset(0);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width, so that the 1.5 wide line lies wholly inside the
        // rectangle.
        painter.drawRect(qRect(O.insetBy(0.75, 0.75)));
        // editsEnd_ says which end crop_ is, so the other rectangle takes the opposite name.
        drawLabel(painter, editsEnd_ ? QStringLiteral("Start") : QStringLiteral("End"), O, 0.7);
    }

    // Set again because the dashed pen and drawLabel leave the painter with their own pen and
    // brush.
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(qRect(R.insetBy(0.75, 0.75)));

    // Corner marks: two bars 5 points thick along the edges at each corner.
    const double L = std::min({R.width / 2, R.height / 2, 24.0});
    const double x0 = R.minX(), y0 = R.minY(), x1 = R.maxX(), y1 = R.maxY();
    // L is at most half the crop's shorter side, so marks of neighbouring corners stay apart: a
    // crop 40 wide and 100 high gets bars 20 long. Each bar lies half inside and half outside the
    // edge.
    const Rect bars[] = {
        {x0 - 2.5, y0 - 2.5, L, 5},     {x0 - 2.5, y0 - 2.5, 5, L},     {x1 + 2.5 - L, y0 - 2.5, L, 5},
        {x1 - 2.5, y0 - 2.5, 5, L},     {x0 - 2.5, y1 - 2.5, L, 5},     {x0 - 2.5, y1 + 2.5 - L, 5, L},
        {x1 + 2.5 - L, y1 - 2.5, L, 5}, {x1 - 2.5, y1 + 2.5 - L, 5, L},
    };
    // Off for the bars to give them hard edges, then on again for the label's rounded badge.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Rect& bar : bars)
        painter.fillRect(qRect(bar), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);

    if (otherCrop_)
        drawLabel(painter, editsEnd_ ? QStringLiteral("End") : QStringLiteral("Start"), R, 1.0);
}

void CropOverlayView::drawLabel(QPainter& painter, const QString& text, const Rect& Q, double alpha)
{
    QFont font = this->font();
    font.setPointSizeF(10);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    // The added 8 and 2 are padding, 4 at each side and 1 above and below.
    const QRectF badge(Q.minX() + 10, Q.minY() + 10, std::ceil(metrics.horizontalAdvance(text)) + 8,
                       std::ceil(metrics.height()) + 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, float(0.55 * alpha)));
    painter.drawRoundedRect(badge, 3, 3);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, float(alpha)));
    // drawText takes the baseline, so the ascent is added to the padded top.
    painter.drawText(QPointF(badge.x() + 4, badge.y() + 1 + metrics.ascent()), text);
}

} // namespace ravelmoss
