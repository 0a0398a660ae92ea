// The Media tab: the project's imported media as tiles with thumbnails,
// durations and a warning for files that failed to load.

#include "Ravelmoss/library/LibraryViewController.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/library/DrawnTiles.h"
#include "Ravelmoss/library/IconRenders.h"
#include "Ravelmoss/library/Thumbnailer.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaError.h"
#include "core/model/Timecode.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

#include <algorithm>

namespace ravelmoss {

// The poster frame comes from the middle of the media, but from no later than one second in: 0.8 s
// gives 0.4, and 10 s gives 1.0.
double LibraryViewController::posterTime(double duration) { return std::min(duration * 0.5, 1.0); }

// Position is a fraction of the duration. The result is held one frame short of the end, since a
// time equal to the duration lies past the last frame: position 1 in 10 s at 30 frames a second
// gives about 9.967, not 10. A frame rate below 1 counts as 1, which avoids dividing by zero, and
// media shorter than one frame is capped at 0.
double LibraryViewController::skimTime(double position, double duration, std::int64_t frameRate)
{
    return std::min(position * duration, std::max(duration - 1.0 / double(std::max<std::int64_t>(frameRate, 1)), 0.0));
}

// Every index is resolved against one snapshot of the project, so the result is consistent in
// itself but may be shorter than the set, or empty: {0, 2, 9} with three media gives the first and
// third identifiers. The sign is tested before the cast because a negative index would turn into a
// huge unsigned number.
std::vector<UUID> LibraryViewController::mediaIDs(const std::set<int>& indexes) const
{
    const Project current = project();
    std::vector<UUID> ids;
    for (int index : indexes)
        if (index >= 0 && std::size_t(index) < current.media.size())
            ids.push_back(current.media[std::size_t(index)].id);
    return ids;
}

// Installs the callbacks through which the media grid reads the project and acts on it. Each asks
// for the project when it is called and checks its index against that, as the media may have
// changed since the grid last counted them.
void LibraryViewController::configureMediaGrid()
{
    // The callbacks capture this as a bare pointer. The destructor drops alive_, which makes the
    // weak pointer expire, so a call that comes later gives an empty answer or does nothing.
    std::weak_ptr<bool> alive = alive_;
    auto live = [alive] { return !alive.expired(); };
    mediaGrid_.count = [this, live] { return live() ? int(project().media.size()) : 0; };
    mediaGrid_.name = [this, live](int i) {
        if (!live())
            return QString();
        const Project current = project();
        return i >= 0 && std::size_t(i) < current.media.size()
                   ? QString::fromStdString(current.media[std::size_t(i)].displayName)
                   : QString();
    };
    // The chosen tiles follow their media when others are added or removed.
    mediaGrid_.itemKey = [this, live](int i) {
        if (!live())
            return QString();
        const Project current = project();
        return i >= 0 && std::size_t(i) < current.media.size()
                   ? QString::fromStdString(current.media[std::size_t(i)].id.string())
                   : QString();
    };
    mediaGrid_.configure = [this, live](LibraryItemView& tile, int i) {
        if (live())
            configureMediaTile(tile, i);
    };
    mediaGrid_.skim = [this, live](int i, std::optional<double> position) {
        if (live())
            skimMedia(i, position);
    };
    mediaGrid_.pasteboardItem = [this, live](int i) -> std::optional<std::pair<QString, QString>> {
        if (!live())
            return std::nullopt;
        const Project current = project();
        if (i < 0 || std::size_t(i) >= current.media.size())
            return std::nullopt;
        return std::pair{mime::media, QString::fromStdString(current.media[std::size_t(i)].id.string())};
    };
    mediaGrid_.acceptFileDrop = [this, live](std::vector<std::string> paths) {
        if (!live())
            return;
        if (auto editor = editor_.lock())
            editor->importFiles(std::move(paths));
    };
    mediaGrid_.doubleClick = [this, live](int i) {
        if (!live())
            return;
        auto editor = editor_.lock();
        const Project current = project();
        if (!editor || i < 0 || std::size_t(i) >= current.media.size())
            return;
        // Passing the current number of clips as the position puts the new clip after the last
        // one, as Append to Timeline does.
        editor->addClips({current.media[std::size_t(i)].id}, current.clips.size());
    };
    mediaGrid_.deleteItems = [this, live](std::set<int> indexes) {
        if (!live())
            return;
        if (auto editor = editor_.lock())
            editor->removeMediaItems(mediaIDs(indexes));
    };
    mediaGrid_.contextMenu = [this, live](std::set<int> indexes) -> QMenu* {
        return live() ? mediaContextMenu(indexes) : nullptr;
    };
}

// Fills one tile from the project, the media catalog and the current skim. It runs again on tiles
// already filled, so badge, warning, title and skim position are assigned on each full pass, even
// when there is nothing to show; otherwise an old value would stay.
void LibraryViewController::configureMediaTile(LibraryItemView& tile, int i)
{
    auto editor = editor_.lock();
    const Project current = project();
    if (!editor || i < 0 || std::size_t(i) >= current.media.size())
        return;
    const MediaItem& item = current.media[std::size_t(i)];
    ProjectDocument* document = editor->projectDocument();
    // Stays empty when there is no document or the item is not loaded; both the picture and the
    // warning below depend on it.
    LoadedMediaRef loaded;
    if (document)
        if (const LoadedMediaRef* found = document->catalog().loaded().find(item.id))
            loaded = *found;
    // The skim is matched by identifier, not index, so it stays with its media when tiles move.
    // Only video follows it; other kinds keep their usual picture.
    std::optional<MediaSkim> skim;
    if (skimming_ && skimming_->id == item.id && item.kind == MediaKind::video)
        skim = skimming_;
    const double t = skim ? skimTime(skim->position, item.duration, current.frameRate) : posterTime(item.duration);

    if (item.kind == MediaKind::audio) {
        std::optional<Waveform> waveform = editor->waveform(item.id);
        // The drawing callback is kept by the tile and runs after this function has returned, so
        // it shares ownership of the waveform. With no waveform yet, the drawing function is
        // handed null.
        auto shared = waveform ? std::make_shared<const Waveform>(std::move(*waveform)) : nullptr;
        tile.picture.image = TileImage::drawn(QSizeF(IconRenders::tileWidth, IconRenders::tileHeight),
                                              [shared](QPainter& painter, const QRectF& rect) {
                                                  DrawnTiles::drawWaveformTile(shared.get(), painter, rect);
                                              });
    } else {
        // A null picture means there is none to show yet. The thumbnailer's didLoad notification
        // later refreshes the visible tiles, which brings control back here.
        QImage picture = loaded ? thumbnailer_.thumbnail(*loaded, t) : QImage();
        if (!picture.isNull())
            tile.picture.image = TileImage::fromBitmap(picture);
        else if (!skim)
            tile.picture.image.reset(); // until the thumbnail arrives; a skimmed tile keeps its last frame
    }
    // The length is counted in tenths of a second, and the label is told the same rate, so the two
    // tens must change together. Still images get no badge.
    tile.picture.badge = item.kind == MediaKind::image
                             ? std::nullopt
                             : std::optional<QString>(QString::fromStdString(Timecode::secondsLabel(item.frameCount(10), 10)));
    // An item that is not loaded is flagged only once the catalog has stopped loading it, so a
    // fresh import shows no warning while it is being read. Without a document nothing can load,
    // and the tile is flagged at once.
    if (loaded)
        tile.picture.warning = false;
    else if (!document)
        tile.picture.warning = true;
    else
        tile.picture.warning = !document->catalog().isLoading(item.id);
    // The loader's own refusal says what is wrong: a file that is there but
    // damaged or unreadable is not called missing.
    const MediaError* failure = document && tile.picture.warning ? document->catalog().failed().find(item.id) : nullptr;
    tile.picture.warningText = failure ? QString::fromStdString(errorDescription(*failure)) : QString();
    tile.title = shownName(item.displayName);
    tile.picture.skimPosition = skim ? std::optional<double>(skim->position) : std::nullopt;
}

// Starts or moves a skim when given a position and ends it when given none. skimming_ must change
// before the refresh, because configureMediaTile reads it to choose the frame.
void LibraryViewController::skimMedia(int i, std::optional<double> position)
{
    const Project current = project();
    if (i < 0 || std::size_t(i) >= current.media.size())
        return;
    const MediaItem& item = current.media[std::size_t(i)];
    auto editor = editor_.lock();
    if (!position) {
        // When the pointer goes from tile A to tile B, B's first position may arrive before A's
        // leaving. By then skimming_ names B, so A's late call must not clear it.
        if (!skimming_ || skimming_->id != item.id)
            return; // another tile's skim stays
        skimming_.reset();
        if (editor)
            editor->skimLibraryMedia(std::nullopt, 0);
        mediaGrid_.refreshVisibleItems();
        return;
    }
    skimming_ = MediaSkim{item.id, *position};
    if (editor)
        editor->skimLibraryMedia(item.id, skimTime(*position, item.duration, current.frameRate));
    mediaGrid_.refreshVisibleItems();
}

// Builds the menu for the chosen tiles, or returns null when no index is valid. The identifiers
// are fixed here, so the actions still mean the same media if the project changes while the menu
// is open. The menu is a child of the pane and is destroyed with it at the latest.
QMenu* LibraryViewController::mediaContextMenu(const std::set<int>& indexes)
{
    const std::vector<UUID> ids = mediaIDs(indexes);
    if (ids.empty())
        return nullptr;
    auto* menu = new QMenu(this);
    std::weak_ptr<bool> alive = alive_;
    // Wraps an action so that the pane and the editor are checked when it is chosen, not when the
    // menu is built. The locked pointer keeps the editor alive until the action returns.
    auto act = [this, alive](std::function<void(LibraryEditor&)> action) {
        return [this, alive, action] {
            if (alive.expired())
                return;
            if (auto editor = editor_.lock())
                action(*editor);
        };
    };
    menu->addAction(QStringLiteral("Append to Timeline"), this, act([this, ids](LibraryEditor& editor) {
                        editor.addClips(ids, project().clips.size());
                    }));
    std::vector<UUID> visual;
    {
        const Project current = project();
        for (const UUID& id : ids) {
            // Only items known to be audio are left out, and a selection of nothing but audio gets
            // no overlay action at all.
            auto item = current.mediaItem(id);
            if (!item || item->kind != MediaKind::audio)
                visual.push_back(id);
        }
    }
    if (!visual.empty())
        menu->addAction(QStringLiteral("Add as Overlay"), this, act([visual](LibraryEditor& editor) {
                            editor.addOverlays(visual, editor.playhead(), std::nullopt);
                        }));
    menu->addAction(QStringLiteral("Show in Files"), this, act([this, ids](LibraryEditor&) {
                        // The file browser opens each distinct folder once.
                        QStringList folders;
                        const Project current = project();
                        for (const UUID& id : ids) {
                            auto item = current.mediaItem(id);
                            if (!item)
                                continue;
                            // The location worked out by the catalog is preferred; the path stored
                            // in the item is the fallback.
                            const std::string path = MediaCatalog::fileURL(*item).value_or(item->path);
                            const QString folder = QFileInfo(pathString(path)).absolutePath();
                            if (!folders.contains(folder))
                                folders.append(folder);
                        }
                        for (const QString& folder : folders)
                            QDesktopServices::openUrl(localFileURL(folder));
                    }));
    menu->addSeparator();
    const QString remove = ids.size() == 1 ? QStringLiteral("Remove from Project")
                                           : QStringLiteral("Remove %1 Items from Project").arg(ids.size());
    menu->addAction(remove, this, act([ids](LibraryEditor& editor) { editor.removeMediaItems(ids); }));
    return menu;
}

} // namespace ravelmoss
