/*
 * Recording, error display and the placing of a finished take are joined here through callbacks.
 * The first call to recorder() builds the controller and its popover, and record() shows that
 * popover at the timeline's voiceover button. A finished take comes back through the addVoiceover
 * hook to add(), which imports the file and then adds it as voice audio.
 */
#include "Ravelmoss/editor/EditorVoiceover.h"

#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/VoiceoverPopover.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "Ravelmoss/viewer/VoiceoverRecorder.h"
#include "core/model/MediaItem.h"

#include <QMainWindow>
#include <QToolButton>

namespace ravelmoss {

EditorVoiceover::EditorVoiceover(EditorWindowController& editor) : editor_(editor) {}

EditorVoiceover::~EditorVoiceover() = default;

void EditorVoiceover::setDevices(Devices devices)
{
    devices_ = std::move(devices);
}

VoiceoverController* EditorVoiceover::recorder()
{
    // After close() a recorder that already exists is still returned; only making a new one stops.
    // The pointer is a QPointer, so a destroyed recorder reads as null and is made again unless
    // closed.
    if (recorder_ || closed_)
        return recorder_.data();
    // The hooks can be called after the editor is gone, so each one checks this pointer; playhead
    // and totalFrames then answer 0.
    QPointer<EditorWindowController> weak(&editor_);
    VoiceoverController::Editor hooks;
    hooks.preview = editor_.previewEngine();
    hooks.playhead = [weak] { return weak ? weak->playhead() : std::int64_t{0}; };
    hooks.totalFrames = [weak] { return weak ? weak->project().totalFrames() : std::int64_t{0}; };
    hooks.addVoiceover = [weak](const std::string& path, std::int64_t frame) {
        if (weak)
            weak->voiceover().add(path, frame);
    };
    // The movie plays from the playhead while the voiceover is recorded:
    // typing into a title ends first, as any command that moves the
    // playhead ends it, so that the title plays with the rest.
    hooks.recordingWillStart = [weak] {
        if (weak)
            weak->finishTitleTyping();
    };
    hooks.showError = [weak](const std::string& message) {
        if (!weak)
            return;
        // Looked up when the error comes, since popover_ is still unset while the hooks are built.
        if (VoiceoverPopover* popover = weak->voiceover().popover())
            popover->hide();
        weak->showError(QString::fromStdString(message));
    };
    auto* controller = new VoiceoverController(std::move(hooks), devices_.recorder ? devices_.recorder() : nullptr,
                                               devices_.microphones);
    popover_ = new VoiceoverPopover(controller, editor_.window());
    recorder_ = controller;
    return controller;
}

VoiceoverPopover* EditorVoiceover::popover() const
{
    return popover_.data();
}

bool EditorVoiceover::isRecording() const
{
    return recorder_ && recorder_->isRecording();
}

void EditorVoiceover::stopRecording()
{
    if (recorder_)
        recorder_->stopRecording();
}

void EditorVoiceover::record()
{
    editor_.setPaneShown(EditorWindowController::Pane::timeline, true);
    // Must come before popover_ is read, because the first call sets it.
    VoiceoverController* controller = recorder();
    VoiceoverPopover* shown = popover_.data();
    if (!controller || !shown || shown->isVisible())
        return;
    TimelineViewController* timeline = editor_.timeline();
    shown->showAt(timeline ? timeline->voiceoverButton() : nullptr);
    controller->checkMicrophoneAccess();
}

void EditorVoiceover::add(const std::string& path, std::int64_t frame)
{
    QPointer<EditorWindowController> weak(&editor_);
    // The frame is captured by value: a take for frame 120 lands at 120 even if the playhead has
    // moved by the time the import ends.
    editor_.importFiles({pathString(path)}, [weak, frame](std::vector<MediaItem> items) {
        if (!weak || items.empty())
            return;
        std::vector<UUID> ids;
        for (const MediaItem& item : items)
            ids.push_back(item.id);
        weak->addAudio(ids, frame, std::nullopt, AudioRole::voice);
    });
}

void EditorVoiceover::close()
{
    closed_ = true;
}

} // namespace ravelmoss
