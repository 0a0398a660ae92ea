/*
 * Builds the library pane and keeps its search text, tile size and item count in step across four
 * grids. The editor is held weakly, and the code here locks it before each use and does nothing
 * when it is gone. Construction configures the grids, lays out the tab bar, controls and pages,
 * and then starts observing the notifications that redraw tiles. After that, switching tabs,
 * searching and toggling favorites all end in updateCount(), while reload() brings the media grid
 * and its empty state up to date with the project.
 */
#include "Ravelmoss/library/LibraryViewController.h"

#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/library/EditorLibraryBridge.h"
#include "Ravelmoss/library/LibraryControls.h"
#include "Ravelmoss/library/RenderedIcons.h"
#include "Ravelmoss/library/Thumbnailer.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace ravelmoss {

namespace {

// The text is dimmed by giving it the palette's placeholder colour, read once when the label is
// made. The label has no parent until a layout takes it in.
QLabel* secondaryLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText); // shows what the user searched for, as typed
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

// A hint under a grid, beside a control: it takes whatever width the control
// leaves and, where its words don't fit on one line, more lines rather than
// running under the control. The row grows with it because the label
// answers its height for a width and the layouts above ask for it.
void makeWrappingHint(QLabel* label)
{
    label->setWordWrap(true);
    // Ignored leaves the text's own width out of the layout, so a long hint cannot stop the pane
    // from being made narrow.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
}

} // namespace

// The order here is the tab numbering used throughout: the hints, the favorites keys, grid() and
// the pages of tabs_ must follow it.
const std::array<QString, LibraryViewController::tabCount>& LibraryViewController::tabTitles()
{
    static const std::array<QString, tabCount> titles = {QStringLiteral("Media"), QStringLiteral("Text"),
                                                         QStringLiteral("Transitions"), QStringLiteral("Effects")};
    return titles;
}

const std::array<QString, LibraryViewController::tabCount>& LibraryViewController::tabHints()
{
    static const std::array<QString, tabCount> hints = {
        QStringLiteral("Drag a clip onto the timeline."),
        QStringLiteral("Drag a style onto the timeline, or an effect onto a title."),
        QStringLiteral("Drag a transition between two clips."),
        QStringLiteral("Drag an effect onto a clip or above it."),
    };
    return hints;
}

const std::array<QString, LibraryViewController::tabCount>& LibraryViewController::favoritesKeys()
{
    static const std::array<QString, tabCount> keys = {QString(), QStringLiteral("FavoriteTitles"),
                                                       QStringLiteral("FavoriteTransitions"),
                                                       QStringLiteral("FavoriteEffects")};
    return keys;
}

// Delegates with no editor, so the whole pane is built against the blank project that project()
// then returns; media appear only after a later reload(). The pane owns the bridge through
// bridge_, while editor_ only watches it. Dropping bridge_ therefore makes each later lock of
// editor_ fail, which is how the pane goes quiet once the window controller is destroyed or when
// none was given.
LibraryViewController::LibraryViewController(EditorWindowController* editor, QWidget* parent)
    : LibraryViewController(std::weak_ptr<LibraryEditor>(), parent)
{
    auto bridge = std::make_shared<EditorLibraryBridge>(editor);
    bridge_ = bridge;
    editor_ = bridge_;
    if (editor)
        connect(editor, &QObject::destroyed, this, [this] {
            // The editor is gone: everything the pane does from now on is nothing.
            bridge_.reset();
        });
    else
        bridge_.reset();
}

LibraryViewController::LibraryViewController(std::weak_ptr<LibraryEditor> editor, QWidget* parent,
                                             RenderedIcons* icons, Thumbnailer* thumbnailer)
    : QWidget(parent), editor_(std::move(editor)), icons_(icons ? *icons : RenderedIcons::shared()),
      thumbnailer_(thumbnailer ? *thumbnailer : Thumbnailer::shared())
{
    // Icons start rendering before anything else is built.
    icons_.prepare();

    // The grids read their delete and file-drop callbacks when their views
    // are made, so they are configured first.
    configureMediaGrid();
    configureTitlesGrid();
    configureTransitionsGrid();
    configureEffectsGrid();

    auto* tabBar = new QHBoxLayout;
    tabBar->setSpacing(4);
    tabBar->addStretch();
    for (int i = 0; i < tabCount; ++i) {
        auto* button = new QPushButton(tabTitles()[std::size_t(i)]);
        button->setCheckable(true);
        button->setChecked(i == 0);
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, [this, i] { switchTab(i); });
        tabButtons_[std::size_t(i)] = button;
        tabBar->addWidget(button);
    }
    tabBar->addStretch();

    searchField_ = new QLineEdit;
    searchField_->setPlaceholderText(QStringLiteral("Search"));
    searchField_->setAccessibleName(QStringLiteral("Search Library"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setMinimumWidth(80);
    searchField_->setMaximumWidth(120);
    // Typing, the clear button and setText all raise textChanged, so every change of the search
    // goes through setSearchText.
    connect(searchField_, &QLineEdit::textChanged, this, [this] { setSearchText(searchField_->text()); });

    countLabel_ = secondaryLabel(QString());
    countLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    tileSize_ = new QSlider(Qt::Horizontal);
    tileSize_->setRange(90, 170);
    tileSize_->setSingleStep(20);
    tileSize_->setPageStep(20);
    tileSize_->setTickInterval(20);
    tileSize_->setTickPosition(QSlider::TicksBelow);
    tileSize_->setFixedWidth(64);
    tileSize_->setToolTip(QStringLiteral("Tile size"));
    tileSize_->setAccessibleName(QStringLiteral("Tile Size"));
    // A missing setting reads as 0, which selects the default of 130. The slider is set before its
    // signal is connected, so restoring the width does not write it back to the settings; the loop
    // below sizes the grids directly instead.
    const double stored = QSettings().value(tileWidthKey).toDouble();
    tileSize_->setValue(stored > 0 ? int(std::lround(stored)) : 130);
    for (int i = 0; i < tabCount; ++i)
        grid(i).setItemSize(QSizeF(tileSize_->value(), tileHeight(tileSize_->value())));
    connect(tileSize_, &QSlider::valueChanged, this, [this](int value) {
        // Only the five tick values: 90, 110, 130, 150, 170.
        const int snapped = 90 + 20 * int(std::lround((value - 90) / 20.0));
        if (snapped != value) {
            tileSize_->setValue(snapped);
            return;
        }
        setTileWidth(snapped);
    });

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(10, 0, 12, 0);
    controls->setSpacing(8);
    controls->addWidget(searchField_);
    controls->addWidget(countLabel_, 1);
    controls->addWidget(tileSize_);

    tabs_ = new QStackedWidget;
    // Pages are added in tab order, because switchTab uses the tab number as the page index. This
    // call also creates mediaHint_, so it has to come before the next line reads it.
    tabs_->addWidget(makeImportEmptyState());
    tabHints_[0] = mediaHint_;
    for (int i = 1; i < tabCount; ++i) {
        tabHints_[std::size_t(i)] = secondaryLabel(tabHints()[std::size_t(i)]);
        tabs_->addWidget(makeTabPage(grid(i).view(), tabHints_[std::size_t(i)],
                                     makeFavoritesToggle(grid(i), favoritesKeys()[std::size_t(i)])));
    }

    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 8, 0, 0);
    root->setSpacing(0);
    root->addLayout(tabBar);
    root->addSpacing(8);
    root->addLayout(controls);
    root->addSpacing(6);
    root->addWidget(separator);
    // Over the grids: what a search found nothing for. One search text
    // applies to every tab, so the words name it wherever the user looks.
    noResults_ = secondaryLabel(QString());
    noResults_->setAlignment(Qt::AlignCenter);
    noResults_->setWordWrap(true);
    noResults_->setAttribute(Qt::WA_TransparentForMouseEvents);
    noResults_->hide();
    auto* tabsArea = new QWidget;
    auto* overlay = new QGridLayout(tabsArea);
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addWidget(tabs_, 0, 0);
    // Shares the cell with the tabs and is added after them, so it is drawn on top. It ignores the
    // mouse, so clicks and drags still reach the grid beneath.
    overlay->addWidget(noResults_, 0, 0, Qt::AlignCenter);
    root->addWidget(tabsArea, 1);

    // Reads the search field, the tabs and both labels, so it can run only once all of them exist.
    updateCount();

    // New thumbnails and icons redraw the tiles in view.
    std::weak_ptr<bool> alive = alive_;
    // The notification is delivered through the main queue and may arrive when the pane is already
    // gone, hence the check of alive before this is touched.
    thumbnailObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        Thumbnailer::didLoad, nullptr, foundation::NotificationCenter::Delivery::mainQueue,
        [this, alive](const auto&) {
            if (!alive.expired())
                mediaGrid_.refreshVisibleItems();
        });
    iconObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        RenderedIcons::didLoad, &icons_, foundation::NotificationCenter::Delivery::mainQueue,
        [this, alive](const auto&) {
            if (alive.expired())
                return;
            // Starts at 1 because the media tiles are refreshed by the thumbnail observer above. A
            // grid whose view has not been made has nothing to repaint.
            for (int i = 1; i < tabCount; ++i)
                if (grid(i).isViewLoaded())
                    grid(i).view()->viewport()->update();
        });
}

// alive_ goes first, so that callbacks see the pane as gone while the rest is torn down. The child
// widgets live on past this body and are deleted by QWidget's destructor, when the grids and other
// members no longer exist.
LibraryViewController::~LibraryViewController()
{
    alive_.reset();
    thumbnailObserver_.reset();
    iconObserver_.reset();
}

// The one place that ties a tab number to its grid; the loops over tabCount depend on it covering
// 0 to 3. Any other number throws.
LibraryGridController& LibraryViewController::grid(int tab)
{
    switch (tab) {
    case 0:
        return mediaGrid_;
    case 1:
        return titlesGrid_;
    case 2:
        return transitionsGrid_;
    case 3:
        return effectsGrid_;
    default:
        throw std::logic_error("library: no such tab");
    }
}

// Returns a project by value, so callers should take one local copy and index into that: a
// reference into the result of a second call would point into a different object. With no editor
// or no document a newly made project is returned, which spares callers a null check.
Project LibraryViewController::project() const
{
    auto editor = editor_.lock();
    if (!editor)
        return Project(1, 1, 30);
    if (ProjectDocument* document = editor->projectDocument())
        return document->project();
    return Project(886, 1920, 30);
}

// A width of 90 gives 82 × 0.62 + 24 = 74.84, so 75; a width of 130 gives 99.64, so 100.
int LibraryViewController::tileHeight(int width)
{
    return int(std::lround((width - 8) * 0.62 + 24));
}

void LibraryViewController::setTileWidth(int width)
{
    if (tileSize_->value() != width)
        tileSize_->setValue(width); // comes back here through the slider
    // Hidden tabs are resized as well, so switching to them needs no further work.
    for (int i = 0; i < tabCount; ++i)
        grid(i).setItemSize(QSizeF(width, tileHeight(width)));
    QSettings().setValue(tileWidthKey, double(width));
}

// Lays out a catalogue tab: the grid takes all spare height, and the hint takes the width that the
// checkbox leaves. A null checkbox gives the hint the whole row.
QWidget* LibraryViewController::makeTabPage(QWidget* gridView, QLabel* label, QCheckBox* checkbox)
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(10);
    column->addWidget(gridView, 1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    makeWrappingHint(label);
    row->addWidget(label, 1);
    if (checkbox)
        row->addWidget(checkbox);
    column->addLayout(row);
    return page;
}

// Builds the Media page and, on the way, sets emptyState_ and mediaHint_, which reload() later
// shows in turn.
QWidget* LibraryViewController::makeImportEmptyState()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 10);
    grid->setVerticalSpacing(8);

    auto* importButton = new QPushButton(QStringLiteral("Import Media…"));
    importButton->setToolTip(QStringLiteral("Import videos and images (Ctrl+I)"));
    importButton->setFlat(true);
    connect(importButton, &QPushButton::clicked, this, [this] {
        if (auto editor = editor_.lock())
            editor->importMedia();
    });

    auto* tile = new ImportTile;
    // This is a plain callback rather than a signal connection, so Qt does not cut it off when the
    // pane is destroyed; it has to check for that itself. The button's connection above ends with
    // the pane.
    tile->onClick = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired())
            return;
        if (auto editor = editor_.lock())
            editor->importMedia();
    };
    auto* title = new QLabel(QStringLiteral("Import Media"));
    QLabel* subtitle = secondaryLabel(QStringLiteral("or drag videos and images here"));
    emptyState_ = new QWidget;
    auto* stack = new QVBoxLayout(emptyState_);
    stack->setSpacing(4);
    stack->addWidget(tile, 0, Qt::AlignHCenter);
    stack->addSpacing(8); // 12 after the tile in all
    stack->addWidget(title, 0, Qt::AlignHCenter);
    stack->addWidget(subtitle, 0, Qt::AlignHCenter);
    // Clicks between the empty state's parts reach the grid (file drops too).
    emptyState_->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    mediaHint_ = secondaryLabel(tabHints()[0]);
    makeWrappingHint(mediaHint_);

    // The empty state lies over the grid, centred on it.
    grid->addWidget(mediaGrid_.view(), 0, 0, 1, 2);
    // Goes into the same cell after the grid's view, which places it on top.
    grid->addWidget(emptyState_, 0, 0, 1, 2, Qt::AlignCenter);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 0, 12, 0);
    bottom->addWidget(mediaHint_, 1);
    bottom->addWidget(importButton);
    grid->addLayout(bottom, 1, 0, 1, 2);
    grid->setRowStretch(0, 1);
    return page;
}

// The state is stored under the tab's key with "Only" added, such as FavoriteTitlesOnly, apart
// from the key itself.
QCheckBox* LibraryViewController::makeFavoritesToggle(LibraryGridController& grid, const QString& key)
{
    auto* checkbox = new QCheckBox(QStringLiteral("Show favorites"));
    checkbox->setToolTip(QStringLiteral("Show only the items marked with a star"));
    const bool on = QSettings().value(key + QStringLiteral("Only")).toBool();
    // The box is set before toggled is connected. Otherwise restoring a checked state would call
    // updateCount() during construction, before noResults_ exists.
    checkbox->setChecked(on);
    grid.setFavoritesOnly(on);
    for (int i = 0; i < tabCount; ++i)
        if (&this->grid(i) == &grid)
            favoritesToggles_[std::size_t(i)] = checkbox;
    connect(checkbox, &QCheckBox::toggled, this, [this, &grid, key](bool state) {
        QSettings().setValue(key + QStringLiteral("Only"), state);
        grid.setFavoritesOnly(state);
        updateCount();
    });
    return checkbox;
}

// The buttons are not an exclusive group, so each one is set here. That also presses the current
// tab's button down again after a click on it has toggled it off.
void LibraryViewController::switchTab(int index)
{
    for (int i = 0; i < tabCount; ++i)
        tabButtons_[std::size_t(i)]->setChecked(i == index);
    tabs_->setCurrentIndex(index);
    updateCount();
}

// A stack without pages reports -1, which counts as tab 0, as does a stack that has not been
// created yet.
int LibraryViewController::currentTab() const { return tabs_ ? std::max(tabs_->currentIndex(), 0) : 0; }

void LibraryViewController::setSearchText(const QString& text)
{
    // Setting the field raises textChanged and enters this method again with equal text, which
    // ends the recursion. The outer call then applies the same filters once more, with the same
    // result.
    if (searchField_->text() != text)
        searchField_->setText(text); // comes back here
    // The filter goes to every grid, so a tab opened later already shows the search.
    for (int i = 0; i < tabCount; ++i)
        grid(i).setFilter(text);
    updateCount();
}

// Shows how many items the current tab has left after filtering, and decides whether an empty grid
// is the search's doing. With three media and none matching, the count is "0 items" and the
// message appears; with no media at all, only the count does.
void LibraryViewController::updateCount()
{
    const int tab = currentTab();
    const int n = tab >= 0 && tab < tabCount ? grid(tab).shownCount() : 0;
    countLabel_->setText(n == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(n));
    // A search made only of spaces is not treated as one for the message.
    const QString searched = searchField_->text().trimmed();
    bool unmatched = false;
    if (n == 0 && !searched.isEmpty() && tab >= 0 && tab < tabCount) {
        // A tab with nothing to search (no media yet) keeps its own empty look.
        LibraryGridController& shown = grid(tab);
        // Asks for the sections again with an empty search but the same favorites setting. Any
        // item found shows that the search text hid it; a favorites view with no favorites
        // therefore gets no message.
        for (const std::vector<int>& section : shown.shownSections(QString(), shown.favoritesOnly()))
            unmatched = unmatched || !section.empty();
    }
    noResults_->setText(unmatched ? QStringLiteral("No results for “%1”").arg(searched) : QString());
    noResults_->setVisible(unmatched);
}

// Brings the Media tab in line with the project. A skim whose item has gone is ended first, so
// that the editor stops previewing it and no tile is configured from it.
void LibraryViewController::reload()
{
    // The tile being skimmed may have gone with its item; its pointer can
    // no longer leave it, so the skim ends here.
    if (skimming_ && !project().mediaItem(skimming_->id)) {
        skimming_.reset();
        if (auto editor = editor_.lock())
            editor->skimLibraryMedia(std::nullopt, 0);
    }
    mediaGrid_.reloadData();
    // The callback may be unset, and calling an empty std::function would throw.
    if (mediaGrid_.selectionChanged)
        mediaGrid_.selectionChanged();
    updateCount();
    const bool hasMedia = project().media.size() > 0;
    // The empty state and the drag hint exclude each other: the hint makes sense only when there
    // is something to drag.
    emptyState_->setVisible(!hasMedia);
    mediaHint_->setVisible(hasMedia);
}

} // namespace ravelmoss
