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
#include <vector>

class QMenu;
class QMimeData;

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
    void setSelection(std::set<int> indexes, bool notify);
    bool allowsMultipleSelection() const;

    // The grid view, made on first use.
    GridCollectionView* view();
    bool isViewLoaded() const { return view_ != nullptr; }

private:
    friend class GridCollectionView;
    void recompute();

    QString filter_;
    bool favoritesOnly_ = false;
    Filter appliedFilter_;
    std::vector<std::vector<int>> shown_;
    QSizeF itemSize_{130, 100};
    std::set<int> selection_;
    QPointer<GridCollectionView> view_;
};

// The scroll area of a library grid.
class GridCollectionView : public QAbstractScrollArea {
    Q_OBJECT

public:
    GridCollectionView(LibraryGridController& controller, QWidget* parent = nullptr);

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
    // The drag payload of the given items.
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

    LibraryGridController& controller_;
    LibraryGridLayout layout_;
    std::map<int, LibraryItemView> tiles_;
    std::optional<int> hovered_;
    std::optional<QPointF> pressPoint_;
    std::optional<int> pressed_;
    bool pressOnStar_ = false;
    bool dragging_ = false;
    bool acceptsFiles_ = false;
    std::function<void(std::set<int>)> deleteHandler_;
};

} // namespace ravelmoss
