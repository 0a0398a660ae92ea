// The viewer pane: the transport sends the editor's actions, the time display
// shows the shown frame and the movie's length, the meter makes way for the
// transport, and the player view letterboxes the player's frames.

#include "Ravelmoss/controls/LevelMeterView.h"
#include "Ravelmoss/controls/TimecodeField.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "Ravelmoss/viewer/tests/ScriptedTransport.h"
#include "core/model/Project.h"
#include "platform/av/Player.h"
#include "platform/foundation/tests/MainLoop.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace viewerTests {
namespace {

using foundation::mainloop::runMainLoopFor;
using foundation::mainloop::runMainLoopUntil;

struct Calls {
    int toggles = 0, loops = 0, beginnings = 0, ends = 0, cameras = 0;
    std::vector<std::int64_t> playheads;
};

struct ViewerCase : ::testing::Test {
    ViewerViewController::Editor editor()
    {
        ViewerViewController::Editor e;
        auto transport = std::make_shared<ScriptedTransport>();
        e.transport = transport;
        transport->script.project = [this] { return project; };
        transport->script.shownFrame = [this] { return shown; };
        transport->script.setPlayhead = [this](std::int64_t f) { calls.playheads.push_back(f); };
        transport->script.togglePlayback = [this] { ++calls.toggles; };
        transport->script.toggleLoopPlayback = [this] { ++calls.loops; };
        transport->script.goToBeginning = [this] { ++calls.beginnings; };
        transport->script.goToEnd = [this] { ++calls.ends; };
        e.toggleCamera = [this] { ++calls.cameras; };
        return e;
    }
    Project project = [] {
        Project p(1080, 1920, 30);
        p.texts.append(TextOverlay::make(UUID::random(), 0, 300, "T"));
        return p;
    }();
    std::int64_t shown = 95;
    Calls calls;
};

TEST_F(ViewerCase, TheTransportSendsTheEditorsActions)
{
    ViewerViewController viewer(editor());
    viewer.resize(900, 600);
    viewer.show();
    QTest::mouseClick(viewer.playButton(), Qt::LeftButton);
    QTest::mouseClick(viewer.loopButton(), Qt::LeftButton);
    QTest::mouseClick(viewer.beginningButton(), Qt::LeftButton);
    QTest::mouseClick(viewer.endButton(), Qt::LeftButton);
    QTest::mouseClick(viewer.cameraButton(), Qt::LeftButton);
    EXPECT_EQ(calls.toggles, 1);
    EXPECT_EQ(calls.loops, 1);
    EXPECT_EQ(calls.beginnings, 1);
    EXPECT_EQ(calls.ends, 1);
    EXPECT_EQ(calls.cameras, 1);

    // The play button follows the play state; its tooltip stays.
    struct Case {
        bool playing, cameraOn;
        const char* description;
        bool meterRuns;
    };
    for (const Case c : {Case{true, false, "Pause", true}, Case{false, true, "Play", true},
                         Case{false, false, "Play", false}}) {
        viewer.setPlaying(c.playing);
        viewer.setCameraOn(c.cameraOn);
        EXPECT_EQ(viewer.playButton()->accessibleName(), c.description);
        EXPECT_EQ(viewer.playButton()->toolTip(), "Play");
        EXPECT_EQ(viewer.meter()->isPlaying(), c.meterRuns);
        EXPECT_EQ(viewer.cameraView()->isVisible(), c.cameraOn);
    }
    EXPECT_EQ(viewer.loopButton()->toolTip(), "Loop Playback");
    EXPECT_EQ(viewer.cameraMenuButton()->toolTip(), "Choose Camera");
}

TEST_F(ViewerCase, TheTimeDisplayShowsTheShownFrameAndTheLength)
{
    ViewerViewController viewer(editor());
    EXPECT_EQ(viewer.currentField()->displayString(), "00:03:05");
    EXPECT_EQ(viewer.totalLabel()->text(), "/ 00:10:00");
    EXPECT_EQ(viewer.infoButton()->text(), QString::fromUtf8("1080 \u00D7 1920 \u00B7 30 fps"));

    shown = 7;
    viewer.draggedDuration = 450;
    viewer.updateTimeDisplay();
    EXPECT_EQ(viewer.currentField()->displayString(), "00:00:07");
    EXPECT_EQ(viewer.totalLabel()->text(), "/ 00:15:00");
    viewer.draggedDuration.reset();
    project.frameRate = 120;
    viewer.projectDidChange();
    EXPECT_EQ(viewer.totalLabel()->text(), "/ 00:02:060");
    EXPECT_EQ(viewer.infoButton()->text(), QString::fromUtf8("1080 \u00D7 1920 \u00B7 120 fps"));

    // A typed time goes to the editor, which clamps it.
    viewer.currentField()->onCommit(4000);
    EXPECT_EQ(calls.playheads, std::vector<std::int64_t>{4000});
}

TEST_F(ViewerCase, TheMeterMakesWayForTheTransport)
{
    QSettings().remove(ViewerViewController::showsMetersKey);
    ViewerViewController viewer(editor());
    viewer.resize(1000, 500);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    // Each width is laid out when the event loop comes round to it.
    EXPECT_TRUE(testing::turnUntil([&] { return viewer.meter()->isVisible(); })) << "wide: the meter shows";
    viewer.resize(380, 500);
    EXPECT_TRUE(testing::turnUntil([&] { return !viewer.meter()->isVisible(); })) << "narrow: the meter goes";
    viewer.resize(1000, 500);
    EXPECT_TRUE(testing::turnUntil([&] { return viewer.meter()->isVisible(); })) << "wide again: it is back";
    viewer.setShowsMeters(false);
    EXPECT_FALSE(viewer.meter()->isVisible());
    EXPECT_EQ(QSettings().value(ViewerViewController::showsMetersKey).toBool(), false);
    QSettings().remove(ViewerViewController::showsMetersKey);
}

// The control bar from the viewer's least width to a wide one, and squeezed
// below it (as a window too narrow for the viewer and the library both
// leaves it): the time display is always read whole; the format button shows
// the whole format wherever the viewer has its least width, else its start
// and an ellipsis with the whole format in its tooltip.
TEST_F(ViewerCase, TheBarKeepsTheTimeWholeAndTheFormatGivesWay)
{
    QSettings().remove(ViewerViewController::showsMetersKey);
    int shortened = 0;
    struct Format {
        int width, height, frameRate;
        std::int64_t frames;
    };
    // A short phone movie, and a long 120 fps one: hours and three frame digits.
    for (const Format f : {Format{886, 1920, 30, 300}, Format{3840, 2160, 120, 120 * 3700}}) {
        project = Project(f.width, f.height, f.frameRate);
        project.texts.append(TextOverlay::make(UUID::random(), 0, f.frames, "T"));
        shown = f.frames - 1;
        ViewerViewController viewer(editor());
        viewer.setMinimumWidth(1); // a splitter may squeeze it below its least width
        viewer.resize(1000, 600);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        const QString format =
            QString::fromUtf8("%1 \u00D7 %2 \u00B7 %3 fps").arg(f.width).arg(f.height).arg(f.frameRate);
        const int least = viewer.minimumSizeHint().width();
        EXPECT_GE(least, ViewerViewController::leastWidth);
        // 674: a 960-wide window (the smallest) beside a 280-wide library.
        for (const int width : {least, 674, 1040, 1360}) {
            viewer.resize(width, 600);
            // The layout, the meter's making way after it, and the layout again.
            for (int round = 0; round < 3; ++round)
                QCoreApplication::sendPostedEvents();
            const std::string where = (format + QStringLiteral(" at %1 wide").arg(width)).toStdString();
            ASSERT_EQ(viewer.width(), width) << where;
            QWidget* bar = viewer.playButton()->parentWidget();
            const auto rectOf = [bar](const QWidget* w) { return QRect(w->mapTo(bar, QPoint(0, 0)), w->size()); };
            const QRect time = rectOf(viewer.currentField()).united(rectOf(viewer.totalLabel()));
            const QRect transport = rectOf(viewer.loopButton()).united(rectOf(viewer.endButton()));
            const QRect camera = rectOf(viewer.cameraButton()).united(rectOf(viewer.cameraMenuButton()));
            const QRect info = rectOf(viewer.infoButton());
            for (const QRect& r : {time, transport, camera, info})
                EXPECT_TRUE(bar->rect().contains(r)) << where;
            EXPECT_FALSE(time.intersects(transport)) << where;
            EXPECT_FALSE(transport.intersects(camera)) << where;
            EXPECT_FALSE(camera.intersects(info)) << where;
            if (viewer.meter()->isVisible()) {
                EXPECT_FALSE(rectOf(viewer.meter()).intersects(transport)) << where;
            }
            // Each time label is as wide as its text asks.
            for (const QWidget* label : {static_cast<const QWidget*>(viewer.currentField()),
                                         static_cast<const QWidget*>(viewer.totalLabel())})
                EXPECT_GE(label->width(), label->sizeHint().width()) << where;
            // The button is as wide as the text it shows asks (its hint is
            // for the whole format).
            const QToolButton* button = viewer.infoButton();
            const QString shown = button->text();
            const QFontMetrics metrics = button->fontMetrics();
            EXPECT_GE(button->width(), button->sizeHint().width() - metrics.horizontalAdvance(format) +
                                           metrics.horizontalAdvance(shown))
                << where;
            if (width >= least) {
                EXPECT_EQ(shown, format) << where;
                EXPECT_EQ(button->toolTip(), QStringLiteral("Project settings")) << where;
            } else if (shown != format) {
                ++shortened;
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << where << ": " << shown.toStdString();
                EXPECT_TRUE(format.startsWith(shown.chopped(1))) << where << ": " << shown.toStdString();
                EXPECT_TRUE(button->toolTip().contains(format)) << where;
            }
        }
    }
    EXPECT_GT(shortened, 0) << "the long format gives way squeezed beside the time of an hour-long movie";
    QSettings().remove(ViewerViewController::showsMetersKey);
}

TEST(PlayerView, LetterboxesTheMovieAndShowsStillsOfAnyShape)
{
    // A portrait canvas in a landscape view: pillars on both sides.
    EXPECT_EQ(aspectFitRect({9, 16}, {0, 0, 400, 320}), (Rect{110, 0, 180, 320}));
    EXPECT_EQ(aspectFitRect({16, 9}, {0, 0, 320, 400}), (Rect{0, 110, 320, 180}));
    EXPECT_EQ(aspectFitRect({0, 0}, {0, 0, 10, 10}), (Rect{5, 5, 0, 0}));

    PlayerView view;
    view.resize(400, 320);
    view.setCanvasSize({1080, 1920});
    EXPECT_EQ(view.movieRect(), view.stillRect());
    view.setShowingStill(true);
    EXPECT_TRUE(view.isMovieVisible()); // the still covers it exactly
    view.setShowingStill(false);
    view.setStillAspect(Size{1920, 1080});
    EXPECT_TRUE(view.isMovieVisible());
    EXPECT_EQ(view.stillRect(), (Rect{0, 47.5, 400, 225}));
    view.setShowingStill(true);
    EXPECT_FALSE(view.isMovieVisible()); // a still of another shape is shown alone

    // What one sees: an orange still over the view's background.
    QImage orange(16, 9, QImage::Format_RGB32);
    orange.fill(QColor(255, 128, 0));
    view.setStill(orange);
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(200, 160)), QColor(255, 128, 0));
    EXPECT_NE(QColor(shot.pixel(200, 20)), QColor(255, 128, 0));
}

TEST(PlayerView, OutlivesItsPlayer)
{
    // The view is left holding a player that is gone: it must let go of it
    // without touching it, and go on to show the next player's frames, and
    // only those.
    PlayerView view;
    auto first = std::make_unique<PreviewEngine>(PreviewEngine::Options{false, 4});
    view.setPlayer(&first->player());
    first.reset();

    PreviewEngine second(PreviewEngine::Options{false, 4});
    view.setPlayer(&second.player());
    Project project(64, 36, 30);
    project.backgroundColor = {1, 0, 0, 1};
    second.update(project, {});
    ASSERT_TRUE(runMainLoopUntil([&] { return !view.frame().isNull(); }, 20000)) << "the second player's frame";
    const QColor shown = view.frame().pixelColor(view.frame().width() / 2, view.frame().height() / 2);
    EXPECT_NEAR(shown.red(), 255, 3);
    EXPECT_NEAR(shown.green(), 0, 3);

    // Once the view lets go, what the player draws next no longer reaches it.
    view.setPlayer(nullptr);
    EXPECT_TRUE(view.frame().isNull());
    project.backgroundColor = {0, 0, 1, 1};
    second.update(project, {});
    runMainLoopFor(300);
    EXPECT_TRUE(view.frame().isNull());
}

TEST(PlayerView, ShowsThePlayersFrames)
{
    PreviewEngine engine(PreviewEngine::Options{false, 4});
    Project project(64, 36, 30);
    project.backgroundColor = {0, 0.5, 1, 1};
    project.texts.append(TextOverlay::make(UUID::random(), 0, 30, "x"));
    ViewerViewController::Editor e;
    auto transport = std::make_shared<ScriptedTransport>();
    e.transport = transport;
    transport->script.project = [&] { return project; };
    transport->script.shownFrame = [] { return std::int64_t(0); };
    e.player = &engine.player();
    e.levels = engine.sharedLevels();
    ViewerViewController viewer(e);
    viewer.resize(640, 420);
    viewer.show();
    engine.update(project, {});
    ASSERT_TRUE(runMainLoopUntil([&] { return !viewer.playerView()->frame().isNull(); }, 20000));
    // The picture box is inset 12 points; the 16:9 movie fills its width.
    QImage shot;
    QColor corner;
    const auto look = [&] {
        shot = viewer.grab().toImage();
        const Rect movie = viewer.playerView()->movieRect();
        const QPoint origin = viewer.playerView()->mapTo(&viewer, QPoint(0, 0));
        corner = shot.pixel(origin.x() + int(movie.x) + 10, origin.y() + int(movie.y) + 10);
        return corner.blue() > 128;
    };
    // The frame is on the view; the box around it is laid out in a turn of the loop.
    EXPECT_TRUE(runMainLoopUntil(look, 5000)) << "the movie's picture never showed";
    EXPECT_NEAR(corner.red(), 0, 3);
    EXPECT_NEAR(corner.green(), 128, 3); // the model keeps colours as sRGB values
    EXPECT_NEAR(corner.blue(), 255, 3);
    if (const char* path = std::getenv("RAVELMOSS_VIEWER_SHOT"))
        shot.save(path);
}

// A preview build that fails leaves the picture black (or on the last good
// build's frame): the viewer says why over the picture, in the words the
// export sheet shows for the same failure, whole however narrow the viewer
// is, until a build succeeds.
TEST(PlayerView, AFailedBuildIsSaidOverThePictureUntilABuildSucceeds)
{
    PreviewEngine engine(PreviewEngine::Options{false, 4});
    Project project(64, 36, 30);
    project.backgroundColor = {0, 0.5, 1, 1};
    project.texts.append(TextOverlay::make(UUID::random(), 0, 30, "x"));
    Project broken = project;
    broken.width = 0;
    Project shown = broken;
    ViewerViewController::Editor e;
    auto transport = std::make_shared<ScriptedTransport>();
    e.transport = transport;
    transport->script.project = [&] { return shown; };
    transport->script.shownFrame = [] { return std::int64_t(0); };
    e.player = &engine.player();
    e.levels = engine.sharedLevels();
    e.engine = &engine;
    ViewerViewController viewer(e);
    viewer.resize(ViewerViewController::leastWidth, 360);
    viewer.show();
    QLabel* label = viewer.buildFailureLabel();
    const QString message = QStringLiteral("The project's frame size must be between 1 and 8192 pixels on each side.");

    // Seen: shown whole, inside the viewer, its letters drawn light on its plate.
    const auto expectSaid = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(label->text(), message);
        const QRect area(label->mapTo(&viewer, QPoint(0, 0)), label->size());
        EXPECT_TRUE(viewer.rect().contains(area)) << "the message reaches outside the viewer";
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the message is cut";
        const QImage shot = viewer.grab().toImage();
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                ink += c.red() > 200 && c.green() > 200 && c.blue() > 200;
            }
        EXPECT_GT(ink, 100) << "no letters drawn";
    };

    engine.update(broken, {});
    ASSERT_TRUE(runMainLoopUntil([&] { return label->isVisible(); }, 20000)) << "the failed build was never said";
    runMainLoopFor(50); // laid out in a turn of the loop
    expectSaid("the first build failed");

    shown = project;
    viewer.projectDidChange();
    engine.update(project, {});
    ASSERT_TRUE(runMainLoopUntil([&] { return !label->isVisible(); }, 20000)) << "the message outlived a good build";
    ASSERT_TRUE(runMainLoopUntil([&] { return !viewer.playerView()->frame().isNull(); }, 20000));

    // Failing again, over the good build's picture, which stays.
    engine.update(broken, {});
    ASSERT_TRUE(runMainLoopUntil([&] { return label->isVisible(); }, 20000)) << "the second failure was never said";
    runMainLoopFor(50);
    expectSaid("a later build failed");
    EXPECT_GT(qBlue(viewer.playerView()->frame().pixel(2, 2)), 200) << "the good build's picture went";
}

} // namespace
} // namespace viewerTests
} // namespace ravelmoss

#include <QMenu>

namespace ravelmoss {
namespace viewerTests {
namespace {

TEST_F(ViewerCase, TheCameraMenuListsTheCamerasOrSaysThereIsNone)
{
    const av::CaptureDevice front{av::CaptureDevice::Kind::camera, "f", "Front"};
    const av::CaptureDevice desk{av::CaptureDevice::Kind::camera, "d", "Desk"};
    std::vector<av::CaptureDevice> cameras;
    std::vector<std::string> chosen;
    auto e = editor();
    e.cameras = [&] { return cameras; };
    e.currentCamera = [&]() -> std::optional<av::CaptureDevice> { return desk; };
    e.chooseCamera = [&](const av::CaptureDevice& c) { chosen.push_back(c.uniqueID); };
    ViewerViewController viewer(e);

    std::unique_ptr<QMenu> none(viewer.makeCameraMenu());
    ASSERT_EQ(none->actions().size(), 1);
    EXPECT_EQ(none->actions()[0]->text(), "Camera not available");
    EXPECT_FALSE(none->actions()[0]->isEnabled());

    cameras = {front, desk};
    std::unique_ptr<QMenu> two(viewer.makeCameraMenu());
    ASSERT_EQ(two->actions().size(), 2);
    EXPECT_EQ(two->actions()[0]->text(), "Front");
    EXPECT_FALSE(two->actions()[0]->isChecked());
    EXPECT_TRUE(two->actions()[1]->isChecked());
    two->actions()[0]->trigger();
    EXPECT_EQ(chosen, std::vector<std::string>{"f"});
}

} // namespace
} // namespace viewerTests
} // namespace ravelmoss
