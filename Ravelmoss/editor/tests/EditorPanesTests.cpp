// The panes the editor window hosts and the commands that reach into them:
// the library, Delete in a focused grid, Add as Overlay, and the timeline's zoom.
#include "Ravelmoss/editor/EditorWindow.h"

#include "PaneWindow.h"
#include "Ravelmoss/controls/AppStyle.h"
#include "Ravelmoss/controls/TimecodeField.h"
#include "Ravelmoss/document/AppDelegate.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/inspector/InspectorPanel.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/library/LibraryGridController.h"
#include "Ravelmoss/library/LibraryViewController.h"
#include "Ravelmoss/timeline/TimelineLayout.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "core/model/EffectLayer.h"
#include "core/model/Transition.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ravelmoss {
namespace {

// An open window on the two-clip project: media first.mov, second.mov,
// music.m4a and still.png (positions 0 to 3), clips 0 ..< 60 and 60 ..< 120.
struct PaneFixture : testing::PaneWindow {
    using PaneWindow::PaneWindow;
    LibraryViewController& library() { return *editor().library(); }
};

TEST(EditorPanes, TheLibraryFollowsTheProjectAndAddsSelectedMediaAsOverlays)
{
    PaneFixture f;
    ASSERT_TRUE(f.editor().library());
    EXPECT_TRUE(f.window->isAncestorOf(f.editor().library()));
    EXPECT_FALSE(f.library().emptyState().isVisible());

    // Nothing chosen in the library: nothing to lay over the movie.
    EXPECT_FALSE(f.editor().validate("addOverlay:"));

    // Audio can't lie over the picture: of a video, the music and a still,
    // the video and the still become overlays at the playhead.
    f.library().mediaGrid().view();
    f.library().mediaGrid().setSelection({0, 2, 3}, true);
    const std::vector<UUID> expected{f.first.id, f.still.id};
    EXPECT_EQ(f.editor().addSelectedMediaAsOverlay(), expected);
    EXPECT_TRUE(f.editor().validate("addOverlay:"));
    f.editor().setPlayhead(15);
    EXPECT_TRUE(f.editor().perform("addOverlay:"));
    const Project& added = f.document().project();
    ASSERT_EQ(added.overlays.size(), 2u);
    EXPECT_EQ(added.overlays[0].start, 15);
    EXPECT_EQ(f.undoName(), "Add Overlays");

    // A change of the project reaches the pane: with its media gone it
    // shows its empty state again.
    f.document().edit("Remove All", std::nullopt, [&](Project& p) {
        for (const MediaItem& item : f.project.media)
            p.removeMediaItems(item.id);
    });
    EXPECT_TRUE(f.library().emptyState().isVisible());
    EXPECT_FALSE(f.editor().validate("addOverlay:"));
}

TEST(EditorPanes, DeleteGoesToTheFocusedLibraryGridElseToTheSelection)
{
    PaneFixture f;
    const UUID kept = f.clip(1).id;
    f.editor().setSelection({Selection::clip(kept)});
    GridCollectionView* grid = f.library().mediaGrid().view();
    f.library().mediaGrid().setSelection({2, 3}, true);

    // With the timeline focused the grid's tiles are not Delete's business.
    f.editor().timeline()->timelineView()->setFocus();
    EXPECT_EQ(f.editor().libraryGridToDelete(), nullptr);

    grid->setFocus();
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_EQ(f.editor().libraryGridToDelete(), grid);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(f.document().project().media.size(), 2u);
    EXPECT_EQ(f.document().project().clips.size(), 2u);
    EXPECT_EQ(f.undoName(), "Remove 2 Media Items");
    EXPECT_EQ(f.editor().selection(), SelectionSet{Selection::clip(kept)}) << "the timeline's selection stays";

    // With nothing selected on the timeline, Delete is still offered while
    // the focused grid has a tile to delete, and the menu's Delete uses it.
    f.editor().setSelection({});
    f.library().mediaGrid().setSelection({0}, true);
    EXPECT_TRUE(f.editor().validate("delete:"));
    EXPECT_TRUE(f.editor().perform("delete:"));
    EXPECT_EQ(f.undoName(), "Remove Media");
    EXPECT_EQ(f.document().project().clips.size(), 1u) << "the clip of the removed video went with it";
    f.library().mediaGrid().setSelection({}, true);
    EXPECT_FALSE(f.editor().validate("delete:"));

    // Back on the timeline, Delete deletes the timeline's selection.
    f.editor().setSelection({Selection::clip(kept)});
    f.editor().timeline()->timelineView()->setFocus();
    QTest::keyClick(f.editor().timeline()->timelineView(), Qt::Key_Backspace);
    EXPECT_EQ(f.document().project().clips.size(), 0u);
    EXPECT_EQ(f.undoName(), "Delete Clip");
}

TEST(EditorPanes, SelectAllAndTheArrowsChooseTilesOfTheFocusedMediaGrid)
{
    PaneFixture f{testing::PaneWindow::WithMenuBar{}};
    LibraryGridController& grid = f.library().mediaGrid();
    GridCollectionView* view = grid.view();
    QWindow* window = f.window->windowHandle();
    QAction* selectAll = f.window->findChild<QAction*>(QStringLiteral("selectAll:"));
    ASSERT_TRUE(selectAll);
    // A key equivalent runs its command once the window has checked it can
    // apply, which it does as the focus moves.
    const auto offered = [&] { return testing::turnUntil([&] { return selectAll->isEnabled(); }); };

    // The timeline focused: Ctrl+A is the timeline's Select All.
    f.editor().timeline()->timelineView()->setFocus();
    ASSERT_TRUE(offered());
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.editor().selection().size(), 2u) << "both clips";
    EXPECT_TRUE(grid.selection().empty());

    // The grid focused: every tile, and the timeline's items stay as they were.
    f.editor().setSelection({});
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(f.editor().libraryGridToSelectAll(), view);
    ASSERT_TRUE(offered());
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid.selection(), (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(f.editor().selection().empty());
    grid.setSelection({}, false);
    EXPECT_TRUE(f.editor().perform("selectAll:")) << "the menu's Select All";
    EXPECT_EQ(grid.selection(), (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(f.editor().selection().empty());

    // Up and Down, with no title to nudge, move the grid's choice a row; the
    // playhead stays.
    f.editor().setPlayhead(30);
    grid.setSelection({0}, false);
    const auto below = view->layout().verticalNeighbour(0, 1);
    ASSERT_TRUE(below) << "the pane shows the four tiles in two rows at least";
    const int second = grid.shownOrder()[*below];
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(grid.selection(), std::set<int>{second});
    QTest::keyClick(window, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(grid.selection(), grid.shownBetween(0, second)) << "Shift-Up extends back a row";
    EXPECT_EQ(f.editor().playhead(), 30);

    // Delete removes every chosen tile's media as one step.
    f.editor().perform("selectAll:");
    QTest::keyClick(window, Qt::Key_Delete);
    EXPECT_EQ(f.document().project().media.size(), 0u);
    EXPECT_EQ(f.undoName(), "Remove 4 Media Items");
}

TEST(EditorPanes, SelectAllIsOfferedWhileTheFocusedMediaGridHasTiles)
{
    // Media and nothing on the timeline: Select All has the grid's tiles
    // only, and is offered only where the grid has the keyboard.
    PaneFixture f;
    f.document().edit("Remove Clips", std::nullopt, [&](Project& p) {
        p.removeClip(f.clip(0).id);
        p.removeClip(f.clip(1).id);
    });
    ASSERT_EQ(f.document().project().clips.size(), 0u);
    f.editor().timeline()->timelineView()->setFocus();
    EXPECT_FALSE(f.editor().validate("selectAll:"));
    f.library().mediaGrid().view()->setFocus();
    EXPECT_TRUE(f.editor().validate("selectAll:"));
    // A grid of one tile at a time leaves Select All to the timeline.
    f.library().switchTab(2);
    f.library().transitionsGrid().view()->setFocus();
    ASSERT_TRUE(f.library().transitionsGrid().view()->hasFocus());
    EXPECT_EQ(f.editor().libraryGridToSelectAll(), nullptr);
    EXPECT_FALSE(f.editor().validate("selectAll:"));
}

TEST(EditorPanes, TheMediaGridsChoiceStaysOnItsMediaWhenTheListChanges)
{
    PaneFixture f;
    LibraryGridController& grid = f.library().mediaGrid();
    GridCollectionView* view = grid.view();
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());

    // Deleting second.mov leaves nothing chosen: the music now in its place
    // was never chosen, and a second Delete must not remove it.
    grid.setSelection({1}, false);
    QTest::keyClick(f.window->windowHandle(), Qt::Key_Delete);
    ASSERT_EQ(f.document().project().media.size(), 3u);
    EXPECT_TRUE(grid.selection().empty());
    QTest::keyClick(f.window->windowHandle(), Qt::Key_Delete);
    EXPECT_EQ(f.document().project().media.size(), 3u);

    // A change made elsewhere moves the still: its tile stays chosen.
    grid.setSelection({2}, false); // still.png
    f.document().edit("Remove First", std::nullopt, [&](Project& p) { p.removeMediaItems(f.first.id); });
    EXPECT_EQ(grid.selection(), std::set<int>{1});
    EXPECT_EQ(f.library().mediaIDs(grid.selection()), std::vector<UUID>{f.still.id});
}

TEST(EditorPanes, TheTimelineOpensFittedAndZoomsByHalvesAndThirds)
{
    PaneFixture f;
    TimelineViewController& timeline = *f.editor().timeline();
    // Fitted to the pane's width once the window is on screen: 4 seconds of
    // movie fill the visible width less the 32 + 40 points of margin.
    const double width = timeline.scrollArea()->viewport()->width();
    ASSERT_GT(width, 300);
    EXPECT_TRUE(testing::turnUntil(
        [&] { return std::abs(timeline.timelineView()->pointsPerSecond() - (width - 72) / 4) < 0.01; }))
        << timeline.timelineView()->pointsPerSecond() << " for a width of " << width;

    timeline.setZoom(60);
    for (int i = 0; i < 3; ++i)
        f.editor().perform("zoomIn:");
    EXPECT_NEAR(timeline.timelineView()->pointsPerSecond(), 202.5, 1e-9);
    timeline.setZoom(4);
    f.editor().perform("zoomOut:");
    EXPECT_EQ(timeline.timelineView()->pointsPerSecond(), 4) << "the timeline's least zoom";
    f.editor().perform("zoomToFit:");
    EXPECT_NEAR(timeline.timelineView()->pointsPerSecond(), (width - 72) / 4, 0.01);
    EXPECT_TRUE(f.editor().validate("zoomIn:"));
    EXPECT_EQ(f.document().history().count(), 0) << "zooming edits nothing";
}

} // namespace
} // namespace ravelmoss

namespace ravelmoss {
namespace {

TEST(EditorPanes, AHiddenPaneComesBackAtTheSizeItHad)
{
    QSettings().remove("ViewerWidth");
    testing::PaneWindow f;
    // Wide enough for a library wider than half the top area, whatever the
    // test screen's size.
    f.window->resize(1440, 900);
    auto* outer = qobject_cast<QSplitter*>(f.window->centralWidget());
    ASSERT_TRUE(outer);
    auto* top = qobject_cast<QSplitter*>(outer->widget(0));
    ASSERT_TRUE(top);
    // Once the window has laid out its panes.
    ASSERT_TRUE(testing::turnUntil(
        [&] { return f.window->width() == 1440 && outer->sizes().value(1) > 0 && top->sizes().value(0) > 0; }));
    QTest::qWait(100);
    using Pane = EditorWindowController::Pane;

    // A low timeline, well under its least width: it comes back as low.
    const int outerTotal = outer->sizes().value(0) + outer->sizes().value(1);
    const int low = std::max(outer->widget(1)->minimumHeight(), outer->widget(1)->minimumSizeHint().height()) + 10;
    outer->setSizes({outerTotal - low, low});
    ASSERT_EQ(outer->sizes().value(1), low);
    f.editor().setPaneShown(Pane::timeline, false);
    EXPECT_EQ(outer->sizes().value(1), 0);
    f.editor().setPaneShown(Pane::timeline, true);
    EXPECT_EQ(outer->sizes().value(1), low);

    // A library wider than half the top area comes back as wide.
    const int topTotal = top->sizes().value(0) + top->sizes().value(1);
    const int viewerLeast = std::max(top->widget(1)->minimumWidth(), top->widget(1)->minimumSizeHint().width());
    const int wide = std::min(topTotal - viewerLeast - 10, topTotal * 3 / 4);
    ASSERT_GT(wide, topTotal / 2) << "the window leaves the library room";
    top->setSizes({wide, topTotal - wide});
    ASSERT_EQ(top->sizes().value(0), wide);
    f.editor().setPaneShown(Pane::library, false);
    EXPECT_EQ(top->sizes().value(0), 0);
    f.editor().setPaneShown(Pane::library, true);
    EXPECT_EQ(top->sizes().value(0), wide);
}

TEST(EditorPanes, TheViewerKeepsItsTimeAndFormatWholeFromTheSmallestWindowToALargeOne)
{
    // The viewer's control bar needs more than the viewer's least 420: the
    // library, not the bar, gives way in a small window.
    QSettings().remove("ViewerWidth");
    testing::PaneWindow f;
    ViewerViewController& viewer = *f.editor().viewer();
    const QString format = ViewerViewController::formatTitle(f.document().project());
    for (const QSize size : {QSize(1024, 700), QSize(960, 640), QSize(1600, 1000), QSize(1920, 1080)}) {
        f.window->resize(size);
        const std::string where = std::to_string(size.width()) + " wide";
        EXPECT_TRUE(testing::turnUntil(
            [&] {
                return f.window->width() == size.width() && viewer.width() >= viewer.minimumSizeHint().width() &&
                       viewer.infoButton()->text() == format;
            }))
            << where << ": the viewer is " << viewer.width() << " wide for a least width of "
            << viewer.minimumSizeHint().width() << " and shows " << viewer.infoButton()->text().toStdString();
        EXPECT_GE(viewer.currentField()->width(), viewer.currentField()->sizeHint().width()) << where;
        EXPECT_GE(viewer.totalLabel()->width(), viewer.totalLabel()->sizeHint().width()) << where;
        EXPECT_GE(f.editor().library()->width(), 280) << where;
    }
}

TEST(EditorPanes, TheTimelineHeaderStripMovesTheDividerAboveIt)
{
    QSettings().remove("ViewerWidth");
    // Room for a top area 560 high over the timeline's least height, and for
    // a 560 library beside the viewer.
    testing::keepEditorWindowFrame({1440, 900});
    testing::PaneWindow f;
    ASSERT_EQ(f.window->size(), QSize(1440, 900)) << "the window opens with the frame it was left with";
    auto* outer = qobject_cast<QSplitter*>(f.window->centralWidget());
    ASSERT_TRUE(outer);
    auto* top = qobject_cast<QSplitter*>(outer->widget(0));
    ASSERT_TRUE(top);
    EXPECT_TRUE(testing::turnUntil([&] { return outer->sizes().value(0) == 560; }))
        << "every window starts with the top area 560 high, not " << outer->sizes().value(0);
    EXPECT_EQ(top->sizes().value(0), 560) << "the library, without a viewer width kept";
    QWidget* grip = f.window->findChild<QWidget*>("dividerGrip");
    ASSERT_TRUE(grip);
    EXPECT_TRUE(testing::turnUntil([&] { return grip->isVisible(); }));
    // The strip lies between the header's tools and its zoom controls.
    const auto gap = f.editor().timeline()->headerGapRect();
    ASSERT_TRUE(gap);
    EXPECT_EQ(grip->geometry(), QRectF(gap->x, gap->y, gap->width, gap->height).toAlignedRect());

    const QPoint middle = grip->rect().center();
    QTest::mousePress(grip, Qt::LeftButton, {}, middle);
    QTest::mouseMove(grip, middle - QPoint(0, 60));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, middle - QPoint(0, 60));
    EXPECT_EQ(outer->sizes().value(0), 500);

    // Dragged far down, the timeline keeps its least height.
    QTest::mousePress(grip, Qt::LeftButton, {}, middle);
    QTest::mouseMove(grip, middle + QPoint(0, 2000));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, middle + QPoint(0, 2000));
    EXPECT_EQ(outer->sizes().value(1), outer->widget(1)->minimumHeight());

    // A kept viewer width is what the next window's viewer gets.
    QSettings().setValue("ViewerWidth", 700.0);
    testing::keepEditorWindowFrame({1440, 900});
    testing::PaneWindow next;
    auto* nextTop = qobject_cast<QSplitter*>(qobject_cast<QSplitter*>(next.window->centralWidget())->widget(0));
    EXPECT_TRUE(testing::turnUntil([&] { return nextTop->sizes().value(1) == 700; })) << nextTop->sizes().value(1);
    QSettings().remove("ViewerWidth");
}

TEST(EditorPanes, PreviewsAreDrawnNoLargerThanTheViewerShowsThem)
{
    // A 1920 × 1080 canvas in a window whose viewer shows far less: the
    // preview is drawn at the step of the canvas's size just above the
    // viewer's picture (a quarter, a third, a half, two thirds, three
    // quarters), and at full size once the picture needs more.
    Project big = testing::TwoClipProject().project;
    big.width = 1920;
    big.height = 1080;
    testing::PaneWindow f(big);
    PreviewEngine* engine = f.editor().previewEngine();
    ASSERT_TRUE(engine);
    PlayerView* view = f.editor().viewer()->playerView();
    const double steps[] = {0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75};
    for (const QSize size : {QSize(900, 700), QSize(1400, 900)}) {
        const QSize before = view->size();
        const bool resized = f.window->size() != size;
        f.window->resize(size);
        const auto neededNow = [&] {
            const Rect shown = view->movieRect();
            const double scale = view->devicePixelRatioF();
            return std::max(std::ceil(shown.width * scale) / 1920, std::ceil(shown.height * scale) / 1080);
        };
        const auto stepNow = [&]() -> std::optional<std::pair<int, int>> {
            const double n = neededNow();
            const auto step = std::find_if(std::begin(steps), std::end(steps), [&](double s) { return s >= n; });
            if (step == std::end(steps))
                return std::nullopt;
            return std::pair{int(std::ceil(1920 * *step)), int(std::ceil(1080 * *step))};
        };
        // The window lays out its panes, and the viewer tells the engine
        // the size it shows, in later turns of the event loop.
        EXPECT_TRUE(testing::turnUntil(
            [&] { return (!resized || view->size() != before) && engine->maximumRenderSize() == stepNow(); }))
            << "the preview size follows the viewer";
        const Rect movie = view->movieRect();
        const double ratio = view->devicePixelRatioF();
        const double needed = neededNow();
        ASSERT_GT(needed, 0) << "the viewer is laid out";
        const auto chosen = std::find_if(std::begin(steps), std::end(steps), [&](double s) { return s >= needed; });
        if (chosen == std::end(steps)) {
            EXPECT_FALSE(engine->maximumRenderSize().has_value()) << "full size for " << needed;
            continue;
        }
        const auto wanted = std::pair{int(std::ceil(1920 * *chosen)), int(std::ceil(1080 * *chosen))};
        ASSERT_TRUE(engine->maximumRenderSize().has_value()) << "a step for " << needed;
        EXPECT_EQ(*engine->maximumRenderSize(), wanted) << "for " << needed;
        // Never smaller than the picture on show.
        EXPECT_GE(engine->maximumRenderSize()->first, int(movie.width * ratio));
    }
}

} // namespace
} // namespace ravelmoss

namespace ravelmoss {
namespace {

// A right-click on a clip selects it and opens its menu; the playhead stays
// where the user left it.
TEST(EditorPanes, ARightClickOnAClipLeavesThePlayhead)
{
    testing::PaneWindow f;
    f.editor().setPlayhead(20);
    TimelineView* view = f.editor().timeline()->timelineView();
    const TimelineLayout layout(view->displayProject(), view->pointsPerSecond());
    const double x = layout.x(90); // inside the second clip
    std::optional<int> y;
    for (int row = 0; row < view->height() && !y; ++row)
        if (layout.hit({x, double(row)}).kind == TimelineLayout::Hit::Kind::clipBody)
            y = row + 8;
    ASSERT_TRUE(y.has_value());
    bool menuShown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuShown = true;
            popup->close();
        }
    });
    closer.start(20);
    // As the desktop delivers it: the press, then the context menu event.
    const QPoint at(int(x), *y);
    QTest::mousePress(view, Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &menuEvent);
    QTest::mouseRelease(view, Qt::RightButton, {}, at);
    EXPECT_TRUE(testing::turnUntil([&] { return menuShown; })) << "the clip's menu opened";
    EXPECT_EQ(f.editor().selection(), SelectionSet{Selection::clip(f.clip(1).id)});
    EXPECT_EQ(f.editor().playhead(), 20);
    QApplication::processEvents();
    EXPECT_EQ(f.editor().playhead(), 20);
    EXPECT_EQ(f.editor().shownFrame(), 20) << "the viewer stays on the playhead too";
}

} // namespace
} // namespace ravelmoss

namespace ravelmoss {
namespace {

QSplitter* outerSplit(testing::PaneWindow& f) { return qobject_cast<QSplitter*>(f.window->centralWidget()); }
QSplitter* topSplit(testing::PaneWindow& f) { return qobject_cast<QSplitter*>(outerSplit(f)->widget(0)); }

// Once the window on screen has given every pane its share.
bool waitForPanes(testing::PaneWindow& f)
{
    const bool laidOut = testing::turnUntil(
        [&] {
            const QList<int> outer = outerSplit(f)->sizes();
            const QList<int> top = topSplit(f)->sizes();
            return outer.value(0) > 0 && outer.value(1) > 0 && top.value(0) > 0 && top.value(1) > 0;
        });
    QApplication::processEvents();
    return laidOut;
}

// Both panes are shown in a new window, so both buttons are lit from the
// start, and one click hides its pane.
TEST(EditorPanes, ThePaneButtonsAreLitAtFirstSightAndOneClickHidesAPane)
{
    QSettings().remove("ViewerWidth");
    testing::PaneWindow f;
    auto* library = f.window->findChild<QToolButton*>("paneLibrary");
    auto* timeline = f.window->findChild<QToolButton*>("paneTimeline");
    ASSERT_TRUE(library && timeline);
    ASSERT_TRUE(waitForPanes(f));
    EXPECT_TRUE(library->isChecked()) << "the library is shown";
    EXPECT_TRUE(timeline->isChecked()) << "the timeline is shown";

    struct Case {
        QToolButton* button;
        QSplitter* split;
        int index;
    };
    for (const Case& c : {Case{library, topSplit(f), 0}, Case{timeline, outerSplit(f), 1}}) {
        const std::string name = c.button->objectName().toStdString();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(c.split->sizes().value(c.index), 0) << name << ": one click hides the pane";
        EXPECT_FALSE(c.button->isChecked()) << name;
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_GT(c.split->sizes().value(c.index), 0) << name << ": the next click shows it again";
        EXPECT_TRUE(c.button->isChecked()) << name;
    }
}

// The application's own look (its style and dark colours) for as long as
// a test needs it; the tests' default look comes back after.
struct AppLook {
    AppLook() : palette(QApplication::palette()), style(QApplication::style()->name())
    {
        QApplication::setStyle(makeAppStyle());
        QApplication::setPalette(AppDelegate::darkPalette());
    }
    ~AppLook()
    {
        QApplication::setStyle(QStyleFactory::create(style));
        QApplication::setPalette(palette);
    }
    QPalette palette;
    QString style;
};

// The grey level of the middle pixel of a button's face, where the symbol
// doesn't reach: the ring between its edge (2 points in) and its symbol.
int faceGrey(const QImage& drawn, const QSize& iconSize)
{
    const QRect icon(QPoint((drawn.width() - iconSize.width()) / 2, (drawn.height() - iconSize.height()) / 2),
                     iconSize);
    std::vector<int> greys;
    for (int y = 2; y < drawn.height() - 2; ++y)
        for (int x = 2; x < drawn.width() - 2; ++x)
            if (!icon.contains(x, y))
                greys.push_back(qGray(drawn.pixel(x, y)));
    if (greys.empty())
        return -1;
    std::nth_element(greys.begin(), greys.begin() + long(greys.size() / 2), greys.end());
    return greys[greys.size() / 2];
}

// A pane button is lit while its pane is shown, like the viewer's loop
// button: a shown pane's button stands on a face of its own, a hidden
// pane's button is the bare symbol on the toolbar. Probed where a person
// sees it, in the window as drawn, with the pointer away from the buttons.
TEST(EditorPanes, APaneButtonHasAFaceOnlyWhileItsPaneIsShown)
{
    AppLook look;
    QSettings().remove("ViewerWidth");
    testing::PaneWindow f;
    ASSERT_TRUE(waitForPanes(f));
    auto* toolbar = f.window->findChild<QToolBar*>("EditorToolbar");
    auto* library = f.window->findChild<QToolButton*>("paneLibrary");
    auto* timeline = f.window->findChild<QToolButton*>("paneTimeline");
    ASSERT_TRUE(toolbar && library && timeline);
    const auto drawn = [&](QWidget* widget) {
        QTest::mouseMove(f.window, QPoint(f.window->width() / 2, f.window->height() / 2));
        QApplication::processEvents();
        return f.window->grab(QRect(widget->mapTo(f.window, QPoint(0, 0)), widget->size())).toImage();
    };
    // The toolbar's own grey, halfway across it where nothing stands.
    const QImage bar = drawn(toolbar);
    const int background = qGray(bar.pixel(bar.width() / 2, bar.height() / 2));

    for (QToolButton* button : {library, timeline}) {
        const std::string name = button->objectName().toStdString();
        ASSERT_TRUE(button->isChecked()) << name;
        const int shown = faceGrey(drawn(button), button->iconSize());
        EXPECT_GE(std::abs(shown - background), 12)
            << name << ": with its pane shown the face is grey " << shown << ", the toolbar " << background;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_FALSE(button->isChecked()) << name;
        const int hidden = faceGrey(drawn(button), button->iconSize());
        EXPECT_LE(std::abs(hidden - background), 3)
            << name << ": with its pane hidden the face is grey " << hidden << ", the toolbar " << background;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(button->isChecked()) << name;
        EXPECT_EQ(faceGrey(drawn(button), button->iconSize()), shown) << name << ": lit again";
    }
}

// The viewer's width is kept whenever the top area is resized, by its
// divider or by the window, but not while the library is hidden (the viewer
// then fills the width) and not while a window restores its layout.
TEST(EditorPanes, TheViewerWidthIsKeptAtEveryResizeOfTheTopArea)
{
    QSettings().remove("ViewerWidth");
    testing::PaneWindow f;
    QSplitter* top = topSplit(f);
    ASSERT_TRUE(waitForPanes(f));
    const auto stored = [] { return QSettings().value("ViewerWidth", 0.0).toDouble(); };

    // The window made wider, then narrower: each width the viewer ends up
    // with is kept.
    for (const int width : {1600, 1500}) {
        const int before = top->widget(1)->width();
        f.window->resize(width, f.window->height());
        ASSERT_TRUE(testing::turnUntil(
            [&] { return f.window->width() == width && top->widget(1)->width() != before; }))
            << "the viewer is resized in a " << width << " window";
        EXPECT_EQ(stored(), double(top->widget(1)->width())) << "in a " << width << " window";
    }
    const int wider = top->widget(1)->width();

    // With the library hidden, nothing is kept.
    const double kept = stored();
    f.editor().setPaneShown(EditorWindowController::Pane::library, false);
    const int widest = f.window->width() + 80;
    f.window->resize(widest, f.window->height());
    ASSERT_TRUE(
        testing::turnUntil([&] { return f.window->width() == widest && top->widget(1)->width() > wider + 80; }));
    QApplication::processEvents();
    EXPECT_EQ(stored(), kept) << "the viewer filling the width is not a width the user gave it";
    f.editor().setPaneShown(EditorWindowController::Pane::library, true);
    QApplication::processEvents();

    // A new window restores the kept width, whatever its panes passed
    // through while it was laid out.
    QSettings().setValue("ViewerWidth", 600.0);
    testing::PaneWindow next;
    QSplitter* nextTop = topSplit(next);
    EXPECT_TRUE(testing::turnUntil([&] { return nextTop->sizes().value(1) == 600; })) << nextTop->sizes().value(1);
    EXPECT_EQ(stored(), 600.0);
    QSettings().remove("ViewerWidth");
}

// The viewer takes every change of the window's width. Only once it is at
// its least width does a narrower window take width from the library, down to
// the library's own least; a wider window then gives it all to the viewer
// again, however wide the library was before.
TEST(EditorPanes, TheViewerTakesTheWindowsWidthChanges)
{
    QSettings().remove("ViewerWidth");
    testing::PaneWindow f;
    f.window->resize(1600, 1000);
    QSplitter* top = topSplit(f);
    ASSERT_TRUE(testing::turnUntil([&] { return f.window->width() == 1600; }));
    ASSERT_TRUE(waitForPanes(f));
    QWidget* viewer = top->widget(1);
    const int viewerLeast = std::max(viewer->minimumWidth(), viewer->minimumSizeHint().width());

    // The user widens the library with the divider.
    QSplitterHandle* handle = top->handle(1);
    const QPoint grab = handle->rect().center();
    const int set = 640;
    const int drag = set - top->sizes().value(0);
    QTest::mousePress(handle, Qt::LeftButton, {}, grab);
    QTest::mouseMove(handle, grab + QPoint(drag, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grab + QPoint(drag, 0));
    ASSERT_EQ(top->sizes().value(0), set) << "the divider was dragged";

    struct Step {
        int window;
        const char* what;
    };
    int library = set;
    for (const Step step : {Step{1400, "narrower: the viewer gives the width"},
                            Step{1024, "narrower than the viewer's least allows: the library gives the rest"},
                            Step{1600, "wider: the viewer takes it all, the library stays as it was left"},
                            Step{1300, "narrower again: the viewer gives it"}}) {
        f.window->resize(step.window, f.window->height());
        const auto total = [&] { return top->width() - top->handleWidth(); };
        const auto expected = [&] { return std::clamp(std::min(library, total() - viewerLeast), 280, library); };
        EXPECT_TRUE(testing::turnUntil(
            [&] {
                return f.window->width() == step.window && top->sizes().value(0) == expected() &&
                       top->sizes().value(1) == total() - expected();
            }))
            << step.window << " wide, " << step.what << ": library " << top->sizes().value(0) << " and viewer "
            << top->sizes().value(1) << " for a library of " << expected() << " in " << total();
        library = top->sizes().value(0);
    }
    EXPECT_LT(library, set) << "the 1024 window took width from the library";
    QSettings().remove("ViewerWidth");
}

// The top area takes every change of the window's height. Only once it is
// at its least height does a shorter window take height from the timeline,
// down to the timeline's own least; a taller window then gives it all to the
// top area again, however tall the user had made the timeline.
TEST(EditorPanes, TheTopAreaTakesTheWindowsHeightChanges)
{
    QSettings().remove("ViewerWidth");
    testing::PaneWindow f;
    f.window->resize(1600, 1000);
    QSplitter* outer = outerSplit(f);
    ASSERT_TRUE(testing::turnUntil([&] { return f.window->height() == 1000; }));
    ASSERT_TRUE(waitForPanes(f));
    QWidget* top = outer->widget(0);
    const int topLeast = std::max(top->minimumHeight(), top->minimumSizeHint().height());

    // The user makes the timeline taller with the divider.
    QSplitterHandle* handle = outer->handle(1);
    const QPoint grab = handle->rect().center();
    const int set = 420;
    const int drag = outer->sizes().value(1) - set;
    QTest::mousePress(handle, Qt::LeftButton, {}, grab);
    QTest::mouseMove(handle, grab + QPoint(0, drag));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grab + QPoint(0, drag));
    ASSERT_EQ(outer->sizes().value(1), set) << "the divider was dragged";

    // As short as the window can be made.
    const int shortest = std::max(f.window->minimumHeight(), f.window->minimumSizeHint().height());
    struct Step {
        int window;
        const char* what;
    };
    int timeline = set;
    for (const Step step : {Step{900, "shorter: the top area gives the height"},
                            Step{shortest, "shorter than the top area's least allows: the timeline gives the rest"},
                            Step{1000, "taller: the top area takes it all, the timeline stays as it was left"},
                            Step{850, "shorter again: the top area gives it"}}) {
        f.window->resize(f.window->width(), step.window);
        const auto total = [&] { return outer->height() - outer->handleWidth(); };
        const auto expected = [&] { return std::clamp(std::min(timeline, total() - topLeast), 200, timeline); };
        EXPECT_TRUE(testing::turnUntil(
            [&] {
                return f.window->height() == step.window && outer->sizes().value(1) == expected() &&
                       outer->sizes().value(0) == total() - expected();
            }))
            << step.window << " high, " << step.what << ": top area " << outer->sizes().value(0) << " and timeline "
            << outer->sizes().value(1) << " for a timeline of " << expected() << " in " << total();
        timeline = outer->sizes().value(1);
    }
    EXPECT_LT(timeline, set) << "the shortest window took height from the timeline";
    QSettings().remove("ViewerWidth");
}

// Whatever is inspected, the library keeps the width the user gave it, in a
// window 1024 points wide and in the next window opened: a panel the viewer
// hasn't the room for scrolls sideways under its row instead of narrowing the
// library or widening the window. A title's row fits the viewer whole there.
TEST(EditorPanes, TheLibraryKeepsItsWidthWhateverIsInspected)
{
    AppLook look;
    QSettings().remove("ViewerWidth");
    testing::keepEditorWindowFrame(QSize(1024, 740));
    testing::TwoClipProject scene;
    Project& project = scene.project;
    TextOverlay title = TitlePreset::all().front().make(10, 30);
    const UUID textEffect = title.addEffect(TextEffectKind::pop, 0, 20);
    project.addTitle(title);
    const UUID sound = project.addAudio(scene.music, 0, std::nullopt, AudioRole::music).id;
    const UUID overlay = project.addOverlay(scene.still, 20)->id;
    const UUID layer = UUID::random();
    project.addEffect(EffectLayer::make(layer, 0, 30, Effect::make(UUID::random(), EffectKind::exposure)));
    Transition dissolve;
    dissolve.duration = 10;
    project.setTransition(dissolve, 0);
    const struct {
        const char* what;
        Selection item;
    } inspected[] = {
        {"a title", Selection::text(title.id)},
        {"a clip", Selection::clip(project.clips[0].id)},
        {"a sound", Selection::audio(sound)},
        {"an overlay", Selection::overlay(overlay)},
        {"a text effect", Selection::textEffect(textEffect)},
        {"an effect", Selection::effect(layer)},
        {"a transition", Selection::transition(project.clips[0].id)},
    };

    int given = 0;
    {
        testing::PaneWindow f(project);
        f.window->resize(1024, 740);
        QSplitter* top = topSplit(f);
        ASSERT_TRUE(testing::turnUntil([&] { return f.window->width() == 1024; }));
        ASSERT_TRUE(waitForPanes(f));
        // The user leaves the viewer a little more than its least.
        QWidget* viewer = top->widget(1);
        const int viewerLeast = std::max(viewer->minimumWidth(), viewer->minimumSizeHint().width());
        given = top->width() - top->handleWidth() - viewerLeast - 20;
        ASSERT_GE(given, 280) << "no room for the library beside the viewer";
        QSplitterHandle* handle = top->handle(1);
        const QPoint grab = handle->rect().center();
        const int drag = given - top->sizes().value(0);
        QTest::mousePress(handle, Qt::LeftButton, {}, grab);
        QTest::mouseMove(handle, grab + QPoint(drag, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grab + QPoint(drag, 0));
        ASSERT_EQ(top->sizes().value(0), given) << "the divider was dragged";
        const double stored = QSettings().value("ViewerWidth", 0.0).toDouble();

        auto* inspector = f.window->findChild<InspectorViewController*>();
        ASSERT_TRUE(inspector);
        for (const auto& c : inspected) {
            SCOPED_TRACE(c.what);
            f.editor().setSelection({c.item});
            ASSERT_TRUE(testing::turnUntil([&] { return inspector->panel() && inspector->panel()->isVisible(); }))
                << "no panel";
            QApplication::processEvents();
            EXPECT_EQ(top->sizes().value(0), given) << "the library";
            EXPECT_EQ(f.window->width(), 1024) << "the window";
            EXPECT_EQ(QSettings().value("ViewerWidth", 0.0).toDouble(), stored) << "the width kept for the next window";
            // The panel is laid out whole, however little of it shows at once.
            QWidget* panel = inspector->panel();
            EXPECT_GE(panel->width(), panel->minimumSizeHint().width());
            if (c.item.kind == Selection::Kind::text) {
                auto* area = inspector->findChild<QScrollArea*>();
                ASSERT_TRUE(area);
                EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "the title's row is cut off";
            }
        }
        f.editor().setSelection({Selection::text(title.id)});
        QApplication::processEvents();
    }
    // Closed with the title inspected and opened again.
    testing::PaneWindow next(project);
    QSplitter* top = topSplit(next);
    ASSERT_TRUE(waitForPanes(next));
    EXPECT_TRUE(testing::turnUntil([&] { return top->sizes().value(0) == given; }))
        << "the library came back " << top->sizes().value(0) << " wide for " << given;
    QSettings().remove("ViewerWidth");
}

// The meters are shown until the user hides them; the choice is read back
// as the settings file gives it, in a later run.
TEST(EditorPanes, TheAudioMetersAreShownUntilTheUserHidesThem)
{
    QSettings().remove("ShowsAudioMeters");
    {
        testing::PaneWindow f;
        EXPECT_TRUE(f.editor().showsAudioMeters()) << "a new user sees the meters";
        EXPECT_TRUE(f.editor().viewer()->showsMeters());
        EXPECT_FALSE(QSettings().contains("ShowsAudioMeters")) << "opening a window chooses nothing for the user";
        f.editor().toggleAudioMeters();
        EXPECT_FALSE(f.editor().viewer()->showsMeters());
        EXPECT_EQ(QSettings().value("ShowsAudioMeters"), QVariant(false));
    }
    // A later run reads the settings file's text, not a Boolean.
    const struct {
        QVariant stored;
        bool shown;
    } cases[] = {{QVariant(false), false}, {QVariant(true), true}, {QVariant(QStringLiteral("false")), false},
                 {QVariant(QStringLiteral("true")), true}, {QVariant(QStringLiteral("maybe")), true}};
    for (const auto& c : cases) {
        QSettings().setValue("ShowsAudioMeters", c.stored);
        testing::PaneWindow f;
        const std::string stored = c.stored.toString().toStdString();
        EXPECT_EQ(f.editor().showsAudioMeters(), c.shown) << stored;
        EXPECT_EQ(f.editor().viewer()->showsMeters(), c.shown) << stored;
    }
    QSettings().remove("ShowsAudioMeters");
}

} // namespace
} // namespace ravelmoss
