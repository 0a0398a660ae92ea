/*
 * Delivers the frames of a Qt camera as BGRA pixel buffers. open matches the device's identifier
 * against Qt's current list and wraps the camera it finds. start ties the session's sink and the
 * camera's error signal to the caller's callbacks before the camera runs, and stop undoes those
 * ties before it lets the callbacks go.
 */
#include "platform/av/CameraSource.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <cstring>

namespace ravelmoss::av {

namespace {

class SystemCamera final : public CameraSource {
public:
    SystemCamera(CaptureDevice device, const QCameraDevice& camera) : device_(std::move(device))
    {
        camera_ = std::make_unique<QCamera>(camera);
        session_.setCamera(camera_.get());
        session_.setVideoSink(&sink_);
    }
    ~SystemCamera() override { stop(); }

    const CaptureDevice& device() const override { return device_; }

    void start(Frames frames, Ended ended) override
    {
        // Ends an earlier run first, so that its connections don't deliver each frame twice.
        stop();
        frames_ = std::move(frames);
        ended_ = std::move(ended);
        QObject::connect(&sink_, &QVideoSink::videoFrameChanged, [this](const QVideoFrame& frame) {
            const QImage picture = frame.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (picture.isNull() || !frames_)
                return;
            image::PixelBuffer buffer = image::PixelBuffer::allocate(picture.width(), picture.height(),
                                                                      image::PixelFormat::bgra8,
                                                                      image::ColorTags::sRGB());
            // Copied row by row because the two images may pad their rows differently; a pixel
            // takes 4 bytes in both.
            for (int y = 0; y < picture.height(); ++y)
                std::memcpy(buffer.row(0, y), picture.constScanLine(y), std::size_t(picture.width()) * 4);
            frames_(std::move(buffer));
        });
        QObject::connect(camera_.get(), &QCamera::errorOccurred, [this](QCamera::Error error, const QString&) {
            if (error != QCamera::NoError && ended_) {
                // Moved out before the call, so a second error can't run it again and the function
                // stays alive even if it calls stop(), which clears the member.
                auto ended = std::move(ended_);
                ended_ = nullptr;
                ended();
            }
        });
        // Set before the camera starts, because stop() does nothing while this is false.
        running_ = true;
        camera_->start();
    }

    void stop() override
    {
        if (!running_)
            return;
        running_ = false;
        // Disconnected before the camera stops, so that stopping it can't reach the callbacks.
        QObject::disconnect(&sink_, nullptr, nullptr, nullptr);
        QObject::disconnect(camera_.get(), nullptr, nullptr, nullptr);
        camera_->stop();
        frames_ = nullptr;
        ended_ = nullptr;
    }

private:
    CaptureDevice device_;
    std::unique_ptr<QCamera> camera_;
    QMediaCaptureSession session_;
    QVideoSink sink_;
    Frames frames_;
    Ended ended_;
    bool running_ = false;
};

} // namespace

Result<std::unique_ptr<CameraSource>, CaptureError> CameraSource::open(const CaptureDevice& device)
{
    for (const QCameraDevice& camera : QMediaDevices::videoInputs())
        if (camera.id().toStdString() == device.uniqueID)
            return std::unique_ptr<CameraSource>(std::make_unique<SystemCamera>(device, camera));
    return fail(CaptureError{CaptureError::Kind::noDevice});
}

} // namespace ravelmoss::av
