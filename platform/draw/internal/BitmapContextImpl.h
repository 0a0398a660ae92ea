#pragma once

// The inside of BitmapContext, shared by the layer's own sources (drawing in
// BitmapContext.cpp, text in TextDrawing.cpp). Device space is the QImage's:
// y down, origin top-left.

#include "platform/draw/BitmapContext.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <optional>

namespace ravelmoss::draw {

struct GraphicsState {
    AffineTransform transform; // user space to the bitmap's y-up pixels
    Color fill;
    Color stroke;
    double lineWidth = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
    double dashPhase = 0;
    std::vector<double> dashes;
    double alpha = 1;
    BlendMode blend = BlendMode::normal;
    std::optional<Shadow> shadow;
    bool antialias = true;
    TextDrawingMode textMode = TextDrawingMode::fill;
    std::vector<QPainterPath> clips; // device space, intersected in order
    long clipId = 0;
};

struct BitmapContext::Impl {
    struct Surface {
        // On the heap: the painter keeps the image's address while the
        // surface list grows.
        std::unique_ptr<QImage> image;
        std::unique_ptr<QPainter> painter;
        long appliedClipId = -1;
        GraphicsState stateAtBegin;
        size_t stackDepthAtBegin = 0;
    };

    Kind kind = Kind::premultiplied;
    int width = 0;
    int height = 0;
    GraphicsState state;
    std::vector<GraphicsState> stack;
    std::vector<Surface> surfaces; // [0] is the bitmap, then open transparency layers
    long nextClipId = 1;
    // Memory for a shadow's layers and planes, kept from one shadowed drawing
    // to the next: a title casts a shadow for each of its lines, and fresh
    // blocks of these sizes cost page faults every time.
    struct ShadowStore {
        std::vector<quint32> scratch, shade, group;
        std::vector<float> plane, blurred;
    } shadowStore;

    QTransform deviceTransform() const; // user space to device space
    QPainter& target();
    void applyClip(QPainter& painter, long& appliedClipId);
    QPen pen(const Color& color) const;
    // Runs `paint` on a painter set up with the transform, clip, alpha, blend
    // mode and antialiasing of the state, casting the state's shadow.
    // `reach` holds, in device space, every pixel `paint` may touch (less a
    // pixel or two of antialiasing); without it, anything may be. Painters
    // that set their own transform start from QTransform(), never from
    // resetTransform(): a shadow's scratch layer lies under a viewport that
    // puts device space where the layer is.
    void draw(const std::function<void(QPainter&)>& paint, std::optional<QRectF> reach = std::nullopt);
    // The device-space bounds of a user-space rectangle.
    std::optional<QRectF> deviceReach(const QRectF& user) const;
    // How far a stroke drawn with the state's line style reaches past its
    // path, in user units.
    double strokeReach(const QPen& pen) const;
};

QPainter::CompositionMode toQtMode(BlendMode mode);

} // namespace ravelmoss::draw
