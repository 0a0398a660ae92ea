#pragma once

#include "Ravelmoss/canvas/CanvasSnapping.h"
#include "base/Geometry.h"
#include "base/UUID.h"

#include <QCursor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QPainter;

namespace ravelmoss {

class CanvasGeometry;
class CanvasEditor;
class TitleTextEditor;
struct CanvasState;
struct OverlayClip;
struct OverlayFrame;
struct Rect;
struct TextOverlay;
struct TitleCorner;

// The transparent layer over the viewer's picture where titles and overlays
// are moved, resized and turned, titles typed into in place, and text effects
// dropped. It reads everything from its editor afresh on every query and
// commits through the editor's document. The viewer lays it edge to edge
// over the player and asks `takesClick` whether a press is the canvas's or
// falls through to the picture. Main thread only.
class CanvasOverlayView : public QWidget {
    Q_OBJECT

public:
    // The title's bitmap at rest on a canvas of w × h pixels, covering the
    // title renderer's frame for that size; null when it draws nothing.
    using TitleImageFunction = std::function<QImage(const TextOverlay&, double w, double h)>;
    using TitleFrameFunction = std::function<Rect(const TextOverlay&, double w, double h)>;

    explicit CanvasOverlayView(QWidget* parent = nullptr);
    ~CanvasOverlayView() override;

    // The editor is held weakly: once it is gone the canvas shows nothing.
    CanvasEditor* editor() const;
    void setEditor(std::weak_ptr<CanvasEditor> editor);

    // For tests and for hosts with a renderer of their own.
    void setTitleRenderer(TitleFrameFunction frame, TitleImageFunction image);

    // What the viewer shows under the canvas, in the canvas's coordinates
    // at the screen's pixel ratio: a title the canvas draws (one typed
    // into, moved, or lingering a moment after) is laid over it as the
    // movie lays it over its frame. Asked for while a title is typed, when
    // the typing begins and whenever the viewer says its picture changed,
    // and while the canvas draws a title, once a picture.
    using PictureFunction = std::function<QImage()>;
    void setPictureSource(PictureFunction source);
    // The viewer's picture changed: a new frame, a still, its size.
    void pictureDidChange();

    // The geometry of this moment.
    CanvasGeometry geometry() const;

    // Redisplays, re-lays the in-place editor and recomputes the hover cursor.
    void refresh();
    // Whether a press at p (view coordinates) is the canvas's: over a title,
    // an overlay, a handle, a corner or a move's ghost, or anywhere while a
    // title is being typed into. Elsewhere the click belongs to the picture.
    bool takesClick(Point p) const;

    const CanvasGuides& guides() const { return guides_; }
    bool showsTitleSafeArea() const { return showsTitleSafeArea_; }
    const std::optional<UUID>& dropTitle() const { return dropTitle_; }
    const std::optional<UUID>& lingering() const { return lingering_; }
    // The overlay whose just-committed frame the canvas still draws.
    std::optional<UUID> lingeringOverlayID() const;

    // The still of an overlay's media drawn while that overlay is live.
    struct LiveImage {
        UUID id;
        std::int64_t sourceFrame = 0;
        QImage image;
    };
    const std::optional<LiveImage>& liveImage() const { return liveImage_; }
    void setLiveImage(std::optional<LiveImage> image);
    // Fetches the still of the overlay's media under the shown frame: a still
    // image's thumbnail at once, a video's exact frame in the background.
    void loadLiveImage(const OverlayClip& overlay);
    // The media frame shown at `shownFrame`, held to the overlay's span; 0
    // for anything but video.
    static std::int64_t liveSourceFrame(const OverlayClip& overlay, bool isVideo, std::int64_t shownFrame);

    // ---- In-place title editing ----

    const std::optional<UUID>& editingID() const { return editingID_; }
    TitleTextEditor* textEditor() const { return textEditor_; }
    // Lays a text editor over the title and hides the title from the preview.
    void beginEditingTitle(const UUID& id, bool selectAll);
    // Ends in-place editing, keeping what was typed.
    void finishEditing();

    // Rotated hover cursors, made once per whole degree.
    QCursor rotateCursor(double degrees);
    QCursor cornerCursor(bool top, bool left, double degrees);
    static QCursor cornerResizeCursor(bool top, bool left);
    std::size_t cachedCursorCount() const { return cursors_.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Impl;

    CanvasState state() const;
    void press(Point p, int clickCount, Qt::KeyboardModifiers modifiers);
    // `corner` null: the body.
    void startOverlayDrag(const OverlayClip& overlay, const TitleCorner* corner, Point p);
    void dragOverlay(Point p, Qt::KeyboardModifiers modifiers);
    void commitOverlayDrag();
    void moveTitle(Point p, Qt::KeyboardModifiers modifiers);
    void dragTitleHandle(Point p, Qt::KeyboardModifiers modifiers);
    void linger(const UUID& id);
    void setGuides(CanvasGuides guides);
    void setShowsTitleSafeArea(bool shows);
    void setDropTitle(std::optional<UUID> id);
    void updateHoverCursor();
    void setHoverCursor(const QCursor& cursor);
    void layOutTextEditor();
    // The frame drawn around the title being typed, and the rectangle its
    // pen reaches; drawn again where it was and where it is whenever the
    // title's box moves.
    QRectF typingFrame() const;
    void typingFrameMoved();
    void showPictureToTyping();
    std::optional<UUID> titleForDrop(Point p) const;
    void commitEditedText(const QString& text);

    void drawLiveOverlay(QPainter& painter, const CanvasGeometry& g, const OverlayClip& overlay,
                         const OverlayFrame& frame);
    void drawGuides(QPainter& painter, const CanvasGeometry& g);
    void drawOverlaySelection(QPainter& painter, const CanvasGeometry& g, const OverlayClip& overlay);
    void drawTitleHandles(QPainter& painter, const CanvasGeometry& g, const TextOverlay& title);
    void drawTitleMoveEnds(QPainter& painter, const CanvasGeometry& g, const TextOverlay& title);
    void drawLabel(QPainter& painter, const QString& text, const Rect& rect, double alpha);

    std::unique_ptr<Impl> d_;
    std::weak_ptr<CanvasEditor> editor_;
    TitleFrameFunction titleFrame_;
    TitleImageFunction titleImage_;
    std::optional<LiveImage> liveImage_;
    std::map<QString, QCursor> cursors_;
    bool setsHoverCursor_ = false;
    std::optional<UUID> dropTitle_;
    TitleTextEditor* textEditor_ = nullptr;
    PictureFunction pictureSource_;
    // The picture the titles the canvas draws are laid over, taken again
    // once the viewer's changed; whether the last drawing laid any.
    QImage livePicture_;
    bool livePictureStale_ = true;
    bool drawsLiveTitles_ = false;
    // Where the frame around the title being typed was last asked to be drawn.
    QRectF typingFrame_;
    std::optional<UUID> editingID_;
    std::optional<UUID> lingering_;
    CanvasGuides guides_;
    bool showsTitleSafeArea_ = false;
};

} // namespace ravelmoss
