#pragma once

// The full-screen preview: a borderless black window over one screen showing
// the preview player (or the live camera picture), with a floating transport
// bar that fades while the picture moves. Every action goes to the editor,
// so the viewer, the timeline and this window show the same playhead. It
// closes on its exit button, Escape, a double-click, the full-screen command
// again, or when another window takes the focus.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QScreen;
class QSlider;
class QTimer;
class QToolButton;

namespace ravelmoss {

class PlayerView;
class PreviewEngine;
class Transport;

namespace av {
class Player;
}

class FullScreenPreviewController : public QWidget {
public:
    struct Editor {
        // The editor's playhead and playback; without it the window shows
        // nothing and handles no key.
        std::shared_ptr<Transport> transport;
        std::function<bool()> isCameraOn;
        // Hands the camera picture to this window's camera view (true) or
        // back to the viewer's (false).
        std::function<void(QWidget* cameraView)> moveCamera;
        // Makes the editor's window key again after closing.
        std::function<void()> activateEditor;
        av::Player* player = nullptr;
        // The engine whose failed builds are said over the picture, as the
        // viewer says them; it outlives the window.
        const PreviewEngine* engine = nullptr;
    };

    FullScreenPreviewController(Editor editor, QScreen* screen);
    ~FullScreenPreviewController() override;

    // Called once when the window has closed.
    std::function<void()> onClose;

    void present();
    void updateTime();
    void setPlaying(bool playing);
    void projectDidChange();
    void setCameraOn(bool on);
    void setLooping(bool looping);

    // Offered every key press first; true when it was handled.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    void showControls();
    void hideControls();

    PlayerView* playerView() const { return playerView_; }
    QWidget* cameraView() const { return cameraView_; }
    QWidget* controls() const { return controls_; }
    // Over the picture while the preview's newest build has failed: why, in
    // the words the viewer shows. Hidden otherwise.
    QLabel* buildFailureLabel() const { return buildFailureLabel_; }
    // The bar is shown (alpha 1) rather than faded out.
    bool areControlsShown() const { return controlsShown_; }
    QLabel* timeLabel() const { return timeLabel_; }
    QLabel* totalLabel() const { return totalLabel_; }
    QSlider* slider() const { return slider_; }
    QToolButton* playButton() const { return playButton_; }
    QToolButton* loopButton() const { return loopButton_; }
    bool hasCamera() const { return hasCamera_; }
    bool isClosed() const { return closed_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void scheduleHide(int milliseconds);
    void returnCamera();
    void closeSequence();
    bool isPlaying() const;

    Editor editor_;
    PlayerView* playerView_;
    QLabel* buildFailureLabel_;
    QWidget* cameraView_;
    QWidget* controls_;
    QLabel* timeLabel_;
    QLabel* totalLabel_;
    QSlider* slider_;
    QToolButton* playButton_;
    QToolButton* loopButton_;
    QTimer* hideTimer_;
    bool controlsShown_ = true;
    bool hasCamera_ = false;
    bool closed_ = false;
    bool playing_ = false;
};

} // namespace ravelmoss
