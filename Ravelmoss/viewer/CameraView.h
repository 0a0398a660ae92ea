#pragma once

// Where the live camera's pictures are seen. The camera renders each frame
// into the view from its own queue (fitted inside on black) and the view
// only paints the last one, so frames never wait for the main thread.

#include <QImage>
#include <QWidget>

#include <memory>
#include <mutex>

namespace ravelmoss::image {
class Image;
}

namespace ravelmoss {

class CameraView : public QWidget {
public:
    explicit CameraView(QWidget* parent = nullptr);
    ~CameraView() override;

    // Any thread: renders the picture fitted inside the view's pixels on
    // black (letter- or pillar-boxed) and shows it at the next paint.
    // Nothing happens for an empty picture.
    void present(const image::Image& picture);

    // The last picture presented, as painted (for tests and the full screen).
    QImage presented() const;

    // What the presentation shares with the threads that present. It
    // outlives the view for as long as a presenter holds it, so a frame
    // being drawn while the view goes away lands nowhere.
    struct Surface;
    std::shared_ptr<Surface> surface() const { return surface_; }
    static void present(const std::shared_ptr<Surface>& surface, const image::Image& picture);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<Surface> surface_;
};

} // namespace ravelmoss
