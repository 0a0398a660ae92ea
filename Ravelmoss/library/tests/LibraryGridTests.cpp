#include "Ravelmoss/library/LibraryGridController.h"
#include "Ravelmoss/library/LibraryGridLayout.h"
#include "Ravelmoss/library/LibraryItemView.h"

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
    std::vector<QString> names = {QStringLiteral("Café Noir"), QStringLiteral("Cube"), QStringLiteral("Fade"),
                                  QStringLiteral("Film Burn"), QStringLiteral("Flip")};
    std::vector<int> sections = {0, 1, 0, 2, 1};
    std::set<int> favourites = {1, 3};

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
        EXPECT_EQ(c.grid->shownSections(c.text, c.favourites), c.expected) << c.what;
    }
}

TEST(LibraryGridFilter, ChangingTheFilterTellsTheOwnerOnlyWhenTheShownItemsChange)
{
    Catalogue catalogue;
    LibraryGridController grid;
    catalogue.install(grid, true, true);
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
    EXPECT_EQ(changes, 2) << "Fade left";
    grid.setFilter(QStringLiteral("fi "));
    EXPECT_EQ(changes, 2) << "the same items";
    EXPECT_EQ(grid.appliedFilter().text, QStringLiteral("fi "));
    grid.setFilter(QString());
    EXPECT_EQ(changes, 3);
    grid.setFavoritesOnly(true);
    EXPECT_EQ(changes, 4);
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
    EXPECT_EQ(plain.items[1].frame, (Rect{148, 10, 130, 100}));
    EXPECT_EQ(plain.items[2].frame, (Rect{10, 118, 130, 100})) << "the last row starts at the left inset";
    EXPECT_EQ(plain.contentHeight, 10 + 100 + 8 + 100 + 10);

    // Titled: a header of 24, insets 2 above and 14 below; the empty middle
    // section has neither header nor insets.
    const auto titled = LibraryGridLayout::make({1, 0, 1}, true, Size{130, 100}, 320);
    ASSERT_EQ(titled.headers.size(), 2u);
    EXPECT_EQ(titled.headers[0].frame, (Rect{0, 0, 320, 24}));
    EXPECT_EQ(titled.items[0].frame, (Rect{10, 26, 130, 100}));
    EXPECT_EQ(titled.headers[1].section, 2u);
    EXPECT_EQ(titled.headers[1].frame.y, 26 + 100 + 14);
    EXPECT_EQ(titled.contentHeight, 2 * (24 + 2 + 100 + 14));

    // Too narrow for one tile: still one a row.
    const auto narrow = LibraryGridLayout::make({2}, false, Size{130, 100}, 60);
    EXPECT_EQ(narrow.items[1].frame.x, 10);
    EXPECT_EQ(narrow.itemAt(Point{20, 130})->item, 1u);
    EXPECT_FALSE(narrow.itemAt(Point{5, 5}).has_value());
}

// --- Tiles -----------------------------------------------------------------

TEST(LibraryTile, BadgeSkimLineAndSkimPositionSitWhereTheyShould)
{
    const QRectF bounds(0, 0, 122, 70);
    // r is the bounds inset by 1: (1, 1, 120, 68).
    EXPECT_EQ(PictureView::badgeRect(bounds, QSizeF(30, 14)), QRectF(121 - 4 - 38, 69 - 4 - 16, 38, 16));
    const QRectF line = PictureView::skimLineRect(bounds, 1);
    EXPECT_DOUBLE_EQ(line.right(), 121) << "the line at 1 touches the inset rectangle's right edge";
    EXPECT_DOUBLE_EQ(PictureView::skimLineRect(bounds, 0).left(), 1);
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
    QPainter(&wide).fillRect(100, 0, 100, 100, Qt::blue);
    PictureView picture;
    picture.image = TileImage::fromBitmap(wide);
    picture.skimPosition = 0.5;
    QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::green);
    {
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
    Catalogue catalogue;
    LibraryGridController grid;
    std::vector<std::pair<int, std::optional<double>>> skims;
    std::vector<int> clicks, doubleClicks, stars;
    std::vector<std::set<int>> menus, deletions;
    GridCollectionView* view = nullptr;

    explicit ShownGrid(bool deletes)
    {
        catalogue.install(grid, false, true);
        grid.setItemSize(QSizeF(130, 100));
        grid.skim = [this](int i, std::optional<double> p) { skims.emplace_back(i, p); };
        grid.click = [this](int i) { clicks.push_back(i); };
        grid.doubleClick = [this](int i) { doubleClicks.push_back(i); };
        grid.toggleFavorite = [this](int i) { stars.push_back(i); };
        grid.contextMenu = [this](std::set<int> indexes) {
            menus.push_back(indexes);
            return static_cast<QMenu*>(nullptr);
        };
        grid.pasteboardItem = [](int i) {
            return std::optional(std::pair{QStringLiteral("application/x-test"), QString::number(i * 10)});
        };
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
    ASSERT_EQ(shown.skims.size(), 3u);
    EXPECT_EQ(shown.skims[0].first, 0);
    EXPECT_NEAR(*shown.skims[0].second, 0.25, 0.02);
    EXPECT_EQ(shown.skims[1], (std::pair<int, std::optional<double>>{0, std::nullopt})) << "left tile 0 first";
    EXPECT_EQ(shown.skims[2].first, 1);
    EXPECT_NEAR(*shown.skims[2].second, 0.75, 0.02);
    ASSERT_NE(shown.view->tile(1), nullptr);
    EXPECT_TRUE(shown.view->tile(1)->showsStar()) << "hovering a non-favourite shows the empty star";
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
    QTest::mouseMove(viewport, star);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, star);
    EXPECT_EQ(shown.stars, std::vector<int>{2});
    EXPECT_EQ(shown.clicks, std::vector<int>{2});

    QTest::mouseDClick(viewport, Qt::LeftButton, {}, shown.pictureAt(3));
    EXPECT_EQ(shown.doubleClicks, std::vector<int>{3});
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, shown.pictureAt(4));
    EXPECT_EQ(shown.grid.selection(), std::set<int>{4}) << "single selection without a delete handler";

    // A right-click on another tile selects it alone, without telling the owner.
    int changes = 0;
    shown.grid.selectionChanged = [&] { ++changes; };
    QContextMenuEvent menu(QContextMenuEvent::Mouse, shown.pictureAt(0), viewport->mapToGlobal(shown.pictureAt(0)));
    QApplication::sendEvent(viewport, &menu);
    EXPECT_EQ(shown.menus, (std::vector<std::set<int>>{{0}}));
    EXPECT_EQ(changes, 0);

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
    if (QApplication::focusWidget() == shown.view) {
        EXPECT_TRUE(GridCollectionView::deleteInFocusedGrid());
        EXPECT_EQ(shown.deletions.size(), 2u);
    }
    shown.grid.setSelection({}, false);
    EXPECT_FALSE(GridCollectionView::deleteInFocusedGrid()) << "nothing selected: the editor's own Delete";
}

} // namespace
} // namespace libraryGridTests
} // namespace ravelmoss
