/*
 * Fits each picture onto black at the view's pixel size on the calling thread, then leaves the
 * finished frame for the main thread to paint. The two sides meet in a shared Surface: resizeEvent
 * writes the target size into it, present reads that size, renders with the lock released and
 * stores the result, and paintEvent draws the stored frame. The lock covers the size and the
 * picture, while the back pointer to the view relies on the main thread alone.
 */
#include "Ravelmoss/viewer/CameraView.h"

#include "core/pipeline/VideoCompositor.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/image/ImageContext.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace ravelmoss {

struct CameraView::Surface {
    mutable std::mutex lock;
    int width = 1, height = 1; // pixels; at least 1 × 1
    QImage picture;
    CameraView* view = nullptr; // main thread only
};

CameraView::CameraView(QWidget* parent) : QWidget(parent), surface_(std::make_shared<Surface>())
{
    surface_->view = this;
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CameraView::~CameraView()
{
    // A repaint already queued can run while a presenter still holds the surface; the null pointer
    // turns it into a no-op.
    surface_->view = nullptr;
}

void CameraView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const qreal scale = devicePixelRatioF();
    std::lock_guard guard(surface_->lock);
    surface_->width = std::max(1, int(std::lround(width() * scale)));
    surface_->height = std::max(1, int(std::lround(height() * scale)));
}

void CameraView::present(const image::Image& picture)
{
    present(surface_, picture);
}

void CameraView::present(const std::shared_ptr<Surface>& surface_, const image::Image& picture)
{
    const Rect extent = picture.extent().rect();
    if (!(extent.width > 0) || !(extent.height > 0))
        return;
    int W, H;
    {
        std::lock_guard guard(surface_->lock);
        W = surface_->width;
        H = surface_->height;
    }
    // The smaller ratio fits the whole picture: 1920 × 1080 into 800 × 600 gives s ≈ 0.417, so 800
    // × 450 with dy = 75.
    const double s = std::min(W / extent.width, H / extent.height);
    const double dx = std::round((W - s * extent.width) / 2), dy = std::round((H - s * extent.height) / 2);
    const image::Image placed = picture.transformed(AffineTransform::translation(-extent.x, -extent.y))
                                    .transformed(AffineTransform::scale(s, s))
                                    .transformed(AffineTransform::translation(dx, dy))
                                    .compositedOver(image::Image::constant({0, 0, 0, 1}))
                                    .cropped({0, 0, double(W), double(H)});
    auto drawn = VideoCompositor::sharedContext().render(placed, {0, 0, double(W), double(H)},
                                                         image::PixelFormat::bgra8, image::OutputColorSpace::sRGB);
    if (!drawn.ok())
        return;
    QImage frame(W, H, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < H; ++y)
        std::memcpy(frame.scanLine(y), drawn->row(0, y), std::size_t(W) * 4);
    {
        std::lock_guard guard(surface_->lock);
        surface_->picture = std::move(frame);
    }
    // Held weakly, so a queued repaint doesn't keep the surface alive.
    std::weak_ptr<Surface> weak = surface_;
    foundation::runOnMainQueue([weak] {
        if (auto surface = weak.lock(); surface && surface->view)
            surface->view->update();
    });
}

QImage CameraView::presented() const
{
    std::lock_guard guard(surface_->lock);
    return surface_->picture;
}

void CameraView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Null until the first frame arrives. After a resize the old frame is stretched to the new
    // rect until another is presented.
    const QImage picture = presented();
    if (picture.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(rect(), picture);
}

} // namespace ravelmoss
