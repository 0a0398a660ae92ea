/*
 * Builds a borderless window that stacks the player's picture, the failure notice, the camera
 * picture and a transport bar in one grid cell, and turns clicks, drags and keys into calls on the
 * editor's transport. The state comes back the other way: the owner calls the setters and
 * `updateTime`, which only change what is displayed. A single-shot timer fades the bar, and
 * pointer moves bring it back. Every way of closing ends in `closeSequence`, which does its work
 * once; `closed_` is never reset, so another showing needs a new object.
 */
#include "Ravelmoss/viewer/FullScreenPreviewController.h"

#include "Ravelmoss/viewer/BuildFailureNotice.h"
#include "Ravelmoss/viewer/Transport.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "core/model/Project.h"
#include "core/model/Timecode.h"
#include "platform/av/Player.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QToolButton>

#include <cmath>

namespace ravelmoss {

namespace {

// The shorter wait follows the start of playback, the longer one any call of `showControls`.
constexpr int kHideAfterPlay = 800;   // ms
constexpr int kHideAfterMove = 2500;  // ms

QToolButton* textButton(const QString& text, const QString& tip, const std::function<void()>& action)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    // Without focus the button cannot take Space or the arrows, which must reach the window's
    // `keyPressEvent`.
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QToolButton::clicked, [action] { action(); });
    return button;
}

} // namespace

FullScreenPreviewController::FullScreenPreviewController(Editor editor, QScreen* screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), editor_(std::move(editor)), playerView_(new PlayerView),
      buildFailureLabel_(new BuildFailureNotice(editor_.engine)), cameraView_(new QWidget), controls_(new QWidget),
      timeLabel_(new QLabel("00:00:00")), totalLabel_(new QLabel("00:00:00")), slider_(new QSlider(Qt::Horizontal)), hideTimer_(new QTimer(this))
{
    // Closing only hides the window; its owner destroys it, and can still ask `isClosed`
    // meanwhile.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    if (screen)
        setGeometry(screen->geometry());

    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // The picture, a failed build's message centred over it, and the camera
    // picture over both while the camera is on.
    stack->addWidget(playerView_, 0, 0);
    stack->addWidget(buildFailureLabel_, 0, 0, Qt::AlignCenter);
    stack->addWidget(cameraView_, 0, 0);
    cameraView_->setAutoFillBackground(true);
    cameraView_->setPalette(black);
    cameraView_->hide();
    playerView_->setMouseTracking(true);

    // The transport bar, floating at the bottom centre.
    loopButton_ = textButton(QStringLiteral("\u21BB"), tr("Loop Playback"), [this] {
        if (editor_.transport)
            editor_.transport->toggleLoopPlayback();
    });
    loopButton_->setCheckable(true);
    auto* beginning = textButton(QStringLiteral("\u23EE"), tr("Go to Beginning"), [this] {
        if (editor_.transport)
            editor_.transport->setPlayhead(0);
    });
    playButton_ = textButton(QStringLiteral("\u25B6"), tr("Play"), [this] {
        if (editor_.transport)
            editor_.transport->togglePlayback();
    });
    auto* end = textButton(QStringLiteral("\u23ED"), tr("Go to End"), [this] {
        // Frames count from 0, so the last of 300 is 299.
        if (editor_.transport)
            editor_.transport->setPlayhead(editor_.transport->project().totalFrames() - 1);
    });
    auto* exit = textButton(QStringLiteral("\u2922"), tr("Exit Full-Screen Preview"), [this] { close(); });
    slider_->setRange(0, 1);
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (!slider_->isSliderDown() && !slider_->hasFocus())
            return; // set by updateTime, not by the user
        if (editor_.transport)
            editor_.transport->setPlayhead(value);
        showControls();
    });
    slider_->setFocusPolicy(Qt::NoFocus);
    QFont mono = timeLabel_->font();
    mono.setFamily(QStringLiteral("monospace"));
    timeLabel_->setFont(mono);
    totalLabel_->setFont(mono);
    totalLabel_->setForegroundRole(QPalette::PlaceholderText);

    auto* bar = new QHBoxLayout(controls_);
    bar->setContentsMargins(18, 10, 18, 10);
    bar->setSpacing(14);
    bar->addWidget(loopButton_);
    bar->addWidget(beginning);
    bar->addWidget(playButton_);
    bar->addWidget(end);
    // Comes on top of the layout's own spacing of 14, so the gap here is 22.
    bar->addSpacing(22 - 14);
    bar->addWidget(timeLabel_);
    bar->addWidget(slider_, 1);
    bar->addWidget(totalLabel_);
    bar->addSpacing(22 - 14);
    bar->addWidget(exit);
    controls_->setFixedWidth(640);
    controls_->setAutoFillBackground(true);
    QPalette hud = controls_->palette();
    hud.setColor(QPalette::Window, QColor(40, 40, 40, 230));
    controls_->setPalette(hud);
    controls_->setMouseTracking(true);
    // Centred, its bottom 40 points above the window's.
    auto* overlay = new QWidget;
    // This layer is added last and covers the whole window, so the pointer's moves arrive here
    // first. Tracking must be on for them to be sent with no button held; unhandled, they go on to
    // the window's `mouseMoveEvent`.
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    overlay->setMouseTracking(true);
    auto* place = new QVBoxLayout(overlay);
    place->setContentsMargins(0, 0, 0, 40);
    place->addStretch(1);
    place->addWidget(controls_, 0, Qt::AlignHCenter);
    stack->addWidget(overlay, 0, 0);
    // `showControls` and `hideControls` animate this effect's opacity. The bar itself stays
    // visible as a widget even when faded out.
    auto* opacity = new QGraphicsOpacityEffect(controls_);
    opacity->setOpacity(1);
    controls_->setGraphicsEffect(opacity);

    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, [this] { hideControls(); });
}

// For a window destroyed without having been closed: the camera still goes back and `onClose`
// still runs. After a normal close this does nothing.
FullScreenPreviewController::~FullScreenPreviewController()
{
    closeSequence();
}

// Asks the player itself, so the answer holds even before `setPlaying` has been told of a change.
bool FullScreenPreviewController::isPlaying() const
{
    return editor_.player && editor_.player->rate() != 0;
}

// Brings picture, times, buttons and camera up to date before the window appears. `showControls`
// comes last because it restarts the timer: if playback is running, `setPlaying` has just set it
// to 800 ms, and the bar should stay the full 2500 at first.
void FullScreenPreviewController::present()
{
    if (!editor_.transport)
        return;
    playerView_->setPlayer(editor_.player);
    projectDidChange();
    setPlaying(isPlaying());
    setLooping(editor_.transport->loops());
    setCameraOn(editor_.isCameraOn && editor_.isCameraOn());
    showFullScreen();
    raise();
    activateWindow();
    setFocus();
    showControls();
}

void FullScreenPreviewController::projectDidChange()
{
    if (!editor_.transport)
        return;
    const Project project = editor_.transport->project();
    playerView_->setCanvasSize({double(project.width), double(project.height)});
    updateTime();
}

void FullScreenPreviewController::updateTime()
{
    if (!editor_.transport)
        return;
    const Project project = editor_.transport->project();
    const std::int64_t playhead = editor_.transport->playhead();
    const std::int64_t total = project.totalFrames();
    timeLabel_->setText(QString::fromStdString(Timecode::string(playhead, project.frameRate)));
    totalLabel_->setText(QString::fromStdString(Timecode::string(total, project.frameRate)));
    // During a drag `isSliderDown` is true, so the `valueChanged` handler would take these changes
    // for the user's and send them back as seeks.
    const QSignalBlocker quiet(slider_);
    // The maximum goes first because the slider clamps its value to the range: with an old maximum
    // of 99, playhead 250 would end up at 99. A project of 300 frames gives 299; one of 0 or 1
    // frames gives 1, so the range is never empty.
    slider_->setMaximum(int(std::max<std::int64_t>(total - 1, 1)));
    slider_->setValue(int(playhead));
}

// Reports a change that has already happened; it does not start or stop the player. Pausing brings
// the bar back, and `hideControls` then keeps it while the camera is off.
void FullScreenPreviewController::setPlaying(bool playing)
{
    playing_ = playing;
    playButton_->setText(playing ? QStringLiteral("\u23F8") : QStringLiteral("\u25B6"));
    playButton_->setAccessibleName(playing ? tr("Pause") : tr("Play"));
    if (playing)
        scheduleHide(kHideAfterPlay);
    else
        showControls();
}

void FullScreenPreviewController::setLooping(bool looping)
{
    loopButton_->setChecked(looping);
}

void FullScreenPreviewController::setCameraOn(bool on)
{
    cameraView_->setVisible(on);
    if (on) {
        if (editor_.moveCamera)
            editor_.moveCamera(cameraView_);
        // Marks the camera picture as borrowed, so that `returnCamera` hands it back once, whether
        // the camera is switched off or the window closes first.
        hasCamera_ = true;
    } else {
        returnCamera();
    }
}

void FullScreenPreviewController::returnCamera()
{
    if (!hasCamera_)
        return;
    // A null view means the picture goes back to the viewer.
    if (editor_.moveCamera)
        editor_.moveCamera(nullptr);
    hasCamera_ = false;
}

bool FullScreenPreviewController::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (closed_ || !editor_.transport)
        return false;
    // Combinations with these modifiers are left for shortcuts; Shift is let through because it
    // lengthens the arrow step.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    Transport& transport = *editor_.transport;
    const Project project = transport.project();
    // With Shift a step is one second: 30 frames at 30 frames a second.
    const std::int64_t step = (modifiers & Qt::ShiftModifier) ? project.frameRate : 1;
    const std::int64_t playhead = transport.playhead();
    switch (key) {
    case Qt::Key_Space:
        transport.togglePlayback();
        break;
    case Qt::Key_Escape:
        close();
        // Returns at once, since `showControls` below would restart the timer that closing has
        // just stopped.
        return true;
    case Qt::Key_Home:
        transport.setPlayhead(0);
        break;
    case Qt::Key_End:
        transport.setPlayhead(project.totalFrames() - 1);
        break;
    case Qt::Key_Left:
        transport.setPlayhead(playhead - step);
        break;
    case Qt::Key_Right:
        transport.setPlayhead(playhead + step);
        break;
    default:
        return false;
    }
    // While the picture plays, stepping or jumping leaves a faded bar hidden.
    if (!isPlaying())
        showControls();
    return true;
}

void FullScreenPreviewController::keyPressEvent(QKeyEvent* event)
{
    if (handleKey(event->key(), event->modifiers()))
        return event->accept();
    QWidget::keyPressEvent(event);
}

// Each call restarts the wait, so the bar stays as long as the pointer keeps moving. The fade runs
// only when the bar was hidden; with no start value set it begins at the current opacity, so
// interrupting a fade-out causes no jump.
void FullScreenPreviewController::showControls()
{
    unsetCursor();
    if (!controlsShown_) {
        controlsShown_ = true;
        auto* fade = new QPropertyAnimation(controls_->graphicsEffect(), "opacity", this);
        fade->setDuration(150);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    scheduleHide(kHideAfterMove);
}

void FullScreenPreviewController::scheduleHide(int milliseconds)
{
    hideTimer_->start(milliseconds);
}

// With playback stopped and the camera off, the bar stays. The timer is single-shot, so after an
// early return nothing hides the bar until a pointer move, a key or a playback change starts the
// wait again.
void FullScreenPreviewController::hideControls()
{
    if (!isPlaying() && !(editor_.isCameraOn && editor_.isCameraOn()))
        return;
    // The pointer resting on the bar keeps it.
    if (controls_->isVisible() && controls_->rect().contains(controls_->mapFromGlobal(QCursor::pos())))
        return;
    controlsShown_ = false;
    auto* fade = new QPropertyAnimation(controls_->graphicsEffect(), "opacity", this);
    fade->setDuration(400);
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    setCursor(Qt::BlankCursor);
}

void FullScreenPreviewController::mouseMoveEvent(QMouseEvent* event)
{
    showControls();
    QWidget::mouseMoveEvent(event);
}

void FullScreenPreviewController::mouseDoubleClickEvent(QMouseEvent*)
{
    close();
}

void FullScreenPreviewController::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Another window or application taking the focus ends full screen.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !closed_)
        close();
}

void FullScreenPreviewController::closeEvent(QCloseEvent* event)
{
    // Runs before the base class sees the event, and `onClose` runs inside it. The callback must
    // therefore not delete the window directly, as the event is still being handled.
    closeSequence();
    QWidget::closeEvent(event);
}

void FullScreenPreviewController::closeSequence()
{
    if (closed_)
        return;
    // Set before anything else: activating the editor takes the focus from this window, and
    // `changeEvent` would otherwise close it a second time.
    closed_ = true;
    hideTimer_->stop();
    unsetCursor();
    playerView_->setPlayer(nullptr);
    returnCamera();
    if (editor_.activateEditor)
        editor_.activateEditor();
    // The callback is moved to a local and the member cleared before the call, so it runs at most
    // once.
    if (auto done = std::move(onClose)) {
        onClose = nullptr;
        done();
    }
}

} // namespace ravelmoss
