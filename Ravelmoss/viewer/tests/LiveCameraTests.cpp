// The live camera with scripted devices: no camera, a mirrored picture with
// the effect in force, the view going black when stopped, the hand-over to
// another view, the stored camera, and the microphone on the level meter.

#include "Ravelmoss/controls/AudioLevels.h"
#include "Ravelmoss/viewer/CameraView.h"
#include "Ravelmoss/viewer/LiveCamera.h"
#include "base/testing/Deadline.h"
#include "platform/av/testing/ScriptedCamera.h"
#include "platform/foundation/tests/MainLoop.h"
#include "platform/vision/testing/ScriptedVision.h"

#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace ravelmoss {
namespace liveCameraTests {
namespace {

using av::testing::ScriptedCamera;
using av::testing::ScriptedMicrophone;
using foundation::mainloop::runMainLoopFor;
using foundation::mainloop::runMainLoopUntil;

const av::CaptureDevice kFront{av::CaptureDevice::Kind::camera, "cam-front", "Front Camera"};
const av::CaptureDevice kDesk{av::CaptureDevice::Kind::camera, "cam-desk", "Desk Camera"};
const av::CaptureDevice kMic{av::CaptureDevice::Kind::microphone, "mic-1", "Microphone"};

LiveCamera::Devices scripted(std::vector<av::CaptureDevice> cameras, bool microphone = false)
{
    LiveCamera::Devices devices;
    devices.cameras = [cameras] { return cameras; };
    devices.defaultCamera = [] { return av::CaptureDevice{av::CaptureDevice::Kind::camera, "cam-desk", "Desk"}; };
    devices.openCamera = [](const av::CaptureDevice& device)
        -> Result<std::unique_ptr<av::CameraSource>, av::CaptureError> {
        return std::unique_ptr<av::CameraSource>(std::make_unique<ScriptedCamera>(device));
    };
    devices.defaultMicrophone = [microphone] { return microphone ? kMic : av::CaptureDevice{}; };
    devices.openMicrophone = [](const av::CaptureDevice& device)
        -> Result<std::unique_ptr<av::MicrophoneSource>, av::CaptureError> {
        return std::unique_ptr<av::MicrophoneSource>(std::make_unique<ScriptedMicrophone>(device, ScriptedMicrophone::Signal::square));
    };
    return devices;
}

QColor at(const CameraView& view, double fx, double fy)
{
    const QImage picture = view.presented();
    if (picture.isNull())
        return {};
    return QColor(picture.pixel(int(fx * picture.width()), int(fy * picture.height())));
}

bool near(const QColor& c, int r, int g, int b, int tolerance = 6)
{
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
           std::abs(c.blue() - b) <= tolerance;
}

struct CameraCase : ::testing::Test {
    void SetUp() override
    {
        QSettings().remove(LiveCamera::cameraKey);
        view.resize(128, 72);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Waits for frames drawn after now. Some looks take half a second a
    // frame on the software renderer when the machine is idle, several
    // times that on a busy one: the deadline only catches a camera that
    // stopped drawing.
    bool framesAfter(LiveCamera& camera, int count = 3)
    {
        const auto start = camera.presentedFrames();
        return runMainLoopUntil([&] { return camera.presentedFrames() >= start + count; }, 60000);
    }
    CameraView view;
    std::shared_ptr<AudioLevels> levels = std::make_shared<AudioLevels>();
};

TEST_F(CameraCase, WithoutACameraNothingStarts)
{
    LiveCamera camera(&view, levels, scripted({}));
    EXPECT_TRUE(camera.availableCameras().empty());
    EXPECT_FALSE(camera.preferredCamera());
    std::optional<bool> ok;
    camera.start([&](bool started) { ok = started; });
    ASSERT_TRUE(runMainLoopUntil([&] { return ok.has_value(); }));
    EXPECT_FALSE(*ok);
    EXPECT_FALSE(camera.isRunning());
    EXPECT_EQ(camera.presentedFrames(), 0);
}

TEST_F(CameraCase, ShowsTheMirroredPictureWithTheEffectInForce)
{
    LiveCamera camera(&view, levels, scripted({kFront, kDesk}));
    EXPECT_EQ(camera.camera(), kDesk); // the system's default
    std::optional<bool> ok;
    camera.start([&](bool started) { ok = started; });
    ASSERT_TRUE(runMainLoopUntil([&] { return ok.has_value(); }));
    EXPECT_TRUE(*ok);
    EXPECT_TRUE(camera.isRunning());
    ASSERT_TRUE(framesAfter(camera));
    // Mirrored: the red left half shows on the right. 64 × 36 fills 128 × 72.
    EXPECT_TRUE(near(at(view, 0.25, 0.5), 0, 0, 255)) << at(view, 0.25, 0.5).name().toStdString();
    EXPECT_TRUE(near(at(view, 0.75, 0.5), 255, 0, 0)) << at(view, 0.75, 0.5).name().toStdString();

    // The effect applied wins over the one being tried; without it, the tried one.
    camera.setTrying(Effect::make(UUID::random(), EffectKind::mono));
    camera.setEffect(Effect::make(UUID::random(), EffectKind::invert));
    ASSERT_TRUE(framesAfter(camera));
    EXPECT_TRUE(near(at(view, 0.25, 0.5), 255, 255, 0, 12)) << at(view, 0.25, 0.5).name().toStdString();
    camera.setEffect(std::nullopt);
    ASSERT_TRUE(framesAfter(camera));
    const QColor grey = at(view, 0.75, 0.5);
    EXPECT_NEAR(grey.red(), grey.green(), 3);
    EXPECT_NEAR(grey.green(), grey.blue(), 3);

    // Off: black, not the last frame frozen.
    camera.stop();
    EXPECT_FALSE(camera.isRunning());
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return near(at(view, 0.25, 0.5), 0, 0, 0, 1) && near(at(view, 0.75, 0.5), 0, 0, 0, 1); }, 5000));
    runMainLoopFor(100);
    EXPECT_TRUE(near(at(view, 0.25, 0.5), 0, 0, 0, 1)); // and it stays black
}

TEST_F(CameraCase, APictureOfAnotherShapeIsFittedOnBlackAndFollowsItsView)
{
    CameraView square;
    square.resize(100, 100);
    square.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&square));
    LiveCamera camera(&view, levels, scripted({kFront}));
    camera.start();
    ASSERT_TRUE(framesAfter(camera));
    camera.setView(&square);
    ASSERT_TRUE(runMainLoopUntil([&] { return !square.presented().isNull(); }, 5000));
    ASSERT_TRUE(framesAfter(camera));
    // 64 × 36 in 100 × 100: 100 × 56.25, placed 22 pixels (21.875 rounded) from the top.
    EXPECT_TRUE(near(at(square, 0.5, 0.1), 0, 0, 0, 1));
    EXPECT_TRUE(near(at(square, 0.25, 0.5), 0, 0, 255));
    EXPECT_TRUE(near(at(square, 0.5, 0.9), 0, 0, 0, 1));
    camera.stop();
}

TEST_F(CameraCase, AViewClosedWhileTheCameraRunsIsLetGo)
{
    // The window closing takes the view away between two frames; the camera
    // goes on drawing into nothing until it is handed another view.
    auto closing = std::make_unique<CameraView>();
    closing->resize(64, 36);
    closing->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(closing.get()));
    LiveCamera camera(closing.get(), levels, scripted({kFront}));
    camera.start();
    ASSERT_TRUE(framesAfter(camera));
    closing.reset();
    EXPECT_EQ(camera.view(), nullptr);
    ASSERT_TRUE(framesAfter(camera)) << "frames are still drawn, into no view";
    camera.setView(&view);
    ASSERT_TRUE(runMainLoopUntil([&] { return near(at(view, 0.75, 0.5), 255, 0, 0); }, 5000));
    camera.stop();
}

TEST_F(CameraCase, PersonEffectsShareOneSegmentationOfEachFrame)
{
    // The person fills the left half of the mirrored picture (the blue side).
    auto half = image::PixelBuffer::allocate(64, 36, image::PixelFormat::grey8);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            half.row(0, y)[x] = x < 32 ? 255 : 0;
    auto detector = std::make_shared<vision::testing::ScriptedPersonMask>(
        std::vector<std::optional<image::PixelBuffer>>{half});
    LiveCamera::Devices devices = scripted({kFront});
    devices.personMask = detector;
    LiveCamera camera(&view, levels, devices);
    camera.setEffect(Effect::make(UUID::random(), EffectKind::mono));
    camera.start();
    ASSERT_TRUE(framesAfter(camera));
    EXPECT_TRUE(detector->asked().empty()) << "a look that needs no person looks for none";

    // A kind the renderer would find a subject mask for, one it would find a
    // fast segmentation for, and the clones, which take their snapshots with
    // the same matte. Frames are counted from the first switch: a frame
    // drawn with the plain look may still be on its way then, but only one,
    // however long the test itself is held up.
    std::int64_t before = -1;
    for (EffectKind kind : {EffectKind::thermal, EffectKind::snowfall, EffectKind::clones}) {
        camera.setEffect(Effect::make(UUID::random(), kind));
        if (before < 0)
            before = camera.presentedFrames();
        ASSERT_TRUE(framesAfter(camera, 4)) << kind.rawValue();
    }
    camera.stop();
    runMainLoopFor(100);
    const std::int64_t drawn = camera.presentedFrames() - before;
    const auto asked = detector->asked();
    // One frame may have been drawn with the look before the switch, and one
    // segmented but dropped by the stop.
    EXPECT_GE(std::int64_t(asked.size()), drawn - 1);
    EXPECT_LE(std::int64_t(asked.size()), drawn + 1);
    for (const auto& quality : asked)
        EXPECT_EQ(quality, vision::PersonMask::Quality::balanced) << "only the live frame's segmentation";
    for (const Rect& shown : detector->shown())
        EXPECT_EQ(shown, (Rect{0, 0, 64, 36})) << "the frame itself, not a copy of another size";
}

// Cameras that deliver only the frames the test hands them: grey, of the
// size it asks for.
struct HandedFrames {
    std::mutex lock;
    std::map<std::string, av::CameraSource::Frames> running;

    void give(const std::string& camera, int width, int height)
    {
        av::CameraSource::Frames frames;
        {
            std::lock_guard guard(lock);
            if (auto found = running.find(camera); found != running.end())
                frames = found->second;
        }
        ASSERT_TRUE(frames) << camera << " is not running";
        auto buffer = image::PixelBuffer::allocate(width, height, image::PixelFormat::bgra8, image::ColorTags::sRGB());
        for (int y = 0; y < height; ++y)
            std::memset(buffer.row(0, y), 128, std::size_t(width) * 4);
        frames(std::move(buffer));
    }
};

class HandCamera final : public av::CameraSource {
public:
    HandCamera(av::CaptureDevice device, std::shared_ptr<HandedFrames> hands)
        : device_(std::move(device)), hands_(std::move(hands))
    {
    }
    ~HandCamera() override { stop(); }
    const av::CaptureDevice& device() const override { return device_; }
    void start(Frames frames, Ended) override
    {
        std::lock_guard guard(hands_->lock);
        hands_->running[device_.uniqueID] = std::move(frames);
    }
    void stop() override
    {
        std::lock_guard guard(hands_->lock);
        hands_->running.erase(device_.uniqueID);
    }

private:
    av::CaptureDevice device_;
    std::shared_ptr<HandedFrames> hands_;
};

// Finds a person filling the frame, once the test opens its gate; records
// the size of every frame it is shown.
class GatedPersonMask final : public vision::PersonMask {
public:
    std::optional<image::PixelBuffer> subjectMask(const image::Image& frame) const override
    {
        return personSegmentation(frame, Quality::balanced);
    }
    std::optional<image::PixelBuffer> personSegmentation(const image::Image& frame, Quality) const override
    {
        const Rect r = frame.extent().rect();
        std::unique_lock guard(lock_);
        shown_.emplace_back(int(r.width), int(r.height));
        changed_.notify_all();
        testing::waitUntil(changed_, guard, [&] { return open_; }, "the test to open the gate");
        auto mask = image::PixelBuffer::allocate(int(r.width), int(r.height), image::PixelFormat::grey8);
        for (int y = 0; y < mask.height(); ++y)
            std::memset(mask.row(0, y), 255, std::size_t(mask.width()));
        return mask;
    }
    void open()
    {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool waitUntilShown(std::size_t count) const
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return shown_.size() >= count; });
    }
    std::vector<std::pair<int, int>> shown() const
    {
        std::lock_guard guard(lock_);
        return shown_;
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    mutable std::vector<std::pair<int, int>> shown_;
    bool open_ = false;
};

TEST_F(CameraCase, AFrameLeftWaitingWhenTheCameraChangesIsNotDrawn)
{
    auto hands = std::make_shared<HandedFrames>();
    auto detector = std::make_shared<GatedPersonMask>();
    LiveCamera::Devices devices = scripted({kFront, kDesk});
    devices.openCamera = [hands](const av::CaptureDevice& device)
        -> Result<std::unique_ptr<av::CameraSource>, av::CaptureError> {
        return std::unique_ptr<av::CameraSource>(std::make_unique<HandCamera>(device, hands));
    };
    devices.personMask = detector;
    std::optional<LiveCamera> camera;
    camera.emplace(&view, levels, devices);
    camera->setEffect(Effect::make(UUID::random(), EffectKind::thermal));
    camera->setCamera(kFront);
    camera->start();
    // One frame is being drawn, held at its segmentation; the next waits.
    hands->give(kFront.uniqueID, 64, 36);
    ASSERT_TRUE(detector->waitUntilShown(1));
    hands->give(kFront.uniqueID, 64, 36);
    camera->setCamera(kDesk);
    camera->start();
    detector->open();
    // Gone, the camera has drawn all that was queued.
    camera.reset();
    EXPECT_EQ(detector->shown(), (std::vector<std::pair<int, int>>{{64, 36}}))
        << "the front camera's waiting frame was drawn after the change";
}

TEST_F(CameraCase, TheStoredCameraIsChosenWhileConnected)
{
    LiveCamera first(&view, levels, scripted({kFront, kDesk}));
    first.setCamera(kFront);
    EXPECT_EQ(QSettings().value(LiveCamera::cameraKey).toString(), "cam-front");
    LiveCamera second(&view, levels, scripted({kFront, kDesk}));
    EXPECT_EQ(second.camera(), kFront);
    // Unplugged: the system's default.
    LiveCamera third(&view, levels, scripted({kDesk}));
    EXPECT_EQ(third.camera(), kDesk);
}

TEST_F(CameraCase, TheMicrophoneDrivesTheMeterAndVoiceprintsTranscribe)
{
    LiveCamera camera(&view, levels, scripted({kFront}, true));
    camera.start();
    AudioLevels::Peaks peaks;
    ASSERT_TRUE(runMainLoopUntil([&] {
        const auto taken = levels->take();
        peaks.left = std::max(peaks.left, taken.left);
        peaks.right = std::max(peaks.right, taken.right);
        return peaks.left > 0;
    }));
    EXPECT_NEAR(peaks.left, 0.6, 0.01);
    EXPECT_NEAR(peaks.right, 0.6, 0.01);
    EXPECT_FALSE(camera.isTranscribing());
    camera.setTrying(Effect::make(UUID::random(), EffectKind::voiceprint));
    camera.syncHearing();
    EXPECT_TRUE(camera.isTranscribing());
    camera.setTrying(std::nullopt);
    camera.syncHearing();
    EXPECT_FALSE(camera.isTranscribing());
    camera.setTrying(Effect::make(UUID::random(), EffectKind::voiceprint));
    camera.syncHearing();
    camera.stop();
    EXPECT_FALSE(camera.isTranscribing());
}

TEST_F(CameraCase, AnotherCameraKeepsWhatWasHeardAndTurningOnAgainStartsAfresh)
{
    LiveCamera camera(&view, levels, scripted({kFront, kDesk}, true));
    camera.setCamera(kFront);
    camera.start();
    ASSERT_TRUE(runMainLoopUntil([&] { return camera.heardFrames() >= 6; }, 10000))
        << "the microphone fed the hearing no level frames";
    const std::int64_t heard = camera.heardFrames();
    // The running session takes the other camera; the microphone and what it
    // has heard stay.
    camera.setCamera(kDesk);
    camera.start();
    EXPECT_GE(camera.heardFrames(), heard) << "the camera change reset the hearing";
    ASSERT_TRUE(runMainLoopUntil([&] { return camera.heardFrames() > heard; }, 10000))
        << "the hearing stopped hearing after the camera change";
    // Off and on again: the hearing starts from nothing.
    camera.stop();
    camera.start();
    EXPECT_LT(camera.heardFrames(), heard);
    camera.stop();
}

} // namespace
} // namespace liveCameraTests
} // namespace ravelmoss
