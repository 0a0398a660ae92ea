#pragma once

#include "Ravelmoss/canvas/CropGeometry.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace ravelmoss {

// The crop frame laid over a whole source picture in crop mode: it dims
// what lies outside the crop, and lets the user move the crop, resize it by
// its corners (freely, or keeping the canvas's shape) and pinch it. The
// other end of a crop move is shown dashed; pressing it switches ends. It
// owns no project data: its owner sets what it shows and commits each
// finished gesture. Presses outside the picture are left to the views
// below. Main thread only.
class CropOverlayView : public QWidget {
public:
    using Handle = CropGeometry::Handle;

    explicit CropOverlayView(QWidget* parent = nullptr);

    Size sourceSize() const { return sourceSize_; }
    void setSourceSize(Size size);
    double canvasAspect() const { return canvasAspect_; }
    void setCanvasAspect(double aspect) { canvasAspect_ = aspect; }
    bool keepsShape() const { return keepsShape_; }
    void setKeepsShape(bool keeps) { keepsShape_ = keeps; }
    const CropRect& crop() const { return crop_; }
    void setCrop(const CropRect& crop);
    const std::optional<CropRect>& otherCrop() const { return otherCrop_; }
    void setOtherCrop(std::optional<CropRect> crop);
    bool editsEnd() const { return editsEnd_; }
    void setEditsEnd(bool editsEnd);

    // The crop at the end of a drag or pinch that changed it.
    std::function<void(const CropRect&)> onCommit;
    // A press on the other end's rectangle; the owner sets the crops afresh
    // before returning, and the press goes on to move the one pressed.
    std::function<void()> onSelectOther;

    CropGeometry cropGeometry() const;

    // One step of a pinch at p (view points); `ended` closes the gesture,
    // committing when the crop changed since it began. Only while keeping
    // the shape and not dragging.
    void magnify(double magnification, Point p, bool ended);
    bool isDragging() const { return drag_.has_value(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Drag {
        Handle handle;
        Point start;
        CropRect original;
    };

    void updateHoverCursor(Point p);
    void drawLabel(QPainter& painter, const QString& text, const Rect& rect, double alpha);

    Size sourceSize_{16, 9};
    double canvasAspect_ = 1.0;
    bool keepsShape_ = true;
    CropRect crop_;
    std::optional<CropRect> otherCrop_;
    bool editsEnd_ = false;
    std::optional<Drag> drag_;
    std::optional<CropRect> pinchStart_;
};

} // namespace ravelmoss
