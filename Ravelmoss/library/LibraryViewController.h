#pragma once

// The library pane of the editor window: four tabs (Media, Text,
// Transitions, Effects), each one LibraryGridController, under a search
// field, a count of the shown items and a slider for the tiles' size.
// Tiles are dragged onto the timeline, clicked to change the selected items
// or double-clicked to add new ones; hovering a catalogue tile previews it in
// the viewer, hovering a video skims it. Main thread only.

// Qt's headers first: moc reads the standard headers that the model's bring
// in only after Qt's have set it up.
#include <QWidget>

#include "Ravelmoss/library/LibraryEditor.h"
#include "Ravelmoss/library/LibraryGridController.h"
#include "core/model/Project.h"
#include "platform/foundation/NotificationCenter.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QCheckBox;
class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;

namespace ravelmoss {

class EditorWindowController;
class ImportTile;
class RenderedIcons;
class Thumbnailer;

class LibraryViewController : public QWidget {
    Q_OBJECT

public:
    struct Skim {
        int index = 0;
        double position = 0;
        bool operator==(const Skim&) const = default;
    };
    struct MediaSkim {
        UUID id;
        double position = 0;
        bool operator==(const MediaSkim&) const = default;
    };

    static constexpr int tabCount = 4;
    static const std::array<QString, tabCount>& tabTitles();
    static const std::array<QString, tabCount>& tabHints();
    // The favourites key of each tab; empty for Media.
    static const std::array<QString, tabCount>& favoritesKeys();
    static inline const QString tileWidthKey = QStringLiteral("LibraryTileWidth");

    // The editor window's pane; held weakly: once the controller is gone the
    // pane does nothing.
    LibraryViewController(EditorWindowController* editor, QWidget* parent = nullptr);
    // `icons` and `thumbnailer`: the process's own when null.
    explicit LibraryViewController(std::weak_ptr<LibraryEditor> editor, QWidget* parent = nullptr,
                                   RenderedIcons* icons = nullptr, Thumbnailer* thumbnailer = nullptr);
    ~LibraryViewController() override;

    // The project the pane shows: the editor's document's, or an empty one.
    Project project() const;
    // After every project change and media-catalog change.
    void reload();
    void updateCount();
    void switchTab(int index);
    int currentTab() const;
    void setSearchText(const QString& text);
    void setTileWidth(int width);
    // The tile height for a width: (w − 8) × 0.62 + 24, rounded.
    static int tileHeight(int width);
    // The media identifiers of model indexes, ascending, skipping stale ones.
    std::vector<UUID> mediaIDs(const std::set<int>& indexes) const;

    LibraryGridController& mediaGrid() { return mediaGrid_; }
    LibraryGridController& titlesGrid() { return titlesGrid_; }
    LibraryGridController& transitionsGrid() { return transitionsGrid_; }
    LibraryGridController& effectsGrid() { return effectsGrid_; }
    LibraryGridController& grid(int tab);
    QLabel& countLabel() { return *countLabel_; }
    // Says what a search found nothing for; hidden otherwise.
    QLabel& noResultsLabel() { return *noResults_; }
    QWidget& emptyState() { return *emptyState_; }
    QLabel& mediaHint() { return *mediaHint_; }
    // The hint under a tab's grid (the media tab's is mediaHint).
    QLabel& tabHint(int tab) { return *tabHints_[std::size_t(tab)]; }
    QSlider& tileSizeSlider() { return *tileSize_; }
    QCheckBox* favoritesToggle(int tab) { return favoritesToggles_[std::size_t(tab)]; }
    QPushButton& tabButton(int tab) { return *tabButtons_[std::size_t(tab)]; }

    const std::optional<MediaSkim>& skimming() const { return skimming_; }
    const std::optional<Skim>& transitionSkim() const { return transitionSkim_; }
    const std::optional<Skim>& effectSkim() const { return effectSkim_; }
    const std::optional<Skim>& textEffectSkim() const { return textEffectSkim_; }
    bool previewSuppressed() const { return previewSuppressed_; }

    // Puts the effect tile selected in the Effects tab, or none, on the live
    // camera; the editor calls it when the camera is switched on.
    void applySelectedEffectToCamera();

    // Poster and skim times of a media item.
    static double posterTime(double duration);
    static double skimTime(double position, double duration, std::int64_t frameRate);

private:
    QWidget* makeTabPage(QWidget* gridView, QLabel* hint, QCheckBox* checkbox);
    QWidget* makeImportEmptyState();
    QCheckBox* makeFavoritesToggle(LibraryGridController& grid, const QString& key);
    void configureMediaGrid();
    void configureTitlesGrid();
    void configureTransitionsGrid();
    void configureEffectsGrid();

    // Media grid.
    void configureMediaTile(LibraryItemView& tile, int index);
    void skimMedia(int index, std::optional<double> position);
    QMenu* mediaContextMenu(const std::set<int>& indexes);

    // Catalogue grids.
    void installFavorites(LibraryGridController& grid, const QString& key, std::function<QString(int)> favorite);
    std::optional<LibraryPreview> activePreview(LibraryEditor& editor) const;
    void skimKind(LibraryGridController& grid, std::optional<Skim>& field, int index,
                  std::optional<double> position, const std::function<LibraryPreview(double)>& preview,
                  const std::function<bool(const LibraryPreview&)>& isThisKind);

    // The bridge to the editor window controller, when the pane was made for one.
    std::shared_ptr<LibraryEditor> bridge_;
    std::weak_ptr<LibraryEditor> editor_;
    RenderedIcons& icons_;
    Thumbnailer& thumbnailer_;
    QStackedWidget* tabs_ = nullptr;
    std::array<QPushButton*, tabCount> tabButtons_{};
    QLineEdit* searchField_ = nullptr;
    QSlider* tileSize_ = nullptr;
    LibraryGridController mediaGrid_;
    LibraryGridController titlesGrid_;
    LibraryGridController transitionsGrid_;
    LibraryGridController effectsGrid_;
    QWidget* emptyState_ = nullptr;
    QLabel* mediaHint_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QLabel* noResults_ = nullptr;
    std::array<QCheckBox*, tabCount> favoritesToggles_{};
    std::array<QLabel*, tabCount> tabHints_{};
    foundation::NotificationCenter::Observation thumbnailObserver_;
    foundation::NotificationCenter::Observation iconObserver_;
    std::optional<MediaSkim> skimming_;
    std::optional<Skim> transitionSkim_;
    std::optional<Skim> effectSkim_;
    bool previewSuppressed_ = false;
    std::optional<Skim> textEffectSkim_;
    bool clickSelectedCameraEffect_ = false;
    std::optional<int> textMemory_;
    std::optional<int> effectMemory_;
    std::optional<int> cameraMemory_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace ravelmoss
