/*
 * Drives the library pane through its own grids, tab buttons and slider, then checks what it
 * shows, stores or asks of the editor. A fake editor turns most requests into lines of text in a
 * log and keeps previews in two slots, so a test compares strings or previews without a real
 * timeline. The pane reads stored settings when it is built, so these are cleared first, and it
 * reads the project through the editor, so a changed document needs a reload before the tiles are
 * checked. Later tests swap in the real editor window controller, and real files loaded by the
 * document's catalog, where results arrive through the event loop.
 */
#include "Ravelmoss/library/LibraryViewController.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/PreviewPort.h"
#include "Ravelmoss/library/RenderedIcons.h"
#include "Ravelmoss/library/Thumbnailer.h"
#include "core/model/TitlePreset.h"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace libraryViewControllerTests {
namespace {

// An editor window that records what the library asks of it.
class FakeEditor : public LibraryEditor {
public:
    // Borrowed, not owned, and null until a test points it at a document of its own.
    ProjectDocument* document = nullptr;
    bool cameraOn = false;
    // The frame reported as the playhead. It is the 12 in expected lines such as "addOverlays 2 at
    // 12".
    std::int64_t head = 12;
    // What every change call below returns: true plays a timeline selection that took the change,
    // false plays one with nothing to change.
    bool selectionTakesChanges = false;
    // Two separate slots, so a test can tell a preview meant for the timeline picture from one
    // meant for the live camera.
    std::optional<LibraryPreview> preview, camera;
    // One line per request, oldest first. Tests compare whole lines, so a changed wording here has
    // to be matched in the expectations.
    std::vector<std::string> calls;

    ProjectDocument* projectDocument() override { return document; }
    bool isCameraOn() const override { return cameraOn; }
    std::int64_t playhead() const override { return head; }
    std::optional<LibraryPreview> libraryPreview() const override { return preview; }
    std::optional<LibraryPreview> cameraPreview() const override { return camera; }
    // Both operands are lvalues of the same type, so the conditional picks a slot and the
    // assignment writes into it. Clearing goes the same way: with cameraOn switched between
    // setting and clearing, the first slot would stay filled.
    void setLibraryPreview(std::optional<LibraryPreview> p) override { (cameraOn ? camera : preview) = p; }
    void skimLibraryMedia(std::optional<UUID> id, double seconds) override
    {
        // std::to_string writes a double with six decimals, so 3.625 is logged as "3.625000".
        // Expectations build their number with the same function rather than spelling it out.
        calls.push_back("skim " + (id ? id->string() : std::string("none")) + " " + std::to_string(seconds));
    }
    std::optional<Waveform> waveform(const UUID&) const override { return std::nullopt; }
    void importMedia() override { calls.push_back("importMedia"); }
    // Logs the first path only and needs a list that is not empty, since front() has no meaning on
    // an empty one.
    void importFiles(std::vector<std::string> paths) override { calls.push_back("import " + paths.front()); }
    void addClips(std::vector<UUID> ids, std::size_t at) override
    {
        // Logs how many ids came rather than which, because tests make their ids at random.
        calls.push_back("addClips " + std::to_string(ids.size()) + " at " + std::to_string(at));
    }
    void addOverlays(std::vector<UUID> ids, std::int64_t frame, std::optional<std::int64_t>) override
    {
        calls.push_back("addOverlays " + std::to_string(ids.size()) + " at " + std::to_string(frame));
    }
    void removeMediaItems(std::vector<UUID> ids) override { calls.push_back("remove " + std::to_string(ids.size())); }
    bool changeTitle(const TitlePreset& preset) override
    {
        // The request is logged whether or not it is then accepted, so a refused change still
        // leaves a line ahead of whatever the pane does next.
        calls.push_back("changeTitle " + preset.name);
        return selectionTakesChanges;
    }
    bool changeTextEffect(TextEffectKind kind) override
    {
        calls.push_back("changeTextEffect " + std::string(kind.rawValue()));
        return selectionTakesChanges;
    }
    bool changeTransitions(TransitionKind kind) override
    {
        calls.push_back("changeTransitions " + std::string(kind.rawValue()));
        return selectionTakesChanges;
    }
    bool changeEffect(EffectKind kind) override
    {
        calls.push_back("changeEffect " + std::string(kind.rawValue()));
        return selectionTakesChanges;
    }
    void insertTitle(const TitlePreset& preset, std::int64_t frame, std::optional<std::int64_t>,
                     std::optional<TextEffectKind> effect) override
    {
        // The " with ..." ending appears only when an effect came along, so a plain style and a
        // style with an effect give different lines. The unnamed argument is not recorded.
        calls.push_back("insertTitle " + preset.name + " at " + std::to_string(frame) +
                        (effect ? " with " + std::string(effect->rawValue()) : std::string()));
    }
    void addEffectUnderPlayhead(EffectKind kind) override
    {
        calls.push_back("addEffect " + std::string(kind.rawValue()) + " under the playhead");
    }
    void applyCameraEffect(std::optional<EffectKind> kind) override
    {
        calls.push_back("camera " + (kind ? std::string(kind->rawValue()) : std::string("none")));
    }
};

// The pane holds plain pointers to the icons and the thumbnailer, so it is declared after them and
// goes first on the way out.
struct Pane {
    // The fixture holds the shared pointer so that a test can drop it and see how the pane behaves
    // with its editor gone.
    std::shared_ptr<FakeEditor> editor = std::make_shared<FakeEditor>();
    RenderedIcons icons{RenderedIcons::Options{}};
    Thumbnailer thumbnailer{Thumbnailer::Options{}};
    std::unique_ptr<LibraryViewController> pane;

    Pane()
    {
        // Has to come before the pane is built: the constructor takes the tile width and the
        // favourites switches from the settings, and values left by an earlier test would change
        // its starting state.
        QSettings().clear();
        pane = std::make_unique<LibraryViewController>(editor, nullptr, &icons, &thumbnailer);
    }
    ~Pane() { pane.reset(); }

    // Finds a kind's tile index, since the grid lists kinds in byName() order. A kind that is not
    // in the list gives the list's size, one past the last tile.
    int transitionIndex(TransitionKind kind) const
    {
        // Kept in a local so that begin and end belong to the same container.
        const auto all = TransitionKind::byName();
        return int(std::find(all.begin(), all.end(), kind) - all.begin());
    }
    int effectIndex(EffectKind kind) const
    {
        const auto all = EffectKind::byName();
        return int(std::find(all.begin(), all.end(), kind) - all.begin());
    }
};

// Tabs are numbered 0 media, 1 text, 2 transitions and 3 effects. The search text is set on the
// pane, not on a tab, so each switch applies it to the tab that comes up.
TEST(LibraryPane, SearchCountsTheShownTabAndKeepsItsTextAcrossTabs)
{
    Pane p;
    p.pane->switchTab(2);
    // With no search and no favourites filter this is the whole transition catalogue, so adding or
    // removing a transition changes the number.
    EXPECT_EQ(p.pane->countLabel().text(), QStringLiteral("96 items"));
    // "3D" finds the whole 3D section, names without "3D" included.
    p.pane->setSearchText(QStringLiteral("3D"));
    const int threeD = int(std::count_if(TransitionKind::allCases().begin(), TransitionKind::allCases().end(),
                                         [](TransitionKind k) { return k.category() == TransitionKind::Category::threeD; }));
    EXPECT_EQ(p.pane->countLabel().text(), QStringLiteral("%1 items").arg(threeD));
    p.pane->setSearchText(QStringLiteral("Cube"));
    // The label has a singular form, used for exactly one result. Zero takes the plural.
    EXPECT_EQ(p.pane->countLabel().text(), QStringLiteral("1 item"));
    EXPECT_TRUE(p.pane->noResultsLabel().isHidden());
    p.pane->setSearchText(QStringLiteral("zzzz"));
    EXPECT_EQ(p.pane->countLabel().text(), QStringLiteral("0 items"));
    // An empty result names what was searched for, on whichever tab shows it.
    EXPECT_FALSE(p.pane->noResultsLabel().isHidden());
    EXPECT_TRUE(p.pane->noResultsLabel().text().contains("zzzz"));
    // Nothing sets the search again here: "zzzz" has to come along from the transitions tab.
    p.pane->switchTab(1);
    EXPECT_FALSE(p.pane->noResultsLabel().isHidden());
    EXPECT_TRUE(p.pane->noResultsLabel().text().contains("zzzz"));
    // The media tab of a project without media keeps its invitation to import.
    p.pane->switchTab(0);
    EXPECT_TRUE(p.pane->noResultsLabel().isHidden());
    p.pane->switchTab(2);
    p.pane->setSearchText(QStringLiteral("Film"));
    p.pane->switchTab(3);
    const int filmEffects = p.pane->effectsGrid().shownCount();
    // Guards the next check from passing on an empty grid. That check also relies on more than one
    // match, as a single one would read "1 item".
    EXPECT_GT(filmEffects, 0);
    EXPECT_EQ(p.pane->countLabel().text(), QStringLiteral("%1 items").arg(filmEffects));
    // The tab's own button stays on when clicked again.
    p.pane->tabButton(3).click();
    // A checkable button normally flips when clicked, so a second click would leave no tab marked
    // as current.
    EXPECT_TRUE(p.pane->tabButton(3).isChecked());
    EXPECT_EQ(p.pane->currentTab(), 3);
}

TEST(LibraryPane, TileSizeStepsThroughTheTicksAndIsRemembered)
{
    Pane p;
    struct Case {
        int width, height;
    };
    // The widths go up in steps of 20 while the heights go up by 12 or 13, so each pair is pinned
    // on its own instead of being worked out from a ratio.
    for (const Case& c : {Case{90, 75}, {110, 87}, {130, 100}, {150, 112}, {170, 124}})
        EXPECT_EQ(LibraryViewController::tileHeight(c.width), c.height) << c.width;
    p.pane->tileSizeSlider().setValue(150);
    // One slider sizes the grids of all tabs, including those not on show.
    for (int tab = 0; tab < LibraryViewController::tabCount; ++tab)
        EXPECT_EQ(p.pane->grid(tab).itemSize(), QSizeF(150, 112));
    EXPECT_EQ(QSettings().value(LibraryViewController::tileWidthKey).toDouble(), 150.0);
    // 141 lies 11 above the tick at 130 and 9 below the one at 150, so it moves to 150.
    p.pane->tileSizeSlider().setValue(141); // between ticks: the nearest tick
    EXPECT_EQ(p.pane->tileSizeSlider().value(), 150);
    // A second pane gets the size from the settings alone, as nobody touches its slider.
    LibraryViewController later(p.editor, nullptr, &p.icons, &p.thumbnailer);
    EXPECT_EQ(later.effectsGrid().itemSize(), QSizeF(150, 112));
}

TEST(LibraryPane, StarringStoresFavouritesAndAFavouritesOnlyTabDropsUnstarredItems)
{
    Pane p;
    const int cube = p.transitionIndex(TransitionKind::cube);
    LibraryGridController& grid = p.pane->transitionsGrid();
    grid.toggleFavorite(cube);
    // Favourites are stored by raw value, not by tile index, so the stored list does not depend on
    // the order of the catalogue.
    EXPECT_EQ(QSettings().value(QStringLiteral("FavoriteTransitions")).toStringList(), QStringList{QStringLiteral("cube")});
    p.pane->switchTab(2);
    p.pane->favoritesToggle(2)->setChecked(true);
    EXPECT_TRUE(QSettings().value(QStringLiteral("FavoriteTransitionsOnly")).toBool());
    EXPECT_EQ(p.pane->countLabel().text(), QStringLiteral("1 item"));
    grid.toggleFavorite(cube);
    // Unstarring takes the item out of the filtered tab at once, with no reload and no tab switch.
    EXPECT_EQ(p.pane->countLabel().text(), QStringLiteral("0 items"));
    EXPECT_TRUE(QSettings().value(QStringLiteral("FavoriteTransitions")).toStringList().isEmpty());

    // Styles by name and text effects by raw value share the Text tab's list.
    p.pane->titlesGrid().toggleFavorite(0);
    // The Text tab lists the title styles first and the text effects after them, so the index
    // equal to the number of styles is the first effect.
    p.pane->titlesGrid().toggleFavorite(int(TitlePreset::all().size()));
    QStringList expected = {QString::fromStdString(TitlePreset::all()[0].name),
                            QString::fromUtf8(TextEffectKind::libraryOrder()[0].rawValue())};
    // The stored list is sorted, whatever order the stars were given in, so the expected one is
    // sorted too.
    expected.sort();
    EXPECT_EQ(QSettings().value(QStringLiteral("FavoriteTitles")).toStringList(), expected);

    // A new pane starts with the stored switch on that tab only.
    LibraryViewController later(p.editor, nullptr, &p.icons, &p.thumbnailer);
    EXPECT_TRUE(later.transitionsGrid().favoritesOnly());
    // Each tab has its own stored switch. Only the transitions one was turned on above.
    EXPECT_FALSE(later.effectsGrid().favoritesOnly());
    EXPECT_TRUE(later.favoritesToggle(2)->isChecked());
}

TEST(LibraryPane, HoveringACatalogueTilePreviewsItAtThePointersPosition)
{
    Pane p;
    const int cube = p.transitionIndex(TransitionKind::cube);
    const int flip = p.transitionIndex(TransitionKind::flip);
    LibraryGridController& grid = p.pane->transitionsGrid();
    grid.skim(cube, 0.75);
    // The second number is the pointer's place across the tile from 0 to 1, and it is handed on
    // unchanged as the preview's position.
    EXPECT_EQ(p.editor->preview, (LibraryPreview{LibraryPreview::Transition{TransitionKind::cube, 0.75}}));
    EXPECT_EQ(p.pane->transitionSkim(), (LibraryViewController::Skim{cube, 0.75}));
    grid.skim(cube, std::nullopt);
    EXPECT_FALSE(p.editor->preview.has_value());
    EXPECT_FALSE(p.pane->transitionSkim().has_value());
    // Another tile's preview is not taken away by leaving this one.
    grid.skim(flip, 0.5);
    // The leave for the old tile can come after the enter for the new one. It is ignored unless it
    // names the tile now being skimmed.
    grid.skim(cube, std::nullopt);
    EXPECT_EQ(p.editor->preview, (LibraryPreview{LibraryPreview::Transition{TransitionKind::flip, 0.5}}));

    // A click that changes the selection stops previews until a tile is left.
    p.editor->selectionTakesChanges = true;
    // In order: the click clears the preview and suppresses new ones, a move at 0.3 on the same
    // tile shows nothing, leaving the tile lifts the suppression, and the next tile previews
    // again.
    grid.click(flip);
    EXPECT_FALSE(p.editor->preview.has_value());
    EXPECT_TRUE(p.pane->previewSuppressed());
    grid.skim(flip, 0.3);
    EXPECT_FALSE(p.editor->preview.has_value());
    grid.skim(flip, std::nullopt);
    EXPECT_FALSE(p.pane->previewSuppressed());
    grid.skim(cube, 0.2);
    EXPECT_TRUE(p.editor->preview.has_value());
}

// A double-click reaches the pane as a click and then a double-click. The click tries to change
// the selection, and the double-click adds a title only if that click changed nothing, so the two
// have to be sent in this order.
TEST(LibraryPane, TextClicksChangeTheSelectionAndDoubleClicksAddOnlyWhenNothingChanged)
{
    Pane p;
    const int styles = int(TitlePreset::all().size());
    const TextEffectKind kind = TextEffectKind::libraryOrder()[2];
    // Effects follow the styles in the grid, so the effect at position 2 of its own list sits at
    // styles + 2.
    const int effect = styles + 2;
    LibraryGridController& grid = p.pane->titlesGrid();
    // Titles selected: the click changes them, the double-click adds nothing.
    p.editor->selectionTakesChanges = true;
    grid.click(effect);
    grid.doubleClick(effect);
    // Compares the whole log, which shows that the double-click neither repeated the change nor
    // inserted a title.
    EXPECT_EQ(p.editor->calls, std::vector<std::string>{"changeTextEffect " + std::string(kind.rawValue())});
    // Nothing selected: the double-click adds a title of the first style with the effect.
    p.editor->calls.clear();
    p.editor->selectionTakesChanges = false;
    grid.click(effect);
    grid.doubleClick(effect);
    EXPECT_EQ(p.editor->calls.back(),
              "insertTitle " + TitlePreset::all()[0].name + " at 12 with " + std::string(kind.rawValue()));
    // A style tile is inserted as itself at playhead 12, with no effect, so the line has no "
    // with" part.
    grid.doubleClick(1);
    EXPECT_EQ(p.editor->calls.back(), "insertTitle " + TitlePreset::all()[1].name + " at 12");
    // Drags: a style carries its position, an effect its raw value.
    EXPECT_EQ(grid.pasteboardItem(2), (std::optional(std::pair{mime::title, QStringLiteral("2")})));
    // The raw value goes into the drag, not the tile index, which would count the styles in front
    // of it.
    EXPECT_EQ(grid.pasteboardItem(effect), (std::optional(std::pair{mime::textEffect, QString::fromUtf8(kind.rawValue())})));
}

// With the camera off, a double-click adds an effect layer at the playhead. With it on,
// double-clicks add nothing and single clicks put effects on the camera or take them off.
TEST(LibraryPane, EffectsAddLayersOverTheClipOrGoOnTheLiveCamera)
{
    Pane p;
    LibraryGridController& grid = p.pane->effectsGrid();
    const int x = p.effectIndex(EffectKind::mono);
    const int y = p.effectIndex(EffectKind::sepia);
    grid.doubleClick(x);
    EXPECT_EQ(p.editor->calls.back(), "addEffect mono under the playhead");
    EXPECT_EQ(grid.pasteboardItem(x), (std::optional(std::pair{mime::effect, QStringLiteral("mono")})));

    p.editor->calls.clear();
    p.editor->cameraOn = true;
    grid.doubleClick(x);
    EXPECT_TRUE(p.editor->calls.empty()) << "no layer while the camera is on";
    // First click selects and puts X on the camera; a second takes it off.
    grid.setSelection({x}, true);
    // Here the selection is set by hand before click(), in the order a real click on a tile works.
    // The pane tells a first click from a second by whether the tile was already chosen.
    grid.click(x);
    EXPECT_EQ(p.editor->calls.back(), "camera mono");
    grid.click(x);
    EXPECT_EQ(p.editor->calls.back(), "camera none");
    // Taking the effect off also clears the selection, so the same tile has to be selected again
    // before it can go back on.
    EXPECT_TRUE(grid.selection().empty());
    // X on, then Y: Y replaces it.
    grid.setSelection({x}, true);
    grid.click(x);
    grid.setSelection({y}, true);
    grid.click(y);
    EXPECT_EQ(p.editor->calls.back(), "camera sepia");
}

// --- Media -------------------------------------------------------------------

struct MediaPane : Pane {
    ProjectDocument document;
    MediaItem video, audio, still;

    MediaPane()
    {
        Project project(1920, 1080, 30);
        video.id = UUID::random();
        video.kind = MediaKind::video;
        video.displayName = "Beach";
        // Picked for its badge: 7.25 is shown as "7.2s", not "7.3s".
        video.duration = 7.25;
        audio.id = UUID::random();
        audio.kind = MediaKind::audio;
        audio.displayName = "Song";
        // Shown as "12s": the small remainder is dropped and no ".0" is left behind.
        audio.duration = 12.04;
        still.id = UUID::random();
        still.kind = MediaKind::image;
        still.displayName = "Card";
        project.media = {video, audio, still};
        document.setInitialProject(project);
        editor->document = &document;
        // The pane was built by the base constructor while the editor had no document, so it has
        // to be told to read the project now.
        pane->reload();
    }
};

TEST(LibraryPaneMedia, EmptyStateShowsUntilThereIsMedia)
{
    Pane p;
    ProjectDocument document;
    p.editor->document = &document;
    // isVisible() is true only while the parents are visible too, so without showing the pane
    // every visibility check here would read false.
    p.pane->show();
    p.pane->reload();
    EXPECT_TRUE(p.pane->emptyState().isVisible());
    EXPECT_FALSE(p.pane->mediaHint().isVisible());
    Project project(1920, 1080, 30);
    MediaItem item;
    item.id = UUID::random();
    project.media = {item};
    // The pane is not expected to notice the new project by itself. The reload on the next line
    // swaps the empty state for the hint.
    document.replaceProject(project, QStringLiteral("Import"));
    p.pane->reload();
    EXPECT_FALSE(p.pane->emptyState().isVisible());
    EXPECT_TRUE(p.pane->mediaHint().isVisible());
    EXPECT_EQ(p.pane->countLabel().text(), QStringLiteral("1 item"));
}

// Each tab's hint is read whole beside its neighbour ("Show favorites", or
// the import button on the media tab), from the narrowest pane to a wide
// one: it takes more lines rather than running under the neighbour.
TEST(LibraryPane, EveryHintIsReadWholeBesideItsNeighbourAtEveryWidth)
{
    Pane p;
    QPushButton* importButton = nullptr;
    // The button is found by its label, so this text has to match the pane's, down to the single
    // ellipsis character.
    for (QPushButton* button : p.pane->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Import Media…"))
            importButton = button;
    ASSERT_NE(importButton, nullptr);
    p.pane->setMinimumWidth(280); // as the editor window sets it
    p.pane->resize(560, 600);
    p.pane->show();
    // The widths below mean nothing until the window is on screen and its layouts have run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.pane.get()));
    // 280 is the narrowest the editor window lets the pane be.
    for (const int width : {280, 330, 420, 560, 760, 1000}) {
        p.pane->resize(width, 600);
        // A minimum size inside the pane or the window system could refuse the width, and the
        // checks would then measure another one.
        ASSERT_EQ(p.pane->width(), width);
        for (int tab = 0; tab < LibraryViewController::tabCount; ++tab) {
            p.pane->switchTab(tab);
            // A layout reacts to a tab switch through a posted event. Delivering it now keeps the
            // geometry read below from being that of the previous tab or width.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QLabel& hint = p.pane->tabHint(tab);
            // The media tab is compared with the import button, the others with their favourites
            // switch. The cast gives both branches the common type QWidget.
            const QWidget& neighbour =
                tab == 0 ? static_cast<QWidget&>(*importButton) : *p.pane->favoritesToggle(tab);
            const QString where = QStringLiteral("tab %1 at %2 wide").arg(tab).arg(width);
            ASSERT_TRUE(hint.isVisible()) << where.toStdString();
            // geometry() is relative to the parent, so the two rectangles can only be compared
            // when both widgets share one.
            ASSERT_EQ(hint.parentWidget(), neighbour.parentWidget()) << where.toStdString();
            const QRect page = hint.parentWidget()->rect();
            EXPECT_FALSE(hint.geometry().intersects(neighbour.geometry())) << where.toStdString();
            EXPECT_TRUE(page.contains(hint.geometry())) << where.toStdString();
            EXPECT_TRUE(page.contains(neighbour.geometry())) << where.toStdString();
            // Laid out as the label lays it out, the text needs no more room than it has.
            const QRect room = hint.contentsRect();
            const int flags = hint.wordWrap() ? int(Qt::TextWordWrap) : 0;
            // The width is the label's own and the height is as good as unlimited, so the text
            // wraps as it would on screen and the result tells how many lines it really wants.
            // Without word wrap it is measured as a single line, and a long hint fails on width.
            const QRect needed =
                hint.fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000), flags, hint.text());
            EXPECT_LE(needed.width(), room.width()) << where.toStdString() << ": " << hint.text().toStdString();
            EXPECT_LE(needed.height(), room.height()) << where.toStdString() << ": " << hint.text().toStdString();
        }
    }
}

TEST(LibraryPaneMedia, TilesShowDurationsWarningsAndSkimTimes)
{
    MediaPane p;
    LibraryGridController& grid = p.pane->mediaGrid();
    // Fills a fresh tile on each call, so asking again after a skim shows the new state and
    // nothing left from the last one.
    auto tileOf = [&](int i) {
        LibraryItemView tile;
        grid.configure(tile, i);
        return tile;
    };
    EXPECT_EQ(tileOf(0).picture.badge, QStringLiteral("7.2s"));
    EXPECT_EQ(tileOf(1).picture.badge, QStringLiteral("12s"));
    EXPECT_FALSE(tileOf(2).picture.badge.has_value());
    EXPECT_TRUE(tileOf(0).picture.warning) << "not loaded and not loading";
    EXPECT_TRUE(tileOf(1).picture.image.has_value()) << "audio shows its waveform tile";
    // The characters around the name are the Unicode first strong isolate and its closing mark,
    // which keep a right-to-left name from reordering the text next to it.
    EXPECT_EQ(tileOf(0).title, QStringLiteral("\u2068" "Beach\u2069")) << "the name, its direction isolated";

    // Both examples give the middle of the clip: 1.0 of 2 seconds and 0.6 of 1.2.
    EXPECT_DOUBLE_EQ(LibraryViewController::posterTime(2), 1.0);
    EXPECT_DOUBLE_EQ(LibraryViewController::posterTime(1.2), 0.6);
    // The right edge stands for the last frame, not the end of the file: at 30 frames a second, 10
    // seconds give about 9.967, where there is still a picture to show.
    EXPECT_NEAR(LibraryViewController::skimTime(1, 10, 30), 10 - 1.0 / 30, 1e-12);

    grid.skim(0, 0.5);
    // Half of the 7.25 second video is 3.625.
    EXPECT_EQ(p.editor->calls.back(), "skim " + p.video.id.string() + " " + std::to_string(3.625));
    EXPECT_EQ(tileOf(0).picture.skimPosition, 0.5);
    grid.skim(1, std::nullopt); // leaving another tile leaves the skim alone
    EXPECT_TRUE(p.pane->skimming().has_value());
    grid.skim(0, std::nullopt);
    // Ending a skim is sent to the editor as a call without an id and at zero seconds.
    EXPECT_EQ(p.editor->calls.back(), "skim none " + std::to_string(0.0));
    EXPECT_FALSE(p.pane->skimming().has_value());
}

TEST(LibraryPaneMedia, ASkimEndsWhenItsItemLeavesTheProject)
{
    MediaPane p;
    LibraryGridController& grid = p.pane->mediaGrid();
    grid.skim(0, 0.5);
    // Makes sure there is a skim to end, or the checks after the removal would prove nothing.
    ASSERT_TRUE(p.pane->skimming().has_value());

    // Removed while under the pointer: the audio item now sits at index 0,
    // and leaving that tile must not be what ends the skim.
    Project without = p.document.project();
    without.removeMediaItems(p.video.id);
    p.document.replaceProject(without, QStringLiteral("Remove from Project"));
    // The reload finds that the skimmed id is no longer in the project and ends the skim. No
    // pointer event is sent.
    p.pane->reload();
    EXPECT_FALSE(p.pane->skimming().has_value());
    EXPECT_EQ(p.editor->calls.back(), "skim none " + std::to_string(0.0));

    // Undone, the item comes back without a skim line on its tile.
    p.document.undo();
    p.pane->reload();
    LibraryItemView tile;
    grid.configure(tile, 0);
    // Shows that index 0 is the video again, so the missing skim line below is about the right
    // tile.
    EXPECT_EQ(tile.title, QStringLiteral("\u2068" "Beach\u2069"));
    EXPECT_FALSE(tile.picture.skimPosition.has_value());
    EXPECT_FALSE(p.pane->skimming().has_value());
}

TEST(LibraryPaneMedia, MenusDragsDoubleClicksAndDeletes)
{
    MediaPane p;
    LibraryGridController& grid = p.pane->mediaGrid();
    // The caller owns the menu it gets, so this helper deletes it after reading the labels. It
    // must not be given null, which is why the stale index is checked apart from it.
    auto titles = [](QMenu* menu) {
        QStringList found;
        for (QAction* action : menu->actions())
            found.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        delete menu;
        return found;
    };
    EXPECT_EQ(titles(grid.contextMenu({0, 1})),
              (QStringList{"Append to Timeline", "Add as Overlay", "Show in Files", "-", "Remove 2 Items from Project"}));
    // Audio alone has no picture to lay over the video, so the overlay entry is missing. With the
    // video in the selection above, it is offered.
    EXPECT_EQ(titles(grid.contextMenu({1})), (QStringList{"Append to Timeline", "Show in Files", "-", "Remove from Project"}));
    EXPECT_EQ(grid.contextMenu({7}), nullptr) << "stale indexes give no menu";

    QMenu* menu = grid.contextMenu({0, 2});
    // Entry 1 is "Add as Overlay", as the list above shows. The video and the still both go in, at
    // playhead 12.
    menu->actions()[1]->trigger();
    delete menu;
    EXPECT_EQ(p.editor->calls.back(), "addOverlays 2 at 12");

    EXPECT_EQ(grid.pasteboardItem(0), (std::optional(std::pair{mime::media, QString::fromStdString(p.video.id.string())})));
    grid.doubleClick(2);
    // The project was given media but no clips, so the item goes in at position 0.
    EXPECT_EQ(p.editor->calls.back(), "addClips 1 at 0");
    // Index 9 has no item and is dropped, so two are removed.
    grid.deleteItems({0, 2, 9});
    EXPECT_EQ(p.editor->calls.back(), "remove 2");
    grid.acceptFileDrop({"/tmp/a.mov"});
    EXPECT_EQ(p.editor->calls.back(), "import /tmp/a.mov");
    // The ids come back in project order, not in the order asked for, and index 5 is left out.
    EXPECT_EQ(p.pane->mediaIDs({2, 0, 5}), (std::vector<UUID>{p.video.id, p.still.id}));
}

TEST(LibraryPane, OnceTheEditorIsGoneNothingIsAsked)
{
    MediaPane p;
    // Drops the fixture's pointer to the fake, and its log goes with it. The calls below therefore
    // only have to return without reaching for an editor.
    p.editor.reset();
    EXPECT_EQ(p.pane->project().width, 1);
    p.pane->mediaGrid().doubleClick(0);
    p.pane->effectsGrid().click(0);
    p.pane->transitionsGrid().skim(0, 0.5);
    // The three items were listed before, so a count of zero shows that the grid asks for the
    // project each time and falls back to an empty one.
    EXPECT_EQ(p.pane->mediaGrid().count(), 0);
}

} // namespace
} // namespace libraryViewControllerTests
} // namespace ravelmoss

namespace ravelmoss {
namespace libraryViewControllerTests {
namespace {

TEST(LibraryPaneWithEditor, TalksToTheEditorWindowControllerUntilItIsGone)
{
    // The fixture that clears the settings is not used here, so the test does it before it builds
    // a pane.
    QSettings().clear();
    ProjectDocument document;
    QMainWindow window;
    auto editor = std::make_unique<EditorWindowController>(&document, &window);
    LibraryViewController pane(editor.get());
    const auto kinds = TransitionKind::byName();
    pane.transitionsGrid().skim(3, 0.25);
    EXPECT_EQ(editor->libraryPreview(), (LibraryPreview{LibraryPreview::Transition{kinds[3], 0.25}}));
    pane.transitionsGrid().skim(3, std::nullopt);
    EXPECT_FALSE(editor->libraryPreview().has_value());
    EXPECT_EQ(pane.project().width, document.project().width);
    // The editor goes before the pane, which only borrows it and has to notice that it is gone.
    editor.reset();
    // The editor is gone: the pane shows the 1 × 1 placeholder and asks nothing.
    EXPECT_EQ(pane.project().width, 1);
    pane.transitionsGrid().skim(3, 0.5);
    pane.effectsGrid().doubleClick(0);
}

} // namespace
} // namespace libraryViewControllerTests
} // namespace ravelmoss

#include "core/media/MediaCatalog.h"
#include "core/media/MediaImporter.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QHelpEvent>
#include <QTextDocument>

#include <filesystem>
#include <fstream>

namespace ravelmoss {
namespace libraryViewControllerTests {
namespace {

TEST(LibraryPaneMedia, AVideoTileGetsItsThumbnailWhenTheFrameArrives)
{
    const std::string path = av::fixtures::temporaryFolder() + "/clip.mov";
    av::fixtures::Movie shape;
    shape.frameCount = 60;
    // The writer hands back an error text, empty when it worked, so a failure prints its reason.
    ASSERT_EQ(av::fixtures::write(path, shape), "");
    auto loaded = MediaImporter::load(path, UUID::random());
    ASSERT_TRUE(loaded.ok());

    Pane p;
    ProjectDocument document;
    Project project(1920, 1080, 30);
    project.media = {MediaImporter::makeItem(*loaded.value())};
    document.setInitialProject(project);
    p.editor->document = &document;
    // The catalog loads in the background and reports back through the event loop, so the test has
    // to keep the loop turning until the id turns up.
    document.catalog().load({project.media[0]});
    ASSERT_TRUE(testing::turnUntil([&] { return document.catalog().loaded().contains(project.media[0].id); }))
        << "the movie never loaded";

    p.pane->resize(400, 500);
    p.pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.pane.get()));
    p.pane->reload();
    GridCollectionView* view = p.pane->mediaGrid().view();
    // Paints at once instead of waiting for the next paint event, so the tile can be asked for on
    // the next line.
    view->viewport()->repaint();
    ASSERT_NE(view->tile(0), nullptr);
    // The warning is tied to the file being loaded, not to the thumbnail, so it is already gone
    // while the picture is still on its way.
    EXPECT_FALSE(view->tile(0)->picture.warning) << "loaded";
    // The poster frame (1 s) arrives in the background; the notification
    // refreshes the tile in view.
    ASSERT_TRUE(testing::turnUntil([&] { return view->tile(0) && view->tile(0)->picture.image; }))
        << "the poster frame never reached the tile";
    EXPECT_EQ(view->tile(0)->picture.image->bitmap.size(), QSize(64, 36));
    // The 60 frames written above last two seconds, and the badge shows them without a decimal.
    EXPECT_EQ(view->tile(0)->picture.badge, QStringLiteral("2s"));
}

// A tile warns for a file that is gone and for one that is there but
// can't be read, and says which, in the loader's own words.
TEST(LibraryPaneMedia, AWarningTileSaysWhatIsWrongWithItsFile)
{
    const std::string folder = av::fixtures::temporaryFolder();
    const std::string damaged = folder + "/damaged.mov";
    // The name mixes a right-to-left override, a terminal escape sequence, a line break and
    // markup. The first three have to be shown as escapes, while the markup is ordinary text and
    // stays as typed. The second tag has no slash because that would split the name into folders.
    const std::string disguised = folder + "/holiday\u202Egpj.exe\x1b[2J\nline2 <b>x<b>.jpg";
    // Both files exist but hold plain text. The third item's file, beach.mov, is never written,
    // which makes it the missing one.
    for (const std::string& path : {damaged, disguised}) {
        std::ofstream out(path);
        out << "this was never a movie";
    }
    MediaItem gone, unreadable, named;
    gone.id = UUID::random();
    gone.kind = MediaKind::video;
    gone.displayName = "Beach";
    gone.path = folder + "/beach.mov";
    unreadable.id = UUID::random();
    unreadable.kind = MediaKind::video;
    unreadable.displayName = "damaged.mov";
    unreadable.path = damaged;
    named.id = UUID::random();
    named.kind = MediaKind::image;
    named.displayName = std::filesystem::path(disguised).filename().string();
    named.path = disguised;

    Pane p;
    ProjectDocument document;
    Project project(1920, 1080, 30);
    project.media = {gone, unreadable, named};
    document.setInitialProject(project);
    p.editor->document = &document;
    document.catalog().load({gone, unreadable, named});
    // Waits for loading to stop, not for items to be loaded, since none of the three ever will be.
    auto loading = [&] {
        return document.catalog().isLoading(gone.id) || document.catalog().isLoading(unreadable.id)
               || document.catalog().isLoading(named.id);
    };
    ASSERT_TRUE(testing::turnUntil([&] { return !loading(); })) << "the catalog never finished loading";

    LibraryGridController& grid = p.pane->mediaGrid();
    // The wording depends on what went wrong: a missing file, a file that is no media, and one
    // that should have been an image. The doubled backslashes stand for escapes spelled out as
    // visible text, not for the characters themselves.
    const struct {
        int index;
        const char* says;
    } cases[] = {
        {0, "The media file \u201C" "Beach\u201D can't be found."},
        {1, "\u201C" "damaged.mov\u201D is not a media file."},
        {2, "\u201Choliday\\u202Egpj.exe\\u001B[2J\\nline2 <b>x<b>.jpg\u201D couldn't be read as an image."},
    };
    for (const auto& c : cases) {
        LibraryItemView tile;
        grid.configure(tile, c.index);
        EXPECT_TRUE(tile.picture.warning) << c.index;
        EXPECT_EQ(tile.picture.warningText.toStdString(), c.says);
    }
    // The name under the tile shows its escapes too, and its tooltip shows
    // the refusal as it stands: "<b>" is not taken for markup.
    LibraryItemView tile;
    grid.configure(tile, 2);
    // The isolating marks are put around the name after it has been escaped, so they remain real
    // characters.
    EXPECT_EQ(tile.title.toStdString(), "\u2068holiday\\u202Egpj.exe\\u001B[2J\\nline2 <b>x<b>.jpg\u2069");
    p.pane->resize(400, 500);
    p.pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.pane.get()));
    p.pane->reload();
    GridCollectionView* view = grid.view();
    view->viewport()->repaint();
    const auto rect = view->tileRect(2);
    ASSERT_TRUE(rect);
    // The warning belongs to the picture, so the pointer is placed in the middle of that part of
    // the tile and not on the name.
    const QPoint picture = LibraryItemView::pictureRect(*rect).center().toPoint();
    QHelpEvent help(QEvent::ToolTip, picture, view->viewport()->mapToGlobal(picture));
    QApplication::sendEvent(view->viewport(), &help);
    // Qt shows a tooltip in a label of its own at the top level, found here by its object name.
    // Hidden ones are skipped, as an old tip may still exist.
    const auto* tip = qobject_cast<QLabel*>(
        [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("qtooltip_label") && w->isVisible())
                    return w;
            // The cast gives both returns of the lambda the same type. A null goes through
            // qobject_cast as null and is caught by the check below.
            return static_cast<QWidget*>(nullptr);
        }());
    ASSERT_NE(tip, nullptr) << "no tooltip was shown";
    QTextDocument shown;
    // Follows the rule by which a label decides between plain and rich text, then reads back what
    // a person would see. Had "<b>" been taken for markup, it would be missing from the plain text
    // and the comparison would fail.
    if (tip->textFormat() == Qt::PlainText || !Qt::mightBeRichText(tip->text()))
        shown.setPlainText(tip->text());
    else
        shown.setHtml(tip->text());
    EXPECT_EQ(shown.toPlainText().toStdString(), cases[2].says);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace libraryViewControllerTests
} // namespace ravelmoss
