/*
 * Tests the library grid from its filter up to gestures on a shown window. The filter and layout
 * tests work on plain values; the tile tests paint or question a single tile; the remaining ones
 * mostly show a real view and send it mouse and key events. Callbacks installed on the controller
 * record what the owner would be told, and the tests compare those records with the selection. An
 * item's number and its position in the grid are different things once sections or a filter are
 * involved, and several tests depend on that difference.
 */
#include "Ravelmoss/library/LibraryGridController.h"
#include "Ravelmoss/library/LibraryGridLayout.h"
#include "Ravelmoss/library/LibraryItemView.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "TileProbes.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace libraryGridTests {
namespace {

// --- Filtering -------------------------------------------------------------

struct Catalogue {
    // An item is its index into these lists. With titles, Essentials holds 0 and 2, 3D holds 1 and
    // 4, and Film holds 3, so the order shown differs from the order of the numbers.
    std::vector<QString> names = {QStringLiteral("Café Noir"), QStringLiteral("Cube"), QStringLiteral("Fade"),
                                  QStringLiteral("Film Burn"), QStringLiteral("Flip")};
    std::vector<int> sections = {0, 1, 0, 2, 1};
    std::set<int> favourites = {1, 3};

    // The callbacks keep a pointer to this catalogue, so it must stay where it is and outlive
    // every use the grid makes of them.
    void install(LibraryGridController& grid, bool titled, bool withFavourites)
    {
        grid.count = [this] { return int(names.size()); };
        grid.name = [this](int i) { return names[std::size_t(i)]; };
        if (titled) {
            grid.sectionTitles = {QStringLiteral("Essentials"), QStringLiteral("3D"), QStringLiteral("Film")};
            grid.section = [this](int i) { return sections[std::size_t(i)]; };
        }
        if (withFavourites)
            grid.isFavorite = [this](int i) { return favourites.contains(i); };
    }
};

TEST(LibraryGridFilter, SearchAndFavouritesPickTheShownItems)
{
    Catalogue catalogue;
    LibraryGridController titled;
    catalogue.install(titled, true, true);
    LibraryGridController plain;
    catalogue.install(plain, false, false);
    using Sections = std::vector<std::vector<int>>;
    // The searches overlap on purpose. "f" finds Café Noir, Fade and Flip by name and Film Burn by
    // both name and title, but not Cube. "3d" is in no name at all, so items 1 and 4 can only come
    // from their section's title.
    struct Case {
        const char* what;
        LibraryGridController* grid;
        QString text;
        bool favourites;
        Sections expected;
    };
    for (const Case& c : {
             Case{"empty search shows all", &titled, "", false, {{0, 2}, {1, 4}, {3}}},
             Case{"spaces only count as empty", &titled, " \t ", false, {{0, 2}, {1, 4}, {3}}},
             Case{"case and accents are ignored", &titled, "CAFE", false, {{0}, {}, {}}},
             Case{"a section title shows its whole section", &titled, "3d", false, {{}, {1, 4}, {}}},
             Case{"names and titles both match", &titled, "f", false, {{0, 2}, {4}, {3}}},
             Case{"favourites only", &titled, "", true, {{}, {1}, {3}}},
             Case{"no favourites callback: favourites only shows all", &plain, "", true, {{0, 1, 2, 3, 4}}},
             Case{"one section without titles", &plain, "f", false, {{0, 2, 3, 4}}},
         }) {
        // A section with nothing to show stays in the result as an empty list, so that a position
        // in the outer list still identifies the section.
        EXPECT_EQ(c.grid->shownSections(c.text, c.favourites), c.expected) << c.what;
    }
}

TEST(LibraryGridFilter, ChangingTheFilterTellsTheOwnerOnlyWhenTheShownItemsChange)
{
    Catalogue catalogue;
    LibraryGridController grid;
    catalogue.install(grid, true, true);
    // Counts how often the owner is told. Each expectation below gives the running total, so one
    // extra or missing notice also upsets the later ones.
    int changes = 0;
    grid.selectionChanged = [&] { ++changes; };

    // Not in a window: every new filter reloads and tells the owner once.
    grid.setFilter(QStringLiteral("f"));
    EXPECT_EQ(changes, 1);
    grid.setFilter(QStringLiteral("f")); // the same text: nothing at all
    EXPECT_EQ(changes, 1);

    // Shown: a new text that shows the same items updates the applied
    // filter quietly; one that changes them tells the owner.
    GridCollectionView* view = grid.view();
    view->resize(400, 300);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    grid.setFilter(QStringLiteral("fi"));
    // "f" showed items 0, 2, 4 and 3. "fi" is only in Film Burn and its section's title, so item 3
    // alone remains and the owner has to hear of it.
    EXPECT_EQ(changes, 2) << "Fade left";
    grid.setFilter(QStringLiteral("fi "));
    EXPECT_EQ(changes, 2) << "the same items";
    // The applied text is kept as typed, trailing space included, although matching ignores that
    // space.
    EXPECT_EQ(grid.appliedFilter().text, QStringLiteral("fi "));
    grid.setFilter(QString());
    EXPECT_EQ(changes, 3);
    grid.setFavoritesOnly(true);
    EXPECT_EQ(changes, 4);
    // Only Cube and Film Burn are favourites; the now empty first section keeps its place and adds
    // nothing to the count.
    EXPECT_EQ(grid.shown(), (std::vector<std::vector<int>>{{}, {1}, {3}}));
    EXPECT_EQ(grid.shownCount(), 2);
}

// --- Layout ----------------------------------------------------------------

TEST(LibraryGridLayoutTests, RowsAreLeftAlignedAndEmptySectionsTakeNoRoom)
{
    // 130 × 100 tiles in 320 points: (320 − 20 + 8) / 138 = 2 a row.
    const auto plain = LibraryGridLayout::make({3}, false, Size{130, 100}, 320);
    ASSERT_EQ(plain.items.size(), 3u);
    EXPECT_TRUE(plain.headers.empty());
    EXPECT_EQ(plain.items[0].frame, (Rect{10, 10, 130, 100}));
    // A column starts every 130 + 8 = 138 points, so the second one is at 10 + 138 = 148; rows
    // step by 100 + 8 = 108 in the same way.
    EXPECT_EQ(plain.items[1].frame, (Rect{148, 10, 130, 100}));
    EXPECT_EQ(plain.items[2].frame, (Rect{10, 118, 130, 100})) << "the last row starts at the left inset";
    EXPECT_EQ(plain.contentHeight, 10 + 100 + 8 + 100 + 10);

    // Titled: a header of 24, insets 2 above and 14 below; the empty middle
    // section has neither header nor insets.
    const auto titled = LibraryGridLayout::make({1, 0, 1}, true, Size{130, 100}, 320);
    ASSERT_EQ(titled.headers.size(), 2u);
    EXPECT_EQ(titled.headers[0].frame, (Rect{0, 0, 320, 24}));
    EXPECT_EQ(titled.items[0].frame, (Rect{10, 26, 130, 100}));
    // The second header belongs to the third section: a header records its section's index, which
    // differs from its own place in the list once an empty section is skipped.
    EXPECT_EQ(titled.headers[1].section, 2u);
    EXPECT_EQ(titled.headers[1].frame.y, 26 + 100 + 14);
    EXPECT_EQ(titled.contentHeight, 2 * (24 + 2 + 100 + 14));

    // Too narrow for one tile: still one a row.
    const auto narrow = LibraryGridLayout::make({2}, false, Size{130, 100}, 60);
    // (60 − 20 + 8) / 138 rounds down to 0 columns, which the layout raises to 1; the second tile
    // therefore goes below the first, at the same x.
    EXPECT_EQ(narrow.items[1].frame.x, 10);
    // The second tile covers y from 118 to 218, so 130 falls inside it; the point (5, 5) of the
    // next check lies in the inset, where there is no tile.
    EXPECT_EQ(narrow.itemAt(Point{20, 130})->item, 1u);
    EXPECT_FALSE(narrow.itemAt(Point{5, 5}).has_value());
}

TEST(LibraryGridLayoutTests, ArrowsStepToTheNearestColumnOfTheNextRowThroughSections)
{
    // Three a row in 440 points; sections of 5, none and 2 tiles:
    //   row 0: 0 1 2    row 1: 3 4    (empty section)    row 2: 5 6
    const auto layout = LibraryGridLayout::make({5, 0, 2}, true, Size{130, 100}, 440);
    // Seven tiles from three sections are numbered straight through: the neighbour search takes
    // and returns these positions, not a section and an item.
    ASSERT_EQ(layout.items.size(), 7u);
    struct Case {
        std::size_t from;
        int rows;
        std::optional<std::size_t> expected;
    };
    for (const Case& c : {
             Case{1, 1, 4},            // straight down
             Case{2, 1, 4},            // the row below is shorter: its last tile
             Case{4, 1, 6},            // over the empty section, into the next one
             Case{3, 1, 5},
             Case{6, -1, 4},
             Case{5, -1, 3},
             Case{3, -1, 0},
             Case{0, -1, std::nullopt}, // the first row
             Case{6, 1, std::nullopt},  // the last row
         }) {
        // The result is the tile in the adjoining row whose column is nearest. From 2, in the
        // third column, the row below ends at 4, so 4 is taken; from 4, in the second column, the
        // next row is 5 6 and the answer is 6. Past the first or last row there is no value, which
        // callers must check before use.
        EXPECT_EQ(layout.verticalNeighbour(c.from, c.rows), c.expected) << c.from << " by " << c.rows;
    }
}

// --- Tiles -----------------------------------------------------------------

TEST(LibraryTile, BadgeSkimLineAndSkimPositionSitWhereTheyShould)
{
    // The inset rectangle ends at 121 and 69. The badge adds 8 to the text's width and 2 to its
    // height, then keeps 4 from both edges, which puts it at (79, 49) with a size of 38 × 16.
    const QRectF bounds(0, 0, 122, 70);
    // r is the bounds inset by 1: (1, 1, 120, 68).
    EXPECT_EQ(PictureView::badgeRect(bounds, QSizeF(30, 14)), QRectF(121 - 4 - 38, 69 - 4 - 16, 38, 16));
    const QRectF line = PictureView::skimLineRect(bounds, 1);
    // The travel is shortened by the line's own width of 1.5: its left edge goes from 1 to 119.5,
    // so that at position 1 the line still ends inside the tile.
    EXPECT_DOUBLE_EQ(line.right(), 121) << "the line at 1 touches the inset rectangle's right edge";
    EXPECT_DOUBLE_EQ(PictureView::skimLineRect(bounds, 0).left(), 1);
    // Positions outside the tile are clamped to 0 and 1, as a pointer may be reported beyond the
    // edge; 61 is the middle of 122 and gives 0.5.
    for (auto [x, expected] : {std::pair{-10.0, 0.0}, {0.0, 0.0}, {61.0, 0.5}, {122.0, 1.0}, {500.0, 1.0}})
        EXPECT_DOUBLE_EQ(PictureView::positionAt(x, bounds), expected) << x;
    // Narrower than a point: the raw x, clamped.
    EXPECT_DOUBLE_EQ(PictureView::positionAt(0.4, QRectF(0, 0, 0.5, 10)), 0.4);
}

TEST(LibraryTile, PictureFillsTheRoundedTileCroppingItsLongerSide)
{
    // A wide picture, left half red and right half blue, in a square tile:
    // scaled to the tile's height, so its outer quarters are cut off.
    QImage wide(200, 100, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::red);
    // The temporary painter ends with this statement, so nothing is painting on the picture any
    // longer when the tile image is made from it.
    QPainter(&wide).fillRect(100, 0, 100, 100, Qt::blue);
    PictureView picture;
    picture.image = TileImage::fromBitmap(wide);
    picture.skimPosition = 0.5;
    QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
    // Green occurs in neither half of the picture, so a pixel still green afterwards is one the
    // tile left alone.
    canvas.fill(Qt::green);
    {
        // The inner block ends the painter before the canvas is read below.
        QPainter painter(&canvas);
        picture.paint(painter, QRectF(0, 0, 64, 64));
    }
    EXPECT_EQ(canvas.pixelColor(10, 32), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(54, 32), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::green)) << "outside the rounded corner";
    // The red skim line at 1 + 0.5 × (62 − 1.5) = 31.25.
    const QColor skim = canvas.pixelColor(31, 10);
    EXPECT_GT(skim.red(), 200);
    EXPECT_LT(skim.green(), 120);
}

TEST(LibraryTile, TheStarShowsForFavouritesAndForHoveredTilesOnly)
{
    LibraryItemView tile;
    // The favourite mark has three states. Without a value the grid has no favourites and the star
    // stays away even under the pointer; false shows it only while hovering; true shows it at all
    // times.
    EXPECT_FALSE(tile.showsStar());
    tile.hovering = true;
    EXPECT_FALSE(tile.showsStar()) << "a grid without favourites never shows a star";
    tile.favorite = false;
    EXPECT_TRUE(tile.showsStar());
    EXPECT_EQ(tile.starToolTip(), QStringLiteral("Add to Favorites"));
    tile.hovering = false;
    EXPECT_FALSE(tile.showsStar());
    tile.favorite = true;
    EXPECT_TRUE(tile.showsStar());
    EXPECT_EQ(tile.starToolTip(), QStringLiteral("Remove from Favorites"));
}

// --- The grid view ---------------------------------------------------------

struct ShownGrid {
    // Declared before the grid so that it is destroyed after it: the grid's callbacks read from
    // this catalogue.
    Catalogue catalogue;
    LibraryGridController grid;
    std::vector<std::pair<int, std::optional<double>>> skims;
    std::vector<int> clicks, doubleClicks, stars;
    std::vector<std::set<int>> menus, deletions;
    GridCollectionView* view = nullptr;

    explicit ShownGrid(bool deletes)
    {
        // No section titles, so all five items form one section and an item's number is also its
        // position.
        catalogue.install(grid, false, true);
        grid.setItemSize(QSizeF(130, 100));
        grid.skim = [this](int i, std::optional<double> p) { skims.emplace_back(i, p); };
        grid.click = [this](int i) { clicks.push_back(i); };
        grid.doubleClick = [this](int i) { doubleClicks.push_back(i); };
        grid.toggleFavorite = [this](int i) { stars.push_back(i); };
        // Records which items the menu would be for and hands back no menu, so the right-click can
        // be checked without one opening.
        grid.contextMenu = [this](std::set<int> indexes) {
            menus.push_back(indexes);
            return static_cast<QMenu*>(nullptr);
        };
        // The payload is ten times the index, so a test can tell the text supplied here from a
        // bare item number.
        grid.pasteboardItem = [](int i) {
            return std::optional(std::pair{QStringLiteral("application/x-test"), QString::number(i * 10)});
        };
        // Installed only on request, because having a delete handler is also what allows more than
        // one tile to be selected.
        if (deletes)
            grid.deleteItems = [this](std::set<int> indexes) { deletions.push_back(indexes); };
        view = grid.view();
        view->resize(320, 400);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
    }
    // The centre of tile i's picture, moved across by `across` of its width.
    QPoint pictureAt(int i, double across = 0.5) const
    {
        // Reads the tile's rectangle without a check, so i must be an item that is shown. The
        // result is rounded to whole pixels, which is why skim positions are compared with a
        // tolerance of 0.02.
        const QRectF picture = LibraryItemView::pictureRect(*view->tileRect(i));
        return QPointF(picture.x() + across * picture.width(), picture.center().y()).toPoint();
    }
};

TEST(LibraryGridView, HoverReportsSkimPositionsAndLeavingReportsNone)
{
    ShownGrid shown(false);
    QWidget* viewport = shown.view->viewport();
    QTest::mouseMove(viewport, shown.pictureAt(0, 0.25));
    QTest::mouseMove(viewport, shown.pictureAt(1, 0.75));
    // Two moves make three reports: tile 0 at its position, tile 0 with no position as the pointer
    // leaves it, then tile 1. An owner that handles them in order never has two tiles skimming at
    // once.
    ASSERT_EQ(shown.skims.size(), 3u);
    EXPECT_EQ(shown.skims[0].first, 0);
    EXPECT_NEAR(*shown.skims[0].second, 0.25, 0.02);
    EXPECT_EQ(shown.skims[1], (std::pair<int, std::optional<double>>{0, std::nullopt})) << "left tile 0 first";
    EXPECT_EQ(shown.skims[2].first, 1);
    EXPECT_NEAR(*shown.skims[2].second, 0.75, 0.02);
    ASSERT_NE(shown.view->tile(1), nullptr);
    EXPECT_TRUE(shown.view->tile(1)->showsStar()) << "hovering a non-favourite shows the empty star";
}

// A grid widened to just the width two columns need shows them without a
// scroll bar, however it came to that width: a bar kept from a narrower
// width, and the column it takes, would leave one column and the bar.
TEST(LibraryGridView, AWidthJustEnoughForTwoColumnsShowsTwoAndNoScrollBar)
{
    ShownGrid shown(false);
    GridCollectionView* view = shown.view;
    // Five tiles 130 wide, 8 apart, 10 in from each side: 288 for two a row,
    // three rows fitting in 400, five rows not.
    const int frame = view->width() - view->viewport()->width() - (view->verticalScrollBar()->isVisible()
                                                                      ? view->verticalScrollBar()->width()
                                                                      : 0);
    // (200 − 20 + 8) / 138 gives one column, and five rows take 10 + 5 × 100 + 4 × 8 + 10 = 552
    // points, more than the 400 available.
    view->resize(200, 400);
    ASSERT_TRUE(testing::turnUntil([&] { return view->verticalScrollBar()->isVisible(); }))
        << "one column a row needs the scroll bar";
    // Two columns need 10 + 130 + 8 + 130 + 10 = 288, and their three rows take 336, which fits.
    // The view's own frame is added because the 288 must be left for the viewport.
    view->resize(288 + frame, 400);
    ASSERT_TRUE(testing::turnUntil([&] { return !view->verticalScrollBar()->isVisible(); }))
        << "two columns a row fit without the scroll bar";
    ASSERT_TRUE(view->tileRect(0) && view->tileRect(1));
    EXPECT_EQ(view->tileRect(1)->y(), view->tileRect(0)->y()) << "the second tile beside the first";
}

TEST(LibraryGridView, ClicksStarsMenusAndDrags)
{
    ShownGrid shown(false);
    QWidget* viewport = shown.view->viewport();
    QTest::mouseMove(viewport, shown.pictureAt(2));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, shown.pictureAt(2));
    EXPECT_EQ(shown.clicks, std::vector<int>{2});
    EXPECT_EQ(shown.grid.selection(), std::set<int>{2});

    // The star: a favourite toggled, no tile click, no new selection.
    const QPoint star = LibraryItemView::starRect(*shown.view->tileRect(2)).center().toPoint();
    // Item 2 is no favourite, so its star shows only while the pointer is over the tile; the move
    // has to come before the click.
    QTest::mouseMove(viewport, star);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, star);
    EXPECT_EQ(shown.stars, std::vector<int>{2});
    EXPECT_EQ(shown.clicks, std::vector<int>{2});

    QTest::mouseDClick(viewport, Qt::LeftButton, {}, shown.pictureAt(3));
    EXPECT_EQ(shown.doubleClicks, std::vector<int>{3});
    // Control would add to the selection if several tiles could be chosen. Here it replaces item
    // 3, which the double-click left selected.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, shown.pictureAt(4));
    EXPECT_EQ(shown.grid.selection(), std::set<int>{4}) << "single selection without a delete handler";

    // A right-click on another tile selects it alone, without telling the owner.
    int changes = 0;
    // Set only now, so the clicks above are not counted and the total speaks for the right-click
    // alone.
    shown.grid.selectionChanged = [&] { ++changes; };
    QContextMenuEvent menu(QContextMenuEvent::Mouse, shown.pictureAt(0), viewport->mapToGlobal(shown.pictureAt(0)));
    QApplication::sendEvent(viewport, &menu);
    EXPECT_EQ(shown.menus, (std::vector<std::set<int>>{{0}}));
    EXPECT_EQ(changes, 0);

    // The caller owns the returned data, hence the unique pointer. The chosen items' texts are
    // joined by line breaks under the one type they share.
    std::unique_ptr<QMimeData> data(shown.view->mimeData({1, 4}));
    EXPECT_EQ(data->data(QStringLiteral("application/x-test")), QByteArray("10\n40"));
    EXPECT_FALSE(shown.view->acceptDrops()) << "no file-drop callback: no drops";
}

TEST(LibraryGridView, MultipleSelectionAndDeleteOnlyWithADeleteHandler)
{
    ShownGrid shown(true);
    QWidget* viewport = shown.view->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, shown.pictureAt(0));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, shown.pictureAt(1));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, shown.pictureAt(2));
    EXPECT_EQ(shown.grid.selection(), (std::set<int>{0, 1, 2}));
    // A right-click inside the selection keeps all three.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, shown.pictureAt(1), viewport->mapToGlobal(shown.pictureAt(1)));
    QApplication::sendEvent(viewport, &menu);
    EXPECT_EQ(shown.menus, (std::vector<std::set<int>>{{0, 1, 2}}));
    shown.view->activateWindow();
    shown.view->setFocus();
    QTest::keyClick(shown.view, Qt::Key_Delete);
    EXPECT_EQ(shown.deletions, (std::vector<std::set<int>>{{0, 1, 2}}));
    // A window system may refuse to give the window focus, so the static call, which acts on the
    // focused grid, is tried only if focus arrived. The handler merely records, so the selection
    // is still there to be deleted a second time.
    if (QApplication::focusWidget() == shown.view) {
        EXPECT_TRUE(GridCollectionView::deleteInFocusedGrid());
        EXPECT_EQ(shown.deletions.size(), 2u);
    }
    // With nothing selected the static call returns false, which tells its caller that the key
    // press was not used up.
    shown.grid.setSelection({}, false);
    EXPECT_FALSE(GridCollectionView::deleteInFocusedGrid()) << "nothing selected: the editor's own Delete";
}

// --- Choosing several tiles -----------------------------------------------

// Six tiles, three a row: 0 1 2 over 3 4 5.
struct SixTiles {
    LibraryGridController grid;
    int changes = 0;
    GridCollectionView* view = nullptr;

    explicit SixTiles(bool deletes)
    {
        grid.count = [] { return 6; };
        grid.name = [](int i) { return QStringLiteral("Tile %1").arg(i); };
        grid.selectionChanged = [this] { ++changes; };
        // The handler does nothing; its presence alone switches the grid to choosing several
        // tiles.
        if (deletes)
            grid.deleteItems = [](std::set<int>) {};
        grid.setItemSize(QSizeF(130, 100));
        view = grid.view();
        view->resize(440, 400);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
        view->activateWindow();
        view->setFocus();
    }
    QWidget* viewport() const { return view->viewport(); }
    QPoint centre(int i) const { return view->tileRect(i)->center().toPoint(); }
    // `buttons` is what is held after the event, so a release passes none, and a move names no
    // button of its own. Sending straight to the viewport with given modifiers also makes the
    // gesture independent of the real pointer and keyboard.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), viewport()->mapToGlobal(QPointF(at)), button, buttons, modifiers);
        QApplication::sendEvent(viewport(), &event);
    }
    // A press, a move in a few steps, and a release, as a hand drags.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}, bool release = true)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
        // Moves by quarters of the way, the fourth landing exactly on the target, so the view sees
        // a growing drag and not a single jump.
        for (int step = 1; step <= 4; ++step)
            mouse(QEvent::MouseMove, from + (to - from) * step / 4, Qt::LeftButton, modifiers);
        // Without the release the button stays down, which lets a test look at the grid in the
        // middle of a drag; it then has to send the release itself.
        if (release)
            mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
    }
};

// Empty space: the inset above the first row, and the gap between rows.
constexpr QPoint aboveTheTiles{5, 4};

TEST(LibraryGridSelection, EachGestureLeavesItsChoiceOfTiles)
{
    constexpr auto ctrl = Qt::ControlModifier;
    constexpr auto shift = Qt::ShiftModifier;
    struct Step {
        enum Kind { clickTile, pressKey, dragBand } kind;
        int tile = -1; // click: the tile, or −1 for empty space; band: the tile the rectangle ends on
        Qt::KeyboardModifiers modifiers = {};
        int keyCode = 0;
    };
    const auto click = [](int tile, Qt::KeyboardModifiers modifiers = {}) { return Step{Step::clickTile, tile, modifiers}; };
    const auto key = [](int k, Qt::KeyboardModifiers modifiers = {}) { return Step{Step::pressKey, -1, modifiers, k}; };
    const auto band = [](int tile, Qt::KeyboardModifiers modifiers = {}) { return Step{Step::dragBand, tile, modifiers}; };
    struct Case {
        const char* what;
        bool several;
        std::vector<Step> steps;
        std::set<int> expected;
    };
    // A plain or Ctrl-click sets the anchor; Shift chooses from the anchor to the new end in grid
    // order. Take click 0, Shift-click 1, Shift-Down: the anchor is 0, the end moves from 1 down a
    // row to 4, and 0 to 4 are chosen. A rectangle from the top left corner to tile 4 touches 0,
    // 1, 3 and 4, and drops an earlier 5 unless Ctrl is held.
    const Case cases[] = {
        {"a click chooses one", true, {click(1)}, {1}},
        {"Ctrl-click adds and removes", true, {click(0), click(2, ctrl), click(4, ctrl), click(2, ctrl)}, {0, 4}},
        {"Shift-click: the range from the anchor", true, {click(1), click(3, shift)}, {1, 2, 3}},
        {"Shift-click backwards", true, {click(4), click(1, shift)}, {1, 2, 3, 4}},
        {"Shift-click again ranges from the same anchor", true, {click(1), click(5, shift), click(2, shift)}, {1, 2}},
        {"Ctrl-Shift-click adds the range", true, {click(0), click(5, ctrl), click(3, ctrl | shift)}, {0, 3, 4, 5}},
        {"Shift-click with nothing chosen chooses one", true, {click(2, shift)}, {2}},
        {"a click on one of several chooses it alone", true, {click(0), click(2, shift), click(1)}, {1}},
        {"a click on empty space chooses nothing", true, {click(0), click(4, ctrl), click(-1)}, {}},
        {"a rectangle chooses the tiles it touches", true, {click(5), band(4)}, {0, 1, 3, 4}},
        {"Ctrl adds a rectangle", true, {click(5), band(3, ctrl)}, {0, 3, 5}},
        {"Down goes a row down", true, {click(1), key(Qt::Key_Down)}, {4}},
        {"Up on the first row stays", true, {click(1), key(Qt::Key_Up)}, {1}},
        {"Down with nothing chosen chooses the first", true, {key(Qt::Key_Down)}, {0}},
        {"Shift-Down extends in the grid's order", true, {click(1), key(Qt::Key_Down, shift)}, {1, 2, 3, 4}},
        {"Shift-Up back to the anchor", true, {click(1), key(Qt::Key_Down, shift), key(Qt::Key_Up, shift)}, {1}},
        {"Shift-Down from a Shift-click's end", true, {click(0), click(1, shift), key(Qt::Key_Down, shift)}, {0, 1, 2, 3, 4}},
        {"Ctrl+A chooses every tile", true, {click(2), key(Qt::Key_A, ctrl)}, {0, 1, 2, 3, 4, 5}},
        {"one at a time: Ctrl-click replaces", false, {click(0), click(2, ctrl)}, {2}},
        {"one at a time: Shift-click replaces", false, {click(0), click(2, shift)}, {2}},
        {"one at a time: no rectangle", false, {click(5), band(4)}, {}},
        {"one at a time: Ctrl+A leaves the one", false, {click(2), key(Qt::Key_A, ctrl)}, {2}},
        {"one at a time: Down moves it", false, {click(1), key(Qt::Key_Down)}, {4}},
    };
    for (const Case& c : cases) {
        // A new grid for each case, so neither a selection nor an anchor carries over from the one
        // before.
        SixTiles six(c.several);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::clickTile: {
                const QPoint at = step.tile < 0 ? aboveTheTiles : six.centre(step.tile);
                six.mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, step.modifiers);
                six.mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, step.modifiers);
                break;
            }
            case Step::pressKey: QTest::keyClick(six.view, Qt::Key(step.keyCode), step.modifiers); break;
            case Step::dragBand: six.drag(aboveTheTiles, six.centre(step.tile), step.modifiers); break;
            }
        }
        EXPECT_EQ(six.grid.selection(), c.expected) << c.what;
    }
}

TEST(LibraryGridSelection, TilesShowTheirRingWhileARectangleIsDraggedOverThem)
{
    SixTiles six(true);
    // The picture's left edge, where the ring lies over the black ground.
    const auto ringAt = [&](int i) {
        // One point inside the picture's left edge and halfway down, where an unselected tile
        // without an image shows its black ground.
        const QRectF picture = LibraryItemView::pictureRect(*six.view->tileRect(i));
        return QPointF(picture.left() + 1, picture.center().y());
    };
    // The button is kept down, so what follows describes the drag while it is still going on.
    six.drag(aboveTheTiles, six.centre(4), {}, false);
    EXPECT_EQ(six.grid.selection(), (std::set<int>{0, 1, 3, 4})) << "chosen while the rectangle is dragged";
    EXPECT_GT(six.changes, 0) << "the owner is told as the rectangle grows";
    ASSERT_TRUE(six.view->selectionBand());
    const QImage shown = six.viewport()->grab().toImage();
    const QColor ring = palette::highlight;
    const QPointF on = ringAt(4), off = ringAt(2);
    testing::expectProbes(shown, {{"a touched tile's ring", on.x(), on.y(), ring, 40},
                                  {"an untouched tile has none", off.x(), off.y(), Qt::black, 30}});
    // Shrinking the rectangle lets go of the tiles it leaves.
    six.mouse(QEvent::MouseMove, six.centre(0), Qt::LeftButton);
    // The choice is worked out afresh from the present rectangle: back at tile 0 it covers that
    // tile alone, and 1, 3 and 4 are released.
    EXPECT_EQ(six.grid.selection(), std::set<int>{0});
    six.mouse(QEvent::MouseButtonRelease, six.centre(0), Qt::NoButton);
    EXPECT_FALSE(six.view->selectionBand());
}

TEST(LibraryGridSelection, ARectangleDraggedPastTheBottomScrollsOnAndChoosesWhatComesIntoView)
{
    SixTiles six(true);
    six.view->resize(440, 100); // the second row lies below the bottom
    ASSERT_TRUE(testing::turnUntil([&] { return six.viewport()->height() == 100; }));
    // The tile below is looked up and not assumed to be 3. Three columns need 10 + 3 × 130 + 2 × 8
    // + 10 = 426 points, so a scroll bar that takes more than 14 of the 440 leaves two a row.
    const auto below = six.view->layout().verticalNeighbour(0, 1);
    ASSERT_TRUE(below);
    // The layout answers with a position, while selections hold item numbers; the shown order
    // translates one into the other.
    const int hidden = six.grid.shownOrder()[*below];
    // Makes sure that the pointer at 104, 4 points below the viewport's bottom, does not reach the
    // hidden tile by itself; otherwise the test would pass without scrolling.
    ASSERT_GT(six.view->tileRect(hidden)->top(), 104);
    // The pointer rests just below the bottom, short of the hidden tile.
    const QPoint pointer(six.centre(0).x(), 104);
    six.drag(aboveTheTiles, pointer, {}, false);
    EXPECT_FALSE(six.grid.selection().contains(hidden));
    // No further mouse event is sent while waiting, so the hidden tile can be chosen only because
    // the view keeps scrolling on its own.
    EXPECT_TRUE(testing::turnUntil([&] { return six.grid.selection().contains(hidden); }))
        << "the grid scrolls on while the pointer rests below it";
    EXPECT_GT(six.view->verticalScrollBar()->value(), 0);
    six.mouse(QEvent::MouseButtonRelease, pointer, Qt::NoButton);
    // Tile 0 stays chosen although the view has scrolled, as the rectangle's start is fixed to the
    // content and not to the window. In x it reaches only from 5 to the middle of the first
    // column.
    EXPECT_EQ(six.grid.selection(), (std::set<int>{0, hidden})) << "the rectangle stays in the first column";
}

TEST(LibraryGridSelection, ChosenTilesAreDraggedTogetherInTheGridsOrder)
{
    SixTiles six(true);
    six.grid.pasteboardItem = [](int i) {
        return std::optional(std::pair{QStringLiteral("application/x-test"), QString::number(i)});
    };
    // Sections put 5 before 0 in the grid: the payload follows the grid.
    six.grid.sectionTitles = {QStringLiteral("A"), QStringLiteral("B")};
    // The grid's order becomes 5, 0, 1, 2, 3, 4. The set given to mimeData below is sorted by
    // number, so the expected "5, 0, 2" shows that the payload is put in grid order.
    six.grid.section = [](int i) { return i == 5 ? 0 : 1; };
    six.grid.reloadData();
    std::unique_ptr<QMimeData> data(six.view->mimeData({0, 2, 5}));
    EXPECT_EQ(data->data(QStringLiteral("application/x-test")), QByteArray("5\n0\n2"));
}

TEST(LibraryGridSelection, AReloadKeepsTheChosenTilesOnTheirItems)
{
    // Items named by keys; the item list changes under the grid.
    std::vector<QString> keys = {"a", "b", "c", "d"};
    LibraryGridController grid;
    grid.count = [&] { return int(keys.size()); };
    // The key is what identifies an item across a reload; its index only says where it stands in
    // the present list.
    grid.itemKey = [&](int i) { return keys[std::size_t(i)]; };
    grid.deleteItems = [](std::set<int>) {};
    grid.view();
    // After "b" goes, "d" moves from index 3 to 2. Keeping the old numbers would select "c" at 1
    // wrongly and leave 3 beyond the end of the list.
    grid.setSelection({1, 3}, false); // b and d
    keys = {"a", "c", "d"};          // b went
    grid.reloadData();
    EXPECT_EQ(grid.selection(), std::set<int>{2}) << "d, where it is now; not c, in b's old place";
    grid.setSelection({1, 2}, false); // c and d, Shift extending from c
    keys = {"x", "a", "c", "d"};
    grid.reloadData();
    EXPECT_EQ(grid.selection(), (std::set<int>{2, 3}));
    // The anchor follows its key as the selection does: "c" was at 1 and stands at 2 once "x" is
    // in front.
    EXPECT_EQ(grid.selectionAnchor(), std::optional(2)) << "Shift extends from the same item";
}

} // namespace
} // namespace libraryGridTests
} // namespace ravelmoss
