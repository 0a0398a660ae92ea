#pragma once

// Voiceovers for one editor window: the recorder and its popover over the
// timeline, made on first use, and each finished recording laid on a voice
// row. Main thread.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ravelmoss {

namespace av {
struct CaptureDevice;
}

class EditorWindowController;
class VoiceoverController;
class VoiceoverPopover;
class VoiceoverRecorder;

class EditorVoiceover {
public:
    explicit EditorVoiceover(EditorWindowController& editor);
    ~EditorVoiceover();
    EditorVoiceover(const EditorVoiceover&) = delete;
    EditorVoiceover& operator=(const EditorVoiceover&) = delete;

    // Where voiceovers are recorded from: the system's microphones unless
    // set before the recorder is first used.
    struct Devices {
        std::function<std::unique_ptr<VoiceoverRecorder>()> recorder;
        std::function<std::vector<av::CaptureDevice>()> microphones;
    };
    void setDevices(Devices devices);

    // The recorder, made on first use with its popover; null once the
    // window has closed.
    VoiceoverController* recorder();
    VoiceoverPopover* popover() const;
    bool isRecording() const;
    void stopRecording();
    // Shows the timeline and the recorder's popover over it.
    void record();
    // A finished recording: imported and laid on a voice row at `frame`.
    void add(const std::string& path, std::int64_t frame);
    // No recorder is made from now on (the window closing).
    void close();

private:
    EditorWindowController& editor_;
    Devices devices_;
    QPointer<VoiceoverController> recorder_;
    QPointer<VoiceoverPopover> popover_;
    bool closed_ = false;
};

} // namespace ravelmoss
