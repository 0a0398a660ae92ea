// What the editor window shows besides the project's own picture: the
// full-screen preview, the live camera, the voiceover popover and the
// stills of hovered transitions and effects.
#include "Ravelmoss/editor/EditorWindow.h"

#include "MovieWindow.h"
#include "PaneWindow.h"
#include "ScriptedVoiceover.h"
#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/CropOverlayView.h"
#include "Ravelmoss/editor/PreviewPort.h"
#include "Ravelmoss/editor/EditorVoiceover.h"
#include "Ravelmoss/editor/EditorCamera.h"
#include "Ravelmoss/editor/VoiceoverPopover.h"
#include "Ravelmoss/inspector/EffectPanel.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/viewer/CameraView.h"
#include "Ravelmoss/viewer/FullScreenPreviewController.h"
#include "Ravelmoss/viewer/LiveCamera.h"
#include "Ravelmoss/viewer/TransitionPreviewer.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "Ravelmoss/viewer/VoiceoverRecorder.h"
#include "Ravelmoss/controls/TimecodeField.h"
#include "platform/av/testing/ScriptedCamera.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QLabel>
#include <QToolButton>
#include <QMessageBox>
#include <QSlider>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

namespace ravelmoss {
namespace {

using av::testing::ScriptedCamera;
using testing::PaneWindow;

const av::CaptureDevice kFront{av::CaptureDevice::Kind::camera, "cam-front", "Front Camera"};

// Cameras that deliver the scripted picture; none at all when `cameras` is empty.
EditorCamera::Factory scriptedCameras(std::vector<av::CaptureDevice> cameras)
{
    return [cameras](CameraView* view, std::shared_ptr<AudioLevels> levels) {
        LiveCamera::Devices devices;
        devices.cameras = [cameras] { return cameras; };
        devices.defaultCamera = [cameras] { return cameras.empty() ? av::CaptureDevice{} : cameras.front(); };
        devices.openCamera = [](const av::CaptureDevice& device)
            -> Result<std::unique_ptr<av::CameraSource>, av::CaptureError> {
            return std::unique_ptr<av::CameraSource>(std::make_unique<ScriptedCamera>(device));
        };
        devices.defaultMicrophone = [] { return av::CaptureDevice{}; };
        return std::make_unique<LiveCamera>(view, std::move(levels), std::move(devices));
    };
}

QColor centre(QWidget* widget, double fx = 0.5, double fy = 0.5)
{
    const QImage picture = widget->grab().toImage();
    return picture.pixelColor(int(fx * (picture.width() - 1)), int(fy * (picture.height() - 1)));
}

// The viewer's buttons and the full-screen preview's keys move one
// playhead, the editor's, and each place shows where the other left it.
TEST(EditorFullScreen, SharesTheViewersTransport)
{
    PaneWindow f;
    ViewerViewController* viewer = f.editor().viewer();
    ASSERT_TRUE(viewer);
    f.editor().perform("toggleFullScreenPreview:");
    FullScreenPreviewController* fullScreen = f.editor().fullScreenPreview();
    ASSERT_TRUE(fullScreen);

    // The two-clip movie has 120 frames.
    QTest::mouseClick(viewer->endButton(), Qt::LeftButton);
    EXPECT_EQ(f.editor().playhead(), 119);
    EXPECT_EQ(fullScreen->slider()->value(), 119);
    EXPECT_TRUE(fullScreen->handleKey(Qt::Key_Left, Qt::NoModifier));
    EXPECT_EQ(f.editor().playhead(), 118);
    EXPECT_EQ(viewer->currentField()->currentFrame(), 118);
    EXPECT_TRUE(fullScreen->handleKey(Qt::Key_Home, Qt::NoModifier));
    EXPECT_EQ(f.editor().playhead(), 0);
    QTest::mouseClick(viewer->loopButton(), Qt::LeftButton);
    EXPECT_TRUE(f.editor().loops());
    QTest::mouseClick(fullScreen->loopButton(), Qt::LeftButton);
    EXPECT_FALSE(f.editor().loops());
    f.editor().perform("toggleFullScreenPreview:");
}

TEST(EditorFullScreen, OpensOnTheToggleAndClosesByAnyWay)
{
    PaneWindow f;
    // Typing in a title in place ends before the picture leaves the window.
    TextOverlay title = TitlePreset::all().front().make(0, 30);
    f.document().edit("Add Title", std::nullopt, [&](Project& p) { p.addTitle(title); });
    CanvasOverlayView* canvas = f.editor().viewer()->canvas();
    ASSERT_TRUE(canvas);
    canvas->beginEditingTitle(title.id, true);
    ASSERT_EQ(canvas->editingID(), title.id);
    EXPECT_TRUE(f.editor().validate("toggleFullScreenPreview:"));
    EXPECT_TRUE(f.editor().perform("toggleFullScreenPreview:"));
    FullScreenPreviewController* fullScreen = f.editor().fullScreenPreview();
    ASSERT_TRUE(fullScreen);
    EXPECT_EQ(canvas->editingID(), std::nullopt);
    EXPECT_TRUE(fullScreen->isVisible());
    EXPECT_TRUE(fullScreen->isFullScreen());

    // The playhead and the length read the same as in the viewer: frame 45
    // of the 120-frame movie at 30 fps.
    f.editor().setPlayhead(45);
    EXPECT_EQ(fullScreen->slider()->value(), 45);
    EXPECT_EQ(fullScreen->totalLabel()->text(), f.editor().viewer()->totalLabel()->text().mid(2));

    // The same command closes it; its own close does too, and it opens again.
    QPointer<FullScreenPreviewController> closing(fullScreen);
    f.editor().perform("toggleFullScreenPreview:");
    EXPECT_EQ(f.editor().fullScreenPreview(), nullptr);
    EXPECT_TRUE(testing::turnUntil([&] { return closing.isNull(); })) << "a closed preview is let go";
    f.editor().perform("toggleFullScreenPreview:");
    ASSERT_TRUE(f.editor().fullScreenPreview());
    f.editor().fullScreenPreview()->close();
    EXPECT_EQ(f.editor().fullScreenPreview(), nullptr);
    f.editor().perform("toggleFullScreenPreview:");
    EXPECT_TRUE(f.editor().fullScreenPreview());
    // Closing the editor with the preview open closes it (the fixture's end).
}

TEST(EditorCamera, WithoutACameraItSwitchesBackOffAndSaysSo)
{
    PaneWindow f;
    f.editor().camera().setFactory(scriptedCameras({}));
    EXPECT_TRUE(f.editor().perform("toggleCamera:"));
    EXPECT_TRUE(testing::turnUntil([&] { return !f.editor().camera().isOn(); }));
    QMessageBox* alert = nullptr;
    EXPECT_TRUE(testing::turnUntil(
        [&] { return (alert = f.window->findChild<QMessageBox*>("cameraUnavailable")) != nullptr; }));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "No camera is available");
    EXPECT_EQ(alert->informativeText(), "Connect a camera to this computer.");
    EXPECT_FALSE(f.editor().viewer()->isCameraOn());
    QAction item;
    f.editor().validate("toggleCamera:", &item);
    EXPECT_EQ(item.text(), "Show Live Camera");
}

TEST(EditorCamera, ShowsTheCameraAndRoutesHoversAndEffectsToIt)
{
    PaneWindow f;
    f.editor().camera().setFactory(scriptedCameras({kFront}));
    f.editor().setSelection({Selection::clip(f.clip(0).id)});
    f.editor().perform("toggleCamera:");
    ASSERT_TRUE(f.editor().camera().isOn());
    CameraView* view = f.editor().camera().view();
    ASSERT_TRUE(view);
    EXPECT_TRUE(f.editor().viewer()->isAncestorOf(view));
    // Seen as in a mirror: the scripted red left half shows on the right.
    // (The first frames may be drawn before the view has its size.)
    const auto mirrored = [&] {
        const QColor right = centre(view, 0.75), left = centre(view, 0.25);
        return right.red() > 200 && right.blue() < 60 && left.blue() > 200 && left.red() < 60;
    };
    // Generous: under a loaded machine the first drawn frame can take long.
    EXPECT_TRUE(testing::turnUntil(mirrored))
        << centre(view, 0.25).name().toStdString() << " " << centre(view, 0.75).name().toStdString();

    // A hovered effect is tried on the camera; the project and the preview
    // stay as they were.
    const LibraryPreview grain{LibraryPreview::Effect{EffectKind::filmGrain, 0.5}};
    f.editor().setLibraryPreview(grain);
    EXPECT_EQ(f.editor().camera().hovered(), grain);
    EXPECT_EQ(f.editor().libraryPreview(), std::nullopt);

    // A chosen effect goes on the camera with its kind's defaults and clears
    // the timeline's selection; the same kind again changes nothing.
    f.editor().setSelection({Selection::clip(f.clip(0).id)});
    f.editor().camera().applyEffect(EffectKind::filmGrain);
    const auto first = f.editor().camera().effect();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, Effect::make(first->id, EffectKind::filmGrain));
    EXPECT_TRUE(f.editor().selection().empty());
    f.editor().camera().applyEffect(EffectKind::filmGrain);
    EXPECT_EQ(f.editor().camera().effect(), first);
    f.editor().camera().applyEffect(EffectKind::vignette);
    ASSERT_TRUE(f.editor().camera().effect());
    EXPECT_EQ(f.editor().camera().effect()->kind, EffectKind::vignette);
    EXPECT_NE(f.editor().camera().effect()->id, first->id);
    // While the camera is on, the inspector edits the camera's effect.
    auto* inspector = f.window->findChild<InspectorViewController*>();
    ASSERT_TRUE(inspector);
    auto* panel = dynamic_cast<EffectPanel*>(inspector->panel());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->onCamera);
    f.editor().camera().applyEffect(std::nullopt);
    EXPECT_EQ(f.editor().camera().effect(), std::nullopt);

    // The full-screen preview takes the camera's picture and gives it back.
    f.editor().perform("toggleFullScreenPreview:");
    FullScreenPreviewController* fullScreen = f.editor().fullScreenPreview();
    ASSERT_TRUE(fullScreen);
    EXPECT_TRUE(fullScreen->isAncestorOf(view));
    f.editor().perform("toggleFullScreenPreview:");
    EXPECT_TRUE(f.editor().viewer()->isAncestorOf(view));

    // Play turns the camera off before playing.
    f.editor().perform("togglePlayback:");
    EXPECT_FALSE(f.editor().camera().isOn());
    EXPECT_FALSE(f.editor().viewer()->isCameraOn());
    EXPECT_FALSE(f.editor().camera().camera()->isRunning());
}

TEST(EditorVoiceover, OpensOverTheTimelineAndPlacesTheRecordingAsVoice)
{
    PaneWindow f;
    f.editor().setPaneShown(EditorWindowController::Pane::timeline, false);
    EXPECT_TRUE(f.editor().validate("recordVoiceover:"));
    f.editor().perform("recordVoiceover:");
    EXPECT_TRUE(f.editor().isPaneShown(EditorWindowController::Pane::timeline));
    VoiceoverPopover* popover = f.editor().voiceover().popover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->content(), f.editor().voiceover().recorder());
    f.editor().perform("recordVoiceover:");
    EXPECT_EQ(f.window->findChildren<QWidget*>("voiceoverPopover").size(), 1) << "made once";
    popover->close();
    EXPECT_FALSE(popover->isVisible());

    // A finished recording is imported and laid on a voice row where
    // recording began.
    const std::string folder = av::fixtures::temporaryFolder();
    // The fixture writer makes movies: one with sound stands in for the file.
    const std::string path = folder + "/Voiceover.mov";
    av::fixtures::Movie sound;
    sound.audio = true;
    ASSERT_EQ(av::fixtures::write(path, sound), "");
    f.editor().voiceover().add(path, 12);
    EXPECT_TRUE(testing::turnUntil([&] { return f.document().project().audioClips.size() == 1; }));
    ASSERT_EQ(f.document().project().audioClips.size(), 1u);
    const AudioClip& voice = f.document().project().audioClips[0];
    EXPECT_EQ(voice.start, 12);
    EXPECT_EQ(voice.role, AudioRole::voice);
    EXPECT_EQ(f.undoName(), "Add Audio");
    std::filesystem::remove_all(folder);
}

TEST(EditorHover, TransitionsAndEffectsOverAnEmptyMovieShowAsStills)
{
    PaneWindow f(Project(640, 360, 30));
    PlayerView* player = f.editor().viewer()->playerView();
    // Without a cut the transition plays between two tinted samples: blue
    // going out, orange coming in.
    f.editor().setLibraryPreview(LibraryPreview{LibraryPreview::Transition{TransitionKind::crossDissolve, 0}});
    ASSERT_TRUE(player->isShowingStill());
    QColor shown = centre(player);
    EXPECT_GT(shown.blue(), shown.red() + 20) << shown.name().toStdString();
    f.editor().setLibraryPreview(LibraryPreview{LibraryPreview::Transition{TransitionKind::crossDissolve, 1}});
    shown = centre(player);
    EXPECT_GT(shown.red(), shown.blue() + 20) << shown.name().toStdString();

    // An effect over a movie without clips shows on the sample picture.
    f.editor().setLibraryPreview(LibraryPreview{LibraryPreview::Effect{EffectKind::vignette, 1}});
    EXPECT_TRUE(player->isShowingStill());
    EXPECT_FALSE(player->still().isNull());
    // Leaving the library gives the viewer back to the movie.
    f.editor().setLibraryPreview(std::nullopt);
    EXPECT_FALSE(player->isShowingStill());
    EXPECT_FALSE(f.editor().viewer()->isPreviewingLibrary());
}

} // namespace
} // namespace ravelmoss

namespace ravelmoss {
namespace {

// The colour a person sees at a fraction of the viewer's still.
QColor stillAt(PlayerView* player, double fx, double fy)
{
    const QImage picture = player->grab().toImage();
    const Rect area = player->stillRect();
    return picture.pixelColor(int(area.x + fx * area.width), int(area.y + fy * area.height));
}

TEST(EditorCrop, TheCropHandlesGoWithTheCropTool)
{
    testing::MovieWindow f(DynamicRange::sdr);
    ViewerViewController* viewer = f.editor().viewer();
    auto* inspector = f.window->findChild<InspectorViewController*>();
    ASSERT_TRUE(viewer && inspector);
    f.editor().setPlayhead(5);
    f.editor().setSelection({Selection::clip(f.window->document().project().clips[0].id)});
    inspector->cropTool();
    ASSERT_TRUE(testing::turnUntil([&] { return viewer->cropTarget().has_value(); })) << "a fill clip, paused";

    // Switching tools changes nothing in the project, but the handles follow.
    inspector->speedTool();
    EXPECT_FALSE(viewer->cropTarget()) << "speed shows no crop";
    EXPECT_FALSE(viewer->cropOverlay()->isVisibleTo(viewer));
    inspector->cropTool();
    EXPECT_TRUE(viewer->cropTarget());
    EXPECT_TRUE(viewer->cropOverlay()->isVisibleTo(viewer));
}

TEST(EditorSkim, RemovingTheSkimmedMediaGivesTheViewerBackToTheProject)
{
    testing::MovieWindow f(DynamicRange::sdr);
    ViewerViewController* viewer = f.editor().viewer();
    PlayerView* player = viewer->playerView();
    ProjectDocument& document = f.window->document();
    const UUID skimmed = document.project().media[0].id;
    f.editor().skimLibraryMedia(skimmed, 0.5);
    ASSERT_TRUE(viewer->isSkimmingMedia());
    ASSERT_TRUE(player->isShowingStill());

    // Its clip and the dissolve go with it; nothing ends the skim from the
    // library, whose tile went away under the pointer.
    f.editor().removeMediaItems({skimmed});
    ASSERT_EQ(document.project().clips.size(), 1u);
    EXPECT_FALSE(viewer->isSkimmingMedia());
    EXPECT_FALSE(player->isShowingStill());
    EXPECT_TRUE(player->isMovieVisible());

    // The timeline's pointer and a click show the project's frames.
    f.editor().setSkimFrame(10);
    EXPECT_FALSE(player->isShowingStill());
    f.editor().setSkimFrame(std::nullopt);
    f.editor().setPlayhead(3);
    EXPECT_FALSE(player->isShowingStill());
    EXPECT_TRUE(player->isMovieVisible());

    // Undone, the clips come back and the viewer stays on the project.
    document.undo();
    ASSERT_EQ(document.project().clips.size(), 2u);
    EXPECT_FALSE(viewer->isSkimmingMedia());
    EXPECT_FALSE(player->isShowingStill());
}

TEST(EditorHover, ATransitionPlaysBetweenThePicturesAroundTheCut)
{
    // Two one-second movies whose frames are grey by their index: the first
    // clip ends on frame 29 (luma 16 + 3 × 29 = 103, grey 101 in full range)
    // and the second starts on frame 0 (luma 16, black).
    testing::MovieWindow f(DynamicRange::sdr);
    PlayerView* player = f.editor().viewer()->playerView();
    f.editor().setLibraryPreview(LibraryPreview{LibraryPreview::Transition{TransitionKind::crossDissolve, 0}});
    // The pictures load in the background; the still shows once they are there.
    ASSERT_TRUE(testing::turnUntil([&] { return player->isShowingStill() && !player->still().isNull(); }));
    struct Case {
        double progress;
        int grey; // sRGB code value
    };
    // Halfway the dissolve mixes light: (0.130 + 0) / 2 = 0.065 linear, 72 in sRGB.
    for (const Case c : {Case{0, 101}, Case{0.5, 72}, Case{1, 0}}) {
        f.editor().setLibraryPreview(LibraryPreview{LibraryPreview::Transition{TransitionKind::crossDissolve, c.progress}});
        const QColor seen = stillAt(player, 0.08, 0.12);
        EXPECT_NEAR(seen.red(), c.grey, 8) << c.progress;
        EXPECT_NEAR(seen.green(), c.grey, 8) << c.progress;
        EXPECT_NEAR(seen.blue(), c.grey, 8) << c.progress;
    }
    EXPECT_EQ(f.editor().transitionPreviewer().key->boundary, 0);
}

} // namespace
} // namespace ravelmoss

namespace ravelmoss {
namespace {

TEST(EditorVoiceover, PlayStopsARecordingThatLandsWhereItBegan)
{
    QTemporaryDir data;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    {
        PaneWindow f;
        const av::CaptureDevice microphone{av::CaptureDevice::Kind::microphone, "usb-1", "Desk Microphone"};
        f.editor().voiceover().setDevices(testing::scriptedMicrophone(microphone));
        f.editor().setPlayhead(20);
        f.editor().perform("recordVoiceover:");
        VoiceoverController* recorder = f.editor().voiceover().recorder();
        ASSERT_TRUE(recorder);
        recorder->startRecording();
        ASSERT_TRUE(recorder->isRecording());
        QTest::qWait(600);

        // Play while recording ends the recording and starts nothing.
        f.editor().perform("togglePlayback:");
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_FALSE(f.editor().preview().isPlaying());
        EXPECT_TRUE(testing::turnUntil([&] { return f.document().project().audioClips.size() == 1; }));
        ASSERT_EQ(f.document().project().audioClips.size(), 1u);
        const AudioClip& voice = f.document().project().audioClips[0];
        EXPECT_EQ(voice.start, 20);
        EXPECT_EQ(voice.role, AudioRole::voice);
        const auto media = f.document().project().mediaItem(voice.mediaID);
        ASSERT_TRUE(media);
        EXPECT_TRUE(QString::fromStdString(media->path).startsWith(data.path())) << media->path;
    }
    if (saved.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

} // namespace
} // namespace ravelmoss
