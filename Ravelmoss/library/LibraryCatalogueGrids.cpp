// The Text, Transitions and Effects tabs: the fixed catalogues as tiles with
// rendered icons, hover previews in the viewer, favourites, clicks that
// change the selection and double-clicks that add new items.

#include "Ravelmoss/library/LibraryViewController.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/library/LibraryControls.h"
#include "Ravelmoss/library/RenderedIcons.h"
#include "Ravelmoss/library/TextEffectTile.h"
#include "core/model/TitlePreset.h"

#include <QSettings>

#include <algorithm>

namespace ravelmoss {

namespace {

// Passes the length explicitly, since a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Uses the same 160 by 90 point size that the rendered icons are made for, so text effect tiles
// drawn directly match the other tiles.
TileImage tileImage(std::function<void(QPainter&, const QRectF&)> draw)
{
    return TileImage::drawn(QSizeF(IconRenders::tileWidth, IconRenders::tileHeight), std::move(draw));
}

} // namespace

// `favorite` maps a tile's index to the string that is stored, so saved favourites do not depend
// on tile order. isFavorite reads the settings on each call and therefore sees a toggle at once.
// The grid is captured by reference and has to outlive the callback.
void LibraryViewController::installFavorites(LibraryGridController& grid, const QString& key,
                                             std::function<QString(int)> favorite)
{
    grid.isFavorite = [key, favorite](int i) { return favorites(key).contains(favorite(i)); };
    std::weak_ptr<bool> alive = alive_;
    grid.toggleFavorite = [this, alive, &grid, key, favorite](int i) {
        const QStringList stored = favorites(key);
        std::set<QString> set(stored.begin(), stored.end());
        const QString item = favorite(i);
        // erase returns the number of items removed: zero means the item was not a favourite yet,
        // so it is added.
        if (!set.erase(item))
            set.insert(item);
        saveFavorites(set, key);
        // Saving needs only the captured key and strings, so it happens even when the controller
        // is gone. Everything after this uses the controller or its grid.
        if (alive.expired())
            return;
        // The filter runs again on the changed favourites before the count is updated.
        grid.refreshVisibleItems();
        grid.applyFilter();
        updateCount();
    };
}

// Tells which preview is showing now. Callers compare it with their own tile before clearing, so
// that they do not remove a preview that belongs to another one.
std::optional<LibraryPreview> LibraryViewController::activePreview(LibraryEditor& editor) const
{
    return editor.isCameraOn() ? editor.cameraPreview() : editor.libraryPreview();
}

// Shared by the tiles that have a progress. A position means the pointer is over tile `index`; no
// position means it has left. `field` is the grid's skim state, which configure reads to place the
// skim line, and the two functions build and recognise the matching viewer preview.
void LibraryViewController::skimKind(LibraryGridController& grid, std::optional<Skim>& field, int index,
                                     std::optional<double> position,
                                     const std::function<LibraryPreview(double)>& preview,
                                     const std::function<bool(const LibraryPreview&)>& isThisKind)
{
    // The index is checked because leaving one tile may be reported after entering the next: if
    // tile 5 already owns the field, a late leave from tile 4 must not clear it.
    if (!position || previewSuppressed_) {
        if (field && field->index == index)
            field.reset();
    } else {
        field = Skim{index, *position};
    }
    // Done before the editor is looked up, so the skim line is updated even when there is no
    // editor.
    grid.refreshVisibleItems();
    auto editor = editor_.lock();
    if (!editor)
        return;
    // Leaving a tile ends the suppression that a click started, and the next hover previews again.
    if (!position) {
        previewSuppressed_ = false;
        // Only this tile's own preview is taken away; another tile's stays.
        if (auto active = activePreview(*editor); active && isThisKind(*active))
            editor->setLibraryPreview(std::nullopt);
        return;
    }
    if (!previewSuppressed_)
        editor->setLibraryPreview(preview(*position));
}

// Puts two lists into one index range: 0 to p - 1 are the title styles, p to p + k - 1 the text
// effects. With 10 styles, tile 12 is kinds[2]. The callbacks refer to the preset list without
// copying it, so that list has to outlive the grid's use of them; the kinds are copied.
void LibraryViewController::configureTitlesGrid()
{
    const std::vector<TitlePreset>& presets = TitlePreset::all();
    const auto kinds = TextEffectKind::libraryOrder();
    const int p = int(presets.size());
    const int k = int(kinds.size());
    // Valid only for i >= p. A smaller index would turn into a huge unsigned one, so callers test
    // i against p first.
    auto kindAt = [kinds, p](int i) { return kinds[std::size_t(i - p)]; };
    std::vector<TileImage> images;
    for (const TitlePreset& preset : presets)
        images.push_back(tileImage([this, &preset](QPainter& painter, const QRectF& rect) {
            icons_.titleIcon(preset, painter, rect);
        }));
    for (TextEffectKind kind : kinds)
        images.push_back(tileImage([kind](QPainter& painter, const QRectF& rect) {
            drawTextEffectTile(kind, painter, rect);
        }));

    LibraryGridController& grid = titlesGrid_;
    grid.count = [p, k] { return p + k; };
    grid.name = [&presets, p, kindAt](int i) {
        return i < p ? QString::fromStdString(presets[std::size_t(i)].name) : qs(kindAt(i).displayName());
    };
    grid.toolTip = [&presets, p, kindAt](int i) {
        return i < p ? QString::fromStdString(presets[std::size_t(i)].summary) : qs(kindAt(i).summary());
    };
    grid.sectionTitles = {QStringLiteral("Styles"), QStringLiteral("Effects")};
    grid.section = [p](int i) { return i < p ? 0 : 1; };
    // The favourites keys are used by position: 1 for this grid, 2 for transitions and 3 for
    // effects. Style names and effect raw values go into the same stored list.
    installFavorites(grid, favoritesKeys()[1], [&presets, p, kindAt](int i) {
        return i < p ? QString::fromStdString(presets[std::size_t(i)].name) : qs(kindAt(i).rawValue());
    });
    // Sets or clears each of these fields, so nothing is left over if the view showed another item
    // before. Only text effects can have a skim line.
    grid.configure = [this, images, p](LibraryItemView& tile, int i) {
        tile.picture.image = images[std::size_t(i)];
        tile.picture.warning = false;
        tile.picture.badge.reset();
        tile.title = titlesGrid_.name(i);
        tile.picture.skimPosition = i >= p && textEffectSkim_ && textEffectSkim_->index == i
                                        ? std::optional<double>(textEffectSkim_->position)
                                        : std::nullopt;
    };
    // A style travels as its index in the preset list, so the receiver has to use the same order;
    // a text effect travels as its raw value.
    grid.pasteboardItem = [p, kindAt](int i) -> std::optional<std::pair<QString, QString>> {
        if (i < p)
            return std::pair{mime::title, QString::number(i)};
        return std::pair{mime::textEffect, qs(kindAt(i).rawValue())};
    };
    std::weak_ptr<bool> alive = alive_;
    grid.skim = [this, alive, p, kindAt](int i, std::optional<double> position) {
        if (alive.expired())
            return;
        if (i >= p) {
            const TextEffectKind kind = kindAt(i);
            skimKind(
                titlesGrid_, textEffectSkim_, i, position,
                [kind](double progress) { return LibraryPreview{LibraryPreview::TextEffect{kind, progress}}; },
                [kind](const LibraryPreview& preview) {
                    auto* shown = std::get_if<LibraryPreview::TextEffect>(&preview.value);
                    return shown && shown->kind == kind;
                });
            return;
        }
        // A title style: no progress, no skim line.
        auto editor = editor_.lock();
        if (!editor)
            return;
        const LibraryPreview title{LibraryPreview::Title{i}};
        // The same suppression rule as in skimKind: hovering shows nothing after a click until the
        // pointer has left.
        if (position) {
            if (!previewSuppressed_)
                editor->setLibraryPreview(title);
            return;
        }
        previewSuppressed_ = false;
        // Clears the preview only if it is still this style's.
        if (activePreview(*editor) == title)
            editor->setLibraryPreview(std::nullopt);
    };
    // Tries to change existing titles. When that works, textMemory_ keeps the tile's index, and
    // doubleClick then refuses to add a new title for the same tile. When nothing was changed the
    // memory is emptied, so a double-click can insert.
    grid.click = [this, alive, &presets, p, kindAt](int i) {
        if (alive.expired())
            return;
        auto editor = editor_.lock();
        if (!editor)
            return;
        const bool applied =
            i < p ? editor->changeTitle(presets[std::size_t(i)]) : editor->changeTextEffect(kindAt(i));
        textMemory_ = applied ? std::optional<int>(i) : std::nullopt;
        if (applied) {
            // Without the suppression, the next pointer movement over the tile would put the
            // preview back over the result just applied.
            previewSuppressed_ = true;
            editor->setLibraryPreview(std::nullopt);
        }
    };
    grid.doubleClick = [this, alive, &presets, p, kindAt](int i) {
        if (alive.expired())
            return;
        auto editor = editor_.lock();
        // An empty memory compares unequal to any index, so only a tile whose click was applied is
        // stopped here.
        if (!editor || textMemory_ == i)
            return;
        previewSuppressed_ = true;
        editor->setLibraryPreview(std::nullopt);
        // A text effect is inserted on a title of the first preset, so the preset list must not be
        // empty.
        if (i < p)
            editor->insertTitle(presets[std::size_t(i)], editor->playhead(), std::nullopt, std::nullopt);
        else
            editor->insertTitle(presets.front(), editor->playhead(), std::nullopt, kindAt(i));
    };
}

// Indices refer to the order of byName, and the callbacks keep their own copies of that list. No
// double-click handler is set here: a click changes transitions through the editor and adds none
// by itself.
void LibraryViewController::configureTransitionsGrid()
{
    const auto kinds = TransitionKind::byName();
    std::vector<TileImage> images;
    for (TransitionKind kind : kinds)
        images.push_back(tileImage([this, kind](QPainter& painter, const QRectF& rect) {
            icons_.transitionIcon(kind, painter, rect);
        }));
    LibraryGridController& grid = transitionsGrid_;
    grid.count = [kinds] { return int(kinds.size()); };
    grid.name = [kinds](int i) { return qs(kinds[std::size_t(i)].displayName()); };
    grid.toolTip = [kinds](int i) { return qs(kinds[std::size_t(i)].summary()); };
    // Titles are appended, so running this function twice on the grid would list the sections
    // twice.
    for (auto category : TransitionKind::Category::allCases())
        grid.sectionTitles.push_back(qs(category.rawValue()));
    // The number is the category's place in allCases, the order in which the section titles were
    // added: a kind of the third category gets 2. A category that is not found falls back to
    // section 0.
    grid.section = [kinds](int i) {
        const auto all = TransitionKind::Category::allCases();
        auto found = std::find(all.begin(), all.end(), kinds[std::size_t(i)].category());
        return found == all.end() ? 0 : int(found - all.begin());
    };
    installFavorites(grid, favoritesKeys()[2], [kinds](int i) { return qs(kinds[std::size_t(i)].rawValue()); });
    grid.configure = [this, images, kinds](LibraryItemView& tile, int i) {
        tile.picture.image = images[std::size_t(i)];
        tile.picture.warning = false;
        tile.picture.badge.reset();
        tile.title = qs(kinds[std::size_t(i)].displayName());
        tile.picture.skimPosition = transitionSkim_ && transitionSkim_->index == i
                                        ? std::optional<double>(transitionSkim_->position)
                                        : std::nullopt;
    };
    grid.pasteboardItem = [kinds](int i) -> std::optional<std::pair<QString, QString>> {
        return std::pair{mime::transition, qs(kinds[std::size_t(i)].rawValue())};
    };
    std::weak_ptr<bool> alive = alive_;
    grid.skim = [this, alive, kinds](int i, std::optional<double> position) {
        if (alive.expired())
            return;
        const TransitionKind kind = kinds[std::size_t(i)];
        skimKind(
            transitionsGrid_, transitionSkim_, i, position,
            [kind](double progress) { return LibraryPreview{LibraryPreview::Transition{kind, progress}}; },
            [kind](const LibraryPreview& preview) {
                auto* shown = std::get_if<LibraryPreview::Transition>(&preview.value);
                return shown && shown->kind == kind;
            });
    };
    grid.click = [this, alive, kinds](int i) {
        if (alive.expired())
            return;
        auto editor = editor_.lock();
        // If no transition was changed, the hover preview and the skim line stay as they are.
        if (!editor || !editor->changeTransitions(kinds[std::size_t(i)]))
            return;
        previewSuppressed_ = true;
        editor->setLibraryPreview(std::nullopt);
        // The line is drawn from transitionSkim_, so the tiles are refreshed after it is cleared.
        transitionSkim_.reset();
        transitionsGrid_.refreshVisibleItems();
    };
}

// The effects tiles work in two modes. With the camera on, the grid's selection decides the
// camera's effect and double-clicks do nothing. With it off, a click changes an effect through the
// editor and a double-click adds one under the playhead.
void LibraryViewController::configureEffectsGrid()
{
    const auto kinds = EffectKind::byName();
    std::vector<TileImage> images;
    for (EffectKind kind : kinds)
        images.push_back(tileImage([this, kind](QPainter& painter, const QRectF& rect) {
            icons_.effectIcon(kind, painter, rect);
        }));
    LibraryGridController& grid = effectsGrid_;
    grid.count = [kinds] { return int(kinds.size()); };
    grid.name = [kinds](int i) { return qs(kinds[std::size_t(i)].displayName()); };
    grid.toolTip = [kinds](int i) { return qs(kinds[std::size_t(i)].summary()); };
    // Section titles and section numbers both follow allCases, and the titles are appended, so
    // this too should run once for a grid.
    for (auto category : EffectKind::Category::allCases())
        grid.sectionTitles.push_back(qs(category.rawValue()));
    grid.section = [kinds](int i) {
        const auto all = EffectKind::Category::allCases();
        auto found = std::find(all.begin(), all.end(), kinds[std::size_t(i)].category());
        return found == all.end() ? 0 : int(found - all.begin());
    };
    installFavorites(grid, favoritesKeys()[3], [kinds](int i) { return qs(kinds[std::size_t(i)].rawValue()); });
    grid.configure = [this, images, kinds](LibraryItemView& tile, int i) {
        tile.picture.image = images[std::size_t(i)];
        tile.picture.warning = false;
        tile.picture.badge.reset();
        tile.title = qs(kinds[std::size_t(i)].displayName());
        tile.picture.skimPosition = effectSkim_ && effectSkim_->index == i
                                        ? std::optional<double>(effectSkim_->position)
                                        : std::nullopt;
    };
    grid.pasteboardItem = [kinds](int i) -> std::optional<std::pair<QString, QString>> {
        return std::pair{mime::effect, qs(kinds[std::size_t(i)].rawValue())};
    };
    std::weak_ptr<bool> alive = alive_;
    grid.skim = [this, alive, kinds](int i, std::optional<double> position) {
        if (alive.expired())
            return;
        const EffectKind kind = kinds[std::size_t(i)];
        skimKind(
            effectsGrid_, effectSkim_, i, position,
            [kind](double progress) { return LibraryPreview{LibraryPreview::Effect{kind, progress}}; },
            [kind](const LibraryPreview& preview) {
                auto* shown = std::get_if<LibraryPreview::Effect>(&preview.value);
                return shown && shown->kind == kind;
            });
    };
    grid.click = [this, alive, kinds](int i) {
        if (alive.expired())
            return;
        auto editor = editor_.lock();
        if (!editor)
            return;
        // Relies on selectionChanged running before click. The first click on a tile changes the
        // selection, applySelectedEffectToCamera sets the flag, and the click only resets it. A
        // second click leaves the selection as it was, the flag is still false, and the selection
        // is emptied.
        if (editor->isCameraOn()) {
            // A second click on the effect on the camera takes it off again.
            if (!clickSelectedCameraEffect_) {
                effectsGrid_.setSelection({}, false);
                // Called directly so that emptying the selection also reaches the camera. The test
                // is needed because calling an empty std::function throws.
                if (effectsGrid_.selectionChanged)
                    effectsGrid_.selectionChanged();
            }
            clickSelectedCameraEffect_ = false;
            return;
        }
        const bool applied = editor->changeEffect(kinds[std::size_t(i)]);
        // Works like textMemory_ for titles: a click that was applied keeps a double-click on the
        // same tile from also adding an effect.
        effectMemory_ = applied ? std::optional<int>(i) : std::nullopt;
        if (!applied)
            return;
        previewSuppressed_ = true;
        editor->setLibraryPreview(std::nullopt);
        effectSkim_.reset();
        effectsGrid_.refreshVisibleItems();
    };
    grid.doubleClick = [this, alive, kinds](int i) {
        if (alive.expired())
            return;
        auto editor = editor_.lock();
        // With the camera on, the selection alone controls the effect, so nothing is added to the
        // timeline.
        if (!editor || effectMemory_ == i || editor->isCameraOn())
            return;
        previewSuppressed_ = true;
        editor->setLibraryPreview(std::nullopt);
        effectSkim_.reset();
        effectsGrid_.refreshVisibleItems();
        editor->addEffectUnderPlayhead(kinds[std::size_t(i)]);
    };
    grid.selectionChanged = [this, alive] {
        if (!alive.expired())
            applySelectedEffectToCamera();
    };
}

// Brings the camera's effect in line with the grid's selection; does nothing while the camera is
// off. cameraMemory_ holds the tile last applied, and clickSelectedCameraEffect_ tells the click
// handler that the selection has just moved to a new tile.
void LibraryViewController::applySelectedEffectToCamera()
{
    auto editor = editor_.lock();
    if (!editor || !editor->isCameraOn())
        return;
    const std::set<int>& selection = effectsGrid_.selection();
    if (selection.empty()) {
        if (cameraMemory_)
            clickSelectedCameraEffect_ = false;
        // Forgetting the tile lets a later click on the same one count as new and switch the
        // effect on again.
        cameraMemory_.reset();
        editor->applyCameraEffect(std::nullopt);
        return;
    }
    // The set is ordered, so with several tiles selected the one with the lowest index is used.
    const int first = *selection.begin();
    // The flag is set only when the tile differs from the last one. If a repeated report of the
    // same selection set it, the second click could not take the effect off.
    if (cameraMemory_ != first) {
        cameraMemory_ = first;
        clickSelectedCameraEffect_ = true;
    }
    // The index is only meaningful in byName order, the order the grid was filled in.
    editor->applyCameraEffect(EffectKind::byName()[std::size_t(first)]);
}

} // namespace ravelmoss
