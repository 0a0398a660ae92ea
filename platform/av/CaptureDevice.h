#pragma once

// Cameras and microphones as the system lists them, through Qt Multimedia.
// A machine without any (a build server) simply lists none.

#include <string>
#include <vector>

namespace ravelmoss::av {

struct CaptureDevice {
    enum class Kind { camera, microphone };
    Kind kind = Kind::microphone;
    std::string uniqueID;
    std::string localizedName;
    bool operator==(const CaptureDevice&) const = default;
};

struct CaptureDevices {
    CaptureDevices() = delete;
    // Main thread.
    static std::vector<CaptureDevice> cameras();
    static std::vector<CaptureDevice> microphones();
    // The system's default of each kind; an empty identifier when there is none.
    static CaptureDevice defaultCamera();
    static CaptureDevice defaultMicrophone();
};

} // namespace ravelmoss::av
