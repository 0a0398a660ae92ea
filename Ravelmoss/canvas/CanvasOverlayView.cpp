#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/internal/QtRect.h"

#include "Ravelmoss/canvas/CanvasGeometry.h"
#include "Ravelmoss/canvas/ShownPicture.h"
#include "Ravelmoss/canvas/TitleTextEditor.h"
#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/inspector/OverlayPanel.h"
#include "Ravelmoss/canvas/CanvasEditor.h"
#include "Ravelmoss/library/Thumbnailer.h"
#include "core/media/LoadedMedia.h"
#include "core/media/MediaCatalog.h"
#include "platform/av/ImageGenerator.h"
#include "core/model/TextEffectKind.h"
#include "core/model/TitleAppearance.h"
#include "core/titles/TextRenderer.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

namespace ravelmoss {

namespace canvasOverlayView {
namespace {

// Presses that move less than this are clicks, not drags.
constexpr double deadZone = 2.0;
constexpr double handleSide = 9;

const QColor& accent() { return palette::highlight; }

QTransform qTransform(const AffineTransform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }
Rect outset(const Rect& r, double d) { return r.insetBy(-d, -d); }
Point point(const QPointF& p) { return {p.x(), p.y()}; }
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

QImage defaultTitleImage(const TextOverlay& title, double w, double h)
{
    auto bitmap = TextRenderer::bitmap(title, w, h);
    if (!bitmap || bitmap->isEmpty() || bitmap->format != draw::BitmapFormat::premultipliedSRGB) return {};
    // The bitmap's rows are top first, blue-green-red-alpha premultiplied.
    // The renderer keeps it: the image shares its pixels, holding it for as
    // long as the image lives, rather than copy a title every repaint.
    const auto* pixels = bitmap->pixels.data();
    const int width = bitmap->width, height = bitmap->height, bytesPerRow = int(bitmap->bytesPerRow());
    auto* held = new std::shared_ptr<const draw::Bitmap>(std::move(bitmap));
    return QImage(pixels, width, height, bytesPerRow, QImage::Format_ARGB32_Premultiplied,
                  [](void* bitmap) { delete static_cast<std::shared_ptr<const draw::Bitmap>*>(bitmap); }, held);
}

// The canvas's pixels a rectangle of points covers at the pixel ratio.
QRect devicePixels(const QRectF& r, double ratio)
{
    return QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toAlignedRect();
}

// What a title's typing is edited under: its keys less than the coalescing
// window apart make one step.
std::string typingKey(const UUID& id) { return "title-text-" + id.string(); }

// Dash lengths in points for a pen of `width` (Qt measures them in widths).
QPen dashedPen(const QColor& color, double width, double on, double off)
{
    QPen pen(color, width);
    pen.setDashPattern({on / width, off / width});
    return pen;
}

} // namespace
} // namespace canvasOverlayView

struct CanvasOverlayView::Impl {
    struct TitleBodyDrag {
        UUID id;
        Point start;
        Point origin;
        bool wasSelected = false;
        bool plain = true;
        bool moved = false;
    };
    struct OverlayDrag {
        UUID id;
        std::optional<OverlayCorner> corner;
        Point start;
        OverlayFrame original;
        std::optional<OverlayFrame> current;
    };
    struct TitleHandleDrag {
        UUID id;
        TitleHandle handle;
        Point start;
        TextOverlay original;
        bool moved = false;
    };
    struct Editing {
        UUID id;
        std::string original;
    };

    std::optional<TitleBodyDrag> drag;
    // The title the last single press hit, and when (the event's clock).
    // Selecting a title can move the picture under the pointer before the
    // second click of a double-click arrives (the inspector's row appears
    // above the viewer): the double-click is meant for this title.
    struct TitlePress {
        UUID id;
        quint64 timestamp = 0;
    };
    std::optional<TitlePress> titlePress;
    std::optional<OverlayDrag> overlayDrag;
    std::optional<CanvasState::OverlayFrameOf> lingeringOverlay;
    std::optional<TitleHandleDrag> titleDrag;
    std::optional<Editing> editing;
    // Reads one asset at a time; replaced when another asset is asked for.
    std::unique_ptr<av::ImageGenerator> stillGenerator;
    std::shared_ptr<const av::Asset> stillAsset;
};

CanvasOverlayView::CanvasOverlayView(QWidget* parent) : QWidget(parent), d_(std::make_unique<Impl>())
{
    using namespace canvasOverlayView;
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    titleImage_ = defaultTitleImage;
}

CanvasOverlayView::~CanvasOverlayView() = default;

void CanvasOverlayView::setEditor(std::weak_ptr<CanvasEditor> editor)
{
    editor_ = std::move(editor);
    refresh();
}

CanvasEditor* CanvasOverlayView::editor() const
{
    // The editor owns its adapter; a call on the main thread never outlives it.
    return editor_.lock().get();
}

void CanvasOverlayView::setTitleRenderer(TitleFrameFunction frame, TitleImageFunction image)
{
    using namespace canvasOverlayView;
    titleFrame_ = std::move(frame);
    titleImage_ = image ? std::move(image) : TitleImageFunction(defaultTitleImage);
    update();
}

CanvasState CanvasOverlayView::state() const
{
    CanvasState s;
    if (!editor()) return s;
    s.hasEditor = true;
    s.project = editor()->project();
    s.shownFrame = editor()->shownFrame();
    s.selection = editor()->selection();
    s.cropEditsEnd = editor()->cropEditsEnd();
    s.paused = !editor()->isPlaying();
    if (d_->editing) s.editingID = d_->editing->id;
    if (d_->overlayDrag && d_->overlayDrag->current)
        s.draggedOverlay = CanvasState::OverlayFrameOf{d_->overlayDrag->id, *d_->overlayDrag->current};
    s.lingeringOverlay = d_->lingeringOverlay;
    return s;
}

CanvasGeometry CanvasOverlayView::geometry() const
{
    return CanvasGeometry(state(), Rect{0, 0, double(width()), double(height())}, titleFrame_);
}

std::optional<UUID> CanvasOverlayView::lingeringOverlayID() const
{
    if (!d_->lingeringOverlay) return std::nullopt;
    return d_->lingeringOverlay->id;
}

std::int64_t CanvasOverlayView::liveSourceFrame(const OverlayClip& overlay, bool isVideo, std::int64_t shownFrame)
{
    if (!isVideo) return 0;
    return overlay.sourceStart + std::max<std::int64_t>(0, std::min(shownFrame - overlay.start, overlay.duration - 1));
}

void CanvasOverlayView::loadLiveImage(const OverlayClip& overlay)
{
    if (!editor()) return;
    ProjectDocument* document = editor()->document();
    if (!document) return;
    const LoadedMediaRef* found = document->catalog().loaded().find(overlay.mediaID);
    if (!found || !*found) return;
    const LoadedMediaRef media = *found;
    const std::int64_t sourceFrame =
        liveSourceFrame(overlay, media->kind == MediaKind::video, editor()->shownFrame());
    if (liveImage_ && liveImage_->id == overlay.id && liveImage_->sourceFrame == sourceFrame) return;

    if (media->kind == MediaKind::image) {
        const QImage still = Thumbnailer::shared().stillThumbnail(*media);
        if (!still.isNull()) liveImage_ = LiveImage{overlay.id, 0, still};
        return;
    }
    if (!media->asset) return;
    const std::int64_t rate = editor()->project().frameRate;
    if (rate < 1 || rate > std::numeric_limits<std::int32_t>::max()) return;
    if (!d_->stillGenerator || d_->stillAsset != media->asset) {
        d_->stillGenerator = std::make_unique<av::ImageGenerator>(media->asset);
        d_->stillGenerator->appliesPreferredTrackTransform = true;
        d_->stillGenerator->requestedTimeToleranceBefore = Time::zero();
        d_->stillGenerator->requestedTimeToleranceAfter = Time::zero();
        d_->stillGenerator->maximumSize = Size{1280, 1280};
        d_->stillAsset = media->asset;
    }
    QPointer<CanvasOverlayView> self(this);
    const UUID id = overlay.id;
    d_->stillGenerator->generateImagesAsynchronously(
        {Time(sourceFrame, std::int32_t(rate))},
        [self, id, sourceFrame](Time, Result<av::GeneratedImage, av::ImageGeneratorError> result) {
            // On the generator's queue: only the picture is made here.
            if (!result || !result->image || result->image.format() != image::PixelFormat::bgra8) return;
            const image::PixelBuffer& buffer = result->image;
            QImage picture(buffer.width(), buffer.height(), QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < buffer.height(); ++y)
                std::memcpy(picture.scanLine(y), buffer.row(0, y), std::size_t(buffer.width()) * 4);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, id, sourceFrame, picture] {
                    if (!self) return;
                    self->liveImage_ = LiveImage{id, sourceFrame, picture};
                    self->update();
                },
                Qt::QueuedConnection);
        });
}

void CanvasOverlayView::setLiveImage(std::optional<LiveImage> image)
{
    liveImage_ = std::move(image);
    update();
}

void CanvasOverlayView::setGuides(CanvasGuides guides)
{
    if (guides == guides_) return;
    guides_ = guides;
    update();
}

void CanvasOverlayView::setShowsTitleSafeArea(bool shows)
{
    if (shows == showsTitleSafeArea_) return;
    showsTitleSafeArea_ = shows;
    update();
}

void CanvasOverlayView::setDropTitle(std::optional<UUID> id)
{
    if (id == dropTitle_) return;
    dropTitle_ = id;
    update();
}

void CanvasOverlayView::setPictureSource(PictureSource source)
{
    pictureSource_ = std::move(source);
    pictureDidChange();
}

void CanvasOverlayView::pictureDidChange()
{
    livePictureStale_ = true;
    // Other pixels: the light drawn for the last ones stands for nothing here.
    pictureLight_ = {};
    pictureDrawingDidChange();
}

void CanvasOverlayView::pictureDrawingDidChange()
{
    ++pictureChanges_;
    // The same pixels drawn again from something else: the light drawn for
    // them is kept, and laid on, until the light drawn for this drawing
    // replaces it, which it almost always equals (a title left out that
    // showed nothing there).
    lightIsOlder_ = !pictureLight_.isNull();
    lightAskedFor_ = {};
    lightFailed_ = false;
    // Whatever the canvas draws in place of the picture is decided again in
    // the repaint of the viewer that shows the new one.
    update();
    if (d_->lingeringOverlay && !pictureDrawing().leftOut.hasOverlay(d_->lingeringOverlay->id))
        d_->lingeringOverlay.reset();
    showPictureToTyping();
}

CanvasOverlayView::PictureDrawing CanvasOverlayView::pictureDrawing() const
{
    if (pictureSource_.drawing)
        if (auto drawn = pictureSource_.drawing()) return *drawn;
    // Nothing tells: the picture is taken to be what the editor asks the
    // preview for now.
    PictureDrawing now;
    if (!editor()) return now;
    for (const auto& id : {editor()->liveTextID(), geometry().posedTitleID()})
        if (id && !now.leftOut.hasTitle(*id)) now.leftOut.titles.push_back(*id);
    if (const auto id = editor()->liveOverlayID()) now.leftOut.overlays.push_back(*id);
    // An HDR movie is seen here rolled off into standard range, after its
    // titles were laid on it.
    now.rolledOff = editor()->project().isHDR();
    return now;
}

void CanvasOverlayView::showPictureToTyping()
{
    if (!textEditor_ || !d_->editing) return;
    const PictureDrawing drawing = pictureDrawing();
    askForTypingLight(drawing);
    textEditor_->setPicture(shownPicture(livePicture(), drawing.rolledOff, QPoint(0, 0)),
                            drawing.lacksTitle(d_->editing->id));
}

bool CanvasOverlayView::askForTypingLight(const PictureDrawing& drawing)
{
    // The typing view lays its title only over a picture drawn without it:
    // the light of one that still shows the title (the preview has not yet
    // drawn it again) is never read, and would only hold up the ask for the
    // picture that is.
    return d_->editing && drawing.lacksTitle(d_->editing->id) && askForLight(drawing, typingPixels());
}

QRect CanvasOverlayView::typingPixels() const
{
    if (!textEditor_) return {};
    const double ratio = devicePixelRatioF();
    // Where the typing view lays its layer: its corner rounded to the
    // nearest pixel, its size rounded up.
    const QRect r = textEditor_->geometry();
    return QRect(QPoint(int(std::lround(r.x() * ratio)), int(std::lround(r.y() * ratio))),
                 QSize(int(std::ceil(r.width() * ratio)), int(std::ceil(r.height() * ratio))));
}

bool CanvasOverlayView::askForLight(const PictureDrawing& drawing, const QRect& within)
{
    if (!drawing.rolledOff || !pictureSource_.light || lightFailed_ || within.isEmpty()) return false;
    if (!pictureLight_.isNull() && !lightIsOlder_) {
        const QRect read = MovieLight::partRead(within, pictureLight_.size, pictureLight_.where);
        if (read.isEmpty() || pictureLight_.part.contains(read)) return false;
    }
    if (lightAskedFor_.contains(within)) return false;
    // What is asked for now and what was asked for before, since a newer
    // ask replaces one not yet drawn. The light of an older drawing is
    // drawn again whole, for this one, and never handed back.
    lightAskedFor_ |= within;
    if (lightIsOlder_) lightAskedFor_ |= olderLightPixels();
    QPointer<CanvasOverlayView> self(this);
    pictureSource_.light(lightAskedFor_, lightIsOlder_ ? MovieLight{} : pictureLight_,
                         [self, changes = pictureChanges_, asked = lightAskedFor_](MovieLight light) {
                             if (!self || self->pictureChanges_ != changes) return;
                             if (self->lightAskedFor_ == asked) self->lightAskedFor_ = QRect();
                             if (light.isNull()) {
                                 // Laid on what is known: nothing waits for it any more.
                                 self->lightFailed_ = true;
                             } else {
                                 self->pictureLight_ = std::move(light);
                                 self->lightIsOlder_ = false;
                             }
                             self->showPictureToTyping();
                             self->update();
                         });
    return true;
}

QRect CanvasOverlayView::olderLightPixels() const
{
    const MovieLight& l = pictureLight_;
    if (l.isNull() || l.size.isEmpty()) return {};
    const double sx = l.where.width() / l.size.width(), sy = l.where.height() / l.size.height();
    return QRectF(l.where.x() + l.part.x() * sx, l.where.y() + l.part.y() * sy, l.part.width() * sx,
                  l.part.height() * sy)
        .toAlignedRect();
}

ShownPicture CanvasOverlayView::shownPicture(const QImage& image, bool rolledOff, QPoint at) const
{
    // Under the movie, what it had before its roll-off, where drawn again.
    MovieLight light;
    if (rolledOff && !pictureLight_.isNull()) {
        light = pictureLight_;
        light.where.translate(-at);
    }
    ShownPicture picture(image, rolledOff, std::move(light));
    const Rect movie = geometry().canvasRect();
    const double ratio = devicePixelRatioF();
    picture.setMovieRect(
        QRectF(movie.x * ratio - at.x(), movie.y * ratio - at.y(), movie.width * ratio, movie.height * ratio));
    // An older drawing's light is laid on until this one's comes: nothing
    // waits for it.
    if (!lightIsOlder_) picture.setLightAwaited(lightAskedFor_.translated(-at));
    return picture;
}

QRect CanvasOverlayView::moviePixels(const CanvasGeometry& g) const
{
    const Rect movie = g.canvasRect();
    const double ratio = devicePixelRatioF();
    return ShownPicture::pixelsCentredIn(
        QRectF(movie.x * ratio, movie.y * ratio, movie.width * ratio, movie.height * ratio));
}

const QImage& CanvasOverlayView::livePicture()
{
    if (livePictureStale_) {
        livePicture_ = pictureSource_.image ? pictureSource_.image() : QImage();
        if (!livePicture_.isNull() && livePicture_.format() != QImage::Format_RGB32)
            livePicture_ = livePicture_.convertToFormat(QImage::Format_RGB32);
        livePictureStale_ = false;
    }
    return livePicture_;
}

void CanvasOverlayView::refresh()
{
    update();
    updateHoverCursor();
    layOutTextEditor();
}

void CanvasOverlayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    livePictureStale_ = true;
    refresh();
    showPictureToTyping();
}

bool CanvasOverlayView::takesClick(Point p) const
{
    if (isHidden()) return false;
    if (d_->editing && Rect{0, 0, double(width()), double(height())}.contains(p)) return true;
    const CanvasGeometry g = geometry();
    if (g.itemAt(p)) return true;
    return g.overlayCornerAt(p) || g.titleHandleAt(p) || g.isOverOtherMoveEnd(p);
}

// ---- Cursors ----

QCursor CanvasOverlayView::cornerResizeCursor(bool top, bool left)
{
    return QCursor(top == left ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
}

QCursor CanvasOverlayView::rotateCursor(double degrees)
{
    const long d = std::lround(degrees);
    const QString key = QStringLiteral("rotate %1").arg(d);
    if (auto found = cursors_.find(key); found != cursors_.end()) return found->second;

    QPixmap pixmap(30, 30);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn y up about the centre, then turned clockwise on screen like the title.
        p.translate(15, 15);
        p.rotate(double(d));
        p.scale(1, -1);
        QPainterPath arc;
        arc.arcMoveTo(QRectF(-10, -16, 20, 20), 38);
        arc.arcTo(QRectF(-10, -16, 20, 20), 38, 104);
        QPainterPath heads;
        heads.moveTo(11.426155927297469, 2.9270913922220436);
        heads.lineTo(4.334059144836971, -2.61386188570888);
        heads.lineTo(11.574076388021169, -4.571449768383751);
        heads.closeSubpath();
        heads.moveTo(-4.334059144836971, -2.613861885708879);
        heads.lineTo(-11.426155927297467, 2.9270913922220463);
        heads.lineTo(-11.574076388021169, -4.571449768383748);
        heads.closeSubpath();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(arc);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::white);
        p.drawPath(heads);
        p.setPen(QPen(Qt::black, 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(heads);
    }
    QCursor cursor(pixmap, 15, 15);
    cursors_.emplace(key, cursor);
    return cursor;
}

QCursor CanvasOverlayView::cornerCursor(bool top, bool left, double degrees)
{
    const QCursor base = cornerResizeCursor(top, left);
    const long d = std::lround(degrees);
    // The platform's resize cursors have no image to turn; a diagonal that
    // turns with the title is drawn instead.
    if (d % 360 == 0) return base;
    const QString key = QStringLiteral("corner %1 %2 %3")
                            .arg(top ? "true" : "false", left ? "true" : "false")
                            .arg(d);
    if (auto found = cursors_.find(key); found != cursors_.end()) return found->second;

    const int side = 24;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(side / 2.0, side / 2.0);
        p.rotate(double(d) + (top == left ? 45 : -45));
        QPainterPath arrow;
        arrow.moveTo(-9, 0);
        arrow.lineTo(-5, -4);
        arrow.lineTo(-5, -1.5);
        arrow.lineTo(5, -1.5);
        arrow.lineTo(5, -4);
        arrow.lineTo(9, 0);
        arrow.lineTo(5, 4);
        arrow.lineTo(5, 1.5);
        arrow.lineTo(-5, 1.5);
        arrow.lineTo(-5, 4);
        arrow.closeSubpath();
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::black);
        p.drawPath(arrow);
        p.setPen(Qt::NoPen);
        p.drawPath(arrow);
    }
    QCursor cursor(pixmap, side / 2, side / 2);
    cursors_.emplace(key, cursor);
    return cursor;
}

void CanvasOverlayView::setHoverCursor(const QCursor& cursor)
{
    setCursor(cursor);
    setsHoverCursor_ = true;
}

void CanvasOverlayView::updateHoverCursor()
{
    if (d_->titleDrag || d_->overlayDrag || d_->drag || !isVisible()) return;
    const Point p = canvasOverlayView::point(QPointF(mapFromGlobal(QCursor::pos())));
    const CanvasGeometry g = geometry();
    if (const auto handle = g.titleHandleAt(p)) {
        const double angle = g.handleTitle()->rotation.value_or(0);
        if (const auto* corner = std::get_if<TitleCorner>(&*handle))
            setHoverCursor(cornerCursor(corner->top, corner->left, angle));
        else
            setHoverCursor(rotateCursor(angle));
        return;
    }
    if (!g.overlayCornerAt(p) && !g.isOverOtherMoveEnd(p)) {
        const auto item = g.itemAt(p);
        if (item && item->kind == Selection::Kind::text && (!d_->editing || d_->editing->id != item->id)) {
            setHoverCursor(QCursor(Qt::OpenHandCursor));
            return;
        }
    }
    // Elsewhere the cursor rectangles: open hands over overlays and the
    // other end of a move, resize cursors on the selected overlay's corners.
    setsHoverCursor_ = false;
    const auto rect = g.cursorRectAt(p);
    if (!rect)
        unsetCursor();
    else if (rect->corner)
        setCursor(cornerResizeCursor(rect->corner->top, rect->corner->left));
    else
        setCursor(QCursor(Qt::OpenHandCursor));
}

void CanvasOverlayView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    updateHoverCursor();
}

// ---- Drawing ----

void CanvasOverlayView::paintEvent(QPaintEvent* event)
{
    using namespace canvasOverlayView;
    if (!editor()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const PictureDrawing drawing = pictureDrawing();
    if (d_->lingeringOverlay && !drawing.leftOut.hasOverlay(d_->lingeringOverlay->id)) d_->lingeringOverlay.reset();
    const CanvasGeometry g = geometry();
    const Project& project = g.state().project;

    // 1. Overlays the picture lacks: shown transparent by the preview while
    // they are changed here, and until it draws them again once let go.
    const auto overlays = g.visibleOverlays();
    std::vector<const OverlayClip*> drawnOverlays;
    for (const OverlayClip& overlay : overlays)
        if (drawing.leftOut.hasOverlay(overlay.id)) drawnOverlays.push_back(&overlay);
    // The movie cuts what it shows at its edge; so does the canvas, for
    // what it draws in the movie's place (its frames and handles go on).
    const double ratio = devicePixelRatioF();
    const QRect movie = moviePixels(g);
    const QRectF onMovie(QPointF(movie.topLeft()) / ratio, QSizeF(movie.size()) / ratio);
    for (const OverlayClip* overlay : drawnOverlays)
        drawLiveOverlay(painter, g, *overlay, g.shownOverlayFrame(*overlay), QRectF(event->rect()) & onMovie);

    // 2. Titles the picture lacks (moved, typed into, posed, or let go and
    // not yet drawn again by the preview), but the one typed into, which
    // the typing view shows: laid over the picture as the movie lays them
    // over its frame, in linear light, so that a see-through box or a
    // shadow shows here in the tones the preview gives it once the title is
    // back in it. Only the region repainted is laid again.
    //
    // Over an HDR movie, until the light under them is drawn, the picture
    // shown before the canvas began to draw them, or what it showed last,
    // stands in for them and for the picture drawn without them: laid
    // before the light, a see-through box over a highlight would be seen
    // darker than the movie draws it, for as long as the light takes, as a
    // drag begins or goes on.
    const std::vector<LaidTitle> titles = laidTitles(g, drawing);
    showsPictureBefore_ = false;
    if (titles.empty()) {
        releasePictures();
        // (kept while the picture it was taken from is still shown)
        if (pictureChanges_ != pictureBeforeChanges_) pictureBefore_ = QImage();
    } else {
        std::vector<QRect> areas;
        for (const QRect& rect : event->region()) {
            areas.push_back(devicePixels(rect, ratio));
            layTitles(titles, drawing.rolledOff, areas.back(), g, drawnOverlays);
        }
        askForLight(drawing, titlesReach_);
        // (nothing of it outlives a change of the canvas's size)
        if (!pictureBefore_.isNull() && pictureBefore_.size() == livePicture().size() &&
            shownPicture(livePicture_, drawing.rolledOff, QPoint(0, 0)).waitsForLight(titlesReach_)) {
            showsPictureBefore_ = true;
            for (const QRect& area : areas)
                painter.drawImage(QRectF(QPointF(area.x() / ratio, area.y() / ratio), QSizeF(area.size()) / ratio),
                                  pictureBefore_, QRectF(area));
        } else {
            // What is shown now is kept where it is shown, in the picture's
            // pixels: it stands in for the titles as a drag goes on beyond
            // the light drawn, until the light there comes.
            std::optional<QPainter> keeping;
            if (!pictureBefore_.isNull() && pictureBefore_.size() == livePicture_.size()) keeping.emplace(&pictureBefore_);
            else pictureBefore_ = QImage();
            for (const QRect& area : areas) {
                const QRect laid = area & titlesReach_;
                const QRectF from = laid.translated(-titlesReach_.topLeft());
                if (!laid.isEmpty())
                    painter.drawImage(QPointF(laid.x() / ratio, laid.y() / ratio), titlesShown_, from);
                if (keeping) {
                    keeping->drawImage(QRectF(area), livePicture_, QRectF(area));
                    if (!laid.isEmpty()) keeping->drawImage(QRectF(laid), titlesShown_, from);
                }
            }
        }
    }
    const auto visible = g.visibleTitles();

    // 3. Title-safe frame and snap guides.
    drawGuides(painter, g);

    // 4. The title a text effect is being dragged onto.
    if (dropTitle_) {
        for (const TextOverlay& title : visible) {
            if (title.id != *dropTitle_) continue;
            painter.save();
            painter.setTransform(qTransform(g.titleTransform(title)), true);
            painter.setPen(QPen(accent(), 2.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(qRect(outset(g.titleFrame(title), 2)));
            painter.restore();
            break;
        }
    }

    // 5. Selection marks of at most one item.
    if (const auto overlay = g.selectedOverlay()) {
        drawOverlaySelection(painter, g, *overlay);
        return;
    }
    const auto id = g.selectedTitleID();
    if (!id) return;
    const auto index = project.textIndex(*id);
    if (!index) return;
    const TextOverlay& title = project.texts[*index];
    const bool isVisible = std::any_of(visible.begin(), visible.end(), [&](const auto& t) { return t.id == *id; });
    if (!(d_->editing && d_->editing->id == *id) && !isVisible) return;
    // While typing, around the editor's box: the title's frame where the editor last placed it.
    const QRectF typed = typingFrame();
    const Rect r = textEditor_ ? Rect{typed.x(), typed.y(), typed.width(), typed.height()}
                               : outset(g.titleFrame(title), 2);
    painter.save();
    if (!d_->editing) painter.setTransform(qTransform(g.titleTransform(title)), true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(d_->editing ? QPen(accent(), 1.5) : dashedPen(accent(), 1.5, 5, 3));
    painter.drawRect(qRect(r));
    if (!d_->editing) {
        painter.setPen(QPen(accent(), 1));
        painter.drawLine(QPointF(r.midX(), r.minY()), QPointF(r.midX(), r.minY() + 2 - CanvasGeometry::knobDistance));
    }
    painter.restore();
    if (!d_->editing) {
        drawTitleHandles(painter, g, title);
        drawTitleMoveEnds(painter, g, title);
    }
}

bool CanvasOverlayView::drawsTitle(const PictureDrawing& drawing, const UUID& id) const
{
    return drawing.lacksTitle(id) && !(d_->editing && d_->editing->id == id);
}

std::vector<UUID> CanvasOverlayView::drawnTitles() const
{
    std::vector<UUID> ids;
    if (!editor()) return ids;
    const PictureDrawing drawing = pictureDrawing();
    for (const TextOverlay& title : geometry().visibleTitles())
        if (drawsTitle(drawing, title.id)) ids.push_back(title.id);
    return ids;
}

std::vector<UUID> CanvasOverlayView::drawnOverlays() const
{
    std::vector<UUID> ids;
    if (!editor()) return ids;
    const PictureDrawing drawing = pictureDrawing();
    for (const OverlayClip& overlay : geometry().visibleOverlays())
        if (drawing.leftOut.hasOverlay(overlay.id)) ids.push_back(overlay.id);
    return ids;
}

std::vector<CanvasOverlayView::LaidTitle> CanvasOverlayView::laidTitles(const CanvasGeometry& g,
                                                                       const PictureDrawing& drawing) const
{
    using namespace canvasOverlayView;
    const Project& project = g.state().project;
    const auto posed = g.posedTitleID();
    std::vector<LaidTitle> laid;
    for (const TextOverlay& title : g.visibleTitles()) {
        if (!drawsTitle(drawing, title.id)) continue;
        QImage image = titleImage_(title, double(project.width), double(project.height));
        if (image.isNull()) continue;
        // Posed, the title shows whole at its own opacity, however faint its
        // entrance or fade has it there.
        const double opacity =
            title.id == posed ? title.opacity.value_or(1) : title.appearance(g.state().shownFrame).opacity;
        laid.push_back({std::move(image), qTransform(g.titleTransform(title)), qRect(g.titleFrame(title)), opacity});
    }
    return laid;
}

void CanvasOverlayView::layTitles(const std::vector<LaidTitle>& titles, bool rolledOff, const QRect& area,
                                  const CanvasGeometry& g, const std::vector<const OverlayClip*>& overlays)
{
    using namespace canvasOverlayView;
    const double ratio = devicePixelRatioF();
    const QRect canvas(0, 0, int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    // What the titles reach, smoothed edges and all: the buffers cover that
    // and no more, and keep their size while a title is dragged.
    QRect reach;
    for (const LaidTitle& title : titles)
        reach |= devicePixels(title.transform.mapRect(title.frame), ratio).adjusted(-2, -2, 2, 2);
    reach &= canvas & moviePixels(g);
    titlesReach_ = reach;
    // A title moved by a fraction of a pixel may reach a pixel further: the
    // buffers are made with room to spare, and made again only to grow.
    if (titlesShown_.width() < reach.width() || titlesShown_.height() < reach.height()) {
        const QSize room = reach.size() + QSize(16, 16);
        titlesLayer_ = QImage(room, QImage::Format_ARGB32_Premultiplied);
        titlesShown_ = QImage(room, QImage::Format_ARGB32_Premultiplied);
        titlesShown_.setDevicePixelRatio(ratio);
        pictureUnder_ = QImage(room, QImage::Format_RGB32);
    }
    titlesShown_.setDevicePixelRatio(ratio);
    const QPoint at = reach.topLeft();
    const QRect work = (area & reach).translated(-at);
    if (work.isEmpty()) return;

    livePicture();
    // What lies under the titles: the picture where they reach, and the
    // overlays the canvas draws over it. The picture is read in place.
    QImage under;
    if (overlays.empty() && livePicture_.rect().contains(reach)) {
        under = QImage(livePicture_.constScanLine(reach.y()) + std::ptrdiff_t(reach.x()) * 4, reach.width(),
                       reach.height(), livePicture_.bytesPerLine(), QImage::Format_RGB32);
    } else {
        QPainter p(&pictureUnder_);
        p.setClipRect(work);
        p.fillRect(work, Qt::black);
        if (!livePicture_.isNull())
            p.drawImage(work.topLeft(), livePicture_, work.translated(at));
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(-at);
        p.scale(ratio, ratio);
        const QRectF within(QPointF(work.translated(at).topLeft()) / ratio, QSizeF(work.size()) / ratio);
        for (const OverlayClip* overlay : overlays)
            drawLiveOverlay(p, g, *overlay, g.shownOverlayFrame(*overlay), within);
        p.end();
        under = pictureUnder_;
    }

    {
        QPainter layer(&titlesLayer_);
        layer.setClipRect(work);
        layer.setCompositionMode(QPainter::CompositionMode_Source);
        layer.fillRect(work, Qt::transparent);
        layer.setCompositionMode(QPainter::CompositionMode_SourceOver);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.setRenderHint(QPainter::SmoothPixmapTransform);
        const QTransform toLayer = QTransform::fromScale(ratio, ratio) * QTransform::fromTranslate(-at.x(), -at.y());
        for (const LaidTitle& title : titles) {
            layer.setTransform(title.transform * toLayer);
            layer.setOpacity(title.opacity);
            layer.drawImage(title.frame, title.image);
        }
    }
    shownPicture(under, rolledOff, at).composite(titlesLayer_, QPoint(0, 0), titlesShown_, work);
}

void CanvasOverlayView::releasePictures()
{
    pictureUnder_ = QImage();
    titlesLayer_ = QImage();
    titlesShown_ = QImage();
    titlesReach_ = QRect();
    // The typing view is laid over the same picture and light.
    if (d_->editing) return;
    livePicture_ = QImage();
    livePictureStale_ = true;
    pictureLight_ = {};
    lightIsOlder_ = false;
    lightAskedFor_ = {};
    lightFailed_ = false;
}

bool CanvasOverlayView::holdsPictures() const
{
    return !titlesShown_.isNull() || !livePicture_.isNull();
}

void CanvasOverlayView::drawLiveOverlay(QPainter& painter, const CanvasGeometry& g, const OverlayClip& overlay,
                                        const OverlayFrame& frame, const QRectF& within)
{
    if (!liveImage_ || liveImage_->id != overlay.id || liveImage_->image.isNull()) return;
    QImage picture = liveImage_->image;
    if (overlay.crop) {
        const double w = picture.width(), h = picture.height();
        const QRect part(int(std::lround(overlay.crop->x * w)), int(std::lround(overlay.crop->y * h)),
                         int(std::lround(overlay.crop->width * w)), int(std::lround(overlay.crop->height * h)));
        if (!part.isEmpty() && picture.rect().contains(part)) picture = picture.copy(part);
    }
    const Rect R = g.overlayRect(overlay, frame);
    const double ch = g.canvasScale() * double(g.state().project.height);
    const double k = overlay.corners && *overlay.corners >= 0 ? ch * *overlay.corners : 0;
    const double radius = std::min(k, std::min(R.width, R.height) / 2);
    QPainterPath shape;
    shape.addRoundedRect(qRect(R), radius, radius);

    // The opacity applies once to shadow, picture and border together: they
    // are drawn into a layer of their own, as large as they reach within
    // what is drawn, at the painter's density.
    const double blur = overlay.shadowRadius && *overlay.shadowRadius > 0 ? ch * *overlay.shadowRadius : 0;
    const double density = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    const QRect pixels = canvasOverlayView::devicePixels(
        qRect(R).adjusted(-1.2 * blur - 2, -1.2 * blur - 2, 1.2 * blur + 2, 1.2 * blur + 2) & within, density);
    if (pixels.isEmpty() || !(density > 0)) return;
    const QRectF reach(QPointF(pixels.topLeft()) / density, QSizeF(pixels.size()) / density);
    QImage layer(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(density);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(-reach.topLeft());
        if (blur > 0) {
            // A soft dark band under the picture stands in for a blurred shadow.
            for (int i = 6; i >= 1; --i) {
                const double grow = blur * i / 6;
                QPainterPath band;
                band.addRoundedRect(
                    qRect(R).adjusted(-grow, -grow + 0.2 * blur, grow, grow + 0.2 * blur),
                    radius + grow, radius + grow);
                p.fillPath(band, QColor::fromRgbF(0, 0, 0, float(0.35 / 6)));
            }
        }
        p.save();
        p.setClipPath(shape);
        p.drawImage(qRect(R), picture);
        p.restore();
        if (overlay.border && overlay.border->width > 0) {
            const double bw = ch * overlay.border->width;
            const auto& c = overlay.border->color;
            p.setPen(QPen(QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)), bw));
            p.setBrush(Qt::NoBrush);
            const double inner = std::max(radius - bw / 2, 0.0);
            p.drawRoundedRect(qRect(R.insetBy(bw / 2, bw / 2)), inner, inner);
        }
    }
    painter.save();
    painter.setOpacity(overlay.opacityAt(g.state().shownFrame));
    painter.drawImage(reach.topLeft(), layer);
    painter.restore();
}

void CanvasOverlayView::drawGuides(QPainter& painter, const CanvasGeometry& g)
{
    using namespace canvasOverlayView;
    const Rect c = g.canvasRect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (showsTitleSafeArea_) {
        const double m = 0.04 * std::min(c.width, c.height);
        const Rect s = c.insetBy(m, m).integral();
        const QColor white = QColor::fromRgbF(1, 1, 1, 0.4f);
        painter.fillRect(QRectF(s.x, s.y, s.width, 1), white);
        painter.fillRect(QRectF(s.x, s.maxY() - 1, s.width, 1), white);
        painter.fillRect(QRectF(s.x, s.y + 1, 1, s.height - 2), white);
        painter.fillRect(QRectF(s.maxX() - 1, s.y + 1, 1, s.height - 2), white);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (guides_.x) {
        const double X = CanvasSnapping::roundHalfAway(c.minX() + *guides_.x * c.width);
        painter.fillRect(QRectF(X - 0.5, c.minY(), 1, c.height), accent());
    }
    if (guides_.y) {
        const double Y = CanvasSnapping::roundHalfAway(c.minY() + *guides_.y * c.height);
        painter.fillRect(QRectF(c.minX(), Y - 0.5, c.width, 1), accent());
    }
    painter.restore();
}

void CanvasOverlayView::drawOverlaySelection(QPainter& painter, const CanvasGeometry& g, const OverlayClip& overlay)
{
    using namespace canvasOverlayView;
    const bool hasMove = overlay.move.has_value();
    const bool editsEnd = hasMove && g.state().cropEditsEnd;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    if (const auto ghost = g.otherMoveEndRect(overlay)) {
        painter.setPen(dashedPen(QColor::fromRgbF(1, 1, 1, 0.8f), 1.5, 6, 4));
        painter.drawRect(qRect(outset(*ghost, 1)));
        drawLabel(painter, editsEnd ? tr("Start") : tr("End"), *ghost, 0.7);
    }
    const Rect R = g.overlayRect(overlay, g.shownOverlayFrame(overlay));
    painter.setPen(QPen(accent(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(qRect(outset(R, 1)));
    if (hasMove) drawLabel(painter, editsEnd ? tr("End") : tr("Start"), R, 1.0);
    painter.setPen(QPen(accent(), 1));
    painter.setBrush(Qt::white);
    for (const auto& corner : CanvasGeometry::overlayCornerRects(R)) {
        const Point c{corner.rect.midX(), corner.rect.midY()};
        painter.drawRect(QRectF(c.x - handleSide / 2, c.y - handleSide / 2, handleSide, handleSide));
    }
    painter.restore();
}

void CanvasOverlayView::drawTitleHandles(QPainter& painter, const CanvasGeometry& g, const TextOverlay& title)
{
    using namespace canvasOverlayView;
    const AffineTransform T = g.titleTransform(title);
    const double theta = std::atan2(T.b, T.a) * 180 / std::numbers::pi;
    painter.save();
    painter.setPen(QPen(accent(), 1));
    painter.setBrush(Qt::white);
    for (const TitleHandlePoint& handle : g.titleHandles(title)) {
        const QRectF square(-handleSide / 2, -handleSide / 2, handleSide, handleSide);
        painter.save();
        painter.translate(handle.center.x, handle.center.y);
        if (std::holds_alternative<TitleKnob>(handle.handle)) {
            painter.drawEllipse(square);
        } else {
            painter.rotate(theta);
            painter.drawRect(square);
        }
        painter.restore();
    }
    painter.restore();
}

void CanvasOverlayView::drawTitleMoveEnds(QPainter& painter, const CanvasGeometry& g, const TextOverlay& title)
{
    using namespace canvasOverlayView;
    if (!g.selectedMoveEffect(title)) return;
    const bool end = g.showsMoveEnd(title);
    const Rect r = g.titleFrame(title);
    painter.save();
    painter.setTransform(qTransform(g.titleTransform(title, !end)), true);
    painter.setPen(dashedPen(QColor::fromRgbF(1, 1, 1, 0.8f), 1.5, 6, 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(qRect(outset(r, 2)));
    drawLabel(painter, end ? tr("Start") : tr("End"), r, 0.7);
    painter.restore();
    painter.save();
    painter.setTransform(qTransform(g.titleTransform(title)), true);
    drawLabel(painter, end ? tr("End") : tr("Start"), r, 1.0);
    painter.restore();
}

void CanvasOverlayView::drawLabel(QPainter& painter, const QString& text, const Rect& q, double alpha)
{
    QFont font = this->font();
    font.setPointSizeF(std::max(8.0, font.pointSizeF() - 2));
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    const double w = std::ceil(metrics.horizontalAdvance(text)), h = std::ceil(metrics.height());
    const Rect b{q.minX() + 7, q.minY() + 7, w + 8, h + 2};
    // A label that does not fit is left out rather than clipped.
    if (!(b.maxX() < q.maxX() - 4 && b.maxY() < q.maxY() - 4)) return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, float(0.55 * alpha)));
    painter.drawRoundedRect(qRect(b), 3, 3);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, float(alpha)));
    painter.drawText(QPointF(b.minX() + 4, b.minY() + 1 + metrics.ascent()), text);
    painter.restore();
}

// ---- Pressing and dragging ----

void CanvasOverlayView::mousePressEvent(QMouseEvent* event)
{
    const Point p = canvasOverlayView::point(event->position());
    if (event->button() != Qt::LeftButton || !takesClick(p)) {
        if (d_->editing) finishEditing();
        event->ignore();
        return;
    }
    press(p, 1, event->modifiers());
    d_->titlePress.reset();
    if (d_->drag) d_->titlePress = Impl::TitlePress{d_->drag->id, event->timestamp()};
}

void CanvasOverlayView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const Point p = canvasOverlayView::point(event->position());
    const auto pressed = std::exchange(d_->titlePress, std::nullopt);
    if (event->button() == Qt::LeftButton && pressed && editor() &&
        event->timestamp() - pressed->timestamp <= quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval())) {
        const auto visible = geometry().visibleTitles();
        if (std::any_of(visible.begin(), visible.end(), [&](const auto& t) { return t.id == pressed->id; })) {
            d_->drag.reset();
            editor()->setSelection({Selection::text(pressed->id)});
            beginEditingTitle(pressed->id, false);
            return;
        }
    }
    if (event->button() != Qt::LeftButton || !takesClick(p)) {
        event->ignore();
        return;
    }
    press(p, 2, event->modifiers());
}

void CanvasOverlayView::drawInPicturesPlace(const UUID& id)
{
    // Over an HDR movie, what the viewer shows now stands in for the picture
    // drawn without the title until the light under the title is drawn.
    if (!showsPictureBefore_) {
        pictureBefore_ = pictureSource_.light && pictureDrawing().rolledOff ? livePicture() : QImage();
        // (drawn into in its own pixels as the canvas shows more)
        if (!pictureBefore_.isNull()) pictureBefore_.setDevicePixelRatio(1);
        pictureBeforeChanges_ = pictureChanges_;
    }
    editor()->setLiveTextID(id);
}

void CanvasOverlayView::press(Point p, int clickCount, Qt::KeyboardModifiers)
{
    {
        const CanvasGeometry g = geometry();
        const auto handle = g.titleHandleAt(p);
        const auto title = g.handleTitle();
        if (handle && title && editor()) {
            d_->titleDrag = Impl::TitleHandleDrag{title->id, *handle, p, *title, false};
            drawInPicturesPlace(title->id);
            return;
        }
    }
    if (d_->editing) finishEditing();
    if (!editor()) return;

    const CanvasGeometry g = geometry();
    if (const auto corner = g.overlayCornerAt(p)) {
        if (const auto overlay = g.selectedOverlay()) return startOverlayDrag(*overlay, &*corner, p);
    }
    if (g.isOverOtherMoveEnd(p)) {
        if (const auto title = g.handleTitle()) {
            editor()->showTextEffectMoveEnd(!g.showsMoveEnd(*title));
            const CanvasGeometry now = geometry();
            if (const auto posed = now.handleTitle()) {
                const auto [x, y] = posed->movePoint(now.selectedMoveEffect(*posed), now.showsMoveEnd(*posed));
                d_->drag = Impl::TitleBodyDrag{posed->id, p, {x, y}, false, false, false};
                drawInPicturesPlace(posed->id);
            }
            update();
            return;
        }
        if (g.selectedOverlay()) {
            editor()->showOverlayMoveEnd(!editor()->cropEditsEnd());
            if (const auto overlay = geometry().selectedOverlay()) startOverlayDrag(*overlay, nullptr, p);
            update();
            return;
        }
    }
    const auto item = g.itemAt(p);
    if (!item) return;
    if (item->kind == Selection::Kind::overlay) {
        editor()->setSelection({*item});
        if (const auto overlay = geometry().selectedOverlay()) startOverlayDrag(*overlay, nullptr, p);
        return;
    }
    const auto visible = g.visibleTitles();
    const auto found = std::find_if(visible.begin(), visible.end(), [&](const auto& t) { return t.id == item->id; });
    if (found == visible.end()) return;
    const TextOverlay title = *found;
    const bool alreadySelected = g.selectedTitleID() == title.id;
    if (!alreadySelected) editor()->setSelection({Selection::text(title.id)});
    const CanvasGeometry after = geometry();
    const auto effect = after.selectedMoveEffect(title);
    bool plain = true;
    if (effect) {
        editor()->showTextEffectMoveEnd(after.showsMoveEnd(title));
        plain = false;
    }
    if (clickCount == 2) {
        editor()->setSelection({Selection::text(title.id)});
        beginEditingTitle(title.id, false);
        return;
    }
    const CanvasGeometry posed = geometry();
    const auto [x, y] = title.movePoint(posed.selectedMoveEffect(title), posed.showsMoveEnd(title));
    // Only a plain click on the title itself types into it: with its move
    // effect selected, a click picks the move's end to drag.
    d_->drag = Impl::TitleBodyDrag{title.id, p, {x, y}, alreadySelected && plain, plain, false};
    // The preview leaves the title out once the drag moves it, not before:
    // a click, or the first click of a double-click, changes nothing in the
    // picture. Had the press left it out, the release would put it back and
    // the double-click leave it out again, the preview drawing the frame
    // each time (a second and more at 4K), and the picture the typing needs
    // would wait for those.
}

void CanvasOverlayView::startOverlayDrag(const OverlayClip& overlay, const TitleCorner* corner, Point p)
{
    d_->overlayDrag = Impl::OverlayDrag{overlay.id, corner ? std::optional<OverlayCorner>(*corner) : std::nullopt, p,
                                        geometry().shownOverlayFrame(overlay), std::nullopt};
    loadLiveImage(overlay);
}

void CanvasOverlayView::mouseMoveEvent(QMouseEvent* event)
{
    const Point p = canvasOverlayView::point(event->position());
    if (!(event->buttons() & Qt::LeftButton)) {
        updateHoverCursor();
        return;
    }
    if (d_->overlayDrag)
        dragOverlay(p, event->modifiers());
    else if (d_->titleDrag)
        dragTitleHandle(p, event->modifiers());
    else if (editor() && d_->drag)
        moveTitle(p, event->modifiers());
}

void CanvasOverlayView::dragOverlay(Point p, Qt::KeyboardModifiers modifiers)
{
    using namespace canvasOverlayView;
    if (!editor() || !d_->overlayDrag) return;
    const Project project = editor()->project();
    const auto found = std::find_if(project.overlays.begin(), project.overlays.end(),
                                    [&](const auto& o) { return o.id == d_->overlayDrag->id; });
    if (found == project.overlays.end()) return;
    const Impl::OverlayDrag& d = *d_->overlayDrag;
    if (!d.current && distance(p, d.start) <= deadZone) return;

    const CanvasGeometry g = geometry();
    const double W = double(project.width), H = double(project.height);
    double a = g.overlayAspect(*found);
    if (!(a > 1e-6)) a = 1e-6;
    const bool free = modifiers & Qt::AltModifier;
    const Rect c = g.canvasRect();
    OverlayFrame live;
    if (!d.corner) {
        setCursor(Qt::ClosedHandCursor);
        double x = d.original.centerX + (p.x - d.start.x) / c.width;
        double y = d.original.centerY + (p.y - d.start.y) / c.height;
        if (!free) {
            const auto sx = CanvasSnapping::snapCentre(x, d.original.width / 2, W, std::min(W, H));
            const auto sy = CanvasSnapping::snapCentre(y, d.original.width * W / a / H / 2, H, std::min(W, H));
            x = sx.value;
            y = sy.value;
            setGuides({sx.guide, sy.guide});
        } else {
            setGuides({});
        }
        live = {x, y, d.original.width};
    } else {
        const bool top = d.corner->top, left = d.corner->left;
        const double pw = d.original.width * W, ph = pw / a;
        const Rect R{d.original.centerX * W - pw / 2, d.original.centerY * H - ph / 2, pw, ph};
        const double s = g.canvasScale();
        const Point q{(p.x - c.minX()) / s, (p.y - c.minY()) / s};
        const Point anchor = free ? Point{R.midX(), R.midY()} : Point{left ? R.maxX() : R.minX(), top ? R.maxY() : R.minY()};
        const double k = free ? 2 : 1;
        const double dx = std::fabs(q.x - anchor.x), dy = a * std::fabs(q.y - anchor.y);
        double nw = k * std::max(dx, dy);
        CanvasGuides guides;
        if (!free) {
            const double m = CanvasSnapping::marginShare * std::min(W, H);
            const auto snapEdge = [&](double e, double axis) -> std::optional<double> {
                const double lines[] = {0.5, 0, 1, m / axis, 1 - m / axis};
                const double* best = nullptr;
                for (const double& line : lines)
                    if (!best || std::fabs(line - e) < std::fabs(*best - e)) best = &line;
                if (std::fabs(*best - e) < CanvasSnapping::tolerance) return *best;
                return std::nullopt;
            };
            if (dy <= dx) {
                const double e = (left ? anchor.x - nw : anchor.x + nw) / W;
                if (const auto line = snapEdge(e, W)) {
                    nw = std::fabs(*line * W - anchor.x);
                    guides.x = line;
                }
            } else {
                const double e = (top ? anchor.y - nw / a : anchor.y + nw / a) / H;
                if (const auto line = snapEdge(e, H)) {
                    nw = a * std::fabs(*line * H - anchor.y);
                    guides.y = line;
                }
            }
        }
        setGuides(guides);
        nw = std::max(nw, 0.03 * W);
        const Point centre = free ? anchor
                                  : Point{left ? anchor.x - nw / 2 : anchor.x + nw / 2,
                                          top ? anchor.y - nw / a / 2 : anchor.y + nw / a / 2};
        // The inspector's size follows the corner (typing not yet committed
        // waits for its commit).
        if (auto* panel = dynamic_cast<OverlayPanel*>(editor()->inspectorPanel()))
            panel->size->setDoubleValue(CanvasSnapping::roundHalfAway(nw / W * 100));
        live = {centre.x / W, centre.y / H, nw / W};
        setCursor(cornerResizeCursor(top, left));
    }
    d_->overlayDrag->current = live;
    editor()->setLiveOverlayID(d_->overlayDrag->id);
    update();
}

void CanvasOverlayView::commitOverlayDrag()
{
    using namespace canvasOverlayView;
    if (!editor()) return;
    const Impl::OverlayDrag d = *d_->overlayDrag;
    d_->overlayDrag.reset();
    if (!d.current) return;
    ProjectDocument* document = editor()->document();
    const Project old = editor()->project();
    const auto index = std::find_if(old.overlays.begin(), old.overlays.end(),
                                    [&](const auto& o) { return o.id == d.id; }) - old.overlays.begin();
    if (std::size_t(index) >= old.overlays.size()) return;
    const bool end = old.overlays[index].move && editor()->cropEditsEnd();
    d_->lingeringOverlay = CanvasState::OverlayFrameOf{d.id, *d.current};
    if (document)
        document->edit(d.corner ? tr("Resize Overlay") : tr("Move Overlay"), std::nullopt, [&](Project& changed) {
            const auto at = changed.overlayIndex(d.id);
            if (!at)
                return;
            OverlayClip& overlay = changed.overlays.editAt(*at);
            if (end && overlay.move)
                overlay.move->end = *d.current;
            else if (!end)
                overlay.frame = *d.current;
        });
    // The preview draws the overlay again; the canvas draws it where it was
    // let go until the picture shows it.
    editor()->setLiveOverlayID(std::nullopt);
}

void CanvasOverlayView::moveTitle(Point p, Qt::KeyboardModifiers modifiers)
{
    using namespace canvasOverlayView;
    Impl::TitleBodyDrag& d = *d_->drag;
    if (!d.moved) {
        if (distance(p, d.start) <= deadZone) return;
        d.moved = true;
        drawInPicturesPlace(d.id);
    }
    setCursor(Qt::ClosedHandCursor);
    setShowsTitleSafeArea(true);
    const CanvasGeometry g = geometry();
    const Rect c = g.canvasRect();
    double x = d.origin.x + (p.x - d.start.x) / c.width;
    double y = d.origin.y + (p.y - d.start.y) / c.height;
    const Project& project = g.state().project;
    const auto index = project.textIndex(d.id);
    std::optional<TextEffect> effect;
    if (index) {
        const TextOverlay& title = project.texts[*index];
        effect = g.selectedMoveEffect(title);
        const double W = double(project.width), H = double(project.height);
        const Rect frame = titleFrame_ ? titleFrame_(title, W, H) : TextRenderer::frame(title, W, H);
        const auto [tw, th] = title.rotatedSize(frame.width, frame.height);
        if (!(modifiers & Qt::AltModifier)) {
            const auto sx = CanvasSnapping::snapCentre(x, tw / W / 2, W, std::min(W, H));
            const auto sy = CanvasSnapping::snapCentre(y, th / H / 2, H, std::min(W, H));
            x = sx.value;
            y = sy.value;
            setGuides({sx.guide, sy.guide});
        } else {
            setGuides({});
        }
    }
    x = std::isnan(x) ? 0 : std::clamp(x, 0.0, 1.0);
    y = std::isnan(y) ? 0 : std::clamp(y, 0.0, 1.0);
    ProjectDocument* document = editor()->document();
    if (!document) return;
    const bool end = editor()->cropEditsEnd();
    const UUID id = d.id;
    document->edit(tr("Move Title"), "move-title-" + id.string(), [&](Project& changed) {
        if (const auto i = changed.textIndex(id)) changed.texts.editAt(*i).setMovePoint(x, y, effect, end);
    });
}

void CanvasOverlayView::dragTitleHandle(Point p, Qt::KeyboardModifiers modifiers)
{
    using namespace canvasOverlayView;
    if (!editor() || !d_->titleDrag) return;
    Impl::TitleHandleDrag& d = *d_->titleDrag;
    if (!d.moved) {
        if (distance(p, d.start) <= deadZone) return;
        d.moved = true;
    }
    const TextOverlay& O = d.original;
    const CanvasGeometry g = geometry();
    const Rect r = g.titleFrame(O);
    const AffineTransform T = g.titleTransform(O);
    const Point C = T.apply(Point{r.midX(), r.midY()});
    ProjectDocument* document = editor()->document();
    const UUID id = d.id;

    if (std::holds_alternative<TitleKnob>(d.handle)) {
        const double a1 = std::atan2(p.y - C.y, p.x - C.x), a0 = std::atan2(d.start.y - C.y, d.start.x - C.x);
        const double angle = CanvasSnapping::snapAngle((a1 - a0) * 180 / std::numbers::pi + O.rotation.value_or(0),
                                                       modifiers & Qt::ShiftModifier, modifiers & Qt::AltModifier);
        setCursor(rotateCursor(angle));
        if (!document) return;
        document->edit(tr("Rotate Title"), "rotate-title-" + id.string(), [&](Project& changed) {
            if (const auto i = changed.textIndex(id))
                changed.texts.editAt(*i).rotation = angle == 0 ? std::nullopt : std::optional<double>(angle);
        });
        return;
    }

    const TitleCorner corner = std::get<TitleCorner>(d.handle);
    setCursor(cornerCursor(corner.top, corner.left, O.rotation.value_or(0)));
    const bool free = modifiers & Qt::AltModifier;
    const Point A = free ? C : T.apply(Point{corner.left ? r.maxX() : r.minX(), corner.top ? r.maxY() : r.minY()});
    const Point K = T.apply(Point{corner.left ? r.minX() : r.maxX(), corner.top ? r.minY() : r.maxY()});
    const Point v{K.x - A.x, K.y - A.y};
    const double L = v.x * v.x + v.y * v.y;
    if (!(L > 0)) return;
    const double t = ((p.x - A.x) * v.x + (p.y - A.y) * v.y) / L;
    const Rect c = g.canvasRect();
    const auto effect = g.selectedMoveEffect(O);
    const bool end = g.showsMoveEnd(O);
    const auto P0 = O.movePoint(effect, end);
    if (!document) return;
    document->edit(tr("Resize Title"), "resize-title-" + id.string(), [&](Project& changed) {
        const auto i = changed.textIndex(id);
        if (!i) return;
        const double minimum = 4 / std::max(double(changed.height), 1.0);
        const TextOverlay R = O.resized(std::max(t, minimum / O.fontSize), minimum);
        TextOverlay& stored = changed.texts.editAt(*i);
        stored.fontSize = R.fontSize;
        stored.maxWidth = R.maxWidth;
        stored.outlineWidth = R.outlineWidth;
        stored.shadowRadius = R.shadowRadius;
        stored.shadowOffsetX = R.shadowOffsetX;
        stored.shadowOffsetY = R.shadowOffsetY;
        stored.backgroundPadding = R.backgroundPadding;
        stored.backgroundCornerRadius = R.backgroundCornerRadius;
        stored.backgroundOutlineWidth = R.backgroundOutlineWidth;
        const double s = R.fontSize / O.fontSize;
        const double x = std::clamp(P0.first + (A.x - C.x) * (1 - s) / c.width, 0.0, 1.0);
        const double y = std::clamp(P0.second + (A.y - C.y) * (1 - s) / c.height, 0.0, 1.0);
        stored.setMovePoint(x, y, effect, end);
    });
}

void CanvasOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    setGuides({});
    setShowsTitleSafeArea(false);
    if (d_->overlayDrag) {
        commitOverlayDrag();
        unsetCursor();
        updateHoverCursor();
        return;
    }
    if (d_->titleDrag) {
        d_->titleDrag.reset();
        letGo();
        unsetCursor();
        updateHoverCursor();
        return;
    }
    if (d_->drag) {
        const Impl::TitleBodyDrag d = *d_->drag;
        d_->drag.reset();
        if (!d.moved && d.wasSelected)
            beginEditingTitle(d.id, false);
        else
            letGo();
        unsetCursor();
        updateHoverCursor();
    }
}

void CanvasOverlayView::letGo()
{
    // The canvas draws the title until the picture shows it again.
    if (editor()) editor()->setLiveTextID(std::nullopt);
    update();
}

// ---- In-place editing ----

void CanvasOverlayView::beginEditingTitle(const UUID& id, bool selectAll)
{
    if (!editor()) return;
    const Project project = editor()->project();
    const auto index = project.textIndex(id);
    if (!index) return;
    const TextOverlay& title = project.texts[*index];
    // The typing holds the movie still, on a frame the title lies over:
    // played on, its view would show the title past its end, where the
    // movie has none.
    editor()->pausePlayback();
    if (d_->editing && d_->editing->id != id) finishEditing();
    d_->editing = Impl::Editing{id, title.string};
    editingID_ = id;
    if (ProjectDocument* document = editor()->document())
        document->beginTyping({id, title.string, canvasOverlayView::typingKey(id), tr("Edit Title Text")});
    editor()->setLiveTextID(id);
    if (!textEditor_) {
        textEditor_ = new TitleTextEditor(this);
        connect(textEditor_, &TitleTextEditor::boxChanged, this, &CanvasOverlayView::typingFrameMoved);
        connect(textEditor_, &QTextEdit::textChanged, this, [this] { commitEditedText(textEditor_->toPlainText()); });
        connect(textEditor_, &TitleTextEditor::editingEnded, this, [this, ended = QPointer(textEditor_)] {
            // Deferred: the editor is deleted here and must not be in its own
            // handler. Only the editing this editor is open for ends: by then
            // it may have ended otherwise (a click that changed the
            // selection) and another begun.
            QTimer::singleShot(0, this, [this, ended] {
                if (ended && ended == textEditor_) finishEditing();
            });
        });
    }
    {
        const QSignalBlocker blocker(textEditor_);
        textEditor_->setPlainText(QString::fromStdString(title.string));
    }
    textEditor_->show();
    // Placed over the title first: the light under the picture is asked
    // for where the typing view lies, never where a new view starts out.
    refresh();
    showPictureToTyping();
    textEditor_->setFocus(Qt::OtherFocusReason);
    QTextCursor cursor = textEditor_->textCursor();
    if (selectAll) {
        cursor.select(QTextCursor::Document);
    } else {
        cursor.movePosition(QTextCursor::End);
    }
    textEditor_->setTextCursor(cursor);
}

QRectF CanvasOverlayView::typingFrame() const
{
    if (!textEditor_) return {};
    return textEditor_->boxRect().translated(textEditor_->pos()).adjusted(-2, -2, 2, 2);
}

void CanvasOverlayView::typingFrameMoved()
{
    // The typing view may reach further than the light drawn for it: it is
    // told what is on its way, and keeps its look until that comes.
    if (askForTypingLight(pictureDrawing())) showPictureToTyping();
    // The frame's pen, 1.5 points wide and smoothed, reaches a point and a
    // half either side of its line.
    const auto reach = [](const QRectF& r) { return r.adjusted(-2, -2, 2, 2).toAlignedRect(); };
    const QRectF now = typingFrame();
    if (now == typingFrame_) return;
    if (!typingFrame_.isNull()) update(reach(typingFrame_));
    if (!now.isNull()) update(reach(now));
    typingFrame_ = now;
}

void CanvasOverlayView::commitEditedText(const QString& text)
{
    if (!d_->editing || !textEditor_ || !editor()) return;
    ProjectDocument* document = editor()->document();
    if (!document) return;
    const UUID id = d_->editing->id;
    const std::string string = text.toStdString();
    document->edit(tr("Edit Title Text"), canvasOverlayView::typingKey(id), [&](Project& changed) {
        if (const auto i = changed.textIndex(id)) changed.texts.editAt(*i).string = string;
    });
}

void CanvasOverlayView::layOutTextEditor()
{
    if (!d_->editing || !textEditor_ || !editor()) return;
    const CanvasGeometry g = geometry();
    const Project& project = g.state().project;
    const auto index = project.textIndex(d_->editing->id);
    if (!index) {
        // The title went (an undo took back the step that added it): the
        // typing ends, and the editor with it, rather than float over a
        // title that is no more.
        finishEditing();
        return;
    }
    const TextOverlay& title = project.texts[*index];
    const Size canvas{double(project.width), double(project.height)};
    textEditor_->configure(title, g.titleFrame(title), g.canvasScale(), canvas);
    const QString string = QString::fromStdString(title.string);
    // An undo, or a change made elsewhere, reaches the open editor, except
    // while an input method is composing there. The insertion point goes to
    // the end of the text, where typing on adds to it.
    if (textEditor_->toPlainText() != string && !textEditor_->hasMarkedText()) {
        {
            const QSignalBlocker blocker(textEditor_);
            textEditor_->setPlainText(string);
        }
        textEditor_->moveCursor(QTextCursor::End);
    }
}

void CanvasOverlayView::finishEditing()
{
    if (!d_->editing || !editor()) return;
    // What an input method is still composing is kept, as in any field the
    // keyboard leaves; typed while the editing still stands, it is a key of
    // the typing.
    if (textEditor_) textEditor_->commitComposition();
    const Impl::Editing e = *d_->editing;
    d_->editing.reset();
    editingID_.reset();
    if (textEditor_) {
        TitleTextEditor* closing = textEditor_;
        textEditor_ = nullptr;
        typingFrameMoved();
        closing->disconnect(this);
        // The keyboard goes to no field, as after Escape: hidden with it,
        // the editor would hand it to the next field of the window.
        if (closing->hasFocus())
            closing->clearFocus();
        closing->hide();
        closing->deleteLater();
    }
    // The document makes the typing one step, giving a title left blank
    // the text it had.
    if (ProjectDocument* document = editor()->document())
        document->endTyping();
    letGo();
    update();
}

// ---- Text-effect drops ----

std::optional<UUID> CanvasOverlayView::titleForDrop(Point p) const
{
    const auto item = geometry().itemAt(p);
    if (item && item->kind == Selection::Kind::text) return item->id;
    return std::nullopt;
}

void CanvasOverlayView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasFormat(mime::textEffect)) return event->ignore();
    // Accepted so that the moves that follow arrive; away from a title the
    // drag is refused where it is.
    const auto id = titleForDrop(canvasOverlayView::point(event->position()));
    setDropTitle(id);
    event->setDropAction(id ? Qt::CopyAction : Qt::IgnoreAction);
    event->accept();
}

void CanvasOverlayView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(mime::textEffect)) return event->ignore();
    const auto id = titleForDrop(canvasOverlayView::point(event->position()));
    setDropTitle(id);
    // A copy over a title; refused anywhere else.
    if (id) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CanvasOverlayView::dragLeaveEvent(QDragLeaveEvent*)
{
    setDropTitle(std::nullopt);
}

void CanvasOverlayView::dropEvent(QDropEvent* event)
{
    const auto id = titleForDrop(canvasOverlayView::point(event->position()));
    setDropTitle(std::nullopt);
    const QByteArray raw = event->mimeData()->data(mime::textEffect);
    const auto kind = TextEffectKind::fromRawValue(raw.toStdString());
    if (!id || !kind || !editor()) return event->ignore();
    editor()->addTextEffect(*kind, {*id}, editor()->playhead());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace ravelmoss
