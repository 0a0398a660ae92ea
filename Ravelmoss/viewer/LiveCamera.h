#pragma once

// The live camera: a camera's picture shown in place of the project, with
// one effect drawn on it live (the effect applied to the camera, else the
// one the library is previewing), mirrored as a mirror shows one's face.
// Its microphone drives the level meter and the live hearing that the
// voiceprint effect transcribes. Frames are drawn on the serial queue
// "LiveCamera", sound on "LiveCamera.audio"; the fields those threads read
// are guarded by one lock, held only to copy or assign.

#include "base/Result.h"
#include "core/model/Effect.h"
#include "platform/av/CameraSource.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MicrophoneSource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::foundation {
class SerialQueue;
}

namespace ravelmoss::vision {
class PersonMask;
}

namespace ravelmoss {

class AudioLevels;
class CameraView;
class LiveHearing;

class LiveCamera {
public:
    // Where cameras and microphones come from: the system's, or scripted ones.
    struct Devices {
        std::function<std::vector<av::CaptureDevice>()> cameras;
        std::function<av::CaptureDevice()> defaultCamera;
        std::function<Result<std::unique_ptr<av::CameraSource>, av::CaptureError>(const av::CaptureDevice&)> openCamera;
        std::function<av::CaptureDevice()> defaultMicrophone;
        std::function<Result<std::unique_ptr<av::MicrophoneSource>, av::CaptureError>(const av::CaptureDevice&)>
            openMicrophone;
        // Finds the people in the frames of the effects that need a person
        // matte; null is the system's detector.
        std::shared_ptr<const vision::PersonMask> personMask;
        static Devices system();
    };

    static constexpr const char* cameraKey = "LiveCameraID";

    // Main thread.
    LiveCamera(CameraView* view, std::shared_ptr<AudioLevels> levels, Devices devices = Devices::system());
    ~LiveCamera();
    LiveCamera(const LiveCamera&) = delete;
    LiveCamera& operator=(const LiveCamera&) = delete;

    // The cameras the viewer's menu lists, in the system's order.
    std::vector<av::CaptureDevice> availableCameras() const;
    // The stored camera when connected, else the system's default, else
    // the first, else none.
    std::optional<av::CaptureDevice> preferredCamera() const;
    const std::optional<av::CaptureDevice>& camera() const { return camera_; }
    // Remembers the choice; a running camera changes at the next start.
    void setCamera(const av::CaptureDevice& device);

    // Turns the camera on (or over to the chosen camera); `completion` gets
    // true on the main thread when a camera delivers, false when there is
    // no camera or it could not be opened. A microphone that can't be had
    // only means no sound.
    void start(std::function<void(bool)> completion = {});
    // Turns it off; the view goes black.
    void stop();

    // Main thread; read by the frame queue.
    void setEffect(std::optional<Effect> effect);
    void setTrying(std::optional<Effect> effect);
    void setView(CameraView* view);
    void setLanguage(std::string language);
    CameraView* view() const;
    bool isRunning() const;
    // Starts or stops transcription to match the effect in force.
    void syncHearing();
    bool isTranscribing() const;

    // Frames drawn so far (tests).
    std::int64_t presentedFrames() const;
    // Level frames the hearing has made since it was last reset (tests).
    std::int64_t heardFrames() const;

    struct State;

private:
    Devices devices_;
    std::optional<av::CaptureDevice> camera_;
    std::unique_ptr<av::CameraSource> source_;
    std::unique_ptr<av::MicrophoneSource> microphone_;
    std::shared_ptr<State> state_;
};

} // namespace ravelmoss
