// The full-screen preview: its keys, closing once whichever way it closes
// (Escape, losing the focus), the time and slider, the bar that fades only
// while the picture moves, and a failed build said over the picture.

#include "Ravelmoss/viewer/FullScreenPreviewController.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "Ravelmoss/viewer/tests/ScriptedTransport.h"
#include "core/model/Project.h"
#include "platform/av/Player.h"
#include "platform/foundation/tests/MainLoop.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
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
    if (wall.elapsed() < 700) { // a busy machine may have slept past the fade
        EXPECT_TRUE(preview.areControlsShown());
    }
    EXPECT_TRUE(foundation::mainloop::runMainLoopUntil([&] { return !preview.areControlsShown(); }, 1000));
    QTest::mouseMove(&preview, QPoint(30, 30));
    preview.showControls();
    EXPECT_TRUE(preview.areControlsShown());
    player.setRate(0);
    preview.close();
}

// A preview build that fails leaves the full-screen picture black (or on the
// last good build's frame): the window says why over the picture, in the
// viewer's words and on its plate, until a build succeeds, when the picture
// shows again with nothing over it.
TEST_F(FullScreenCase, AFailedBuildIsSaidOverThePictureUntilABuildSucceeds)
{
    using foundation::mainloop::runMainLoopFor;
    using foundation::mainloop::runMainLoopUntil;
    PreviewEngine engine(PreviewEngine::Options{false, 4});
    Project good(64, 36, 30);
    good.backgroundColor = {0, 0.5, 1, 1};
    good.texts.append(TextOverlay::make(UUID::random(), 0, 30, "x"));
    Project broken = good;
    broken.width = 0;
    project = good;
    auto hooks = editor();
    hooks.player = &engine.player();
    hooks.engine = &engine;
    FullScreenPreviewController preview(std::move(hooks), QGuiApplication::primaryScreen());
    preview.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    QLabel* label = preview.buildFailureLabel();
    const auto isSaid = [&] { return label && label->isVisible(); };
    // Light letters within `area` of the window as it is drawn.
    const auto ink = [&](const QRect& area) {
        const QImage shot = preview.grab().toImage();
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                count += c.red() > 200 && c.green() > 200 && c.blue() > 200;
            }
        return count;
    };
    // The middle of the picture, well above the transport bar.
    const QRect middle(preview.width() / 8, preview.height() / 4, preview.width() * 3 / 4, preview.height() / 3);

    engine.update(broken, {});
    ASSERT_TRUE(runMainLoopUntil([&] { return engine.buildFailure().has_value(); }, 20000)) << "the build never failed";
    ASSERT_TRUE(runMainLoopUntil(isSaid, 5000)) << "the failed build was never said over the full-screen picture";
    runMainLoopFor(50); // laid out in a turn of the loop
    EXPECT_EQ(label->text(), QStringLiteral("The project's frame size must be between 1 and 8192 pixels on each side."));
    const QRect area(label->mapTo(&preview, QPoint(0, 0)), label->size());
    EXPECT_TRUE(middle.contains(area)) << "the message is not over the middle of the picture";
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the message is cut";
    EXPECT_GT(ink(area), 100) << "no letters drawn";

    engine.update(good, {});
    ASSERT_TRUE(runMainLoopUntil([&] { return !isSaid(); }, 20000)) << "the message outlived a good build";
    ASSERT_TRUE(runMainLoopUntil([&] { return !preview.playerView()->frame().isNull(); }, 20000));
    runMainLoopFor(50);
    EXPECT_EQ(ink(middle), 0) << "something is still drawn over the picture";
    EXPECT_GT(qBlue(preview.grab().toImage().pixel(preview.width() / 2, preview.height() / 2)), 200)
        << "the good build's picture is not shown";
}

} // namespace
} // namespace fullScreenPreviewTests
} // namespace ravelmoss
