#pragma once

// The live camera of one editor window: made on first use, switched on and
// off, moved between the viewer and the full-screen preview, and the effect
// drawn on its picture (a library effect, tried while hovered). Main thread.

#include "Ravelmoss/editor/LibraryPreview.h"
#include "core/model/Effect.h"
#include "core/model/EffectKind.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace ravelmoss {

namespace av {
struct CaptureDevice;
}

class AudioLevels;
class CameraView;
class EditorWindowController;
class LiveCamera;

class EditorCamera {
public:
    explicit EditorCamera(EditorWindowController& editor);
    ~EditorCamera();
    EditorCamera(const EditorCamera&) = delete;
    EditorCamera& operator=(const EditorCamera&) = delete;

    // How the camera is made; the system's cameras unless set before first use.
    using Factory = std::function<std::unique_ptr<LiveCamera>(CameraView*, std::shared_ptr<AudioLevels>)>;
    void setFactory(Factory factory);
    // The camera, made on first use; null when it cannot be made (not
    // retried) or the window has closed. Whether a camera delivers shows
    // only when it is switched on.
    LiveCamera* camera();
    // Where the camera's pictures are seen; null before the camera is made.
    CameraView* view() const;
    // Puts the view into `place` (the full-screen preview), or back into the
    // viewer when null.
    void placeView(QWidget* place);

    bool isOn() const { return isOn_; }
    // On at once; back off with an alert when no camera delivers.
    void setOn(bool on);
    // A camera of the viewer's menu: used from now on, switched on if off.
    void choose(const av::CaptureDevice& device);
    void showUnavailable();

    // The effect drawn on the camera's picture (the inspector edits it).
    std::optional<Effect> effect() const { return effect_; }
    void setEffect(std::optional<Effect> effect);
    // A library effect: a new effect at the kind's defaults, nothing for the
    // kind already on, none to take it off.
    void applyEffect(std::optional<EffectKind> kind);
    // The library item hovered while the camera is on, tried on its picture.
    const std::optional<LibraryPreview>& hovered() const { return hovered_; }
    void setHovered(std::optional<LibraryPreview> preview);

    // Switches off and lets the camera go before its view (the window
    // closing); none is made again.
    void close();

private:
    void start(int attempt);

    EditorWindowController& editor_;
    Factory factory_;
    std::unique_ptr<LiveCamera> camera_;
    QPointer<CameraView> view_;
    bool made_ = false;
    bool closed_ = false;
    bool isOn_ = false;
    std::optional<Effect> effect_;
    std::optional<LibraryPreview> hovered_;
    // Bumped by every switch of the camera: an older start's answer is stale.
    int attempt_ = 0;
};

} // namespace ravelmoss
