#pragma once

// The one grid of every library tab: a scroll area that paints only the
// tiles in view, optionally in titled sections, filtered by a search text
// and a favourites switch. It knows nothing of the project or the
// catalogues: it sees model indexes 0 ..< count(), and every piece of
// content, every action and every drag payload comes from a callback its
// owner sets. Main thread only.

#include "Ravelmoss/library/LibraryGridLayout.h"
#include "Ravelmoss/library/LibraryItemView.h"

#include <QAbstractScrollArea>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QMenu;
class QMimeData;
class QTimer;

namespace ravelmoss {

class GridCollectionView;

class LibraryGridController : public QObject {
    Q_OBJECT

public:
    struct Filter {
        QString text;
        bool favoritesOnly = false;
        bool operator==(const Filter&) const = default;
    };

    explicit LibraryGridController(QObject* parent = nullptr);
    ~LibraryGridController() override;

    // --- Callbacks the owner sets (read when needed unless said otherwise) ---
    std::function<int()> count = [] { return 0; };
    std::function<QString(int)> name = [](int) { return QString(); };
    std::function<QString(int)> toolTip;
    std::vector<QString> sectionTitles;
    std::function<int(int)> section = [](int) { return 0; };
    std::function<void()> selectionChanged;
    std::function<bool(int)> isFavorite;
    std::function<void(int)> toggleFavorite;
    std::function<void(LibraryItemView&, int)> configure = [](LibraryItemView&, int) {};
    // What dragging an item carries: one format and its text, or nothing.
    std::function<std::optional<std::pair<QString, QString>>(int)> pasteboardItem = [](int) {
        return std::optional<std::pair<QString, QString>>();
    };
    // Read when the view is made: its presence decides whether file drops are taken.
    std::function<void(std::vector<std::string>)> acceptFileDrop;
    std::function<QMenu*(std::set<int>)> contextMenu;
    std::function<void(int)> doubleClick;
    std::function<void(int)> click;
    std::function<void(int, std::optional<double>)> skim;
    // Read when the view is made: its presence allows multiple selection and Delete.
    std::function<void(std::set<int>)> deleteItems;
    // A name of the item that outlives changes of the item list (a media
    // item's identifier): a reload keeps the chosen tiles on the same items
    // rather than on the same places. Without it the places are kept.
    std::function<QString(int)> itemKey;

    // --- Filtering ---
    const QString& filter() const { return filter_; }
    void setFilter(const QString& text);
    bool favoritesOnly() const { return favoritesOnly_; }
    void setFavoritesOnly(bool on);
    const Filter& appliedFilter() const { return appliedFilter_; }
    // Shows `filter` and `favoritesOnly`.
    void applyFilter();
    // The pure filter: per section, the model indexes shown, ascending.
    std::vector<std::vector<int>> shownSections(const QString& text, bool favoritesOnly) const;
    // Items that the wanted (not the applied) filter lets through.
    int shownCount() const;
    const std::vector<std::vector<int>>& shown() const { return shown_; }
    bool isSectionEmpty(int section) const;
    std::optional<int> modelIndex(int section, int item) const;

    // --- Tiles ---
    QSizeF itemSize() const { return itemSize_; }
    void setItemSize(QSizeF size);
    // Configures every tile in view again (pictures arrived, favourites changed).
    void refreshVisibleItems();
    // Everything again: the item list changed.
    void reloadData();

    // --- Selection ---
    const std::set<int>& selection() const { return selection_; }
    // The owner's choice of tiles. The tile Shift extends from stays when it
    // is among them, else it becomes the first of them.
    void setSelection(std::set<int> indexes, bool notify);
    bool allowsMultipleSelection() const;
    // The tile a Shift-click or Shift-arrow extends from, and the tile the
    // arrows move on from; none before the first choice.
    std::optional<int> selectionAnchor() const { return anchor_; }
    std::optional<int> currentItem() const { return current_; }
    // A choice made by the user: tells the owner when the tiles changed.
    void select(std::set<int> indexes, std::optional<int> anchor, std::optional<int> current);
    // Every shown tile, where several may be chosen; false where they may not.
    bool selectAll();
    // The shown model indexes in the grid's order, section by section, and
    // the shown ones of a set in that order.
    std::vector<int> shownOrder() const;
    std::vector<int> inGridOrder(const std::set<int>& indexes) const;
    // The shown items from one to the other in the grid's order, both
    // included; just `to` when `from` is not shown.
    std::set<int> shownBetween(int from, int to) const;

    // The grid view, made on first use.
    GridCollectionView* view();
    bool isViewLoaded() const { return view_ != nullptr; }

private:
    friend class GridCollectionView;
    // `itemsChanged`: the item list may have changed, so the chosen tiles
    // are found again by their keys.
    void recompute(bool itemsChanged);
    void choose(std::set<int> indexes, std::optional<int> anchor, std::optional<int> current, bool notify);
    void rememberKeys();
    void followKeys();

    QString filter_;
    bool favoritesOnly_ = false;
    Filter appliedFilter_;
    std::vector<std::vector<int>> shown_;
    QSizeF itemSize_{130, 100};
    std::set<int> selection_;
    std::optional<int> anchor_;
    std::optional<int> current_;
    // The places and keys of the chosen tiles, the anchor and the current
    // tile, as they were chosen (only with `itemKey`).
    std::vector<std::pair<int, QString>> selectedKeys_;
    std::optional<std::pair<int, QString>> anchorKey_;
    std::optional<std::pair<int, QString>> currentKey_;
    QPointer<GridCollectionView> view_;
};

// The scroll area of a library grid.
class GridCollectionView : public QAbstractScrollArea {
    Q_OBJECT

public:
    GridCollectionView(LibraryGridController& controller, QWidget* parent = nullptr);

    LibraryGridController& controller() const { return controller_; }
    const LibraryGridLayout& layout() const { return layout_; }
    // The tile kept for a model index while it is in view.
    const LibraryItemView* tile(int modelIndex) const;
    // The model indexes of the tiles in view, in layout order.
    std::vector<int> visibleIndexes() const;
    // Deletes the selection through the owner's handler; false when there is
    // no handler or nothing is selected (the window's Delete goes elsewhere).
    bool deleteSelection();
    // The editor window's Delete: deletes the selection of the library grid
    // that has the keyboard focus, when it has a handler and a selection;
    // false otherwise (the editor then deletes its own selection).
    static bool deleteInFocusedGrid();
    // Select All with the grid focused: every shown tile, where several may
    // be chosen; false where they may not (the editor's Select All then).
    bool selectAll() { return controller_.selectAll(); }
    // Up and Down: the tile one row up (`rows` −1) or down (+1) in the
    // column nearest the current tile's becomes the choice, or with `extend`
    // the end of the range from the anchor. False when there is no row there.
    bool moveSelection(int rows, bool extend);
    // The rectangle being dragged from empty space, in the viewport.
    std::optional<QRectF> selectionBand() const;
    // The drag payload of the given items, in the grid's order.
    QMimeData* mimeData(const std::set<int>& indexes) const;
    // Where a tile lies in the viewport.
    std::optional<QRectF> tileRect(int modelIndex) const;

    void relayout();
    void refreshVisible(bool reconfigure);
    void dropTiles() { tiles_.clear(); }
    bool hasDeleteHandler() const { return bool(deleteHandler_); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Hit {
        int modelIndex = -1;
        QRectF tile; // in the viewport
    };
    std::optional<Hit> hitTest(QPointF point) const;
    LibraryItemView& tileFor(int modelIndex);
    void hover(std::optional<QPointF> point);
    void startDrag();
    void pressTile(int index, bool toggles, bool extends);
    void dragBand(QPointF pointer);
    void autoScrollBand();
    void scrollToShow(int modelIndex);

    LibraryGridController& controller_;
    LibraryGridLayout layout_;
    std::map<int, LibraryItemView> tiles_;
    std::optional<int> hovered_;
    std::optional<QPointF> pressPoint_;
    std::optional<int> pressed_;
    bool pressOnStar_ = false;
    bool dragging_ = false;
    // A press on a chosen tile leaves the others chosen, so that they can be
    // dragged together; let go without a drag, this becomes the choice.
    std::optional<std::set<int>> selectionOnRelease_;
    // A rectangle dragged from empty space: where it started (in the
    // content, so that it stays put while the grid scrolls), where the
    // pointer is (in the viewport), and the tiles chosen before it (kept
    // with Ctrl).
    struct Band {
        QPointF origin;
        QPointF pointer;
        std::set<int> base;
    };
    std::optional<Band> band_;
    QTimer* bandScroll_ = nullptr;
    bool acceptsFiles_ = false;
    std::function<void(std::set<int>)> deleteHandler_;
};

} // namespace ravelmoss
