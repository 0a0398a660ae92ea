/*
 * Records microphone sound on a serial queue and drives that from a Qt widget on the main thread.
 * Sample callbacks copy their data to the queue, where each block updates the level and, while a
 * writer is open, is appended to the file. Start, stop and device loss go through the same queue,
 * so they take effect in order with the sound around them. Results return to the main thread,
 * where the widget starts playback, frees the reserved name and hands over the file. A device must
 * be set before sound arrives.
 */
#include "Ravelmoss/viewer/VoiceoverRecorder.h"

#include "Ravelmoss/viewer/PreviewEngine.h"
#include "platform/av/AssetWriter.h"
#include "platform/av/Player.h"
#include "platform/foundation/CacheFolders.h"
#include "platform/foundation/SerialQueue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ravelmoss {

// --- Files ---

std::filesystem::path voiceoverFolder()
{
    // A relative or empty XDG_DATA_HOME fails is_absolute() and falls through to HOME. With
    // neither usable the result is an empty path, which startRecording reports as an error instead
    // of creating a folder.
    std::filesystem::path root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && std::filesystem::path(data).is_absolute())
        root = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        root = std::filesystem::path(home) / ".local" / "share";
    else
        return {};
    return root / foundation::applicationIdentifier() / "Voiceovers";
}

std::string voiceoverFileName(int year, int month, int day, int hour, int minute, int second)
{
    // Zero padding makes the names sort by time for four-digit years. Such a name is 33 characters
    // long, well inside the buffer, and snprintf would cut a longer one instead of overrunning.
    char name[64];
    std::snprintf(name, sizeof name, "Voiceover %04d-%02d-%02d %02d.%02d.%02d.m4a", year, month, day, hour, minute,
                  second);
    return name;
}

namespace {
// The paths of recordings this process is writing: their files appear only
// once complete, so the folder alone can't tell that a name is taken.
std::set<std::string>& reservedVoiceoverPaths()
{
    // There is no lock, so reserving and releasing must stay on the main thread.
    static std::set<std::string> paths;
    return paths;
}
} // namespace

std::string reserveVoiceoverPath(const std::filesystem::path& folder, const std::string& fileName)
{
    const std::filesystem::path name(fileName);
    // The stem ends at the last dot, so the dots inside the time stay in it and a number lands
    // just before the extension: "a 09.26.53.m4a" becomes "a 09.26.53 2.m4a".
    const std::string stem = name.stem().string();
    const std::string extension = name.extension().string();
    for (int n = 1;; ++n) {
        const std::string path =
            (folder / (n == 1 ? fileName : stem + " " + std::to_string(n) + extension)).string();
        // symlink_status doesn't follow links, so a link whose target is gone still counts as a
        // taken name. The error code keeps a failed lookup from throwing.
        std::error_code ec;
        if (reservedVoiceoverPaths().count(path) || std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            continue;
        reservedVoiceoverPaths().insert(path);
        return path;
    }
}

void releaseVoiceoverPath(const std::string& path)
{
    // Erasing a path that isn't in the set, such as the empty one, does nothing.
    reservedVoiceoverPaths().erase(path);
}

// --- The recorder ---

// What the recorder's queue owns: the file being written and the level.
struct VoiceoverRecorder::Shared {
    // Atomic because the queue writes it while the main thread reads it for the meter and resets
    // it in stopSession.
    std::atomic<float> power{silence};
    // Queue only.
    std::unique_ptr<av::AssetWriter> writer;
    // Set and cleared together with the writer. Non-null means a recording is running, and the
    // sample blocks test it to decide whether to write or just measure.
    av::AssetWriterInput* input = nullptr;
    // Frames appended so far, which is also the start position of the next buffer.
    std::int64_t written = 0;
    std::string path;
    std::function<void()> onStart;
    Finish onFinish;

    // Queue only: completes the file and reports how it went on the main thread.
    void finish(std::optional<std::string> error)
    {
        // Without a writer there is nothing to end, so a stop that follows a lost microphone or a
        // failed append doesn't report a second time.
        if (!writer)
            return;
        // An error passed in by the caller wins over one from completing the file, since it is the
        // earlier cause.
        auto finished = writer->finishWriting();
        if (!finished.ok() && !error)
            error = std::string(av::describe(finished.error()));
        // Where the file went: the name asked for, or the next free one.
        path = writer->path();
        writer.reset();
        input = nullptr;
        // A moved-from std::function has an unspecified value, so the member is cleared
        // explicitly. The path is copied into the block below because a new start may change the
        // member before the main thread gets to it.
        auto done = std::move(onFinish);
        onFinish = nullptr;
        onStart = nullptr;
        if (done)
            foundation::runOnMainQueue([done, path = path, error] { done(path, error); });
    }
};

VoiceoverRecorder::VoiceoverRecorder() : VoiceoverRecorder(&av::MicrophoneSource::open) {}

VoiceoverRecorder::VoiceoverRecorder(SourceFactory factory)
    : factory_(std::move(factory)), shared_(std::make_shared<Shared>()),
      queue_(std::make_unique<foundation::SerialQueue>("VoiceoverRecorder"))
{
}

VoiceoverRecorder::~VoiceoverRecorder()
{
    // The source's callbacks hold a plain pointer to the queue, so the source is stopped before
    // the queue is destroyed. The last block holds its own reference to the shared state and
    // doesn't need the recorder.
    if (source_)
        source_->stop();
    // A recording still running is completed, not lost.
    queue_->async([shared = shared_] { shared->finish(std::nullopt); });
    queue_.reset();
}

Result<Ok, av::CaptureError> VoiceoverRecorder::setDevice(const av::CaptureDevice& device)
{
    // The new device is opened before the old one is touched, so a failure leaves the old one
    // running.
    auto opened = factory_(device);
    if (!opened.ok())
        return fail(opened.error());
    if (source_)
        source_->stop();
    source_ = std::move(*opened);
    // The callbacks hold the state weakly, so a block that runs after the state is gone finds
    // nothing and returns.
    std::weak_ptr<Shared> weakShared = shared_;
    foundation::SerialQueue* queue = queue_.get();
    auto samples = [weakShared, queue](const float* data, std::int64_t frames) {
        // Copied because the block runs later than this call. With one channel, the number of
        // frames is also the number of samples.
        std::vector<float> copy(data, data + frames);
        queue->async([weakShared, copy = std::move(copy)] {
            auto shared = weakShared.lock();
            if (!shared || copy.empty())
                return;
            double sum = 0;
            for (float v : copy)
                sum += double(v) * v;
            // An RMS of 1 gives 0 dB, 0.5 about -6 dB and 0.1 gives -20 dB. Zero has no logarithm,
            // so it maps straight to the silence value, which is also the floor for very faint
            // sound.
            const double rms = std::sqrt(sum / double(copy.size()));
            shared->power = rms > 0 ? std::max(silence, float(20 * std::log10(rms))) : silence;
            if (!shared->input)
                return;
            av::AudioBuffer buffer;
            buffer.channels = channels;
            // Positions come from the count of frames and not from a clock: after 48000 frames the
            // next buffer starts at 48000, one second in.
            buffer.start = shared->written;
            buffer.samples = copy;
            shared->written += std::int64_t(copy.size());
            // The error text is built before finish runs, because finish destroys the writer it is
            // read from.
            if (!shared->input->append(buffer))
                shared->finish(std::string(av::describe(shared->writer->error().value_or(av::AssetWriterError::writeFailed))));
        });
    };
    // The microphone went away: a recording ends with what it has.
    auto ended = [weakShared, queue] {
        queue->async([weakShared] {
            if (auto shared = weakShared.lock()) {
                shared->power = silence;
                shared->finish(std::string("The microphone stopped delivering sound."));
            }
        });
    };
    source_->start(samples, ended);
    return Ok{};
}

float VoiceoverRecorder::averagePowerLevel() const
{
    // Without a device the stored value isn't consulted at all.
    return source_ ? shared_->power.load() : silence;
}

void VoiceoverRecorder::start(std::string path, std::function<void()> onStart, Finish onFinish)
{
    queue_->async([shared = shared_, path = std::move(path), onStart = std::move(onStart),
                   onFinish = std::move(onFinish)]() mutable {
        // One recording at a time: an earlier one ends here.
        shared->finish(std::nullopt);
        shared->path = path;
        shared->onStart = std::move(onStart);
        shared->onFinish = std::move(onFinish);
        // Reports a start that failed. Shared::finish can't do this, because the new writer isn't
        // stored in the shared state yet and finish returns at once without one.
        auto failed = [&](av::AssetWriterError error) {
            auto done = std::move(shared->onFinish);
            shared->onFinish = nullptr;
            shared->onStart = nullptr;
            shared->writer.reset();
            shared->input = nullptr;
            if (done)
                foundation::runOnMainQueue(
                    [done, path, message = std::string(av::describe(error))] { done(path, message); });
        };
        auto writer = av::AssetWriter::make(path, av::FileType::m4a);
        if (!writer.ok())
            return failed(writer.error());
        // No recording may take another's place.
        (*writer)->setReplacesExistingFile(false);
        auto input = (*writer)->addInput(av::AudioSettings{sampleRate, channels, bitRate});
        if (!input.ok())
            return failed(input.error());
        if (auto started = (*writer)->startWriting(); !started.ok())
            return failed(started.error());
        (*writer)->startSession(Time::zero());
        // Stored after every step that can fail, so the sample blocks never see a half-prepared
        // writer. Sound queued before this block was measured but not written, so the file begins
        // with the first block after it.
        shared->writer = std::move(*writer);
        shared->input = *input;
        shared->written = 0;
        if (auto begun = std::move(shared->onStart)) {
            shared->onStart = nullptr;
            foundation::runOnMainQueue(begun);
        }
    });
}

void VoiceoverRecorder::stop()
{
    // The stop is queued behind sound already delivered, so that sound still reaches the file.
    queue_->async([shared = shared_] { shared->finish(std::nullopt); });
}

void VoiceoverRecorder::stopSession()
{
    // The source object is kept, so hasDevice stays true. The level is reset by hand because an
    // idle microphone brings no new samples to lower it.
    if (source_)
        source_->stop();
    shared_->power = silence;
}

// --- The popover ---

VoiceoverController::VoiceoverController(Editor editor, std::unique_ptr<VoiceoverRecorder> recorder,
                                         std::function<std::vector<av::CaptureDevice>()> microphones, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)),
      recorder_(recorder ? std::move(recorder) : std::make_unique<VoiceoverRecorder>()),
      microphones_(microphones ? std::move(microphones) : &av::CaptureDevices::microphones),
      input_(new QComboBox), meter_(new QProgressBar), muteProject_(new QCheckBox(tr("Mute project while recording"))),
      recordButton_(new QPushButton(tr("Record"))), meterTimer_(new QTimer(this)),
      self_(std::make_shared<VoiceoverController*>(this))
{
    // A thousand steps for the meter; the timer handler below scales the level to this range.
    meter_->setRange(0, 1000);
    meter_->setValue(0);
    meter_->setTextVisible(false);
    meter_->setFixedWidth(200);
    muteProject_->setChecked(true);
    muteProject_->setToolTip(tr("Keeps the project's sound out of the microphone when you're not wearing headphones"));
    recordButton_->setDefault(true); // Return starts and stops
    recordButton_->setMinimumWidth(70);

    auto* grid = new QFormLayout;
    grid->setLabelAlignment(Qt::AlignRight);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(8);
    grid->addRow(tr("Input:"), input_);
    grid->addRow(tr("Level:"), meter_);
    grid->addRow(QString(), muteProject_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(recordButton_);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 14, 16, 14);
    stack->setSpacing(12);
    stack->addLayout(grid);
    stack->addLayout(buttons);

    connect(input_, &QComboBox::currentIndexChanged, this, [this] { inputChanged(); });
    connect(recordButton_, &QPushButton::clicked, this, [this] { toggleRecording(); });
    meterTimer_->setInterval(50);
    connect(meterTimer_, &QTimer::timeout, this, [this] {
        const float power = recorder_->averagePowerLevel();
        // Maps -50 dB and below to 0 and 0 dB to 1000: at -20 dB, (−20 + 50) / 50 is 0.6, so the
        // bar shows 600.
        meter_->setValue(int(std::lround(std::clamp((power + 50.0) / 50.0, 0.0, 1.0) * 1000)));
    });
}

VoiceoverController::~VoiceoverController()
{
    // Recorder callbacks reach this object through weak copies of self_. Dropping it first turns
    // those still waiting for the main thread into no-ops.
    self_.reset();
    releaseVoiceoverPath(reservedPath_);
}

void VoiceoverController::checkMicrophoneAccess()
{
    // Linux asks no permission for a microphone: access is always granted.
    reloadDevices();
}

void VoiceoverController::reloadDevices()
{
    devices_ = microphones_();
    {
        // Filling the box moves its current index, which would run inputChanged and overwrite the
        // stored microphone before it is read below.
        const QSignalBlocker quiet(input_);
        input_->clear();
        for (const av::CaptureDevice& device : devices_)
            input_->addItem(QString::fromStdString(device.localizedName));
    }
    if (devices_.empty()) {
        // The empty list says why nothing can be recorded.
        input_->setPlaceholderText(tr("No microphone connected"));
        // Index -1 lets the placeholder show. inputChanged ignores it.
        input_->setCurrentIndex(-1);
        input_->setEnabled(false);
        recordButton_->setEnabled(false);
        recordButton_->setToolTip(tr("Connect a microphone to record a voiceover."));
        return;
    }
    recordButton_->setToolTip(QString());
    const std::string stored = QSettings().value(microphoneKey).toString().toStdString();
    // The choice falls from the stored microphone to the system default, then to the first in the
    // list. With A and B connected, C stored and B the default, the index becomes 1.
    auto chosen = std::find_if(devices_.begin(), devices_.end(),
                               [&](const av::CaptureDevice& d) { return !stored.empty() && d.uniqueID == stored; });
    if (chosen == devices_.end()) {
        const std::string fallback = av::CaptureDevices::defaultMicrophone().uniqueID;
        chosen = std::find_if(devices_.begin(), devices_.end(),
                              [&](const av::CaptureDevice& d) { return d.uniqueID == fallback; });
    }
    if (chosen == devices_.end())
        chosen = devices_.begin();
    {
        // setCurrentIndex emits nothing when the index is unchanged, so the signal is blocked and
        // inputChanged is called directly below. The device is then opened exactly once either
        // way.
        const QSignalBlocker quiet(input_);
        input_->setCurrentIndex(int(chosen - devices_.begin()));
    }
    recordButton_->setEnabled(true);
    input_->setEnabled(true);
    inputChanged();
    meterTimer_->start();
}

void VoiceoverController::inputChanged()
{
    const int index = input_->currentIndex();
    if (index < 0 || index >= int(devices_.size()))
        return;
    const av::CaptureDevice& device = devices_[std::size_t(index)];
    // Saved before opening, so the choice is remembered even if the device fails to open.
    QSettings().setValue(microphoneKey, QString::fromStdString(device.uniqueID));
    if (auto set = recorder_->setDevice(device); !set.ok())
        showError(set.error().message());
}

void VoiceoverController::toggleRecording()
{
    if (isRecording_)
        stopRecording();
    else
        startRecording();
}

void VoiceoverController::startRecording()
{
    if (!editor_.preview)
        return;
    // Called before the playhead is read below, so a move made by the editor here is taken into
    // account.
    if (editor_.recordingWillStart)
        editor_.recordingWillStart();
    const std::filesystem::path folder = voiceoverFolder();
    std::error_code error;
    // create_directories returns false when the folder already exists, so the comma expression
    // drops its result and tests just the error code.
    if (folder.empty() || (std::filesystem::create_directories(folder, error), error)) {
        showError(folder.empty() ? "There is no folder to keep voiceovers in." : error.message());
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const std::string path =
        reserveVoiceoverPath(folder, voiceoverFileName(now.date().year(), now.date().month(), now.date().day(),
                                                       now.time().hour(), now.time().minute(), now.time().second()));
    // The new name is reserved before the previous one is released, so the two can't coincide.
    // Usually the previous one is empty.
    releaseVoiceoverPath(reservedPath_);
    reservedPath_ = path;
    // Kept from this moment because playback moves the playhead; recordingFinished places the clip
    // here.
    startFrame_ = editor_.playhead ? editor_.playhead() : 0;
    isRecording_ = true;
    input_->setEnabled(false);
    muteProject_->setEnabled(false);
    recordButton_->setText(tr("Stop"));
    // Playback waits for recordingStarted, so the movie doesn't run ahead of a file that isn't
    // being written yet. The pause also gives togglePlay there a stopped preview to start.
    editor_.preview->pause();
    std::weak_ptr<VoiceoverController*> weak = self_;
    recorder_->start(
        path,
        [weak] {
            if (auto alive = weak.lock())
                (*alive)->recordingStarted();
        },
        [weak](const std::string& file, const std::optional<std::string>& failure) {
            if (auto alive = weak.lock())
                (*alive)->recordingFinished(file, failure);
        });
}

void VoiceoverController::recordingStarted()
{
    // Stop may have been pressed while this call was waiting for the main thread; playback must
    // not start then.
    if (!isRecording_ || !editor_.preview)
        return;
    editor_.preview->player().setMuted(muteProject_->isChecked());
    const std::int64_t total = editor_.totalFrames ? editor_.totalFrames() : editor_.preview->totalFrames();
    const std::int64_t playhead = editor_.playhead ? editor_.playhead() : 0;
    // With the playhead at or past the end, for example frame 300 of 300, there is nothing to play
    // and the recording runs on its own.
    if (playhead < total) {
        editor_.preview->requestedFrame = playhead;
        editor_.preview->togglePlay();
    }
}

void VoiceoverController::stopRecording()
{
    if (!isRecording_)
        return;
    // Cleared first, so a late recordingStarted does nothing and recordingFinished skips its own
    // stopping branch.
    isRecording_ = false;
    recorder_->stop();
    if (editor_.preview) {
        editor_.preview->pause();
        editor_.preview->player().setMuted(false);
    }
    recordButton_->setText(tr("Record"));
    // The file is completed on the queue, so Record stays disabled until recordingFinished enables
    // it again. The input box and the mute option wait for the same call.
    recordButton_->setEnabled(false);
}

void VoiceoverController::recordingFinished(const std::string& path, const std::optional<std::string>& error)
{
    // A recording the microphone ended by itself stops everything Stop
    // would have, so the popover is never left recording nothing.
    if (isRecording_) {
        isRecording_ = false;
        if (editor_.preview) {
            editor_.preview->pause();
            editor_.preview->player().setMuted(false);
        }
        recordButton_->setText(tr("Record"));
    }
    recordButton_->setEnabled(!devices_.empty());
    input_->setEnabled(!devices_.empty());
    muteProject_->setEnabled(true);
    // The name can be given back now: the recording has ended, and a file it left is found on disk
    // by the next reservation.
    releaseVoiceoverPath(reservedPath_);
    reservedPath_.clear();
    std::error_code ignored;
    // An error alone doesn't discard the recording. If the microphone went away but the file was
    // completed, the file is still placed; the message appears when no file exists.
    if (error && !std::filesystem::exists(path, ignored)) {
        showError(*error);
        return;
    }
    if (editor_.addVoiceover)
        editor_.addVoiceover(path, startFrame_);
}

void VoiceoverController::popoverDidClose()
{
    meterTimer_->stop();
    // Showing the popover again runs reloadDevices, which opens the device afresh and restarts the
    // timer.
    recorder_->stopSession();
}

void VoiceoverController::showError(const std::string& message)
{
    if (editor_.showError)
        editor_.showError(message);
}

} // namespace ravelmoss
