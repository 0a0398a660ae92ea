/*
 * Shows the movie's picture with what is laid over it, above a bar of time, meter, transport and
 * camera controls. PlayerView paints the player's frame and, over or instead of it, a still; the
 * controller decides which still that is: a trimmed or cropped clip's frame, a skimmed media file
 * or a library preview. Stills are decoded asynchronously, so each request takes a new number and
 * a late frame is dropped when its number is out of date. The project, the playhead and the crop
 * state are read back through the editor's callbacks on each change, and updateOverlays chooses
 * between the canvas and the crop frame. Skimming and library previews suspend that choice until
 * they end.
 */
#include "Ravelmoss/viewer/ViewerViewController.h"

#include "Ravelmoss/controls/MenuText.h"

#include "Ravelmoss/viewer/Transport.h"

#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/CropOverlayView.h"
#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/LevelMeterView.h"
#include "Ravelmoss/controls/Popover.h"
#include "Ravelmoss/controls/PopupPlacement.h"
#include "Ravelmoss/controls/TimecodeField.h"
#include "core/model/Project.h"
#include "core/model/Timecode.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/library/Thumbnailer.h"
#include "Ravelmoss/viewer/BuildFailureNotice.h"
#include "Ravelmoss/viewer/PictureLight.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "Ravelmoss/viewer/ProjectSettingsView.h"
#include "core/model/Clip.h"
#include "core/model/MediaItem.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/Player.h"
#include "platform/foundation/SerialQueue.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ravelmoss {

// The largest rectangle of the given shape inside the bounds, centred. 1920 × 1080 in a square of
// 1000 scales by 0.52 to 1000 × 562.5, with 218.75 left above and below.
Rect aspectFitRect(Size aspect, Rect bounds)
{
    // Written as negated comparisons so that NaN is caught along with zero and negative sizes. The
    // result is an empty rectangle at the centre, which keeps the divisions below defined.
    if (!(aspect.width > 0) || !(aspect.height > 0) || !(bounds.width > 0) || !(bounds.height > 0))
        return {bounds.x + bounds.width / 2, bounds.y + bounds.height / 2, 0, 0};
    const double scale = std::min(bounds.width / aspect.width, bounds.height / aspect.height);
    const double w = aspect.width * scale, h = aspect.height * scale;
    return {bounds.x + (bounds.width - w) / 2, bounds.y + (bounds.height - h) / 2, w, h};
}

// The smallest rectangle of the given shape that covers the bounds, centred, so it may reach
// outside them. 1920 × 1080 over a square of 1000 becomes about 1778 × 1000 starting at x = -389;
// the caller has to clip.
Rect aspectFillRect(Size aspect, Rect bounds)
{
    if (!(aspect.width > 0) || !(aspect.height > 0))
        return bounds;
    const double scale = std::max(bounds.width / aspect.width, bounds.height / aspect.height);
    const double w = aspect.width * scale, h = aspect.height * scale;
    return {bounds.x + (bounds.width - w) / 2, bounds.y + (bounds.height - h) / 2, w, h};
}

namespace {

QRectF qt(const Rect& r)
{
    return {r.x, r.y, r.width, r.height};
}

// The transport's symbols, drawn here so that they look the same whatever
// icon theme the desktop has.
enum class Symbol { play, pause, backwardEnd, forwardEnd, repeat, video, chevronDown };

QIcon symbolIcon(Symbol symbol, int size)
{
    // Twice the pixels at a device pixel ratio of 2: the drawing below works in points from 0 to
    // `size` and stays sharp on dense screens.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The ink is taken from the palette when the icon is made, so an existing icon keeps its
    // colour if the palette changes later.
    const QColor ink = QGuiApplication::palette().color(QPalette::ButtonText);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const double s = size;
    // x0 is the upright side and x1 the tip, so an x1 smaller than x0 points the triangle left, as
    // the backward and camera symbols need.
    auto triangle = [&](double x0, double x1, double top, double bottom) {
        QPainterPath path;
        path.moveTo(x0, top);
        path.lineTo(x1, (top + bottom) / 2);
        path.lineTo(x0, bottom);
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (symbol) {
    case Symbol::play:
        triangle(s * 0.22, s * 0.86, s * 0.12, s * 0.88);
        break;
    case Symbol::pause:
        p.drawRoundedRect(QRectF(s * 0.2, s * 0.14, s * 0.2, s * 0.72), 1.5, 1.5);
        p.drawRoundedRect(QRectF(s * 0.6, s * 0.14, s * 0.2, s * 0.72), 1.5, 1.5);
        break;
    case Symbol::backwardEnd:
        p.drawRect(QRectF(s * 0.14, s * 0.18, s * 0.12, s * 0.64));
        triangle(s * 0.86, s * 0.28, s * 0.18, s * 0.82);
        break;
    case Symbol::forwardEnd:
        p.drawRect(QRectF(s * 0.74, s * 0.18, s * 0.12, s * 0.64));
        triangle(s * 0.14, s * 0.72, s * 0.18, s * 0.82);
        break;
    case Symbol::repeat: {
        // The loop is a stroked outline, so pen and brush are swapped for it and swapped back
        // before the filled arrowhead is drawn on its upper edge.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, s * 0.1, Qt::SolidLine, Qt::RoundCap));
        p.drawRoundedRect(QRectF(s * 0.14, s * 0.28, s * 0.72, s * 0.44), s * 0.18, s * 0.18);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        triangle(s * 0.5, s * 0.72, s * 0.14, s * 0.42);
        break;
    }
    case Symbol::video:
        p.drawRoundedRect(QRectF(s * 0.08, s * 0.26, s * 0.58, s * 0.48), 2, 2);
        triangle(s * 0.92, s * 0.66, s * 0.26, s * 0.74);
        break;
    case Symbol::chevronDown: {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, s * 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        path.moveTo(s * 0.2, s * 0.36);
        path.lineTo(s * 0.5, s * 0.66);
        path.lineTo(s * 0.8, s * 0.36);
        p.drawPath(path);
        break;
    }
    }
    return QIcon(pixmap);
}

// The button has no parent yet; the layout it is added to gives it one. It takes no focus, so a
// click leaves the keyboard with whatever had it. An empty action is allowed and makes the click
// do nothing.
QToolButton* imageButton(Symbol symbol, int size, const QString& description, const std::function<void()>& action)
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol, size));
    button->setIconSize(QSize(size, size));
    button->setAccessibleName(description);
    button->setAccessibleDescription(description);
    button->setToolTip(description);
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QToolButton::clicked, [action] {
        if (action)
            action();
    });
    return button;
}

// The button that shows the project's format. It asks for the width of its
// whole text but, when the bar has less to give once the time display and
// the transport have theirs, shows the text's start and an ellipsis, the
// whole format then in its tooltip.
class FormatButton final : public QToolButton {
public:
    FormatButton()
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setToolTip(tooltip());
    }

    void setFormat(const QString& format)
    {
        // A repeated format costs no new layout. The test for an empty text lets the first call
        // through even when the format given is itself empty.
        if (format == format_ && !text().isEmpty())
            return;
        format_ = format;
        // The text is fitted to the present width first; updateGeometry then tells the layout that
        // the hints have changed, and a new width comes back through resizeEvent.
        fit();
        updateGeometry();
    }

    QSize sizeHint() const override
    {
        // QToolButton measures the text it shows; measure the whole format.
        QSize size = QToolButton::sizeHint();
        // Swaps the width of the text shown for that of the whole format. Without this a shortened
        // button would ask for its shortened width and could not grow back when the bar has room
        // again.
        size.rwidth() += fontMetrics().horizontalAdvance(format_) - fontMetrics().horizontalAdvance(text());
        return size;
    }

    QSize minimumSizeHint() const override
    {
        QSize size = sizeHint();
        // The same swap with a lone ellipsis, the shortest text that fit() shows.
        size.rwidth() -= fontMetrics().horizontalAdvance(format_) - fontMetrics().horizontalAdvance(ellipsis());
        return size;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QToolButton::resizeEvent(event);
        fit();
    }

private:
    static QString ellipsis() { return QStringLiteral("\u2026"); }

    // Before the button has been laid out it shows the whole format.
    void fit()
    {
        QString shown = format_;
        if (testAttribute(Qt::WA_Resized) || isVisible()) {
            // What the hint holds besides the text is padding, and the rest of the width is room
            // for text. A button 120 wide with a hint of 160 for a text of 140 has 20 of padding
            // and room for 100, so the text is shortened.
            const int room = width() - (sizeHint().width() - fontMetrics().horizontalAdvance(format_));
            if (fontMetrics().horizontalAdvance(format_) > room) {
                shown = fontMetrics().elidedText(format_, Qt::ElideRight, room);
                if (shown.isEmpty())
                    shown = ellipsis();
            }
        }
        if (shown != text())
            setText(shown);
        // Read after the text is set, because tooltip() compares the text shown with the whole
        // format.
        const QString tip = tooltip();
        if (tip != toolTip())
            setToolTip(tip);
    }

    QString tooltip() const
    {
        const QString settings = QObject::tr("Project settings");
        return text() == format_ ? settings : format_ + QLatin1Char('\n') + settings;
    }

    QString format_;
};

} // namespace

// --- PlayerView ---

namespace {

// Two null images count as different, so a null frame is reported as a change.
bool samePixels(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size() || a.format() != b.format())
        return false;
    // Images that share one buffer need no comparison.
    if (a.constBits() == b.constBits())
        return true;
    // Rows are compared one at a time over their pixels alone, as the padding at a row's end may
    // differ between equal pictures.
    const auto bytes = std::size_t(a.width()) * std::size_t(a.depth() / 8);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0)
            return false;
    return true;
}

} // namespace

PlayerView::PlayerView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus); // accepts first responder
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

PlayerView::~PlayerView()
{
    // Those told of its picture may be gone before it.
    onPictureChanged = nullptr;
    // Both callbacks are emptied before setPlayer, which ends by reporting a changed picture.
    onFrameDrawnAgain = nullptr;
    setPlayer(nullptr);
}

// Moves the view from one player to another, or to none with null. The view does not own the
// player: it keeps a weak reference to its lifetime and takes its output back only from a player
// that still exists.
void PlayerView::setPlayer(av::Player* player)
{
    // A player destroyed first took its outputs with it.
    if (player_ && output_ && !playerLifetime_.expired())
        player_->removeObserver(output_);
    player_ = player;
    playerLifetime_ = player ? player->lifetime() : std::weak_ptr<const void>();
    output_ = 0;
    // The new player's current picture is taken over at once, with the composition and time it was
    // drawn from, since a paused player may not send another frame for a while.
    frame_ = player ? player->currentImage() : QImage();
    frameDrawnWith_ = player ? player->currentImageSource().videoComposition : nullptr;
    frameTime_ = player ? player->currentImageSource().time : Time::zero();
    if (player_)
        output_ = player_->addVideoOutput([this](const QImage& frame) {
            const av::Player::ImageSource& source = player_->currentImageSource();
            // The composition's identity tells a frame drawn anew from one merely delivered again.
            // The members are updated before any callback runs, because the callbacks lead to code
            // that asks frameDrawnWith().
            const bool drawnAgain = source.videoComposition != frameDrawnWith_;
            frameDrawnWith_ = source.videoComposition;
            frameTime_ = source.time;
            // A paused player draws its frame again after every edit of the
            // project, most often the same pixels: what the view shows
            // changes only when they do.
            if (samePixels(frame, frame_)) {
                if (drawnAgain && onFrameDrawnAgain)
                    onFrameDrawnAgain();
                return;
            }
            frame_ = frame;
            pictureChanged();
        });
    pictureChanged();
}

// The one way out for everything that alters what is painted: it schedules a repaint and tells the
// listener, which lays its own drawing over this picture. The setters return early on an unchanged
// value to spare both.
void PlayerView::pictureChanged()
{
    update();
    if (onPictureChanged)
        onPictureChanged();
}

void PlayerView::setCanvasSize(Size size)
{
    if (size == canvasSize_)
        return;
    canvasSize_ = size;
    pictureChanged();
}

void PlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The frame is shown at another size until the preview draws it anew.
    pictureChanged();
    if (!onMovieSizeChanged)
        return;
    // The size is reported in device pixels and rounded up: a movie 640.5 points wide at a scale
    // of 1.5 is 960.75 pixels and is reported as 961.
    const Rect movie = movieRect();
    const double scale = devicePixelRatioF();
    onMovieSizeChanged(int(std::ceil(movie.width * scale)), int(std::ceil(movie.height * scale)));
}

void PlayerView::setStill(QImage still)
{
    // The cache key stands for the image's data, not its contents: a copy of the current still is
    // ignored, while an equal picture decoded afresh counts as new.
    if (still.cacheKey() == still_.cacheKey())
        return;
    still_ = std::move(still);
    pictureChanged();
}

void PlayerView::setStillGravity(Gravity gravity)
{
    if (gravity == stillGravity_)
        return;
    stillGravity_ = gravity;
    pictureChanged();
}

void PlayerView::setStillBackground(std::optional<QColor> colour)
{
    if (colour == stillBackground_)
        return;
    stillBackground_ = colour;
    pictureChanged();
}

void PlayerView::setShowingStill(bool showing)
{
    if (showing == isShowingStill_)
        return;
    isShowingStill_ = showing;
    pictureChanged();
}

void PlayerView::setStillAspect(std::optional<Size> aspect)
{
    if (aspect == stillAspect_)
        return;
    stillAspect_ = aspect;
    pictureChanged();
}

Rect PlayerView::movieRect() const
{
    return aspectFitRect(canvasSize_, {0, 0, double(width()), double(height())});
}

Rect PlayerView::stillRect() const
{
    // A still without a shape of its own lies exactly over the movie.
    return aspectFitRect(stillAspect_.value_or(canvasSize_), {0, 0, double(width()), double(height())});
}

bool PlayerView::isMovieVisible() const
{
    // A still with its own shape may leave parts of the movie's area uncovered, so the movie is
    // left out entirely while such a still is on. A still in the canvas's shape is painted over
    // the movie.
    return !(stillAspect_ && isShowingStill_);
}

void PlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter);
}

// Paints the view as it looks now into an opaque image at the screen's density, with `behind`
// around the movie. The size is rounded up so that a fractional scale loses no edge pixels.
QImage PlayerView::picture(const QColor& behind) const
{
    const double ratio = devicePixelRatioF();
    QImage picture(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)), QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    picture.fill(behind);
    QPainter painter(&picture);
    paint(painter);
    return picture;
}

void PlayerView::paint(QPainter& painter) const
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isMovieVisible()) {
        const QRectF movie = qt(movieRect());
        // Black goes down first, so the movie's area is visible before the first frame and behind
        // transparent parts of one.
        painter.fillRect(movie, Qt::black);
        if (!frame_.isNull())
            painter.drawImage(movie, frame_);
    }
    if (!isShowingStill_)
        return;
    const QRectF area = qt(stillRect());
    painter.save();
    // A filling still is larger than its area and would otherwise be painted over what surrounds
    // it. The clip is undone by the restore below.
    painter.setClipRect(area);
    // The background is painted even when there is no still image yet, so a still that is being
    // decoded already covers its area if it has a colour.
    if (stillBackground_)
        painter.fillRect(area, *stillBackground_);
    if (!still_.isNull()) {
        const Size picture{double(still_.width()), double(still_.height())};
        const Rect inside{area.x(), area.y(), area.width(), area.height()};
        painter.drawImage(qt(stillGravity_ == Gravity::resizeAspect ? aspectFitRect(picture, inside)
                                                                     : aspectFillRect(picture, inside)),
                          still_);
    }
    painter.restore();
}

// --- ViewerViewController ---

ViewerViewController::ViewerViewController(Editor editor, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)), inspectorSlot_(new QWidget), playerView_(new PlayerView),
      overlay_(new CanvasOverlayView), cropOverlay_(new CropOverlayView), cameraView_(new ColorView(Qt::black)),
      currentField_(new TimecodeField), totalLabel_(new QLabel("/ 00:00:00")),
      infoButton_(new FormatButton), meter_(new LevelMeterView),
      buildFailureLabel_(new BuildFailureNotice(editor_.engine)), self_(std::make_shared<ViewerViewController*>(this))
{
    showsMeters_ = storedShowsMeters();

    // The transport's buttons do nothing without a transport.
    const auto sendTo = [this](void (Transport::*action)()) {
        // The transport is looked up at each click rather than when the button is made.
        return [this, action] {
            if (editor_.transport)
                (editor_.transport.get()->*action)();
        };
    };
    playButton_ = imageButton(Symbol::play, 24, tr("Play"), sendTo(&Transport::togglePlayback));
    loopButton_ = imageButton(Symbol::repeat, 14, tr("Loop Playback"), sendTo(&Transport::toggleLoopPlayback));
    beginningButton_ = imageButton(Symbol::backwardEnd, 14, tr("Go to Beginning"), sendTo(&Transport::goToBeginning));
    endButton_ = imageButton(Symbol::forwardEnd, 14, tr("Go to End"), sendTo(&Transport::goToEnd));
    cameraButton_ = imageButton(Symbol::video, 14, tr("Live Camera"), editor_.toggleCamera);
    cameraMenuButton_ = imageButton(Symbol::chevronDown, 9, tr("Choose Camera"), [this] {
        // The editor can show a menu of its own in place of the one built here.
        if (editor_.showCameraMenu)
            return editor_.showCameraMenu();
        QMenu* menu = makeCameraMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(cameraMenuButton_->mapToGlobal(QPoint(0, cameraMenuButton_->height() + 4)));
    });
    cameraButton_->setCheckable(true);

    // The picture: a dark box with the player view inset by 12 points, a
    // failed build's message over it, the canvas and the crop frame exactly
    // over them, and the camera view over them all while the camera is on.
    const QColor boxColor = QColor::fromRgbF(0.08f, 0.08f, 0.08f);
    auto* box = new ColorView(boxColor);
    auto* boxLayout = new QGridLayout(box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    // Each layer shares the one grid cell and is raised in turn, so the order of this list is the
    // stacking order, with the player at the bottom and the camera on top.
    for (QWidget* layer :
         std::initializer_list<QWidget*>{playerView_, buildFailureLabel_, overlay_, cropOverlay_, cameraView_}) {
        boxLayout->addWidget(layer, 0, 0);
        layer->raise();
    }
    // Centred in the picture.
    boxLayout->setAlignment(buildFailureLabel_, Qt::AlignCenter);
    cameraView_->hide();
    cropOverlay_->hide();
    overlay_->setEditor(editor_.canvasEditor);
    // A title typed over the picture is laid on what the player view shows
    // beneath the canvas, the box's colour around the movie.
    CanvasOverlayView::PictureSource picture;
    picture.image = [this, boxColor] { return playerView_->picture(boxColor); };
    // What the frame shown was drawn from, as the preview was asked for it.
    // Nothing tells while the preview's builds fail: the frame shown is an
    // older project's, left on screen because none can be drawn, and the
    // canvas draws (the typing view lays) what the editor leaves out now,
    // so that what is typed or moved is seen at all.
    picture.drawing = [this]() -> std::optional<CanvasOverlayView::PictureDrawing> {
        // An empty answer also follows when the engine has no record of the composition that the
        // frame was drawn with.
        if (!editor_.engine || editor_.engine->buildFailure())
            return std::nullopt;
        const PreviewEngine::Drawn* drawn = editor_.engine->drawn(playerView_->frameDrawnWith());
        if (!drawn)
            return std::nullopt;
        return CanvasOverlayView::PictureDrawing{drawn->leftOut, drawn->rolledOff, drawn->titles};
    };
    // An HDR movie's frame, as it was before its roll-off into standard
    // range, where the viewer paints it: drawn for the part that what is laid
    // over the picture reaches, at the scale the viewer shows it.
    picture.light = [this](QRect within, MovieLight held, CanvasOverlayView::PictureSource::LightDone done) {
        const PreviewEngine::Drawn* drawn =
            editor_.engine ? editor_.engine->drawn(playerView_->frameDrawnWith()) : nullptr;
        const QImage& frame = playerView_->frame();
        // Answered even where it can't be drawn: what is laid over the
        // picture waits for the light only while it is on its way.
        if (!drawn || !drawn->rolledOff || !drawn->composition || !drawn->movie || frame.isNull())
            return done(MovieLight{});
        const double ratio = playerView_->devicePixelRatioF();
        const Rect movie = playerView_->movieRect();
        const QRectF where(movie.x * ratio, movie.y * ratio, movie.width * ratio, movie.height * ratio);
        // The light is asked for no wider than the movie appears in device pixels, and no wider
        // than the frame on show.
        const QSize size = PictureLight::sizeFor(drawn->movie->renderWidth, drawn->movie->renderHeight,
                                                 std::min(where.width(), double(frame.width())));
        const QRect region = MovieLight::partRead(within, size, where);
        if (region.isEmpty())
            return;
        PictureLight::Ask ask{drawn->composition, drawn->movie, playerView_->frameTime(), size, region, {}, {}};
        // Light already held can be built on only if it was drawn at the same size for the same
        // place. The region then grows to cover the held part too, so what comes back replaces it
        // without losing any of it.
        if (!held.isNull() && held.size == size && held.where == where) {
            ask.region |= held.part;
            ask.held = PictureLight::Part{held.light, held.part};
        }
        // The player that showed the frame holds it decoded.
        if (av::Player* player = playerView_->player())
            ask.frames = player->frameSource();
        // Made on the first request, so a viewer that never shows a rolled-off movie goes without
        // it.
        if (!light_)
            light_ = std::make_unique<PictureLight>();
        // Size and place are captured with the request, so the answer describes the picture it was
        // drawn for even if the view is resized meanwhile.
        light_->draw(std::move(ask), [size, where, done = std::move(done)](PictureLight::Part part) {
            done(MovieLight{std::move(part.light), part.rect, size, where});
        });
    };
    overlay_->setPictureSource(std::move(picture));
    playerView_->onPictureChanged = [this] { overlay_->pictureDidChange(); };
    playerView_->onFrameDrawnAgain = [this] { overlay_->pictureDrawingDidChange(); };
    if (editor_.engine) {
        // The notification is delivered through the main queue and may arrive after the viewer has
        // gone, so the observer holds a weak reference and not `this`.
        std::weak_ptr<ViewerViewController*> weak = self_;
        buildFailureObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
            PreviewEngine::buildFailureDidChange, editor_.engine, foundation::NotificationCenter::Delivery::mainQueue,
            [weak](const foundation::NotificationCenter::Notification&) {
                if (auto alive = weak.lock())
                    (*alive)->overlay_->pictureDrawingDidChange();
            });
    }
    {
        std::weak_ptr<ViewerViewController*> weak = self_;
        cropOverlay_->onCommit = [weak](const CropRect& crop) {
            if (auto alive = weak.lock())
                (*alive)->commitCrop(crop);
        };
        cropOverlay_->onSelectOther = [weak] {
            if (auto alive = weak.lock())
                (*alive)->selectOtherCrop();
        };
    }
    // The picture callbacks are set before the player, so the overlay hears of the picture that
    // setPlayer takes over.
    playerView_->setPlayer(editor_.player);
    playerView_->onMovieSizeChanged = [this](int width, int height) {
        // A view without any area reports zero, which is no size to draw at.
        if (editor_.pictureSizeChanged && width > 0 && height > 0)
            editor_.pictureSizeChanged(width, height);
    };

    // The time group.
    QFont timeFont = font();
    timeFont.setStyleHint(QFont::Monospace);
    timeFont.setFamily(QStringLiteral("monospace"));
    timeFont.setPointSizeF(font().pointSizeF() * 1.4);
    currentField_->label()->setFont(timeFont);
    currentField_->setToolTip(tr("Go to time"));
    currentField_->onCommit = [this](std::int64_t frame) {
        if (editor_.transport)
            editor_.transport->setPlayhead(frame);
    };
    totalLabel_->setFont(timeFont);
    totalLabel_->setForegroundRole(QPalette::PlaceholderText);
    auto* time = new QHBoxLayout;
    time->setSpacing(3);
    time->addWidget(currentField_, 0, Qt::AlignBaseline);
    time->addWidget(totalLabel_, 0, Qt::AlignBaseline);

    infoButton_->setAutoRaise(true);
    infoButton_->setFocusPolicy(Qt::NoFocus);
    connect(infoButton_, &QToolButton::clicked, this, [this] { showProjectSettings(); });

    meter_->setLevels(editor_.levels);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(18);
    transport->addWidget(loopButton_);
    transport->addWidget(beginningButton_);
    transport->addWidget(playButton_);
    transport->addWidget(endButton_);
    auto* camera = new QHBoxLayout;
    camera->setSpacing(3);
    camera->addWidget(cameraButton_);
    camera->addWidget(cameraMenuButton_);

    auto* bar = new QWidget;
    bar->setFixedHeight(40);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(14, 0, 14, 0);
    barLayout->setSpacing(0);
    barLayout->addLayout(time);
    // updateMeterVisibility counts on this same gap of 16 between the time and the meter; the two
    // have to change together.
    barLayout->addSpacing(16);
    barLayout->addWidget(meter_, 0, Qt::AlignVCenter);
    // This stretch and the one after the camera share the spare width equally, which centres the
    // transport and camera group in the room between the meter and the format button.
    barLayout->addStretch(1);
    barLayout->addSpacing(10);
    barLayout->addLayout(transport);
    barLayout->addSpacing(20);
    barLayout->addLayout(camera);
    barLayout->addStretch(1);
    barLayout->addSpacing(10);
    barLayout->addWidget(infoButton_, 0, Qt::AlignVCenter);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(inspectorSlot_);
    root->addWidget(box, 1);
    root->addWidget(bar);
    inspectorSlot_->setLayout(new QVBoxLayout);
    inspectorSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    inspectorSlot_->hide();

    // Comes last because it fills the controls and overlays made above from the transport's
    // project.
    projectDidChange();
}

ViewerViewController::~ViewerViewController()
{
    // Popups are children that QWidget's destructor would delete after this
    // controller's own members have gone, and they tell it of their end:
    // they go first, while there is still a controller to tell.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->windowType() == Qt::Popup)
            delete child;
    // Stills and notifications still queued for the main thread find the weak reference expired
    // and leave the members alone.
    self_.reset();
    if (stillGenerator_)
        stillGenerator_->cancelAllImageGeneration();
}

void ViewerViewController::setInspectorView(QWidget* inspector)
{
    // The layout makes the slot the inspector's parent. The slot stays hidden until then, so it
    // takes no height.
    inspectorSlot_->layout()->addWidget(inspector);
    inspectorSlot_->show();
}

void ViewerViewController::setPlaying(bool playing)
{
    playButton_->setIcon(symbolIcon(playing ? Symbol::pause : Symbol::play, 24));
    // The description follows the state; the tooltip stays "Play".
    playButton_->setAccessibleName(playing ? tr("Pause") : tr("Play"));
    playButton_->setAccessibleDescription(playButton_->accessibleName());
    isPlaying_ = playing;
    // The meter runs for the movie or the camera, so both setters combine the two flags: stopping
    // playback must not freeze a meter that the camera still feeds.
    meter_->setIsPlaying(playing || isCameraOn_);
    // Crop mode ends while playing.
    updateOverlays();
}

void ViewerViewController::setCameraOn(bool on)
{
    isCameraOn_ = on;
    // Checked is how a tool button shows the accent tint of "on".
    cameraButton_->setChecked(on);
    cameraView_->setVisible(on);
    meter_->setIsPlaying(isPlaying_ || on);
}

QString ViewerViewController::formatTitle(const Project& project)
{
    // For example "1920 × 1080 · 30 fps".
    return QStringLiteral("%1 \u00D7 %2 \u00B7 %3 fps").arg(project.width).arg(project.height).arg(project.frameRate);
}

// Brings everything that depends on the project up to date: the format button, an open settings
// popover, the picture's shape and, through updateTimeDisplay, the times and the overlays. Without
// a transport there is no project to read, and the controls stay as they are.
void ViewerViewController::projectDidChange()
{
    if (!editor_.transport)
        return;
    const Project project = editor_.transport->project();
    // The cast holds because the constructor makes infoButton_ a FormatButton.
    static_cast<FormatButton*>(infoButton_)->setFormat(formatTitle(project));
    if (projectSettings_)
        projectSettings_->update(project);
    playerView_->setCanvasSize({double(project.width), double(project.height)});
    overlay_->refresh();
    updateTimeDisplay();
}

// Builds the menu afresh from the cameras present at the call and ticks the current one by its
// unique ID. The caller shows the menu and sees to its deletion.
QMenu* ViewerViewController::makeCameraMenu()
{
    auto* menu = new QMenu(this);
    const std::vector<av::CaptureDevice> cameras = editor_.cameras ? editor_.cameras() : std::vector<av::CaptureDevice>{};
    const std::optional<av::CaptureDevice> current = editor_.currentCamera ? editor_.currentCamera() : std::nullopt;
    for (const av::CaptureDevice& camera : cameras) {
        QAction* item = menu->addAction(literalMenuText(QString::fromStdString(camera.localizedName)));
        item->setCheckable(true);
        item->setChecked(current && current->uniqueID == camera.uniqueID);
        // The camera is captured by value, since the list it comes from is gone by the time an
        // item is chosen.
        connect(item, &QAction::triggered, this, [this, camera] {
            if (editor_.chooseCamera)
                editor_.chooseCamera(camera);
        });
    }
    // A disabled entry keeps the menu from opening empty.
    if (cameras.empty())
        menu->addAction(tr("Camera not available"))->setEnabled(false);
    return menu;
}

void ViewerViewController::showProjectSettings()
{
    // Without a document there is nothing to edit here, so the request goes to the editor's own
    // handler, if it has one.
    if (!editor_.document) {
        if (editor_.showProjectSettings)
            editor_.showProjectSettings();
        return;
    }
    ProjectSettingsView::Editor settings;
    settings.document = editor_.document;
    if (std::shared_ptr<Transport> transport = editor_.transport) {
        // Each closure shares ownership of the transport, which therefore lasts as long as the
        // settings that use it. The position handed over is the frame on show, which can differ
        // from the playhead while something is skimmed.
        settings.playhead = [transport] { return transport->shownFrame(); };
        settings.setPlayhead = [transport](std::int64_t frame) { transport->setPlayhead(frame); };
    }
    // A transient popup under the button; the last one opened follows the project.
    auto* popup = new Popover(this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    projectSettings_ = new ProjectSettingsView(settings);
    layout->addWidget(projectSettings_);
    QPointer<ProjectSettingsView> view = projectSettings_;
    connect(popup, &QObject::destroyed, this, [this, view] {
        if (projectSettings_ == view)
            projectSettings_ = nullptr;
    });
    // The popup takes its final size before it is placed, because its position is worked out from
    // that size.
    popup->adjustSize();
    const QRect anchor(infoButton_->mapToGlobal(QPoint(0, 0)), infoButton_->size());
    const QRect room = infoButton_->screen() ? infoButton_->screen()->availableGeometry() : QRect();
    popup->move(popupOriginBelow(anchor, popup->size(), room));
    popup->show();
}

void ViewerViewController::updateTimeDisplay()
{
    if (!editor_.transport)
        return;
    const Project project = editor_.transport->project();
    currentField_->setFps(project.frameRate);
    currentField_->setCurrentFrame(editor_.transport->shownFrame());
    // While a duration is being dragged the total shows the dragged value, ahead of the project's
    // own.
    const std::int64_t total = draggedDuration.value_or(project.totalFrames());
    totalLabel_->setText(QStringLiteral("/ ") + QString::fromStdString(Timecode::string(total, project.frameRate)));
    overlay_->refresh();
    updateOverlays();
}

// The meters are shown unless a stored value clearly says no: a missing setting or one that can't
// be read counts as true.
bool ViewerViewController::storedShowsMeters()
{
    const QVariant stored = QSettings().value(showsMetersKey);
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // The settings file gives a Boolean back as its text in a later run.
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString();
        if (text == QLatin1String("false"))
            return false;
        if (text == QLatin1String("true"))
            return true;
    }
    return true;
}

void ViewerViewController::setShowsMeters(bool shows)
{
    showsMeters_ = shows;
    QSettings().setValue(showsMetersKey, shows);
    // The wish is stored first and the room tested after, so a meter hidden for lack of space is
    // still remembered as wanted.
    updateMeterVisibility();
}

void ViewerViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // After the layout has placed the bar's children at the new width.
    QMetaObject::invokeMethod(this, [this] { updateMeterVisibility(); }, Qt::QueuedConnection);
}

void ViewerViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Queued for the same reason as after a resize: the positions it compares are settled once the
    // layout has run.
    QMetaObject::invokeMethod(this, [this] { updateMeterVisibility(); }, Qt::QueuedConnection);
}

QSize ViewerViewController::minimumSizeHint() const
{
    // The bar's layout lets the format button shorten its text; the viewer
    // asks for the room to show it whole, which a window too narrow for
    // the viewer and the library both may still deny.
    QSize size = QWidget::minimumSizeHint();
    // Adds back what the format button offered to give up. With a layout minimum of 500, a button
    // of 150 whole and 40 shortened, the viewer asks for 610.
    size.rwidth() += infoButton_->sizeHint().width() - infoButton_->minimumSizeHint().width();
    size.setWidth(std::max(size.width(), leastWidth));
    return size;
}

void ViewerViewController::updateMeterVisibility()
{
    if (!showsMeters_) {
        meter_->hide();
        return;
    }
    // A narrow viewer drops the meter before it runs into the transport:
    // where its right edge would be against the loop button's left edge.
    layout()->activate();
    // The meter's edge is worked out from the time label, as a hidden meter has no place in the
    // layout to measure. With the time ending at 180 and a meter 60 wide the edge is at 256, and
    // the loop button has to start at 268 or beyond for the meter to show.
    const QPoint timeRight = totalLabel_->mapTo(this, QPoint(totalLabel_->width(), 0));
    const int meterRight = timeRight.x() + 16 + meter_->sizeHint().width();
    const int loopLeft = loopButton_->mapTo(this, QPoint(0, 0)).x();
    meter_->setVisible(loopLeft >= meterRight + 12);
}

// --- Stills ---

namespace {

QImage toQImage(const image::PixelBuffer& buffer)
{
    // Buffers in another pixel format give a null image, as the copy below counts on four bytes a
    // pixel.
    if (!buffer || buffer.format() != image::PixelFormat::bgra8)
        return {};
    QImage out(buffer.width(), buffer.height(), QImage::Format_ARGB32_Premultiplied);
    // Copied row by row because the two images may pad their rows differently.
    for (int y = 0; y < buffer.height(); ++y)
        std::memcpy(out.scanLine(y), buffer.row(0, y), std::size_t(buffer.width()) * 4);
    return out;
}

QColor qtColour(const RGBAColor& c)
{
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

} // namespace

// Fetches the picture for a moment of a media file: an image from the thumbnail cache at once, a
// video frame through the generator later. The video path switches the still on itself; for an
// image the caller has to do it. Null media cancels what was under way and leaves the picture as
// it is.
void ViewerViewController::loadStill(const LoadedMediaRef& media, const Time& time)
{
    // Every request supersedes the ones before it: a frame still being
    // decoded for another clip must not land on this one's picture.
    const std::uint64_t request = ++stillRequest_;
    if (stillGenerator_)
        stillGenerator_->cancelAllImageGeneration();
    // Kept so that mediaDidChange can tell when the file has been replaced and ask for the same
    // moment again.
    stillMedia_ = media;
    stillTime_ = time;
    if (!media)
        return;
    const LoadedMedia& loaded = *media;
    if (loaded.kind == MediaKind::image) {
        // Images come from the thumbnail cache; none until it has made one.
        playerView_->setStill(Thumbnailer::shared().thumbnail(loaded, 0));
        return;
    }
    if (!loaded.asset)
        return;
    // The generator is kept while the asset stays the same, so moving through one clip doesn't set
    // up a new one for each frame.
    if (!stillGenerator_ || stillAsset_ != loaded.asset) {
        stillAsset_ = loaded.asset;
        stillGenerator_ = std::make_shared<av::ImageGenerator>(loaded.asset);
        stillGenerator_->appliesPreferredTrackTransform = true;
        // Zero tolerance on both sides asks for the exact frame, not a nearby one that is quicker
        // to decode.
        stillGenerator_->requestedTimeToleranceBefore = Time::zero();
        stillGenerator_->requestedTimeToleranceAfter = Time::zero();
        stillGenerator_->maximumSize = {1280, 1280};
    }
    std::weak_ptr<ViewerViewController*> weak = self_;
    stillGenerator_->generateImagesAsynchronously(
        {loaded.videoTimeRange.start + time},
        [weak, request](Time, Result<av::GeneratedImage, av::ImageGeneratorError> generated) {
            // A failed or cancelled request leaves the present still on screen.
            if (!generated.ok())
                return;
            // The pixels are copied before the step to the main queue, which then has nothing to
            // do but swap the picture in.
            QImage picture = toQImage(generated->image);
            foundation::runOnMainQueue([weak, request, picture = std::move(picture)]() mutable {
                auto alive = weak.lock();
                // A frame arriving after the still was switched off, or
                // after another still was asked for, is not shown.
                if (alive && (*alive)->stillRequest_ == request && (*alive)->playerView_->isShowingStill())
                    (*alive)->playerView_->setStill(std::move(picture));
            });
        });
    // Switched on before the frame arrives, because the delivery above drops a frame when no still
    // is on show.
    playerView_->setShowingStill(true);
}

// Draws the still on show again when the file under it has been loaded anew. Loaded media are
// compared by reference, so an unchanged file costs nothing here.
void ViewerViewController::mediaDidChange()
{
    if (!stillMedia_ || !playerView_->isShowingStill() || !editor_.loadedMedia)
        return;
    const LoadedMediaRef now = editor_.loadedMedia(stillMedia_->id);
    if (now == stillMedia_)
        return;
    if (!now) {
        // Gone, or being read again: nothing of the old file stands in.
        // The one drawn from stays remembered, so that the file read again
        // is drawn once it is in.
        ++stillRequest_;
        if (stillGenerator_)
            stillGenerator_->cancelAllImageGeneration();
        playerView_->setStill({});
        return;
    }
    // A skimmed file is shown in its own shape, which may have changed with the file.
    if (isSkimmingMedia_ && now->displaySize.width > 0 && now->displaySize.height > 0)
        playerView_->setStillAspect(now->displaySize);
    loadStill(now, stillTime_);
    if (now->kind == MediaKind::image)
        playerView_->setShowingStill(true);
}

// Shows one source frame of a clip as it would lie on the canvas or, when the caller has given the
// still a shape of its own, whole and on black. An item that is unknown or not loaded changes
// nothing.
void ViewerViewController::showClipFrame(const Clip& clip, std::int64_t sourceFrame)
{
    if (!editor_.transport || !editor_.loadedMedia)
        return;
    const Project project = editor_.transport->project();
    const auto item = project.mediaItem(clip.mediaID);
    if (!item)
        return;
    const LoadedMediaRef loaded = editor_.loadedMedia(item->id);
    if (!loaded)
        return;
    // The still's shape is read here, so a caller that wants the whole source shown has to set it
    // before calling.
    const bool ownShape = playerView_->stillAspect().has_value();
    playerView_->setStillGravity(clip.fit == FitMode::fill && !ownShape ? PlayerView::Gravity::resizeAspectFill
                                                                        : PlayerView::Gravity::resizeAspect);
    playerView_->setStillBackground(ownShape ? QColor(Qt::black) : qtColour(project.backgroundColor));
    // The frame is held within the item: with 100 frames a request for 120 shows 99, and an item
    // of no frames gives 0.
    const std::int64_t last = std::max<std::int64_t>(item->frameCount(project.frameRate) - 1, 0);
    const std::int64_t frame = std::clamp<std::int64_t>(sourceFrame, 0, last);
    loadStill(loaded, Time(frame, std::int32_t(project.frameRate)));
    // A still image is shown too: its frame is the picture itself.
    if (loaded->kind == MediaKind::image)
        playerView_->setShowingStill(true);
}

void ViewerViewController::showMediaSkim(const MediaItem& media, const LoadedMediaRef& loaded, double seconds)
{
    // The overlays are hidden once, on the first call; later calls of the same skim just move the
    // picture.
    if (!isSkimmingMedia_) {
        isSkimmingMedia_ = true;
        overlay_->hide();
        cropOverlay_->hide();
    }
    skimmedMediaID_ = media.id;
    // A dimension of zero would give an empty area for the still, so each counts as at least 1.
    playerView_->setStillAspect(
        Size{double(std::max<std::int64_t>(media.pixelWidth, 1)), double(std::max<std::int64_t>(media.pixelHeight, 1))});
    playerView_->setStillGravity(PlayerView::Gravity::resizeAspect);
    playerView_->setStillBackground(QColor(Qt::black));
    // Seconds become ticks of 1/600, so 1.5 s is tick 900.
    loadStill(loaded, Time::fromSeconds(seconds, 600));
    playerView_->setShowingStill(true);
}

void ViewerViewController::beginLibraryPreview()
{
    isPreviewingLibrary_ = true;
    overlay_->hide();
    cropOverlay_->hide();
    // A frame still being decoded for the earlier still carries an older number and is dropped.
    ++stillRequest_;
    // The stills of a library preview are drawn by the editor, which
    // follows the files under them itself.
    stillMedia_.reset();
    if (stillGenerator_)
        stillGenerator_->cancelAllImageGeneration();
    playerView_->setStillAspect(std::nullopt);
    // The movie stays visible until setLibraryImage brings a picture.
    playerView_->setShowingStill(false);
}

void ViewerViewController::setLibraryImage(std::optional<QImage> image)
{
    // An image that arrives after the preview has ended must not cover the movie.
    if (!isPreviewingLibrary_)
        return;
    if (image) {
        playerView_->setStillGravity(PlayerView::Gravity::resizeAspect);
        playerView_->setStillBackground(QColor(Qt::black));
        playerView_->setStill(*image);
    }
    // No image switches the still off and lets the movie show again; the preview itself goes on.
    playerView_->setShowingStill(image.has_value());
}

void ViewerViewController::hideStill()
{
    ++stillRequest_;
    stillMedia_.reset();
    if (stillGenerator_)
        stillGenerator_->cancelAllImageGeneration();
    playerView_->setShowingStill(false);
    playerView_->setStill({});
    // Forgetting the crop frame makes updateOverlays ask for it again when crop mode is still on,
    // so leaving a skim brings the crop picture back.
    cropFrame_.reset();
    updateOverlays();
}

// Decides between canvas and crop frame from the project and the crop state as they are now. It is
// called after each change and so has to be cheap when nothing changed: the source frame is
// fetched again only for another item or frame.
void ViewerViewController::updateOverlays()
{
    // A skim or library preview has hidden both overlays and owns the still until it ends.
    if (isSkimmingMedia_ || isPreviewingLibrary_ || !editor_.transport)
        return;
    const Project project = editor_.transport->project();
    std::optional<CropTarget> target;
    if (editor_.cropState)
        target = CropMode::target(project, editor_.cropState(), editor_.loadedMedia);
    if (!target) {
        if (!cropTarget_)
            return; // not in crop mode: trim stills stay as they are
        // Cleared before hideStill, which calls this method again: the inner call then finds no
        // crop target and stops there.
        cropTarget_.reset();
        if (onCropTargetChanged)
            onCropTargetChanged(cropTarget_);
        cropOverlay_->hide();
        overlay_->show();
        cropFrame_.reset();
        playerView_->setStillAspect(std::nullopt);
        hideStill();
        return;
    }
    // Compared before the assignment, so that the listener hears of real changes alone.
    const bool changed = cropTarget_ != target;
    cropTarget_ = target;
    if (changed && onCropTargetChanged)
        onCropTargetChanged(cropTarget_);
    configureCropOverlay(*target);
    // Set before showClipFrame, which takes a still with its own shape to mean the whole source on
    // black, whatever the clip's fit.
    playerView_->setStillAspect(target->sourceSize);
    const std::pair<UUID, std::int64_t> shown{target->id, target->sourceFrame};
    if (cropFrame_ == shown && playerView_->isShowingStill())
        return;
    // Another item's picture never stands in while this one's is made.
    if (!cropFrame_ || cropFrame_->first != shown.first)
        playerView_->setStill({});
    cropFrame_ = shown;
    if (target->kind == CropTarget::Kind::clip) {
        // The clip is looked up by its ID, and one that is no longer in the project asks for no
        // frame.
        if (const auto index = project.clipIndex(target->id))
            showClipFrame(project.clips[*index], target->sourceFrame);
    } else {
        // The overlay's frame through a stand-in clip of its media.
        Clip standIn(target->id, target->mediaID, 0, 1);
        standIn.fit = FitMode::fit;
        showClipFrame(standIn, target->sourceFrame);
    }
    // With a shape of its own the still also hides the movie, so the crop frame does not lie over
    // the composed picture while the source frame is being decoded.
    playerView_->setShowingStill(true);
}

// Hands the target's values to the crop frame and makes it the layer that takes the pointer in
// place of the canvas.
void ViewerViewController::configureCropOverlay(const CropTarget& target)
{
    // Not while a gesture is under way: it works on the values it began with.
    if (!cropOverlay_->isDragging()) {
        cropOverlay_->setSourceSize(target.sourceSize);
        // A target without a canvas aspect leaves the one set before in place.
        if (target.canvasAspect)
            cropOverlay_->setCanvasAspect(*target.canvasAspect);
        cropOverlay_->setKeepsShape(target.keepsShape);
        cropOverlay_->setCrop(target.crop);
        cropOverlay_->setOtherCrop(target.otherCrop);
        cropOverlay_->setEditsEnd(target.editsEnd);
    }
    cropOverlay_->show();
    cropOverlay_->raise();
    // Raised after the crop frame so that a live camera stays on top of it.
    cameraView_->raise();
    overlay_->hide();
}

void ViewerViewController::selectOtherCrop()
{
    if (!editor_.toggleCropEditsEnd)
        return;
    // Refreshing right here, and not at the next notification, gives the crop frame its new values
    // within the same press.
    editor_.toggleCropEditsEnd();
    // The crops swap roles before the press that asked goes on.
    projectDidChange();
}

// Typing ends unless the selection is exactly the text being edited; another item, several or none
// all finish it. This comes before the refresh, so the canvas is drawn without the old editor.
void ViewerViewController::selectionDidChange()
{
    if (const auto& editing = overlay_->editingID()) {
        const std::optional<Selection> single = editor_.cropState ? editor_.cropState().single : std::nullopt;
        if (!(single && single->kind == Selection::Kind::text && single->id == *editing))
            overlay_->finishEditing();
    }
    overlay_->refresh();
    updateOverlays();
}

void ViewerViewController::commitCrop(const CropRect& crop)
{
    if (!editor_.document || !editor_.cropState)
        return;
    const CropMode::State state = editor_.cropState();
    // The crop is first tried on a copy. The trial gives the edit its name, and when there is
    // nothing to commit it ends here without leaving an undo step.
    Project probe = editor_.document->project();
    const auto name = CropMode::commit(probe, state.single, state.cropEditsEnd, crop);
    if (!name)
        return;
    // The same commit runs on the real project with the state read before the edit, so both runs
    // act on the same selection and the same end.
    editor_.document->edit(QString::fromStdString(*name), std::nullopt, [&](Project& project) {
        CropMode::commit(project, state.single, state.cropEditsEnd, crop);
    });
}

void ViewerViewController::endMediaSkim()
{
    // The flag is cleared before hideStill, whose call to updateOverlays would otherwise return at
    // once and leave crop mode without its frame.
    isSkimmingMedia_ = false;
    skimmedMediaID_.reset();
    playerView_->setStillAspect(std::nullopt);
    overlay_->show();
    hideStill();
}

void ViewerViewController::endLibraryPreview()
{
    isPreviewingLibrary_ = false;
    // The canvas comes back first; in crop mode hideStill then leads to configureCropOverlay,
    // which hides it again and shows the crop frame.
    overlay_->show();
    hideStill();
}

} // namespace ravelmoss
