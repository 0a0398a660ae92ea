/*
 * Draws laid-out text into a bitmap in two passes. The first turns each glyph run into outlines or
 * colour images placed in drawing space, with its fill and pen settled; the second paints them
 * inside a single `impl.draw` call, bounded by the area they can reach. A whole layout is drawn
 * line by line through the same path.
 */
#include "platform/draw/BitmapContext.h"
#include "platform/draw/internal/BitmapContextImpl.h"
#include "platform/draw/internal/FontFace.h"
#include "platform/draw/internal/QtBridge.h"
#include "platform/draw/TextLayout.h"

#include <cmath>

namespace ravelmoss::draw {

void BitmapContext::drawTextLine(const TextLine& line, Point origin)
{
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y))
        return;
    Impl& impl = *impl_;
    struct Piece {
        QPainterPath path;
        QColor fill;
        std::optional<QPen> stroke;
        bool filled = true;
        std::vector<std::pair<QImage, QRectF>> images;
    };
    std::vector<Piece> pieces;
    // Runs are painted in this order, so a later run covers an earlier one where they overlap.
    for (const GlyphRun& run : line.runs) {
        const FontFace& face = *run.font.face();
        // Font units to drawing units: at size 24 with 1000 units per em, k is 0.024 and an
        // outline x of 500 lands 12 from the glyph's position.
        double k = run.font.size() / face.unitsPerEm();
        Piece piece;
        Color color = run.style.color.value_or(impl.state.fill);
        piece.fill = qt::toQt(color);
        double strokeWidth = std::isfinite(run.style.strokeWidth) ? run.style.strokeWidth : 0;
        if (strokeWidth != 0) {
            // The sign picks the mode: 3 strokes only, -3 fills and strokes with a pen 3 wide.
            // Zero or a non-finite width leaves the choice to the context's text mode.
            piece.filled = strokeWidth < 0;
            // The pen is built from the current state, so width and dashes are swapped in for this
            // call and then put back.
            GraphicsState saved = impl.state;
            impl.state.lineWidth = std::abs(strokeWidth);
            impl.state.dashes.clear();
            piece.stroke = impl.pen(run.style.strokeColor.value_or(color));
            impl.state = std::move(saved);
        } else if (impl.state.textMode != TextDrawingMode::fill) {
            piece.filled = impl.state.textMode == TextDrawingMode::fillStroke;
            piece.stroke = impl.pen(run.style.strokeColor.value_or(run.style.color ? color : impl.state.stroke));
        }
        for (const GlyphInfo& g : run.glyphs) {
            auto glyph = face.glyph(g.glyph);
            double x = origin.x + g.position.x, y = origin.y + g.position.y;
            // An outline wins over a colour image; a glyph with neither, such as a space, adds
            // nothing.
            if (!glyph->qtOutline.isEmpty()) {
                QTransform place(k, 0, 0, k, x, y);
                piece.path.addPath(place.map(glyph->qtOutline));
            } else if (!glyph->color.isNull()) {
                const Rect& r = glyph->colorRect;
                piece.images.emplace_back(glyph->color, QRectF(x + r.x * k, y + r.y * k, r.width * k, r.height * k));
            }
        }
        pieces.push_back(std::move(piece));
    }
    // What the line can touch, so that a shadow works on the line alone.
    QRectF reach;
    for (const Piece& piece : pieces) {
        if (!piece.path.isEmpty()) {
            double spread = piece.stroke ? impl.strokeReach(*piece.stroke) : 0;
            reach |= piece.path.controlPointRect().adjusted(-spread, -spread, spread, spread);
        }
        for (const auto& image : piece.images)
            reach |= image.second;
    }
    impl.draw([&](QPainter& p) {
        for (const Piece& piece : pieces) {
            if (piece.filled && !piece.path.isEmpty())
                p.fillPath(piece.path, piece.fill);
            if (piece.stroke && !piece.path.isEmpty())
                p.strokePath(piece.path, *piece.stroke);
            for (const auto& [image, rect] : piece.images) {
                // Bitmaps are top row first; the drawing space is y up.
                QTransform saved = p.transform();
                // Mirrors the rectangle onto itself: with top 10 and height 4, y becomes 24 - y,
                // so 10 and 14 trade places.
                p.setTransform(QTransform(1, 0, 0, -1, 0, rect.top() * 2 + rect.height()) * saved);
                p.drawImage(rect, image);
                p.setTransform(saved);
            }
        }
    }, impl.deviceReach(reach));
}

void BitmapContext::drawTextLayout(const TextLayout& layout, const Rect& frame)
{
    // One baseline origin per line, from the frame's top down; lines below its bottom edge are
    // still drawn.
    std::vector<Point> origins = layout.lineOrigins(frame);
    for (size_t i = 0; i < origins.size(); ++i)
        drawTextLine(layout.lines()[i], origins[i]);
}

} // namespace ravelmoss::draw
