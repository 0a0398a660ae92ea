#include "Ravelmoss/editor/EditorCamera.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/controls/AudioLevels.h"
#include "Ravelmoss/document/CaptionLanguages.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/PreviewPort.h"
#include "Ravelmoss/library/LibraryViewController.h"
#include "Ravelmoss/viewer/CameraView.h"
#include "Ravelmoss/viewer/LiveCamera.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "Ravelmoss/viewer/ViewerViewController.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QSettings>
#include <QVBoxLayout>

namespace ravelmoss {

EditorCamera::EditorCamera(EditorWindowController& editor) : editor_(editor) {}

EditorCamera::~EditorCamera()
{
    camera_.reset();
    delete view_.data();
}

void EditorCamera::setFactory(Factory factory)
{
    factory_ = std::move(factory);
}

LiveCamera* EditorCamera::camera()
{
    // Made once, on the first request; a camera that cannot be made is not retried.
    if (made_ || closed_)
        return camera_.get();
    made_ = true;
    auto* view = new CameraView;
    view->setObjectName(QStringLiteral("liveCameraView"));
    view_ = view;
    placeView(nullptr);
    PreviewEngine* engine = editor_.previewEngine();
    std::shared_ptr<AudioLevels> levels = engine ? engine->sharedLevels() : std::make_shared<AudioLevels>();
    camera_ = factory_ ? factory_(view, std::move(levels)) : std::make_unique<LiveCamera>(view, std::move(levels));
    return camera_.get();
}

CameraView* EditorCamera::view() const
{
    return view_.data();
}

void EditorCamera::placeView(QWidget* place)
{
    CameraView* view = view_.data();
    if (!view)
        return;
    // One view for the camera's pictures, moved between the viewer's box and
    // the full-screen preview: the camera draws into it from its own queue,
    // so it is never destroyed while the camera lives.
    ViewerViewController* viewer = editor_.viewer();
    QWidget* home = place ? place : (viewer ? viewer->cameraView() : nullptr);
    if (!home) {
        view->hide();
        view->setParent(nullptr);
        return;
    }
    if (!home->layout()) {
        auto* fill = new QVBoxLayout(home);
        fill->setContentsMargins(0, 0, 0, 0);
    }
    home->layout()->addWidget(view);
    view->show();
}

void EditorCamera::setOn(bool on)
{
    if (on == isOn_)
        return;
    LiveCamera* live = camera();
    if (!live)
        return;
    isOn_ = on;
    const int attempt = ++attempt_;
    emit editor_.cameraChanged(on);
    if (!on) {
        live->setTrying(std::nullopt);
        live->syncHearing();
        live->stop();
    } else {
        editor_.setLibraryPreview(std::nullopt);
        editor_.preview().pause();
        if (LibraryViewController* library = editor_.library())
            library->applySelectedEffectToCamera();
        const QVariant stored = QSettings().value(QStringLiteral("CaptionsLanguage"));
        live->setLanguage((stored.typeId() == QMetaType::QString ? stored.toString()
                                                                 : CaptionLanguages::shared().fallback())
                              .toStdString());
        start(attempt);
    }
    emit editor_.commandsChanged();
}

// Linux asks no permission for a camera: the answer is whether one
// delivers. A later switch makes this answer stale.
void EditorCamera::start(int attempt)
{
    QPointer<EditorWindowController> weak(&editor_);
    camera_->start([weak, attempt](bool started) {
        if (!weak)
            return;
        EditorCamera& camera = weak->camera();
        if (started || !camera.isOn_ || camera.attempt_ != attempt)
            return;
        camera.setOn(false);
        camera.showUnavailable();
    });
}

void EditorCamera::showUnavailable()
{
    QWidget* window = editor_.window();
    if (!window)
        return;
    // Access is always granted here, so the alert is the one for a missing camera.
    auto* box = new PlainMessageBox(QMessageBox::Warning, displayName(), QStringLiteral("No camera is available"),
                                     QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("cameraUnavailable"));
    box->setInformativeText(QStringLiteral("Connect a camera to this computer."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void EditorCamera::choose(const av::CaptureDevice& device)
{
    if (device.kind != av::CaptureDevice::Kind::camera)
        return;
    LiveCamera* live = camera();
    if (live)
        live->setCamera(device);
    if (!isOn_) {
        setOn(true);
        return;
    }
    if (!live)
        return;
    start(++attempt_);
}

void EditorCamera::setEffect(std::optional<Effect> effect)
{
    LiveCamera* live = camera();
    if (!live)
        return;
    effect_ = effect;
    live->setEffect(std::move(effect));
    live->syncHearing();
}

void EditorCamera::applyEffect(std::optional<EffectKind> kind)
{
    if (!camera())
        return;
    if (!kind) {
        if (!effect_)
            return;
        setEffect(std::nullopt);
    } else {
        if (effect_ && effect_->kind == *kind)
            return;
        setEffect(Effect::make(UUID::random(), *kind));
        // The inspector stops showing a timeline item: it edits the camera's effect.
        editor_.setSelection({});
    }
    emit editor_.cameraEffectChanged();
}

void EditorCamera::setHovered(std::optional<LibraryPreview> preview)
{
    hovered_ = preview;
    LiveCamera* live = camera();
    if (!live)
        return;
    const auto* effect = preview ? std::get_if<LibraryPreview::Effect>(&preview->value) : nullptr;
    live->setTrying(effect ? std::optional<Effect>(Effect::withStrength(effect->kind, effect->progress))
                           : std::nullopt);
    live->syncHearing();
}

void EditorCamera::close()
{
    setOn(false);
    closed_ = true;
    // The camera goes while the view it draws into still exists: its
    // queues finish before it is destroyed.
    camera_.reset();
    delete view_.data();
}

} // namespace ravelmoss
