#include "Ravelmoss/library/Thumbnailer.h"
#include "Ravelmoss/timeline/PlayheadView.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "Ravelmoss/timeline/tests/TimelineTesting.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss {
namespace timelineViewTests {
namespace {

using namespace ravelmoss::testing;
using Kind = TimelineView::DropIndicator::Kind;

TimelineView::DropIndicator drop(Kind kind, std::int64_t start, std::int64_t duration, std::optional<std::int64_t> row,
                                 std::int64_t index = 0)
{
    TimelineView::DropIndicator i;
    i.kind = kind;
    i.start = start;
    i.duration = duration;
    i.row = row;
    i.index = index;
    return i;
}

TEST(TimelineView, WithoutAnEditorItShowsAnEmptyProject)
{
    TimelineView view;
    view.resize(100, 100);
    view.resizeToFit();
    EXPECT_EQ(view.baseProject(), Project());
    EXPECT_EQ(view.width(), 416);
    EXPECT_EQ(view.height(), 232) << "one layer row and one empty audio row";
}

// A view that repaints counts its passes.
struct CountingView : TimelineView {
    int paints = 0;
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        TimelineView::paintEvent(event);
    }
};

TEST(TimelineView, NewThumbnailsRedrawIt)
{
    CountingView view;
    view.resize(400, 240);
    view.show();
    QApplication::processEvents();
    const int before = view.paints;
    foundation::NotificationCenter::defaultCenter().post(Thumbnailer::didLoad, &Thumbnailer::shared());
    QApplication::processEvents();
    EXPECT_GT(view.paints, before);
}

TEST(TimelineView, DropIndicatorsShowAsGhosts)
{
    Project project = twoClipProject(); // 60- and 90-frame clips
    MediaItem song = audioItem(3, 20);
    project.media.append(song);
    project.texts.append(TextOverlay::make(idOf(21), 0, 100, "low"));
    project.audioClips.append(audioClipOf(31, song, 0, 100, 0));
    FakeEditor editor(project);
    TimelineView view;
    view.setEditor(&editor);
    const UUID& ghost = TimelineView::ghostID();

    // A title on the row above the top one opens a new top row.
    view.setDropIndicator(drop(Kind::title, 10, 50, 1));
    Project shown = view.displayProject();
    ASSERT_EQ(shown.texts.size(), 2u);
    EXPECT_EQ(shown.texts[1].id, ghost);
    EXPECT_EQ(shown.texts[1].row, 1);
    EXPECT_EQ(shown.texts[0].row, 0);

    // An insert past the last clip appends; a length of 0 gives 1 frame.
    view.setDropIndicator(drop(Kind::insert, 0, 0, std::nullopt, 7));
    shown = view.displayProject();
    ASSERT_EQ(shown.clips.size(), 3u);
    EXPECT_EQ(shown.clips[2].id, ghost);
    EXPECT_EQ(shown.clips[2].duration, 1);

    // Audio on a taken row goes to the first free row from 0.
    view.setDropIndicator(drop(Kind::audio, 50, 30, 0));
    shown = view.displayProject();
    ASSERT_EQ(shown.audioClips.size(), 2u);
    EXPECT_EQ(shown.audioClips[1].id, ghost);
    EXPECT_EQ(shown.audioClips[1].row, 1);

    view.setDropIndicator(drop(Kind::overlay, 200, 30, 0));
    shown = view.displayProject();
    ASSERT_EQ(shown.overlays.size(), 1u);
    EXPECT_EQ(shown.overlays[0].id, ghost);
    EXPECT_EQ(shown.overlays[0].duration, 30);

    // A text effect for a title that is gone shows nothing.
    TimelineView::DropIndicator effect;
    effect.kind = Kind::textEffect;
    effect.title = idOf(99);
    view.setDropIndicator(effect);
    EXPECT_EQ(view.displayProject(), editor.document->project());
    effect.title = idOf(21);
    view.setDropIndicator(effect);
    ASSERT_TRUE(view.displayProject().texts[0].effects);
    EXPECT_EQ(view.displayProject().texts[0].effects->back().id, ghost);
}

TEST(TimelineView, DropSlotOfAMovedClip)
{
    Project project(1920, 1080, 30);
    MediaItem media = videoItem(1, 20);
    project.media.append(media);
    for (int n : {11, 12, 13})
        project.clips.append(clipOf(n, media, 100));
    FakeEditor editor(project);
    TimelineView view;
    view.setEditor(&editor);
    view.setPointsPerSecond(60);
    // B out: A 0…100, C 100…200 (midpoint 150).
    EXPECT_EQ(view.clipDropSlot(1, 16 + 2 * 120), 1);
    EXPECT_EQ(view.clipDropSlot(1, 16 + 2 * 160), 2);
    EXPECT_EQ(view.clipDropSlot(1, 0), 0);
    EXPECT_EQ(view.clipDropSlot(9, 100), 9) << "an index that names no clip";
}

TEST(TimelineView, SlidingClipsGlideAndSettle)
{
    Project project(1920, 1080, 30);
    MediaItem media = videoItem(1, 20);
    project.media.append(media);
    project.clips.append(clipOf(11, media, 50));
    project.clips.append(clipOf(12, media, 50));
    FakeEditor editor(project);
    TimelineView view;
    view.setEditor(&editor);
    view.setPointsPerSecond(60);

    view.animateSlide(); // B recorded at x 117
    Project shorter = project;
    shorter.removeClip(idOf(11));
    editor.document->replaceProject(shorter, "Delete");
    view.animateSlide(); // B now at x 16
    ASSERT_TRUE(view.isSliding());
    double expected = 101;
    EXPECT_DOUBLE_EQ(view.slideOffsets().at(idOf(12)), expected);
    for (int tick = 1; tick <= 15; ++tick) {
        view.slideStep();
        expected *= 0.7;
        ASSERT_TRUE(view.slideOffsets().contains(idOf(12))) << tick;
        EXPECT_NEAR(view.slideOffsets().at(idOf(12)), expected, 1e-9) << tick;
    }
    EXPECT_LT(expected, 0.5);
    view.slideStep(); // the 16th tick finds under half a point left
    EXPECT_TRUE(view.slideOffsets().empty());
    EXPECT_FALSE(view.isSliding());

    // A second jump while gliding adds what is left.
    view.stopSlideAnimation();
    view.animateSlide();
    editor.document->replaceProject(project, "Undo");
    view.animateSlide(); // B back to 117: -101
    view.slideStep();    // -70.7 left
    editor.document->replaceProject(shorter, "Redo");
    view.animateSlide(); // back to 16: -70.7 + 101
    EXPECT_NEAR(view.slideOffsets().at(idOf(12)), 101 - 70.7, 1e-9);

    // Moves of half a point or less start nothing; a reload with no drag
    // or drop stops the glide.
    view.reload();
    EXPECT_FALSE(view.isSliding());
    EXPECT_TRUE(view.slideOffsets().empty());
    view.animateSlide();
    view.animateSlide();
    EXPECT_FALSE(view.isSliding());
    view.setDropIndicator(drop(Kind::insert, 0, 30, std::nullopt, 0));
    EXPECT_TRUE(view.isSliding()) << "the ghost pushes B aside";
    view.reload();
    EXPECT_TRUE(view.isSliding()) << "a reload during a drop keeps the glide";
}

struct ScrollFixture : ::testing::Test {
    ScrollFixture()
    {
        Project project(1920, 1080, 30);
        MediaItem media = videoItem(1, 100);
        project.media.append(media);
        project.clips.append(clipOf(11, media, 3000)); // 100 s
        editor = std::make_unique<FakeEditor>(project);
        controller = std::make_unique<TimelineViewController>(editor.get(), nullptr);
        controller->resize(800, 300);
        controller->show();
        QApplication::processEvents();
    }
    TimelineView& view() { return *controller->timelineView(); }
    int scroll() { return controller->scrollArea()->horizontalScrollBar()->value(); }

    std::unique_ptr<FakeEditor> editor;
    std::unique_ptr<TimelineViewController> controller;
};

TEST_F(ScrollFixture, PlayheadFollowAndScrolling)
{
    view().setPointsPerSecond(60);
    view().resizeToFit();
    const Rect visible = view().visibleRect();
    ASSERT_GT(visible.width, 100);
    // The playhead 40 pt inside the right edge stays; 20 pt inside scrolls it to 60 pt from the left.
    editor->playheadFrame = std::int64_t(std::lround((visible.maxX() - 40 - 16) / 2));
    view().updatePlayhead(true);
    EXPECT_EQ(scroll(), 0);
    editor->playheadFrame = std::int64_t(std::lround((visible.maxX() - 20 - 16) / 2));
    view().updatePlayhead(true);
    EXPECT_EQ(scroll(), int(std::lround(16 + 2.0 * double(editor->playheadFrame) - 60)));

    view().scrollToX(-50);
    EXPECT_EQ(scroll(), 0);
    view().scrollToX(1e9);
    EXPECT_EQ(scroll(), view().width() - controller->scrollArea()->viewport()->width());
}

TEST_F(ScrollFixture, ZoomSliderFitAndReveal)
{
    TimelineViewController fresh(editor.get(), nullptr);
    EXPECT_NEAR(fresh.timelineView()->pointsPerSecond(), 38.13, 0.01);
    EXPECT_NEAR(fresh.sliderValue(), 0.45, 1e-4);

    controller->setZoom(500 * 1.5);
    EXPECT_DOUBLE_EQ(view().pointsPerSecond(), 600);
    EXPECT_NEAR(controller->sliderValue(), 1, 1e-4);
    controller->setZoom(5 * 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(view().pointsPerSecond(), 4);
    EXPECT_NEAR(controller->sliderValue(), 0, 1e-4);

    // The − and + beside the slider step the zoom as the menu does, within its range.
    controller->setZoom(60);
    QTest::mouseClick(controller->zoomInButton(), Qt::LeftButton);
    EXPECT_NEAR(view().pointsPerSecond(), 90, 1e-9);
    QTest::mouseClick(controller->zoomOutButton(), Qt::LeftButton);
    QTest::mouseClick(controller->zoomOutButton(), Qt::LeftButton);
    EXPECT_NEAR(view().pointsPerSecond(), 40, 1e-9);
    EXPECT_NEAR(controller->sliderValue(), std::log(10.0) / std::log(150.0), 1e-3);
    controller->setZoom(500);
    QTest::mouseClick(controller->zoomInButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view().pointsPerSecond(), 600);

    // Zooming keeps the playhead where it was in the visible area.
    controller->setZoom(60);
    editor->playheadFrame = 900; // 30 s
    view().scrollToX(1500);
    const double before = 16 + 60 * 30.0 - scroll();
    controller->setZoom(90);
    EXPECT_NEAR(16 + 90 * 30.0 - scroll(), before, 1.0);
    // A pinch keeps the point under the pointer.
    const double pointer = 2600;
    const double seconds = (pointer - 16) / 90;
    const double onScreen = pointer - scroll();
    controller->applyMagnify(1.1, pointer);
    EXPECT_NEAR(16 + 99 * seconds - scroll(), onScreen, 1.0);

    // The first refresh with frames zooms to fit, once.
    ASSERT_FALSE(controller->hasZoomedToFit());
    controller->refresh();
    EXPECT_TRUE(controller->hasZoomedToFit());
    const double width = controller->scrollArea()->viewport()->width();
    EXPECT_NEAR(view().pointsPerSecond(), std::max(4.0, (width - 72) / 100), 1e-9);
    controller->setZoom(50);
    controller->refresh();
    EXPECT_DOUBLE_EQ(view().pointsPerSecond(), 50);

    // A visible range neither zooms nor scrolls; an empty one does nothing.
    view().scrollToX(0);
    controller->revealRange(0, 30);
    EXPECT_DOUBLE_EQ(view().pointsPerSecond(), 50);
    controller->revealRange(2000, 2000);
    EXPECT_DOUBLE_EQ(view().pointsPerSecond(), 50);
    EXPECT_EQ(scroll(), 0);
    // A range past the right edge scrolls its end into view.
    controller->revealRange(2400, 2430);
    EXPECT_GE(view().visibleRect().maxX(), 16 + view().pointsPerSecond() * 81 - 1);
}

// A 100-second movie under ten rows of titles, taller than its 300-point
// pane, at 60 points a second (2 a frame, a major tick every 2 s).
struct TallFixture : ::testing::Test {
    TallFixture()
    {
        Project project(1920, 1080, 30);
        MediaItem media = videoItem(1, 100);
        project.media.append(media);
        project.clips.append(clipOf(11, media, 3000));
        for (int row = 0; row < 10; ++row) {
            TextOverlay title = TextOverlay::make(idOf(20 + row), 0, 600, "Row");
            title.row = row;
            project.texts.append(title);
        }
        editor = std::make_unique<FakeEditor>(project);
        controller = std::make_unique<TimelineViewController>(editor.get(), nullptr);
        controller->resize(800, 300);
        controller->show();
        QApplication::processEvents();
        view().setPointsPerSecond(60);
        view().resizeToFit();
        editor->playheadFrame = 300; // 10 s: x 616
        view().updatePlayhead(false);
    }
    TimelineView& view() { return *controller->timelineView(); }
    QScrollBar* across() { return controller->scrollArea()->horizontalScrollBar(); }
    QScrollBar* down() { return controller->scrollArea()->verticalScrollBar(); }
    // What the pane shows of the timeline, in the scroll area's coordinates.
    QImage shown() { return controller->scrollArea()->viewport()->grab().toImage(); }

    std::unique_ptr<FakeEditor> editor;
    std::unique_ptr<TimelineViewController> controller;
};

// Scrolled down to the last row, the pane still shows the ruler at its top,
// with the playhead's head on it, and a press there scrubs as it does on
// the ruler unscrolled.
TEST_F(TallFixture, TheRulerStaysInViewWhenTheRowsScroll)
{
    ASSERT_GT(down()->maximum(), 100) << "the rows fit: nothing to scroll";
    down()->setValue(down()->maximum());
    QApplication::processEvents();
    ASSERT_GT(-view().y(), 100);
    const QImage image = shown();
    // Between ticks (x 150): white 0.27 at the ruler's top edge, fading to
    // 0.22 at its bottom, 28 points down.
    const auto ruler = [](double y) {
        const double white = (0.27 - 0.05 * (y + 0.5) / 28) * 255;
        return QColor::fromRgbF(float(white / 255), float(white / 255), float(white / 255));
    };
    for (const int y : {2, 14, 25}) {
        const QColor seen = image.pixelColor(150, y);
        EXPECT_NEAR(seen.red(), ruler(y).red(), 3) << "y " << y;
        EXPECT_NEAR(seen.green(), ruler(y).green(), 3) << "y " << y;
        EXPECT_NEAR(seen.blue(), ruler(y).blue(), 3) << "y " << y;
    }
    // The playhead's head: a triangle of its colour (1, 0.82, 0.2) hanging
    // 9 points from the ruler's top at x 616.
    const QColor head = image.pixelColor(616, 2);
    EXPECT_GT(head.red(), 230);
    EXPECT_NEAR(head.green(), 209, 25);
    EXPECT_LT(head.blue(), 90);

    // A press 10 points below the top scrubs: the playhead goes near the
    // frame under the pointer (x 400: frame 192), and nothing is selected.
    const QPoint onRuler(400, -view().y() + 10);
    QTest::mousePress(&view(), Qt::LeftButton, {}, onRuler);
    EXPECT_EQ(view().mode().kind, TimelineView::DragMode::Kind::scrub);
    QTest::mouseRelease(&view(), Qt::LeftButton, {}, onRuler);
    EXPECT_NEAR(double(editor->playheadFrame), 192, 15);
    EXPECT_TRUE(editor->selected.empty());
}

// The wheel scrolls the rows; with Shift it scrolls the movie sideways,
// down to the right and up to the left, and leaves the rows where they are.
TEST_F(TallFixture, ShiftWithTheWheelScrollsSideways)
{
    const auto turn = [&](int notches, Qt::KeyboardModifiers modifiers) {
        const QPointF at(300, 150);
        QWheelEvent wheel(at, view().mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view(), &wheel);
    };
    ASSERT_EQ(across()->value(), 0);
    ASSERT_EQ(down()->value(), 0);
    turn(-2, Qt::ShiftModifier);
    const int right = across()->value();
    EXPECT_GT(right, 0) << "Shift and the wheel down scroll to the right";
    EXPECT_EQ(down()->value(), 0);
    EXPECT_LT(right, across()->pageStep()) << "by wheel steps, not by pages";
    turn(1, Qt::ShiftModifier);
    EXPECT_GT(across()->value(), 0);
    EXPECT_LT(across()->value(), right) << "up goes back to the left";
    const int left = across()->value();

    // Sent to the view, a plain turn would go to its scroll area by way of
    // the viewport; here it is handed there as Qt hands on one the view
    // leaves.
    QWheelEvent plain(QPointF(300, 150), view().mapToGlobal(QPointF(300, 150)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view(), &plain);
    EXPECT_FALSE(plain.isAccepted()) << "the view keeps a plain turn from its scroll area";
    QApplication::sendEvent(controller->scrollArea()->viewport(), &plain);
    EXPECT_GT(down()->value(), 0) << "the rows scroll";
    EXPECT_EQ(across()->value(), left);
}

// A project longer than any widget can be wide (the longest a file may hold
// is 48 hours; Qt's widgets stop near 7.8 hours at the closest zoom): the
// view and its playhead stop at the largest size Qt allows.
TEST(TimelineView, AProjectWiderThanAnyWidgetStopsAtTheLargest)
{
    Project project(1920, 1080, 30);
    MediaItem media = videoItem(1, 100);
    project.media.append(media);
    struct Case {
        const char* what;
        std::int64_t duration;
    };
    for (const Case& c : {Case{"48 hours", 30 * 3600 * 48}, Case{"beyond int", std::int64_t(1) << 40}}) {
        SCOPED_TRACE(c.what);
        Project longer = project;
        longer.clips.append(clipOf(11, media, c.duration));
        FakeEditor editor(longer);
        TimelineViewController controller(&editor, nullptr);
        controller.resize(800, 300);
        TimelineView& view = *controller.timelineView();
        view.setPointsPerSecond(600);
        view.resizeToFit();
        EXPECT_EQ(view.width(), QWIDGETSIZE_MAX);
        EXPECT_GT(view.height(), 0);
        editor.playheadFrame = c.duration - 1;
        view.updatePlayhead(false);
        EXPECT_GT(view.playheadView()->x(), 0);
        EXPECT_LE(view.playheadView()->x(), QWIDGETSIZE_MAX);
    }
}

// The timeline spans its whole area from the first showing on, and after
// every later change of size: its lanes and the drop hint don't stop short
// where the area was before it was laid out.
TEST(TimelineViewController, TheTimelineSpansItsAreaFromTheFirstShowing)
{
    FakeEditor editor(Project(1920, 1080, 30));
    TimelineViewController controller(&editor, nullptr);
    for (const QSize size : {QSize(1000, 300), QSize(1300, 320), QSize(900, 280)}) {
        controller.resize(size);
        controller.show();
        const QWidget* area = controller.scrollArea()->viewport();
        EXPECT_TRUE(testing::turnUntil(
            [&] {
                return area->width() > size.width() - 40 && controller.timelineView()->width() >= area->width() &&
                       controller.timelineView()->height() >= area->height();
            }))
            << size.width() << " wide: the timeline is " << controller.timelineView()->width() << " × "
            << controller.timelineView()->height() << " in an area of " << area->width() << " × " << area->height();
    }
}

TEST(TimelineViewController, AnEmptyProjectNeverZoomsToFit)
{
    FakeEditor editor(Project(1920, 1080, 30));
    std::vector<QString> sent;
    TimelineViewController controller(&editor, [&](const QString& action) { sent.push_back(action); });
    controller.resize(800, 300);
    controller.refresh();
    EXPECT_FALSE(controller.hasZoomedToFit());
    controller.voiceoverButton()->click();
    EXPECT_EQ(sent, std::vector<QString>{"recordVoiceover:"});
}

} // namespace
} // namespace timelineViewTests
} // namespace ravelmoss
