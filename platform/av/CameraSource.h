#pragma once

// The pictures of one camera as BGRA pixel buffers, through Qt Multimedia.
// Tests give scripted sources through the same interface.

#include "base/Result.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MicrophoneSource.h"
#include "platform/image/PixelBuffer.h"

#include <functional>
#include <memory>

namespace ravelmoss::av {

class CameraSource {
public:
    // Frames arrive in order on whichever thread the source delivers on,
    // never two at once; a late frame may be skipped by the source. `ended`
    // runs once when the camera stops by itself; not after stop().
    using Frames = std::function<void(image::PixelBuffer frame)>;
    using Ended = std::function<void()>;

    virtual ~CameraSource() = default;
    virtual const CaptureDevice& device() const = 0;
    virtual void start(Frames frames, Ended ended) = 0;
    // No frame is delivered after stop returns.
    virtual void stop() = 0;

    // The system camera with that identifier. Main thread.
    static Result<std::unique_ptr<CameraSource>, CaptureError> open(const CaptureDevice& device);
};

} // namespace ravelmoss::av
