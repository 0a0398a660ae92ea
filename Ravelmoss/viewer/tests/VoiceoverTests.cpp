// Voiceovers with a scripted microphone: the file the recorder writes, the
// level it measures, and the popover's recording from the playhead, where
// the clip lands, and a microphone that goes away mid-recording.

#include "Ravelmoss/viewer/PreviewEngine.h"
#include "Ravelmoss/viewer/VoiceoverRecorder.h"
#include "platform/av/Asset.h"
#include "platform/av/Player.h"
#include "platform/av/testing/ScriptedCamera.h"
#include "platform/av/tests/AudioFixtures.h"
#include "platform/foundation/CacheFolders.h"
#include "platform/foundation/tests/MainLoop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <regex>
#include <thread>

namespace ravelmoss {
namespace voiceoverTests {
namespace {

using foundation::mainloop::runMainLoopFor;
using av::testing::ScriptedMicrophone;
using foundation::mainloop::runMainLoopUntil;

const av::CaptureDevice kMicrophone{av::CaptureDevice::Kind::microphone, "usb-1", "Desk Microphone"};
const av::CaptureDevice kHeadset{av::CaptureDevice::Kind::microphone, "bt-7", "Headset"};

VoiceoverRecorder::SourceFactory scripted()
{
    return [](const av::CaptureDevice& device)
               -> Result<std::unique_ptr<av::MicrophoneSource>, av::CaptureError> {
        if (device.uniqueID.empty())
            return fail(av::CaptureError{av::CaptureError::Kind::noDevice});
        return std::unique_ptr<av::MicrophoneSource>(std::make_unique<ScriptedMicrophone>(device));
    };
}

// A microphone that counts the samples it hands over. A scripted microphone
// keeps a real one's pace, catching up after the machine held it back; what
// it hands over between two moments, not the clock, bounds a recording.
class CountedMicrophone final : public av::MicrophoneSource {
public:
    CountedMicrophone(const av::CaptureDevice& device, std::shared_ptr<std::atomic<std::int64_t>> count)
        : inner_(device), count_(std::move(count))
    {
    }
    const av::CaptureDevice& device() const override { return inner_.device(); }
    void start(Samples samples, Ended ended) override
    {
        inner_.start(
            [samples, count = count_](const float* data, std::int64_t frames) {
                samples(data, frames);
                *count += frames;
            },
            ended);
    }
    void stop() override { inner_.stop(); }

private:
    ScriptedMicrophone inner_;
    std::shared_ptr<std::atomic<std::int64_t>> count_;
};

// The file's sound: its length in seconds and its level.
struct Heard {
    double seconds = 0;
    int channels = 0;
};

Heard heard(const std::string& path)
{
    auto asset = av::Asset::open(path);
    if (!asset.ok())
        return {};
    const auto tracks = (*asset)->tracks(av::MediaType::audio);
    if (tracks.empty())
        return {};
    return {tracks[0]->timeRange.duration.seconds(), 1};
}

struct RecorderCase : ::testing::Test {
    void SetUp() override
    {
        foundation::mainloop::application();
        ScriptedMicrophone::unplugged = false;
    }
    av::testing::TemporaryFolder folder;
};

TEST_F(RecorderCase, WritesTheMicrophoneToAnAACFileAndMeasuresItsLevel)
{
    const auto handed = std::make_shared<std::atomic<std::int64_t>>(0);
    VoiceoverRecorder recorder([handed](const av::CaptureDevice& device)
                                   -> Result<std::unique_ptr<av::MicrophoneSource>, av::CaptureError> {
        if (device.uniqueID.empty())
            return fail(av::CaptureError{av::CaptureError::Kind::noDevice});
        return std::unique_ptr<av::MicrophoneSource>(std::make_unique<CountedMicrophone>(device, handed));
    });
    EXPECT_EQ(recorder.averagePowerLevel(), VoiceoverRecorder::silence);
    EXPECT_FALSE(recorder.setDevice(av::CaptureDevice{}).ok());
    ASSERT_TRUE(recorder.setDevice(kMicrophone).ok());
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder.averagePowerLevel() > -100; }));
    // A sine of amplitude 0.5 has an RMS of 0.5 / √2: −9.03 dB.
    EXPECT_NEAR(recorder.averagePowerLevel(), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.3);

    // The microphone has been heard for a while before the recording
    // starts; none of that may reach the file. What the microphone handed
    // over from just before start to just after stop is the most the file
    // may hold; what it handed over after the recording had begun and
    // before stop, the least.
    ASSERT_TRUE(runMainLoopUntil([&] { return *handed >= 48000 / 4; }));
    const std::string path = folder.file("Voiceover.m4a");
    bool started = false;
    std::optional<std::optional<std::string>> finished;
    const std::int64_t beforeStart = *handed;
    recorder.start(path, [&] { started = true; },
                   [&](const std::string& file, const std::optional<std::string>& error) {
                       EXPECT_EQ(file, path);
                       finished = error;
                   });
    ASSERT_TRUE(runMainLoopUntil([&] { return started; }));
    const std::int64_t afterStart = *handed;
    EXPECT_FALSE(std::filesystem::exists(path)); // only complete files appear
    ASSERT_TRUE(runMainLoopUntil([&] { return *handed - afterStart >= 48000 / 2; }));
    const std::int64_t beforeStop = *handed;
    recorder.stop();
    const std::int64_t afterStop = *handed;
    ASSERT_TRUE(runMainLoopUntil([&] { return finished.has_value(); }));
    EXPECT_FALSE(finished->has_value()) << **finished;
    const Heard sound = heard(path);
    // Slack of one 10 ms buffer, counted a moment after it was handed over,
    // and one AAC frame, which the encoder fills up at the end.
    const double slack = (480.0 + 1024.0) / 48000;
    EXPECT_GT(sound.seconds, double(beforeStop - afterStart) / 48000 - slack);
    EXPECT_LT(sound.seconds, double(afterStop - beforeStart) / 48000 + slack);
    // Nothing else was left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    recorder.stopSession();
    EXPECT_EQ(recorder.averagePowerLevel(), VoiceoverRecorder::silence);
}

TEST_F(RecorderCase, AMicrophoneThatGoesAwayEndsTheRecordingWithWhatItHas)
{
    VoiceoverRecorder recorder(scripted());
    ASSERT_TRUE(recorder.setDevice(kMicrophone).ok());
    const std::string path = folder.file("Gone.m4a");
    std::optional<std::optional<std::string>> finished;
    bool started = false;
    recorder.start(path, [&] { started = true; },
                   [&](const std::string&, const std::optional<std::string>& error) { finished = error; });
    ASSERT_TRUE(runMainLoopUntil([&] { return started; }));
    runMainLoopFor(300);
    ScriptedMicrophone::unplugged = true;
    ASSERT_TRUE(runMainLoopUntil([&] { return finished.has_value(); }));
    EXPECT_TRUE(finished->has_value());
    EXPECT_GT(heard(path).seconds, 0.0);
    EXPECT_EQ(recorder.averagePowerLevel(), VoiceoverRecorder::silence);
}

// Two recordings started in the same second, as from two windows: both are
// kept, under names of their own, and neither replaces a file already there.
TEST_F(RecorderCase, RecordingsStartedTogetherNeverReplaceEachOther)
{
    const std::string name = voiceoverFileName(2025, 3, 14, 9, 26, 53);
    const std::string earlier = folder.file(name);
    std::ofstream(earlier) << "an earlier recording";
    // The name each recording takes at its start: none that is on disk or
    // being recorded in this process.
    const std::string first = reserveVoiceoverPath(folder.path(), name);
    const std::string second = reserveVoiceoverPath(folder.path(), name);
    EXPECT_EQ(first, folder.file("Voiceover 2025-03-14 09.26.53 2.m4a"));
    EXPECT_EQ(second, folder.file("Voiceover 2025-03-14 09.26.53 3.m4a"));

    // Even aimed at one name, the recordings keep apart.
    VoiceoverRecorder one(scripted()), two(scripted());
    std::vector<std::string> written;
    int started = 0;
    for (VoiceoverRecorder* recorder : {&one, &two}) {
        ASSERT_TRUE(recorder->setDevice(kMicrophone).ok());
        recorder->start(
            earlier, [&] { ++started; },
            [&](const std::string& file, const std::optional<std::string>& error) {
                EXPECT_FALSE(error) << *error;
                written.push_back(file);
            });
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return started == 2; }));
    runMainLoopFor(300);
    one.stop();
    two.stop();
    ASSERT_TRUE(runMainLoopUntil([&] { return written.size() == 2; }));
    EXPECT_NE(written[0], written[1]);
    for (const std::string& file : written) {
        EXPECT_NE(file, earlier);
        EXPECT_GT(heard(file).seconds, 0.0) << file; // a whole, readable recording
    }
    std::ifstream in(earlier);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), {}) == "an earlier recording")
        << "the earlier recording is replaced";
    releaseVoiceoverPath(first);
    releaseVoiceoverPath(second);
    EXPECT_EQ(reserveVoiceoverPath(folder.path(), "Voiceover free.m4a"), folder.file("Voiceover free.m4a"));
    releaseVoiceoverPath(folder.file("Voiceover free.m4a"));
}

TEST(VoiceoverFiles, AreNamedByTheirTimeUnderTheDataFolder)
{
    EXPECT_EQ(voiceoverFileName(2025, 3, 14, 9, 26, 53), "Voiceover 2025-03-14 09.26.53.m4a");
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(voiceoverFolder(), std::filesystem::path("/data/home") / foundation::applicationIdentifier() / "Voiceovers");
    qputenv("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(voiceoverFolder().string().find("relative"), std::string::npos);
    qputenv("XDG_DATA_HOME", saved);
}

// The popover driving a preview engine over a 10-second project.
struct PopoverCase : ::testing::Test {
    void SetUp() override
    {
        ScriptedMicrophone::unplugged = false;
        savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", folder.path().string().c_str());
        QSettings().remove(VoiceoverController::microphoneKey);
        Project project(64, 36, 30);
        project.texts.append(TextOverlay::make(UUID::random(), 0, 300, "Voice"));
        engine.update(project, {});
        ASSERT_TRUE(runMainLoopUntil([&] { return !engine.isBuilding() && !engine.isSeeking(); }, 20000));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", savedData); }

    std::unique_ptr<VoiceoverController> controller(std::vector<av::CaptureDevice> devices)
    {
        VoiceoverController::Editor editor;
        editor.preview = &engine;
        editor.playhead = [this] { return playhead; };
        editor.totalFrames = [] { return std::int64_t(300); };
        editor.addVoiceover = [this](const std::string& path, std::int64_t frame) { added.emplace_back(path, frame); };
        editor.showError = [this](const std::string& message) { errors.push_back(message); };
        return std::make_unique<VoiceoverController>(editor, std::make_unique<VoiceoverRecorder>(scripted()),
                                                     [devices] { return devices; });
    }

    av::testing::TemporaryFolder folder;
    QByteArray savedData;
    PreviewEngine engine{PreviewEngine::Options{false, 4}};
    std::int64_t playhead = 120;
    std::vector<std::pair<std::string, std::int64_t>> added;
    std::vector<std::string> errors;
};

TEST_F(PopoverCase, RecordsWhilePlayingAndPlacesTheClipWhereRecordingStarted)
{
    auto popover = controller({kHeadset, kMicrophone});
    QSettings().setValue(VoiceoverController::microphoneKey, "usb-1");
    popover->checkMicrophoneAccess();
    EXPECT_EQ(popover->input()->currentIndex(), 1);
    EXPECT_TRUE(popover->recordButton()->isEnabled());

    popover->muteProject()->setChecked(false);
    popover->recordButton()->click();
    EXPECT_TRUE(popover->isRecording());
    EXPECT_EQ(popover->recordButton()->text(), "Stop");
    EXPECT_FALSE(popover->input()->isEnabled());
    EXPECT_FALSE(popover->popoverShouldClose());
    ASSERT_TRUE(runMainLoopUntil([&] { return engine.isPlaying(); }));
    EXPECT_FALSE(engine.player().isMuted());
    runMainLoopFor(300);
    playhead = 150; // the playhead follows playback; the clip still lands at 120
    popover->toggleRecording();
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_FALSE(engine.player().isMuted());
    EXPECT_FALSE(popover->recordButton()->isEnabled());
    ASSERT_TRUE(runMainLoopUntil([&] { return !added.empty(); }));
    EXPECT_TRUE(popover->recordButton()->isEnabled());
    EXPECT_EQ(popover->recordButton()->text(), "Record");
    EXPECT_EQ(added[0].second, 120);
    const std::filesystem::path file = added[0].first;
    EXPECT_EQ(file.parent_path(), folder.path() / foundation::applicationIdentifier() / "Voiceovers");
    EXPECT_TRUE(std::regex_match(file.filename().string(),
                                 std::regex(R"(Voiceover \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.m4a)")));
    EXPECT_GT(heard(file.string()).seconds, 0.0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(PopoverCase, MutesTheProjectWhenAskedAndEndsCleanlyWhenTheMicrophoneGoes)
{
    auto popover = controller({kMicrophone});
    popover->checkMicrophoneAccess();
    EXPECT_EQ(QSettings().value(VoiceoverController::microphoneKey).toString(), "usb-1");
    popover->startRecording();
    ASSERT_TRUE(runMainLoopUntil([&] { return engine.isPlaying(); }));
    EXPECT_TRUE(engine.player().isMuted());
    runMainLoopFor(300);
    ScriptedMicrophone::unplugged = true;
    ASSERT_TRUE(runMainLoopUntil([&] { return !added.empty(); }));
    // Nothing is left recording: the preview stopped and speaks again, and
    // the controls are back.
    EXPECT_FALSE(popover->isRecording());
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_FALSE(engine.player().isMuted());
    EXPECT_TRUE(popover->recordButton()->isEnabled());
    EXPECT_EQ(popover->recordButton()->text(), "Record");
    EXPECT_TRUE(popover->muteProject()->isEnabled());
    EXPECT_TRUE(popover->popoverShouldClose());
    EXPECT_EQ(added[0].second, 120);
}

TEST_F(PopoverCase, WithoutAMicrophoneNothingCanBeRecorded)
{
    auto popover = controller({});
    popover->checkMicrophoneAccess();
    EXPECT_EQ(popover->input()->count(), 0);
    EXPECT_FALSE(popover->input()->isEnabled());
    EXPECT_FALSE(popover->recordButton()->isEnabled());
    EXPECT_EQ(popover->recorder().averagePowerLevel(), VoiceoverRecorder::silence);
    // The empty list says why, rather than showing nothing.
    EXPECT_EQ(popover->input()->currentIndex(), -1);
    EXPECT_EQ(popover->input()->placeholderText(), "No microphone connected");
    EXPECT_FALSE(popover->recordButton()->toolTip().isEmpty());
}

} // namespace
} // namespace voiceoverTests
} // namespace ravelmoss

namespace ravelmoss {
namespace voiceoverTests {
namespace {

// Started on the last frame, the clip lands on that frame; in a project
// without frames nothing plays and it lands at 0.
TEST_F(PopoverCase, ARecordingLandsWhereItWasStartedAtTheEdges)
{
    struct Case {
        std::int64_t playhead, total;
        bool plays;
    };
    for (const Case c : {Case{299, 300, true}, Case{0, 0, false}}) {
        added.clear();
        playhead = c.playhead;
        VoiceoverController::Editor e;
        e.preview = &engine;
        e.playhead = [this] { return playhead; };
        e.totalFrames = [c] { return c.total; };
        e.addVoiceover = [this](const std::string& path, std::int64_t frame) { added.emplace_back(path, frame); };
        e.showError = [this](const std::string& message) { errors.push_back(message); };
        VoiceoverController popover(e, std::make_unique<VoiceoverRecorder>(scripted()),
                                    [] { return std::vector<av::CaptureDevice>{kMicrophone}; });
        popover.checkMicrophoneAccess();
        popover.startRecording();
        if (c.plays) {
            EXPECT_TRUE(runMainLoopUntil([&] { return engine.isPlaying(); })) << c.playhead;
        }
        runMainLoopFor(300);
        EXPECT_EQ(engine.isPlaying(), c.plays) << c.playhead;
        popover.stopRecording();
        ASSERT_TRUE(runMainLoopUntil([&] { return !added.empty(); })) << c.playhead;
        EXPECT_EQ(added[0].second, c.playhead);
    }
    EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace voiceoverTests
} // namespace ravelmoss
