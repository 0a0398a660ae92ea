// The full-screen preview: its keys, closing once whichever way it closes
// (Escape, losing the focus), the time and slider, and the bar that fades
// only while the picture moves.

#include "Ravelmoss/viewer/FullScreenPreviewController.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "Ravelmoss/viewer/tests/ScriptedTransport.h"
#include "core/model/Project.h"
#include "platform/av/Player.h"
#include "platform/foundation/tests/MainLoop.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace fullScreenPreviewTests {
namespace {

struct FullScreenCase : ::testing::Test {
    FullScreenPreviewController::Editor editor()
    {
        FullScreenPreviewController::Editor e;
        auto transport = std::make_shared<ScriptedTransport>();
        e.transport = transport;
        transport->script.project = [this] { return project; };
        transport->script.playhead = [this] { return playhead; };
        transport->script.setPlayhead = [this](std::int64_t f) { playheads.push_back(f); };
        transport->script.togglePlayback = [this] { ++toggles; };
        transport->script.toggleLoopPlayback = [this] { ++loopToggles; };
        transport->script.loops = [] { return true; };
        e.isCameraOn = [this] { return cameraOn; };
        e.moveCamera = [this](QWidget* view) { cameraViews.push_back(view); };
        e.activateEditor = [this] { ++activations; };
        e.player = &player;
        return e;
    }
    Project project = [] {
        Project p(1920, 1080, 25);
        p.texts.append(TextOverlay::make(UUID::random(), 0, 100, "F"));
        return p;
    }();
    std::int64_t playhead = 10;
    std::vector<std::int64_t> playheads;
    int toggles = 0, loopToggles = 0, activations = 0;
    bool cameraOn = false;
    std::vector<QWidget*> cameraViews;
    av::Player player{av::Player::Options{false, 4}};
};

TEST_F(FullScreenCase, KeysMoveThePlayheadAndPlay)
{
    FullScreenPreviewController preview(editor(), QGuiApplication::primaryScreen());
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool handled;
        std::optional<std::int64_t> playhead;
    };
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, true, 11},
        {Qt::Key_Right, Qt::ShiftModifier, true, 35}, // one second at 25 fps
        {Qt::Key_Left, Qt::NoModifier, true, 9},
        {Qt::Key_Left, Qt::ShiftModifier, true, -15}, // the editor clamps
        {Qt::Key_Home, Qt::NoModifier, true, 0},
        {Qt::Key_End, Qt::NoModifier, true, 99},
        {Qt::Key_Right, Qt::ControlModifier, false, std::nullopt},
        {Qt::Key_Right, Qt::AltModifier, false, std::nullopt},
        {Qt::Key_A, Qt::NoModifier, false, std::nullopt},
    };
    for (const Case& c : cases) {
        playheads.clear();
        EXPECT_EQ(preview.handleKey(c.key, c.modifiers), c.handled) << c.key;
        if (c.playhead)
            EXPECT_EQ(playheads, std::vector<std::int64_t>{*c.playhead}) << c.key;
        else
            EXPECT_TRUE(playheads.empty()) << c.key;
    }
    EXPECT_TRUE(preview.handleKey(Qt::Key_Space, Qt::NoModifier));
    EXPECT_EQ(toggles, 1);
}

TEST_F(FullScreenCase, ClosingRunsOnceWhicheverWayItCloses)
{
    cameraOn = true;
    FullScreenPreviewController preview(editor(), QGuiApplication::primaryScreen());
    int closes = 0;
    preview.onClose = [&] { ++closes; };
    preview.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_TRUE(preview.hasCamera());
    EXPECT_EQ(cameraViews, std::vector<QWidget*>{preview.cameraView()});
    EXPECT_TRUE(preview.loopButton()->isChecked());

    QTest::keyClick(&preview, Qt::Key_Escape);
    EXPECT_TRUE(preview.isClosed());
    EXPECT_FALSE(preview.isVisible());
    // Then the focus goes elsewhere, and the window is closed again.
    QWidget other;
    other.show();
    other.activateWindow();
    preview.close();
    QTest::qWait(20);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(activations, 1);
    // The camera went back to the viewer; the player view let the player go.
    EXPECT_EQ(cameraViews, (std::vector<QWidget*>{preview.cameraView(), nullptr}));
    EXPECT_FALSE(preview.hasCamera());
    EXPECT_EQ(preview.playerView()->player(), nullptr);
}

TEST_F(FullScreenCase, LosingTheFocusLeavesFullScreen)
{
    FullScreenPreviewController preview(editor(), QGuiApplication::primaryScreen());
    int closes = 0;
    preview.onClose = [&] { ++closes; };
    preview.present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(foundation::mainloop::runMainLoopUntil([&] { return closes == 1; }, 2000));
    EXPECT_FALSE(preview.isVisible());
}

TEST_F(FullScreenCase, TheTimeAndTheSliderFollowThePlayhead)
{
    FullScreenPreviewController preview(editor(), QGuiApplication::primaryScreen());
    preview.updateTime();
    EXPECT_EQ(preview.timeLabel()->text(), "00:00:10");
    EXPECT_EQ(preview.totalLabel()->text(), "00:04:00");
    EXPECT_EQ(preview.slider()->maximum(), 99);
    EXPECT_EQ(preview.slider()->value(), 10);
    // A one-frame movie still has a slider to move.
    project = Project(1920, 1080, 25);
    project.texts.append(TextOverlay::make(UUID::random(), 0, 1, "F"));
    playhead = 0;
    preview.projectDidChange();
    EXPECT_EQ(preview.slider()->maximum(), 1);
}

TEST_F(FullScreenCase, TheBarFadesOnlyWhileThePictureMoves)
{
    FullScreenPreviewController preview(editor(), QGuiApplication::primaryScreen());
    preview.present();
    // Paused, camera off: it stays however long one waits.
    preview.hideControls();
    EXPECT_TRUE(preview.areControlsShown());
    // Playing: gone 0.8 s after play starts, back when the mouse moves.
    player.setRate(1);
    QElapsedTimer wall;
    wall.start();
    preview.setPlaying(true);
    QTest::qWait(500);
    if (wall.elapsed() < 700) // a busy machine may have slept past the fade
        EXPECT_TRUE(preview.areControlsShown());
    EXPECT_TRUE(foundation::mainloop::runMainLoopUntil([&] { return !preview.areControlsShown(); }, 1000));
    QTest::mouseMove(&preview, QPoint(30, 30));
    preview.showControls();
    EXPECT_TRUE(preview.areControlsShown());
    player.setRate(0);
    preview.close();
}

} // namespace
} // namespace fullScreenPreviewTests
} // namespace ravelmoss
