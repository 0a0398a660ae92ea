#pragma once

// Voiceovers: the recorder that writes the chosen microphone into an AAC
// file, and the popover content that records one while the project plays
// from the playhead and places it as a voice clip where recording started.

#include "base/Result.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/MicrophoneSource.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ravelmoss::foundation {
class SerialQueue;
}

namespace ravelmoss {

class PreviewEngine;

class VoiceoverRecorder {
public:
    using SourceFactory =
        std::function<Result<std::unique_ptr<av::MicrophoneSource>, av::CaptureError>(const av::CaptureDevice&)>;
    // The error text of a recording that went wrong; none when it ended well.
    using Finish = std::function<void(const std::string& path, const std::optional<std::string>& error)>;

    static constexpr int sampleRate = 48000;
    static constexpr int channels = 1;
    static constexpr std::int64_t bitRate = 128000;
    // What averagePowerLevel answers without sound.
    static constexpr float silence = -160.0f;

    // The system's microphones, or another source of samples.
    VoiceoverRecorder();
    explicit VoiceoverRecorder(SourceFactory factory);
    ~VoiceoverRecorder();
    VoiceoverRecorder(const VoiceoverRecorder&) = delete;
    VoiceoverRecorder& operator=(const VoiceoverRecorder&) = delete;

    // Everything below: main thread.

    // Opens the device and starts it (the meter comes alive); the previous
    // device stops. On failure nothing changes.
    Result<Ok, av::CaptureError> setDevice(const av::CaptureDevice& device);
    // Decibels of the latest samples' power (RMS against full scale).
    float averagePowerLevel() const;
    // Records from now into `path` (written beside it under a temporary name
    // and moved into place when complete; a file that has taken that name
    // meanwhile is never replaced: the recording takes the next free name,
    // which `onFinish` is given). `onStart` runs once the file is
    // being written; `onFinish` once it has ended, by stop, by a failure or
    // by the microphone going away. Each at most once per start.
    void start(std::string path, std::function<void()> onStart, Finish onFinish);
    void stop();
    // The microphone goes idle; the device stays chosen for the next setDevice.
    void stopSession();
    bool hasDevice() const { return source_ != nullptr; }

    struct Shared;

private:
    SourceFactory factory_;
    std::unique_ptr<av::MicrophoneSource> source_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<foundation::SerialQueue> queue_;
};

// $XDG_DATA_HOME (or ~/.local/share) / the application identifier / "Voiceovers".
std::filesystem::path voiceoverFolder();
// "Voiceover 2025-03-14 09.26.53.m4a" for that local date and time.
std::string voiceoverFileName(int year, int month, int day, int hour, int minute, int second);
// A path in `folder` for a recording named `fileName` that neither a file
// nor a recording still being written in this process has: the name itself,
// else "Voiceover … 2.m4a", "… 3.m4a"… It stays taken until released.
// Main thread.
std::string reserveVoiceoverPath(const std::filesystem::path& folder, const std::string& fileName);
void releaseVoiceoverPath(const std::string& path);

// The voiceover popover's content: microphone, level, "Mute project while
// recording", Record and Stop.
class VoiceoverController : public QWidget {
public:
    // What the controller asks of its editor window.
    struct Editor {
        PreviewEngine* preview = nullptr;
        std::function<std::int64_t()> playhead;
        std::function<std::int64_t()> totalFrames;
        // Imports the file and places it as a voice audio clip at the frame.
        std::function<void(const std::string& path, std::int64_t startFrame)> addVoiceover;
        // Closes the popover and shows the message on the window.
        std::function<void(const std::string& message)> showError;
        // A recording is about to start, and the movie to play from the
        // playhead under it.
        std::function<void()> recordingWillStart;
    };

    explicit VoiceoverController(Editor editor, std::unique_ptr<VoiceoverRecorder> recorder = nullptr,
                                 std::function<std::vector<av::CaptureDevice>()> microphones = nullptr,
                                 QWidget* parent = nullptr);
    ~VoiceoverController() override;

    // The popover was shown: list the microphones and start the chosen one.
    void checkMicrophoneAccess();
    void reloadDevices();
    void inputChanged();
    void toggleRecording();
    void startRecording();
    void stopRecording();
    // The popover closed: the meter and the microphone stop.
    void popoverDidClose();
    // Clicking outside does not close the popover while recording.
    bool popoverShouldClose() const { return !isRecording_; }

    bool isRecording() const { return isRecording_; }
    std::int64_t startFrame() const { return startFrame_; }
    const std::vector<av::CaptureDevice>& devices() const { return devices_; }
    QComboBox* input() const { return input_; }
    QProgressBar* meter() const { return meter_; }
    QCheckBox* muteProject() const { return muteProject_; }
    QPushButton* recordButton() const { return recordButton_; }
    VoiceoverRecorder& recorder() { return *recorder_; }

    static constexpr const char* microphoneKey = "VoiceoverMicrophone";

private:
    void recordingStarted();
    void recordingFinished(const std::string& path, const std::optional<std::string>& error);
    void showError(const std::string& message);

    Editor editor_;
    std::unique_ptr<VoiceoverRecorder> recorder_;
    std::function<std::vector<av::CaptureDevice>()> microphones_;
    QComboBox* input_;
    QProgressBar* meter_;
    QCheckBox* muteProject_;
    QPushButton* recordButton_;
    QTimer* meterTimer_;
    std::int64_t startFrame_ = 0;
    bool isRecording_ = false;
    std::string reservedPath_; // the name the recording being written has taken
    std::vector<av::CaptureDevice> devices_;
    std::shared_ptr<VoiceoverController*> self_;
};

} // namespace ravelmoss
