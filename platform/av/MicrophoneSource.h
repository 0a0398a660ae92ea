#pragma once

// The samples of one microphone as mono 32-bit float at 48 kHz. The system's
// microphones play through Qt Multimedia; tests give scripted sources of
// their own through the same interface.

#include "base/Result.h"
#include "platform/av/CaptureDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ravelmoss::av {

struct CaptureError {
    enum class Kind {
        noDevice,     // no such device is connected
        cannotOpen,   // the device refused to start
    };
    Kind kind = Kind::cannotOpen;
    std::string message() const;
    bool operator==(const CaptureError&) const = default;
};

class MicrophoneSource {
public:
    // Samples arrive in order, on whichever thread the source delivers on,
    // never two calls at once. `ended` runs once when the device stops by
    // itself (unplugged, taken away); not after stop().
    using Samples = std::function<void(const float* samples, std::int64_t frames)>;
    using Ended = std::function<void()>;

    virtual ~MicrophoneSource() = default;
    virtual const CaptureDevice& device() const = 0;
    virtual void start(Samples samples, Ended ended) = 0;
    // No sample is delivered after stop returns.
    virtual void stop() = 0;

    // The system microphone with that identifier. Main thread (the source
    // delivers there).
    static Result<std::unique_ptr<MicrophoneSource>, CaptureError> open(const CaptureDevice& device);
};

} // namespace ravelmoss::av
