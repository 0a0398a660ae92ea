/*
 * Shows items as tiles in titled sections, with a text filter, a favourites switch and a
 * selection. The controller turns the filter into lists of model indexes, one per section, and the
 * view lays these out, paints them and turns mouse, keys and drags back into calls on the
 * controller. Items go by their model index throughout, while remembered keys carry the selection
 * over when a reload moves them. Changed items need reloadData, which rebuilds the lists, then the
 * layout, then the tiles. The view is made on first request, so delete and file drop handlers must
 * be set before that.
 */
#include "Ravelmoss/library/LibraryGridController.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/document/LocalPath.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace ravelmoss {

namespace {

// Case- and accent-blind form of a text for containment: "Café" finds "cafe".
QString folded(const QString& text)
{
    // Form D splits an accented letter into its base and combining marks, and the loop drops the
    // marks: "É" becomes "E" plus U+0301, then "E", then "e". A letter with no such split, like
    // "ø", stays as it is.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out.toCaseFolded();
}

// Spaces and tabs off both ends, line breaks kept.
QString trimmedSpaces(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    // isSpace also holds for line breaks, so each of them is ruled out by hand, the Unicode line
    // and paragraph separators included.
    auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    // A text of blanks alone leaves begin equal to end and gives an empty string, which
    // shownSections reads as no filter.
    return text.mid(begin, end - begin);
}

} // namespace

// --- LibraryGridController --------------------------------------------------

LibraryGridController::LibraryGridController(QObject* parent) : QObject(parent) {}

LibraryGridController::~LibraryGridController()
{
    // The view holds a reference to this controller and must not outlive it. With no view made,
    // this deletes null, which does nothing.
    delete view_.data();
}

void LibraryGridController::setFilter(const QString& text)
{
    if (text == filter_)
        return;
    filter_ = text;
    applyFilter();
}

void LibraryGridController::setFavoritesOnly(bool on)
{
    if (on == favoritesOnly_)
        return;
    favoritesOnly_ = on;
    applyFilter();
}

// Takes the filter as arguments rather than from the members, so applyFilter can work out the next
// lists and compare them with the present ones before anything changes. Each list comes out in
// ascending model index.
std::vector<std::vector<int>> LibraryGridController::shownSections(const QString& text, bool favorites) const
{
    const QString needle = folded(trimmedSpaces(text));
    // A grid without titles still gets one list, so section 0 exists for its items.
    std::vector<std::vector<int>> sections(std::max<std::size_t>(sectionTitles.size(), 1));
    std::vector<QString> titles;
    for (const QString& title : sectionTitles)
        titles.push_back(folded(title));
    const int n = count();
    for (int i = 0; i < n; ++i) {
        // Without an isFavorite callback the favourites switch hides nothing.
        if (favorites && isFavorite && !isFavorite(i))
            continue;
        const int s = sectionTitles.empty() ? 0 : section(i);
        // Checked before the section is used as a subscript below, where a bad one would write
        // outside the lists.
        if (s < 0 || std::size_t(s) >= sections.size())
            throw std::logic_error("library grid: an item's section lies outside the section titles");
        if (!needle.isEmpty()) {
            // A matching title shows its whole section: with "nat" typed, an item named "Rain"
            // under the title "Nature" stays. The titles may be empty while s is 0, hence the
            // first test.
            const bool titleMatches = !titles.empty() && titles[std::size_t(s)].contains(needle);
            if (!titleMatches && !folded(name(i)).contains(needle))
                continue;
        }
        sections[std::size_t(s)].push_back(i);
    }
    return sections;
}

// Counts afresh from the items rather than from shown_, so the answer holds even before the first
// recompute. Each call goes through the whole list of items, which a caller in a loop would feel.
int LibraryGridController::shownCount() const
{
    int total = 0;
    for (const auto& list : shownSections(filter_, favoritesOnly_))
        total += int(list.size());
    return total;
}

// A section outside the lists counts as empty, as does any section before shown_ is first filled.
bool LibraryGridController::isSectionEmpty(int s) const
{
    return s < 0 || std::size_t(s) >= shown_.size() || shown_[std::size_t(s)].empty();
}

// Turns a place in the layout into an item. With shown_ as {{0, 2}, {5}}, section 0 item 1 is
// index 2, section 1 item 0 is index 5, and section 1 item 1 gives nothing.
std::optional<int> LibraryGridController::modelIndex(int s, int item) const
{
    if (s < 0 || std::size_t(s) >= shown_.size() || item < 0 || std::size_t(item) >= shown_[std::size_t(s)].size())
        return std::nullopt;
    return shown_[std::size_t(s)][std::size_t(item)];
}

// Rebuilds the shown lists, prunes the selection to them and lays the view out. The flag says
// whether an index may now stand for another item. No selectionChanged is sent from here;
// applyFilter sends it afterwards.
void LibraryGridController::recompute(bool itemsChanged)
{
    // Must come before the pruning below: the selection has to be in the new numbering before it
    // is compared with the new lists.
    if (itemsChanged)
        followKeys();
    shown_ = shownSections(appliedFilter_.text, appliedFilter_.favoritesOnly);
    // Items no longer shown leave the selection, as removed tiles do.
    std::unordered_set<int> shownNow;
    for (const auto& list : shown_)
        shownNow.insert(list.begin(), list.end());
    const std::size_t before = selection_.size();
    std::erase_if(selection_, [&](int i) { return !shownNow.contains(i); });
    if (anchor_ && !shownNow.contains(*anchor_))
        anchor_.reset();
    if (current_ && !shownNow.contains(*current_))
        current_.reset();
    // Items are only taken out above, so an equal size means an equal selection and the keys still
    // fit.
    if (selection_.size() != before)
        rememberKeys();
    if (view_)
        view_->relayout();
}

// Pairs each chosen index with its item's key, for followKeys to find the item again once the
// indexes have shifted. Without an itemKey callback nothing is remembered and the indexes stay as
// they are.
void LibraryGridController::rememberKeys()
{
    selectedKeys_.clear();
    anchorKey_.reset();
    currentKey_.reset();
    if (!itemKey)
        return;
    for (int i : selection_)
        selectedKeys_.emplace_back(i, itemKey(i));
    if (anchor_)
        anchorKey_.emplace(*anchor_, itemKey(*anchor_));
    if (current_)
        currentKey_.emplace(*current_, itemKey(*current_));
}

// Moves the selection, anchor and current item to where their keys now stand. Say items a, b, c
// with c chosen at 2, and a is removed: index 2 is past the new end, the lookup finds c at 1, and
// the selection becomes {1}.
void LibraryGridController::followKeys()
{
    if (!itemKey || (selectedKeys_.empty() && !anchorKey_ && !currentKey_))
        return;
    // Most changes of the project leave the media where they were: then the
    // chosen places still hold their items and nothing is looked up.
    const int n = count();
    const auto inPlace = [&](const std::pair<int, QString>& key) {
        // The range test comes first, so itemKey is not asked for an index past the end of a list
        // that has shrunk.
        return key.first < n && itemKey(key.first) == key.second;
    };
    if (std::all_of(selectedKeys_.begin(), selectedKeys_.end(), inPlace) && (!anchorKey_ || inPlace(*anchorKey_)) &&
        (!currentKey_ || inPlace(*currentKey_)))
        return;
    // The items moved or went: each chosen key is looked up once in the new list.
    QHash<QString, int> where;
    where.reserve(n);
    // Should two items share a key, the later one replaces the earlier in the table and is the one
    // found.
    for (int i = 0; i < n; ++i)
        where.insert(itemKey(i), i);
    const auto find = [&](const std::optional<std::pair<int, QString>>& key) -> std::optional<int> {
        if (!key)
            return std::nullopt;
        auto found = where.constFind(key->second);
        return found == where.cend() ? std::nullopt : std::optional(found.value());
    };
    // Keys no longer in the list drop out here; an anchor or current item that went becomes none.
    selection_.clear();
    for (const auto& key : selectedKeys_)
        if (auto i = find(key))
            selection_.insert(*i);
    anchor_ = find(anchorKey_);
    current_ = find(currentKey_);
    // The stored pairs still hold the old indexes, and the next change has to start from the new
    // ones.
    rememberKeys();
}

void LibraryGridController::applyFilter()
{
    const Filter wanted{filter_, favoritesOnly_};
    // With no view on screen there is nothing to spare, so all is reloaded and selectionChanged is
    // sent even if the lists come out the same.
    if (!view_ || !view_->isVisible()) {
        appliedFilter_ = wanted;
        reloadData();
        if (selectionChanged)
            selectionChanged();
        return;
    }
    const auto next = shownSections(wanted.text, wanted.favoritesOnly);
    // Stored before the early return: the new text may change nothing now, yet a later recompute
    // must filter added items by it.
    appliedFilter_ = wanted;
    if (next == shown_)
        return; // nothing appears or disappears
    // A filter hides and shows items without renumbering them, so no keys need following and,
    // below, the tiles still in view keep their content.
    recompute(false);
    if (view_)
        view_->refreshVisible(false);
    if (selectionChanged)
        selectionChanged();
}

void LibraryGridController::reloadData()
{
    // Tiles are kept under their model index, which may stand for another item after the reload,
    // so the old ones go before anything is rebuilt.
    if (view_)
        view_->dropTiles();
    recompute(true);
    // Comes after recompute because it finds the visible tiles through the layout made there.
    if (view_)
        view_->refreshVisible(true);
}

// A new size moves the tiles but leaves their content and the selection alone, so the items are
// not asked for anything again.
void LibraryGridController::setItemSize(QSizeF size)
{
    if (size == itemSize_)
        return;
    itemSize_ = size;
    if (view_) {
        view_->relayout();
        view_->viewport()->update();
    }
}

// For items whose content changed but not their number, order or section: the lists, the layout
// and the selection stay as they are.
void LibraryGridController::refreshVisibleItems()
{
    if (view_)
        view_->refreshVisible(true);
}

// The forgiving way in: too many indexes for a grid of one are cut down here, where select throws.
// With notify false the change is made without the callback.
void LibraryGridController::setSelection(std::set<int> indexes, bool notify)
{
    // The set is ordered, so the lowest index stays: {3, 7} becomes {3}.
    if (!allowsMultipleSelection() && indexes.size() > 1)
        indexes = {*indexes.begin()};
    // First means first in the grid, not lowest: with shown_ as {{5}, {1}}, the set {1, 5} has 5
    // as its first.
    const std::vector<int> ordered = inGridOrder(indexes);
    std::optional<int> first = ordered.empty() ? std::nullopt : std::optional(ordered.front());
    if (ordered.empty() && !indexes.empty())
        first = *indexes.begin(); // not shown yet
    // An anchor or current item still among the chosen is kept, so a Shift range or an arrow key
    // goes on from where it was.
    const std::optional<int> anchor = anchor_ && indexes.contains(*anchor_) ? anchor_ : first;
    const std::optional<int> current = current_ && indexes.contains(*current_) ? current_ : first;
    choose(std::move(indexes), anchor, current, notify);
}

// The way in for the grid's own gestures, which must ask allowsMultipleSelection before they offer
// more than one tile.
void LibraryGridController::select(std::set<int> indexes, std::optional<int> anchor, std::optional<int> current)
{
    if (!allowsMultipleSelection() && indexes.size() > 1)
        throw std::logic_error("library grid: several tiles chosen in a grid of one");
    choose(std::move(indexes), anchor, current, true);
}

void LibraryGridController::choose(std::set<int> indexes, std::optional<int> anchor, std::optional<int> current,
                                   bool notify)
{
    // Compared before the set is moved into place. A new anchor or current item alone is stored
    // with its key, but brings neither a repaint nor a callback, since the same tiles stay chosen.
    const bool changed = indexes != selection_;
    if (!changed && anchor == anchor_ && current == current_)
        return;
    selection_ = std::move(indexes);
    anchor_ = anchor;
    current_ = current;
    rememberKeys();
    if (!changed)
        return;
    if (view_)
        view_->viewport()->update();
    // Sent last, so the callback finds the selection, the anchor and the keys already in step.
    if (notify && selectionChanged)
        selectionChanged();
}

// The answer says whether the grid takes the command, not whether anything was chosen: an empty
// grid that allows several tiles still answers true.
bool LibraryGridController::selectAll()
{
    if (!allowsMultipleSelection())
        return false;
    const std::vector<int> order = shownOrder();
    if (order.empty())
        return true;
    const std::optional<int> anchor = anchor_ ? anchor_ : std::optional(order.front());
    const std::optional<int> current = current_ ? current_ : std::optional(order.back());
    select(std::set<int>(order.begin(), order.end()), anchor, current);
    return true;
}

// Section after section, as the eye reads the grid: {{0, 3}, {1}} gives 0, 3, 1. The order
// therefore differs from that of the indexes once sections interleave them.
std::vector<int> LibraryGridController::shownOrder() const
{
    std::vector<int> order;
    for (const auto& list : shown_)
        order.insert(order.end(), list.begin(), list.end());
    return order;
}

// Indexes that are not shown fall out, so the result can be shorter than the set.
std::vector<int> LibraryGridController::inGridOrder(const std::set<int>& indexes) const
{
    std::vector<int> ordered;
    for (int i : shownOrder())
        if (indexes.contains(i))
            ordered.push_back(i);
    return ordered;
}

// The tiles from one to the other, both included, whichever comes first. In the order 0, 3, 1, 2,
// from 1 to 0 gives {0, 1, 3}: the places between them count, not the numbers. With the start not
// shown the target stands alone.
std::set<int> LibraryGridController::shownBetween(int from, int to) const
{
    const std::vector<int> order = shownOrder();
    const auto a = std::find(order.begin(), order.end(), from);
    const auto b = std::find(order.begin(), order.end(), to);
    if (b == order.end())
        return {};
    if (a == order.end())
        return {to};
    const auto [low, high] = std::minmax(a, b);
    // The range constructor stops before its end, hence the one added. Both places were found
    // above, so this goes no further than the end of the list.
    return std::set<int>(low, high + 1);
}

// Several tiles may be chosen where they can be deleted. Once the view exists its answer counts,
// and before that the callback itself.
bool LibraryGridController::allowsMultipleSelection() const
{
    return view_ ? view_->hasDeleteHandler() : bool(deleteItems);
}

GridCollectionView* LibraryGridController::view()
{
    if (!view_) {
        // Made without a parent, for the caller to place. view_ has to be set before recompute,
        // which lays out the view it finds there.
        view_ = new GridCollectionView(*this);
        recompute(false);
    }
    return view_;
}

// --- GridCollectionView -----------------------------------------------------

GridCollectionView::GridCollectionView(LibraryGridController& controller, QWidget* parent)
    : QAbstractScrollArea(parent), controller_(controller)
{
    setFrameShape(QFrame::NoFrame);
    // The columns are fitted to the width, so there is nothing to scroll to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is held, and hovering would not be
    // noticed.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover);
    verticalScrollBar()->setSingleStep(20);
    // Read once: what the owner set before the view was made decides
    // multiple selection, Delete and file drops for the grid's life.
    if (controller_.deleteItems) {
        // The copy keeps the view working the same way even if the owner replaces or clears the
        // callback later.
        auto handler = controller_.deleteItems;
        deleteHandler_ = [handler](std::set<int> indexes) { handler(std::move(indexes)); };
    }
    acceptsFiles_ = bool(controller_.acceptFileDrop);
    setAcceptDrops(acceptsFiles_);
    viewport()->setAcceptDrops(acceptsFiles_);
    // A rectangle dragged past the top or the bottom scrolls the grid on.
    bandScroll_ = new QTimer(this);
    bandScroll_->setInterval(30);
    connect(bandScroll_, &QTimer::timeout, this, [this] { autoScrollBand(); });
}

// Turns the list sizes and the tile size into positions and sets the scroll range from them. It
// has to run after any change to shown_, the item size or the width, since painting and hit tests
// read layout_.
void GridCollectionView::relayout()
{
    std::vector<std::size_t> counts;
    for (const auto& list : controller_.shown())
        counts.push_back(list.size());
    const QSizeF size = controller_.itemSize();
    const bool titled = !controller_.sectionTitles.empty();
    const Size item{size.width(), size.height()};
    // Laid out for the width the grid has without its scroll bar, and for
    // the width beside the bar only when the tiles don't fit in height that
    // way: laid out for the width the bar left, the grid could keep a bar
    // and a column less that a width just enough needs neither.
    QScrollBar* bar = verticalScrollBar();
    const int barWidth = bar->isVisible() ? bar->width() : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    // A visible bar has already taken its width from the viewport, so it is added back: 285 beside
    // a bar of 15 makes 300. The second layout then uses 285 again.
    const int whole = viewport()->width() + (bar->isVisible() ? barWidth : 0);
    layout_ = LibraryGridLayout::make(counts, titled, item, whole);
    if (layout_.contentHeight > viewport()->height())
        layout_ = LibraryGridLayout::make(counts, titled, item, whole - barWidth);
    verticalScrollBar()->setPageStep(viewport()->height());
    // Content 1000.4 high in a viewport of 400 gives a range up to 1001 - 400 = 601; rounding up
    // keeps the last part of a pixel reachable. Content that fits gives 0, and the bar goes.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(layout_.contentHeight)) - viewport()->height()));
    viewport()->update();
}

// The layout is in content coordinates, so the scroll value is the top of what is seen: scrolled
// by 200 in a viewport of 400, it is asked for 200 to 600.
std::vector<int> GridCollectionView::visibleIndexes() const
{
    const double top = verticalScrollBar()->value();
    std::vector<int> found;
    for (const auto& item : layout_.itemsIn(Rect{0, top, double(viewport()->width()), double(viewport()->height())}))
        if (auto index = controller_.modelIndex(int(item.section), int(item.item)))
            found.push_back(*index);
    return found;
}

// Null for an item that has not been painted yet or has left the view, so callers must check. The
// pointer holds until the tile is let go, at the latest when it scrolls away.
const LibraryItemView* GridCollectionView::tile(int modelIndex) const
{
    auto found = tiles_.find(modelIndex);
    return found == tiles_.end() ? nullptr : &found->second;
}

// Tiles are filled when paintEvent first needs them, not when the items load. The favourite, tool
// tip and hover state are set after configure and so override what it put there.
LibraryItemView& GridCollectionView::tileFor(int modelIndex)
{
    auto found = tiles_.find(modelIndex);
    if (found != tiles_.end())
        return found->second;
    LibraryItemView& tile = tiles_[modelIndex];
    controller_.configure(tile, modelIndex);
    tile.favorite = controller_.isFavorite ? std::optional<bool>(controller_.isFavorite(modelIndex)) : std::nullopt;
    tile.toolTip = controller_.toolTip ? std::optional<QString>(controller_.toolTip(modelIndex)) : std::nullopt;
    tile.hovering = hovered_ == modelIndex;
    return tile;
}

// Lets go of tiles out of view and, if asked, refills the others. Visible items without a tile yet
// are left for paintEvent to make.
void GridCollectionView::refreshVisible(bool reconfigure)
{
    const std::vector<int> visible = visibleIndexes();
    // Tiles out of view are let go; the rest are filled again.
    std::map<int, LibraryItemView> kept;
    for (int index : visible) {
        auto found = tiles_.find(index);
        if (found == tiles_.end())
            continue;
        // The old tile is moved and refilled rather than made anew, so whatever configure leaves
        // alone stays as it was.
        LibraryItemView tile = std::move(found->second);
        if (reconfigure) {
            controller_.configure(tile, index);
            tile.favorite = controller_.isFavorite ? std::optional<bool>(controller_.isFavorite(index)) : std::nullopt;
        }
        kept.emplace(index, std::move(tile));
    }
    tiles_ = std::move(kept);
    viewport()->update();
}

// The tile's place in viewport coordinates, which may lie outside the viewport: a frame at 100
// with the grid scrolled by 450 has its top at -350. A tile filtered out gives nothing.
std::optional<QRectF> GridCollectionView::tileRect(int modelIndex) const
{
    for (std::size_t s = 0; s < controller_.shown().size(); ++s) {
        const auto& list = controller_.shown()[s];
        auto found = std::find(list.begin(), list.end(), modelIndex);
        if (found == list.end())
            continue;
        auto frame = layout_.frameOf(s, std::size_t(found - list.begin()));
        if (!frame)
            return std::nullopt;
        return QRectF(frame->x, frame->y - verticalScrollBar()->value(), frame->width, frame->height);
    }
    return std::nullopt;
}

std::optional<GridCollectionView::Hit> GridCollectionView::hitTest(QPointF point) const
{
    const double top = verticalScrollBar()->value();
    // From viewport to content: a point at 30 with the grid scrolled by 200 is looked up at 230.
    // The frame found goes back the other way, so one at 210 is returned at 10.
    auto item = layout_.itemAt(Point{point.x(), point.y() + top});
    if (!item)
        return std::nullopt;
    auto index = controller_.modelIndex(int(item->section), int(item->item));
    if (!index)
        return std::nullopt;
    return Hit{*index, QRectF(item->frame.x, item->frame.y - top, item->frame.width, item->frame.height)};
}

// Besides drawing, this keeps tiles_ in step with the view, making the tiles that came in and
// dropping those that left.
void GridCollectionView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // The grid paints its own ground, so tiles can cut their corners with it.
    const QColor ground = palette().color(QPalette::Window);
    painter.fillRect(viewport()->rect(), ground);
    const double top = verticalScrollBar()->value();
    const Rect visible{0, top, double(viewport()->width()), double(viewport()->height())};
    // Section headers.
    QFont headerFont = font();
    headerFont.setWeight(QFont::DemiBold);
    painter.setFont(headerFont);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    for (const auto& header : layout_.headers) {
        if (header.frame.maxY() < visible.y || header.frame.y > visible.maxY())
            continue;
        // A margin of 12 on either side, and the text sits 4 above the bottom of its frame.
        const QRectF box(12, header.frame.y - top, header.frame.width - 24, header.frame.height - 4);
        const QString title = header.section < controller_.sectionTitles.size() ? controller_.sectionTitles[header.section] : QString();
        painter.drawText(box, Qt::AlignLeft | Qt::AlignBottom, title);
    }
    // Gathered over the whole viewport, whatever part the event asks for: tiles missing from this
    // set are let go below, though they might still be in view.
    std::set<int> shownNow;
    for (const auto& item : layout_.itemsIn(visible)) {
        auto index = controller_.modelIndex(int(item.section), int(item.item));
        if (!index)
            continue;
        shownNow.insert(*index);
        LibraryItemView& tile = tileFor(*index);
        // Read from the selection at each paint, which is why choose needs to ask for a repaint
        // and nothing more.
        tile.picture.selected = controller_.selection().contains(*index);
        tile.paint(painter, QRectF(item.frame.x, item.frame.y - top, item.frame.width, item.frame.height), ground);
    }
    // Tiles that scrolled away are let go, as reused tiles are.
    std::erase_if(tiles_, [&](const auto& entry) { return !shownNow.contains(entry.first); });
    // Drawn after the tiles so that it lies over them.
    if (auto band = selectionBand()) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        QColor fill = palette::highlight;
        fill.setAlphaF(0.15f);
        painter.fillRect(*band, fill);
        painter.setPen(QPen(palette::highlight, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(band->adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void GridCollectionView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void GridCollectionView::scrollContentsBy(int, int)
{
    // Everything is repainted at the new offset instead of shifting the pixels already there.
    viewport()->update();
    // The rectangle's start stays on the content: the tiles it covers change.
    if (band_) {
        // The pointer is the same but the content under it has moved, so the rectangle is worked
        // out again from the same spot.
        dragBand(band_->pointer);
        return;
    }
    // Another tile may now lie under a resting pointer.
    if (hovered_ && viewport()->underMouse())
        hover(viewport()->mapFromGlobal(QCursor::pos()));
}

// Moves the hover state from one tile to another; no point means the pointer has left. Going from
// tile 3 to tile 4 calls skim for 3 with no position first, then for 4 with one, so the old
// preview ends before the new begins.
void GridCollectionView::hover(std::optional<QPointF> point)
{
    std::optional<Hit> hit = point ? hitTest(*point) : std::nullopt;
    std::optional<double> position;
    if (hit) {
        const QRectF picture = LibraryItemView::pictureRect(hit->tile);
        if (picture.contains(*point))
            position = PictureView::positionAt(point->x(), picture);
        else
            hit.reset(); // over the title: not hovering the picture
    }
    const std::optional<int> now = hit ? std::optional<int>(hit->modelIndex) : std::nullopt;
    if (hovered_ && hovered_ != now) {
        const int left = *hovered_;
        hovered_.reset();
        if (auto found = tiles_.find(left); found != tiles_.end())
            found->second.hovering = false;
        if (controller_.skim)
            controller_.skim(left, std::nullopt);
        viewport()->update();
    }
    // Also runs when the tile is the same as before, because skim needs each new position along
    // the picture.
    if (now) {
        hovered_ = now;
        if (auto found = tiles_.find(*now); found != tiles_.end())
            found->second.hovering = true;
        if (controller_.skim)
            controller_.skim(*now, position);
        viewport()->update();
    }
}

void GridCollectionView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const auto hit = hitTest(event->position());
    pressPoint_ = event->position();
    // Anything left of an earlier press is cleared before the button is looked at, so a press of
    // another button also ends a rectangle or a pending click.
    pressed_.reset();
    pressOnStar_ = false;
    selectionOnRelease_.reset();
    band_.reset();
    if (event->button() != Qt::LeftButton)
        return;
    const bool several = controller_.allowsMultipleSelection();
    const bool toggles = several && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    const bool extends = several && (event->modifiers() & Qt::ShiftModifier);
    if (!hit) {
        // A grid of one has no rectangle; a press on empty space just clears it.
        if (!several) {
            controller_.setSelection({}, true);
            return;
        }
        // From empty space a rectangle chooses the tiles it touches; Ctrl
        // adds them to those chosen already.
        hover(std::nullopt);
        // Kept in content coordinates, so the corner stays with the tiles when the grid scrolls,
        // while the pointer is kept in those of the viewport.
        const QPointF origin(event->position().x(), event->position().y() + verticalScrollBar()->value());
        // The last value is the base the rectangle adds to. Tiles in it stay chosen even when the
        // rectangle draws back from them.
        band_ = Band{origin, event->position(), toggles ? controller_.selection() : std::set<int>()};
        if (!toggles)
            controller_.select({}, std::nullopt, std::nullopt);
        return;
    }
    // Set for a star press too, as the release checks that it ends on the same tile.
    pressed_ = hit->modelIndex;
    const LibraryItemView* shownTile = tile(hit->modelIndex);
    if (shownTile && shownTile->showsStar() && LibraryItemView::starRect(hit->tile).contains(event->position())) {
        // The star is a button of its own: no selection, no tile click.
        pressOnStar_ = true;
        return;
    }
    pressTile(hit->modelIndex, toggles, extends);
}

// Shift chooses a range, a press on a chosen tile puts its change off to the release, and any
// other press takes effect at once.
void GridCollectionView::pressTile(int index, bool toggles, bool extends)
{
    std::set<int> chosen = controller_.selection();
    if (extends) {
        // The range from the anchor in the grid's order; with Ctrl as well,
        // added to the tiles chosen already.
        const int anchor = controller_.selectionAnchor().value_or(index);
        // With 2 as the anchor, a Shift press on 5 in a grid ordered by index gives {2, 3, 4, 5}.
        // The anchor stays at 2, so a further one on 1 gives {1, 2} rather than growing the range.
        std::set<int> range = controller_.shownBetween(anchor, index);
        if (toggles)
            range.insert(chosen.begin(), chosen.end());
        controller_.select(std::move(range), anchor, index);
        return;
    }
    if (chosen.contains(index) && (toggles || chosen.size() > 1)) {
        // Chosen tiles stay chosen while the press may become their drag.
        if (toggles)
            chosen.erase(index);
        else
            chosen = {index};
        // With {1, 2, 3} chosen, a plain press on 2 stores {2} and a Ctrl press stores {1, 3}.
        // mouseReleaseEvent applies it; startDrag throws it away, so all three can be dragged.
        selectionOnRelease_ = std::move(chosen);
        return;
    }
    if (toggles)
        chosen.insert(index);
    else
        chosen = {index};
    controller_.select(std::move(chosen), index, index);
}

std::optional<QRectF> GridCollectionView::selectionBand() const
{
    if (!band_)
        return std::nullopt;
    // The start moves with the content: at 500, it lies at 50 when the grid is scrolled by 450 and
    // at -100 when scrolled by 600. A drag up or to the left gives negative sizes, which
    // normalized turns round.
    const QPointF origin(band_->origin.x(), band_->origin.y() - verticalScrollBar()->value());
    const QRectF band = QRectF(origin, band_->pointer).normalized();
    // A tremble of the hand is a click on empty space, not a rectangle.
    if (band.width() <= 3 && band.height() <= 3)
        return std::nullopt;
    return band;
}

// Needs band_ to be set. The selection is built anew from the base at each step, so tiles the
// rectangle no longer touches are dropped again.
void GridCollectionView::dragBand(QPointF pointer)
{
    band_->pointer = pointer;
    std::set<int> chosen = band_->base;
    std::optional<int> first, last;
    if (auto band = selectionBand()) {
        const double top = verticalScrollBar()->value();
        for (const auto& item :
             layout_.itemsIn(Rect{band->x(), band->y() + top, band->width(), band->height()})) {
            const auto index = controller_.modelIndex(int(item.section), int(item.item));
            if (!index)
                continue;
            chosen.insert(*index);
            if (!first)
                first = index;
            last = index;
        }
    }
    // The first and last tiles touched become the anchor and the current item, for Shift and the
    // arrow keys to go on from. With none touched, both stay as they were.
    controller_.select(std::move(chosen), first ? first : controller_.selectionAnchor(),
                       last ? last : controller_.currentItem());
    viewport()->update();
    // Past the top or the bottom edge the grid scrolls on by itself.
    const bool beyond = pointer.y() < 0 || pointer.y() > viewport()->height();
    // A pointer resting past the edge sends no move events, so the timer has to keep the grid
    // moving.
    if (beyond && !bandScroll_->isActive())
        bandScroll_->start();
    else if (!beyond)
        bandScroll_->stop();
}

void GridCollectionView::autoScrollBand()
{
    if (!band_) {
        bandScroll_->stop();
        return;
    }
    const double y = band_->pointer.y();
    // Negative above the top, positive below the bottom: 460 in a viewport of 400 is 60 past,
    // which makes a step of 30. A pointer inside would read as above the top, so the timer must
    // run only while it is outside, which dragBand sees to.
    const double past = y < 0 ? y : y - viewport()->height();
    if (past == 0) {
        bandScroll_->stop();
        return;
    }
    // Faster the further past the edge, as a person expects.
    const int step = int(std::clamp(std::abs(past) / 2, 2.0, 40.0));
    QScrollBar* bar = verticalScrollBar();
    // A changed value leads to scrollContentsBy, which extends the rectangle. At either end of the
    // range the value stays and nothing moves.
    bar->setValue(bar->value() + (past < 0 ? -step : step));
}

void GridCollectionView::mouseMoveEvent(QMouseEvent* event)
{
    if (band_ && (event->buttons() & Qt::LeftButton)) {
        dragBand(event->position());
        return;
    }
    // The pointer must travel the system's drag distance first, so a click with a slight tremble
    // stays a click. A press on the star never becomes a drag.
    if ((event->buttons() & Qt::LeftButton) && pressed_ && pressPoint_ && !pressOnStar_ && !dragging_ &&
        (event->position() - *pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        startDrag();
        return;
    }
    hover(event->position());
}

void GridCollectionView::mouseReleaseEvent(QMouseEvent* event)
{
    // dragBand has already made the selection, so the release just takes the rectangle away and
    // lets hovering resume.
    if (band_) {
        band_.reset();
        bandScroll_->stop();
        viewport()->update();
        hover(event->position());
        return;
    }
    const auto hit = hitTest(event->position());
    // A click counts when it ends on the tile where it began; moving off before letting go calls
    // it off.
    if (event->button() == Qt::LeftButton && pressed_ && hit && hit->modelIndex == *pressed_ && !dragging_) {
        if (pressOnStar_) {
            // The release must be on the star as well: sliding from the star onto the picture
            // neither toggles it nor clicks the tile.
            if (LibraryItemView::starRect(hit->tile).contains(event->position()) && controller_.toggleFavorite)
                controller_.toggleFavorite(hit->modelIndex);
        } else {
            // The selection put off by pressTile is made before the click, so the click callback
            // finds it in its final state.
            if (selectionOnRelease_)
                controller_.select(std::move(*selectionOnRelease_), hit->modelIndex, hit->modelIndex);
            if (controller_.click)
                controller_.click(hit->modelIndex);
        }
    }
    pressed_.reset();
    pressPoint_.reset();
    pressOnStar_ = false;
    selectionOnRelease_.reset();
}

// Qt sends the second press here instead of to mousePressEvent. pressed_ therefore stays empty and
// the release that follows makes no further click.
void GridCollectionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const auto hit = hitTest(event->position());
    if (event->button() != Qt::LeftButton || !hit)
        return;
    const LibraryItemView* shownTile = tile(hit->modelIndex);
    if (shownTile && shownTile->showsStar() && LibraryItemView::starRect(hit->tile).contains(event->position()))
        return;
    if (controller_.doubleClick)
        controller_.doubleClick(hit->modelIndex);
}

void GridCollectionView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    hover(std::nullopt);
}

// Tiles go in grid order, so the lines read as the grid does: two with the same format and the
// texts "a" and "b" give "a", a line break, "b". Tiles without a pasteboard item add nothing, so
// the result may be empty. The caller owns it.
QMimeData* GridCollectionView::mimeData(const std::set<int>& indexes) const
{
    auto* data = new QMimeData;
    // One item per dragged tile; a format carries the first tile's text and
    // the rest follow as lines.
    std::map<QString, QStringList> texts;
    for (int index : controller_.inGridOrder(indexes))
        if (auto item = controller_.pasteboardItem(index))
            texts[item->first].append(item->second);
    for (const auto& [format, values] : texts)
        data->setData(format, values.join(u'\n').toUtf8());
    return data;
}

// Needs pressed_ and pressPoint_, which mouseMoveEvent checks. The whole selection is dragged if
// the pressed tile belongs to it, otherwise that tile alone.
void GridCollectionView::startDrag()
{
    std::set<int> dragged = controller_.selection();
    if (!dragged.contains(*pressed_))
        dragged = {*pressed_};
    QMimeData* data = mimeData(dragged);
    if (data->formats().isEmpty()) {
        delete data;
        return;
    }
    // Set before exec, which handles events until the drop: it keeps a second drag or a click from
    // starting meanwhile.
    dragging_ = true;
    selectionOnRelease_.reset();
    // As if the pointer had left the dragged tiles.
    if (controller_.skim)
        for (int index : dragged)
            controller_.skim(index, std::nullopt);
    hovered_.reset();
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data here; the early return above has to delete it itself.
    drag->setMimeData(data);
    if (auto rect = tileRect(*pressed_)) {
        QPixmap preview(rect->size().toSize());
        preview.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is handed to the drag.
            QPainter painter(&preview);
            if (const LibraryItemView* shownTile = tile(*pressed_))
                shownTile->picture.paint(painter, LibraryItemView::pictureRect(QRectF(QPointF(0, 0), rect->size())));
        }
        drag->setPixmap(preview);
        // Keeps the picture under the pointer where it was grabbed: a press at (130, 70) on a tile
        // at (100, 50) gives (30, 20).
        drag->setHotSpot((*pressPoint_ - rect->topLeft()).toPoint());
    }
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    dragging_ = false;
    // The press ends with the drag, without waiting for a release event, so a later move can't
    // start another from it.
    pressed_.reset();
    pressPoint_.reset();
}

void GridCollectionView::contextMenuEvent(QContextMenuEvent* event)
{
    const auto hit = hitTest(event->pos());
    if (!hit)
        return;
    // A tile already chosen leaves the selection whole, so the menu is for all of it; any other
    // tile is chosen alone first.
    if (!controller_.selection().contains(hit->modelIndex))
        controller_.setSelection({hit->modelIndex}, false); // set directly: no selection callback
    if (!controller_.contextMenu)
        return;
    QMenu* menu = controller_.contextMenu(controller_.selection());
    if (!menu)
        return;
    // popup returns at once, so the menu can't be deleted here and does so itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// False means there was nothing to do, and keyPressEvent then lets the key go on.
bool GridCollectionView::deleteSelection()
{
    if (!deleteHandler_ || controller_.selection().empty())
        return false;
    // The stored handler takes the set by value, so removing the items may change the selection
    // while it still works through its own copy.
    deleteHandler_(controller_.selection());
    return true;
}

// Climbs from the focused widget, so focus on a child inside a grid counts too. The nearest grid
// gives the answer, even when that is false.
bool GridCollectionView::deleteInFocusedGrid()
{
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
        if (auto* grid = qobject_cast<GridCollectionView*>(widget))
            return grid->deleteSelection();
    return false;
}

void GridCollectionView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && deleteSelection()) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && selectAll()) {
        event->accept();
        return;
    }
    // Arrow keys can carry the keypad modifier, which would otherwise make a plain arrow look like
    // a combination and pass it on.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && !(modifiers & ~Qt::ShiftModifier)) {
        // The key is taken even when there is no row to move to; passed on, it would scroll the
        // area instead.
        moveSelection(event->key() == Qt::Key_Down ? 1 : -1, modifiers & Qt::ShiftModifier);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Moves by rows, not by items. False means an empty grid or no row in that direction.
bool GridCollectionView::moveSelection(int rows, bool extend)
{
    const std::vector<int> order = controller_.shownOrder();
    if (order.empty())
        return false;
    // Layout items and the grid's order go together, section by section.
    const std::optional<int> current = controller_.currentItem();
    const auto at = current ? std::find(order.begin(), order.end(), *current) : order.end();
    std::size_t target;
    if (at == order.end()) {
        target = rows > 0 ? 0 : order.size() - 1; // nothing current yet: the first, or the last
    } else if (auto next = layout_.verticalNeighbour(std::size_t(at - order.begin()), rows)) {
        // The neighbour is a place in the flat order, counted over all sections, so it indexes the
        // same list that at was found in.
        target = *next;
    } else {
        return false;
    }
    const int index = order[target];
    if (extend && controller_.allowsMultipleSelection()) {
        // The range starts from the anchor, failing that from the current item, and failing both
        // from the target itself. The anchor is passed back unchanged, so repeated Shift steps
        // grow or shrink one range.
        const int anchor = controller_.selectionAnchor().value_or(current.value_or(index));
        controller_.select(controller_.shownBetween(anchor, index), anchor, index);
    } else {
        controller_.select({index}, index, index);
    }
    scrollToShow(index);
    return true;
}

void GridCollectionView::scrollToShow(int modelIndex)
{
    const auto rect = tileRect(modelIndex);
    if (!rect)
        return;
    QScrollBar* bar = verticalScrollBar();
    if (rect->top() < 0)
        bar->setValue(bar->value() + int(std::floor(rect->top())));
    else if (rect->bottom() > viewport()->height())
        bar->setValue(bar->value() + int(std::ceil(rect->bottom() - viewport()->height())));
}

void GridCollectionView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only files from other applications: a drag that starts in this
    // application (a tile of any grid) has a source.
    if (!acceptsFiles_ || event->source() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Copy is set whatever the source proposes, so that it is not told to move its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void GridCollectionView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptsFiles_ || event->source() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void GridCollectionView::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) {
            // One address that isn't a local file refuses the whole drop, files before it
            // included, so no drop is taken in part.
            paths.clear(); // anything but files: the drop counts as empty
            break;
        }
        paths.push_back(localFileBytes(url));
    }
    // The callback is asked for again because acceptsFiles_ was read when the view was made and
    // the owner may have cleared it since.
    if (paths.empty() || !controller_.acceptFileDrop) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    controller_.acceptFileDrop(std::move(paths));
}

bool GridCollectionView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto hit = hitTest(help->pos());
        QString text;
        if (hit) {
            if (const LibraryItemView* shownTile = tile(hit->modelIndex)) {
                // The star is tried before the title and the picture, so its own text wins where
                // they overlap. A tile not painted yet has no text.
                if (shownTile->showsStar() && LibraryItemView::starRect(hit->tile).contains(help->pos()))
                    text = shownTile->starToolTip();
                else if (LibraryItemView::titleRect(hit->tile).contains(help->pos()) && shownTile->toolTip)
                    text = *shownTile->toolTip;
                else if (shownTile->picture.warning && LibraryItemView::pictureRect(hit->tile).contains(help->pos()))
                    text = shownTile->picture.warningText;
            }
        }
        // Hides the tip of the tile the pointer was on before, which could otherwise linger over a
        // place with none.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(text), viewport()); // a refusal names a file
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace ravelmoss
