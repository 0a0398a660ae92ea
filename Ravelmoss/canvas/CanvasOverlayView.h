#pragma once

// Qt first: moc reads the standard headers only after Qt has set them up.
#include <QCursor>
#include <QImage>
#include <QString>
#include <QTransform>
#include <QWidget>

#include "Ravelmoss/canvas/CanvasSnapping.h"
#include "Ravelmoss/canvas/ShownPicture.h"
#include "Ravelmoss/editor/LeftOut.h"
#include "base/Geometry.h"
#include "base/UUID.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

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

    // What the movie frame under the canvas was drawn from: what the
    // preview left out of it for the canvas to draw, whether an HDR movie
    // was rolled off into standard range, and the titles it was drawn with
    // (unknown: all but those left out).
    struct PictureDrawing {
        LeftOut leftOut;
        bool rolledOff = false;
        std::optional<TitlesDrawn> titles;

        bool lacksTitle(const UUID& id) const { return leftOut.hasTitle(id) || (titles && !titles->has(id)); }
    };
    // What the viewer shows under the canvas. The canvas draws a title or an
    // overlay itself exactly while the picture lacks it (moved, typed into,
    // posed, or just let go and not yet drawn again by the preview), and
    // lays a title over the picture as the movie lays it over its frame.
    struct PictureSource {
        // The pixels shown, drawn as the viewer draws them, in the canvas's
        // coordinates at the screen's pixel ratio. Asked for once a picture,
        // while something is laid over it.
        std::function<QImage()> image;
        // None, or no function: nothing tells, and the picture is taken to
        // be drawn as the editor asks for it now, an HDR movie rolled off.
        std::function<std::optional<PictureDrawing>()> drawing;
        // Draws again the light the movie shown had before its roll-off,
        // where the picture's pixels `within` read it, and hands it to
        // `done` on the main thread, a null light where it can't be drawn;
        // nothing where no movie lies under them. `held`: what was drawn
        // before for the same picture, which is not drawn again.
        using LightDone = std::function<void(MovieLight light)>;
        std::function<void(QRect within, MovieLight held, LightDone done)> light;
    };
    void setPictureSource(PictureSource source);
    // The viewer's picture changed: a new frame, a still, its size.
    void pictureDidChange();
    // The movie frame shown, the same pixels, now stands for another
    // drawing (the preview drew it again with a title left out or back).
    void pictureDrawingDidChange();
    // What the picture under the canvas was drawn from, as the canvas takes it.
    PictureDrawing pictureDrawing() const;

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
    // The titles and overlays the canvas draws now in place of the picture.
    std::vector<UUID> drawnTitles() const;
    std::vector<UUID> drawnOverlays() const;
    // The overlay whose just-committed frame the canvas draws until the
    // picture shows it.
    std::optional<UUID> lingeringOverlayID() const;
    // Whether the canvas holds pictures of its own between repaints: only
    // while a title is typed or the canvas draws one over the picture.
    bool holdsPictures() const;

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
    // The title's change is committed: the preview draws it again, and the
    // canvas draws it until the picture shows it.
    void letGo();
    // The canvas begins to draw the title in the picture's place: the
    // preview leaves it out.
    void drawInPicturesPlace(const UUID& id);
    // A title the canvas draws: its picture, placed on the canvas.
    struct LaidTitle {
        QImage image;
        QTransform transform;
        QRectF frame;
        double opacity = 1;
    };
    // Whether the canvas draws the title over a picture so drawn: where the
    // picture lacks it, unless the typing view shows it.
    bool drawsTitle(const PictureDrawing& drawing, const UUID& id) const;
    std::vector<LaidTitle> laidTitles(const CanvasGeometry& g, const PictureDrawing& drawing) const;
    // Lays the titles over the picture, with the overlays the canvas draws
    // under them, for `area` (the canvas's pixels) into `titlesShown_`.
    void layTitles(const std::vector<LaidTitle>& titles, bool rolledOff, const QRect& area,
                   const CanvasGeometry& g, const std::vector<const OverlayClip*>& overlays);
    void releasePictures();
    // The viewer's picture, taken once a change of it.
    const QImage& livePicture();
    // Asks for the light an HDR movie had before its roll-off under the
    // picture's pixels `within`, unless it was drawn or asked for already;
    // whether it asked.
    bool askForLight(const PictureDrawing& drawing, const QRect& within);
    // The same under the typing view, where it lays its title over the picture.
    bool askForTypingLight(const PictureDrawing& drawing);
    // The picture's pixels that read the light drawn for an older drawing.
    QRect olderLightPixels() const;
    // The picture's pixels the typing view lays its title over.
    QRect typingPixels() const;
    // `image`, the part of the picture from `at` on, with the movie's light
    // under it where it has been drawn again.
    ShownPicture shownPicture(const QImage& image, bool rolledOff, QPoint at) const;
    // The canvas's pixels the movie covers, as the viewer fills them.
    QRect moviePixels(const CanvasGeometry& g) const;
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

    // Draws what of the overlay lies within `within` (points).
    void drawLiveOverlay(QPainter& painter, const CanvasGeometry& g, const OverlayClip& overlay,
                         const OverlayFrame& frame, const QRectF& within);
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
    PictureSource pictureSource_;
    // While a title is typed or the canvas draws titles: the picture they
    // are laid over, taken again once the viewer's changed; the picture with
    // the overlays the canvas draws under the titles; the titles as drawn,
    // and laid over the picture. Kept between repaints, each of which draws
    // again only its own region, and let go once the canvas draws no title.
    QImage livePicture_;
    bool livePictureStale_ = true;
    // Over an HDR movie, the picture shown as the canvas began to draw a
    // title in the picture's place, with what the canvas showed since laid
    // on the light drawn, shown instead until the light under what the
    // canvas lays is drawn; the picture change it was taken at; whether the
    // last repaint showed it.
    QImage pictureBefore_;
    std::uint64_t pictureBeforeChanges_ = 0;
    bool showsPictureBefore_ = false;
    QImage pictureUnder_;
    QImage titlesLayer_;
    QImage titlesShown_;
    // What the titles reach in the canvas's pixels, where the buffers' top
    // left corner lies.
    QRect titlesReach_;
    // The light of the picture's movie before its roll-off, where an HDR
    // movie is shown: drawn for the part that what is laid over the picture
    // reaches, and asked for again when that reaches further. The pixels
    // asked for and not yet answered; whether the picture's light could not
    // be drawn, which is not asked again.
    MovieLight pictureLight_;
    QRect lightAskedFor_;
    bool lightFailed_ = false;
    // The light was drawn for the same pixels drawn from something else
    // before: laid on until the light drawn for this drawing comes.
    bool lightIsOlder_ = false;
    // Counts the changes of the picture, which a light drawn for an older
    // one is told from.
    std::uint64_t pictureChanges_ = 0;
    // Where the frame around the title being typed was last asked to be drawn.
    QRectF typingFrame_;
    std::optional<UUID> editingID_;
    CanvasGuides guides_;
    bool showsTitleSafeArea_ = false;
};

} // namespace ravelmoss
