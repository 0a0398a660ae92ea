// Drops onto the timeline (what a drag would add, shown as a ghost, and the
// command the drop runs) and the context menu of an item.

#include "Ravelmoss/timeline/TimelineView.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorCommands.h"
#include "Ravelmoss/timeline/PlayheadView.h"
#include "Ravelmoss/timeline/TimelineEditor.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaImporter.h"
#include "core/model/TitlePreset.h"

#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace ravelmoss {

namespace {

using Indicator = TimelineView::DropIndicator;

// A payload whose format is absent reads as an empty string, because QMimeData::data() returns
// empty bytes for it, so callers test the parsed value rather than the format.
QString stringOf(const QMimeData& data, const QString& type)
{
    return QString::fromUtf8(data.data(type)).trimmed();
}

// Keeps just the URLs that name local files, so a dragged web link gives an empty list.
// updateDrop() takes an empty list to mean that no files are dragged.
std::vector<std::string> filePaths(const QMimeData& data)
{
    std::vector<std::string> paths;
    if (!data.hasUrls())
        return paths;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile())
            paths.push_back(localFileBytes(url));
    }
    return paths;
}

// Narrows filePaths() to the paths for which MediaImporter::kind() gives a kind. The narrowing
// happens at the drop; the preview while hovering works from all local paths.
std::vector<std::string> supportedFiles(const QMimeData& data)
{
    std::vector<std::string> paths = filePaths(data);
    std::erase_if(paths, [](const std::string& path) { return !MediaImporter::kind(path); });
    return paths;
}

// Gives an index that can go straight into TitlePreset::all(): the text "-1" parses as a number
// but is refused here, and so is the number of presets itself. The negative test comes before the
// cast to an unsigned size.
std::optional<std::int64_t> presetIndex(const QMimeData& data)
{
    if (!data.hasFormat(mime::title))
        return std::nullopt;
    std::optional<std::int64_t> n = parseTitleIndex(stringOf(data, mime::title));
    if (!n || *n < 0 || std::size_t(*n) >= TitlePreset::all().size())
        return std::nullopt;
    return n;
}

} // namespace

// Accepts an optional sign and decimal digits: "+7" gives 7, while "7.0" and an empty text give
// nothing. The pattern is needed as well as toLongLong(), which on its own would let leading
// spaces through.
std::optional<std::int64_t> parseTitleIndex(const QString& text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    // Digits too many for 64 bits match the pattern but fail here, so they count as no index
    // rather than a wrong one.
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// Reads one identifier per line, trimmed so that a carriage return does no harm. Lines that don't
// parse are skipped, and the others keep their order and any duplicates.
std::vector<UUID> parseMediaIDs(const QByteArray& data)
{
    std::vector<UUID> ids;
    for (const QByteArray& line : data.split('\n')) {
        if (auto id = UUID::parse(line.trimmed().toStdString()))
            ids.push_back(*id);
    }
    return ids;
}

// Besides returning the frame, this sets the snap guide, or clears it when nothing is near. Just
// the start of the dropped item snaps here; its end is not tried.
std::int64_t TimelineView::snappedDropStart(std::int64_t frame, const TimelineLayout& layout)
{
    const std::optional<Snap> r = edgeSnap(frame, layout);
    setSnapGuide(r);
    return r ? r->frame : frame;
}

// The span includes its first frame and excludes its end. With spans 0 to 90 and 90 to 150, frame
// 90 belongs to the second. A frame past the last clip gives nothing.
std::optional<std::pair<std::int64_t, std::int64_t>> TimelineView::visibleClipSpan(std::int64_t frame,
                                                                                   const TimelineLayout& layout) const
{
    for (const ClipPlacement& placement : layout.placements) {
        auto [vs, ve] = TimelineLayout::visibleSpan(placement);
        if (vs <= frame && frame < ve)
            return std::pair{vs, ve};
    }
    return std::nullopt;
}

// Identifiers of library items come first, and file paths are looked at when there are none. One
// item of another kind, or an identifier the project doesn't know, makes the answer false.
bool TimelineView::dragIsAllAudio(const QMimeData& data) const
{
    const std::vector<UUID> ids = parseMediaIDs(data.data(mime::media));
    if (!ids.empty()) {
        const Project project = baseProject();
        return std::all_of(ids.begin(), ids.end(), [&](const UUID& id) {
            auto item = project.mediaItem(id);
            return item && item->kind == MediaKind::audio;
        });
    }
    const std::vector<std::string> paths = filePaths(data);
    // The emptiness test is needed because std::all_of is true for an empty range, which would
    // turn a drag without files into an audio drag.
    return !paths.empty() && std::all_of(paths.begin(), paths.end(), [](const std::string& path) {
        return MediaImporter::kind(path) == MediaKind::audio;
    });
}

// The length of the ghost, in frames. Library items give their real length, with three seconds for
// an image; files are not opened and count three seconds apiece. At 30 frames per second an image
// and a 45-frame movie make 90 + 45 = 135, and two files make 2 * 30 * 3 = 180.
std::int64_t TimelineView::draggedDuration(const QMimeData& data) const
{
    const Project project = baseProject();
    // A frame rate of zero would make the image and file lengths below zero, so it counts as one.
    const std::int64_t fps = std::max<std::int64_t>(project.frameRate, 1);
    const std::vector<UUID> ids = parseMediaIDs(data.data(mime::media));
    if (!ids.empty()) {
        std::int64_t total = 0;
        for (const UUID& id : ids) {
            auto item = project.mediaItem(id);
            if (!item)
                continue;
            total += item->kind == MediaKind::image ? 3 * fps : std::max<std::int64_t>(item->frameCount(fps), 1);
        }
        return total;
    }
    // The floor of one covers a media drag whose identifiers couldn't be read and which carries no
    // URLs: it still gets a ghost of three seconds.
    const std::int64_t count = std::max<std::int64_t>(1, std::int64_t(data.hasUrls() ? data.urls().size() : 0));
    return count * fps * 3;
}

// The height of the pointer chooses between two results. On the clip row or below, the effect
// covers the visible part of the clip under the pointer and there is no ghost without a clip.
// Above it, the effect goes to a layer row at a snapped start.
std::optional<Indicator> TimelineView::effectDropIndicator(Point point, const TimelineLayout& layout)
{
    const std::int64_t frame = std::max<std::int64_t>(0, layout.frameAt(point.x));
    const auto span = visibleClipSpan(frame, layout);
    if (point.y >= layout.clipRowY()) {
        // The start comes from the clip's span here and not from snapping, so a guide left by an
        // earlier move has to go.
        setSnapGuide(std::nullopt);
        if (!span)
            return std::nullopt;
        Indicator indicator;
        indicator.kind = Indicator::Kind::effect;
        indicator.start = span->first;
        indicator.duration = span->second - span->first;
        return indicator;
    }
    // The length is borrowed from the clip under the unsnapped pointer frame, or is three seconds
    // where there is no clip, even though the start below may snap elsewhere.
    const std::int64_t duration = span ? span->second - span->first : 3 * layout.fps();
    Indicator indicator;
    indicator.kind = Indicator::Kind::effect;
    indicator.start = snappedDropStart(frame, layout);
    indicator.duration = std::max<std::int64_t>(duration, 1);
    indicator.row = layout.layerRow(point.y);
    return indicator;
}

// Looks for the title to receive the effect in three passes, and the first match wins: the title
// already targeted, then a title directly under the pointer, then the strip above a title. On a
// title the effect takes its default start; above it, the start follows the pointer. When nothing
// matches the guide is left alone, and updateDrop() clears it.
std::optional<Indicator> TimelineView::textEffectDropIndicator(TextEffectKind kind, Point point,
                                                               const TimelineLayout& layout)
{
    const Project& project = layout.project;
    auto atDefault = [&](const TextOverlay& title) {
        setSnapGuide(std::nullopt);
        Indicator indicator;
        indicator.kind = Indicator::Kind::textEffect;
        indicator.title = title.id;
        indicator.textEffectKind = kind;
        indicator.start = title.defaultEffectStart(kind, project.frameRate);
        return indicator;
    };
    auto atPointer = [&](const TextOverlay& title) {
        const std::int64_t frame = std::max<std::int64_t>(0, layout.frameAt(point.x));
        Indicator indicator;
        indicator.kind = Indicator::Kind::textEffect;
        indicator.title = title.id;
        indicator.textEffectKind = kind;
        // The start is kept relative to the title: with the title at 100 and the pointer snapped
        // to 130 it is 30. performDrop() adds the title's start back.
        indicator.start = snappedDropStart(frame, layout) - title.start;
        return indicator;
    };
    // Right and bottom edges are excluded, so two rectangles that touch don't both claim a point
    // on their common border.
    auto contains = [&](const Rect& r) {
        return point.x >= r.minX() && point.x < r.maxX() && point.y >= r.minY() && point.y < r.maxY();
    };
    // The current target is tested where displayProject() places it, before the plain layout is
    // asked, so the target holds while the pointer stays on the title as shown.
    if (dropIndicator_ && dropIndicator_->kind == Indicator::Kind::textEffect) {
        if (auto index = project.textIndex(dropIndicator_->title)) {
            const TextOverlay& title = project.texts[*index];
            TimelineLayout shown(displayProject(), pointsPerSecond_);
            if (contains(shown.layerItemRect(TimelineLayout::titleItem(title))))
                return atDefault(title);
        }
    }
    for (const TextOverlay& title : project.texts) {
        if (contains(layout.layerItemRect(TimelineLayout::titleItem(title))))
            return atDefault(title);
    }
    // The first round covers the effect rows a title already has, the second adds 24 points for
    // one more row. A title with two rows reaches up 48 points, then 72. Trying all titles without
    // the extra first lets a title's real rows win over a neighbour's spare strip.
    for (double extra : {0.0, 24.0}) {
        for (const TextOverlay& title : project.texts) {
            Rect r = layout.layerItemRect(TimelineLayout::titleItem(title));
            const double grow = double(title.effectRowCount()) * 24 + extra;
            // Moving the top up and adding the same amount to the height leaves the bottom edge
            // where it was.
            r.y -= grow;
            r.height += grow;
            if (contains(r))
                return atPointer(title);
        }
    }
    return std::nullopt;
}

// Works out the ghost for the pointer's place and returns whether a drop would be taken as a copy.
// The formats are tried in a fixed order, so a drag that carries several is treated as the first
// match. Each branch must set or clear the snap guide, or the line of an earlier move would stay
// on screen.
bool TimelineView::updateDrop(const QMimeData& data, Point point)
{
    const Project project = baseProject();
    TimelineLayout layout(project, pointsPerSecond_);
    const std::int64_t frame = std::max<std::int64_t>(0, layout.frameAt(point.x));
    std::optional<Indicator> indicator;
    bool copy = false;
    const bool media = data.hasFormat(mime::media);
    const bool files = !filePaths(data).empty();

    if (data.hasFormat(mime::transition)) {
        setSnapGuide(std::nullopt);
        // Sixty points on screen, turned into frames so that the reach looks the same at any zoom.
        // At 20 points per second and 30 frames per second it is 60 / 20 * 30 = 90 frames.
        const std::int64_t tolerance = std::llround(60 / pointsPerSecond_ * double(layout.fps()));
        if (auto index = project.nearestJunction(frame, tolerance)) {
            Indicator i;
            i.kind = Indicator::Kind::transition;
            i.index = std::int64_t(*index);
            // The kind may come out empty for a name that isn't known; performDrop() checks for
            // that before it adds anything.
            i.transitionKind = TransitionKind::fromRawValue(stringOf(data, mime::transition).toStdString());
            indicator = i;
            copy = true;
        }
    } else if (data.hasFormat(mime::title)) {
        Indicator i;
        i.kind = Indicator::Kind::title;
        // The preset is built at frame 0 just to read its length. An index that can't be read
        // still gets a ghost, four seconds long.
        if (auto n = presetIndex(data))
            i.duration = TitlePreset::all()[std::size_t(*n)].make(0, project.frameRate).duration;
        else
            i.duration = 4 * layout.fps();
        i.start = snappedDropStart(frame, layout);
        i.row = layout.layerRow(point.y);
        indicator = i;
        copy = true;
    } else if (data.hasFormat(mime::textEffect)) {
        auto kind = TextEffectKind::fromRawValue(stringOf(data, mime::textEffect).toStdString());
        if (kind)
            indicator = textEffectDropIndicator(*kind, point, layout);
        // Either the name was unknown or no title was near, and in both cases no snapping has
        // cleared the old guide.
        if (!indicator)
            setSnapGuide(std::nullopt);
        copy = indicator.has_value();
    } else if (data.hasFormat(mime::effect)) {
        indicator = effectDropIndicator(point, layout);
        copy = true;
    } else if (media || files) {
        Indicator i;
        i.duration = draggedDuration(data);
        // An all-audio drag goes to an audio row whatever the height of the pointer; the height
        // matters for the other two cases.
        if (dragIsAllAudio(data)) {
            i.kind = Indicator::Kind::audio;
            i.start = snappedDropStart(frame, layout);
            i.row = layout.audioRow(point.y);
        } else if (point.y < layout.clipRowY() - 4) {
            // The last four points above the clip row still count as an insert. With the row at
            // 100, a pointer at 95 gives an overlay and one at 96 an insert.
            i.kind = Indicator::Kind::overlay;
            i.start = snappedDropStart(frame, layout);
            i.row = layout.layerRow(point.y);
        } else {
            // An insert is a slot between clips and not a frame, so there is nothing to align and
            // no guide to draw.
            setSnapGuide(std::nullopt);
            i.kind = Indicator::Kind::insert;
            i.index = std::int64_t(project.insertionIndex(frame));
        }
        indicator = i;
        copy = true;
    } else {
        setSnapGuide(std::nullopt);
    }
    setDropIndicator(indicator);
    return copy;
}

// Drag moves arrive far more often than the ghost changes; returning early for an equal indicator
// keeps the slide from being started again by each of them.
void TimelineView::setDropIndicator(const std::optional<Indicator>& indicator)
{
    if (indicator == dropIndicator_)
        return;
    // With no clip positions yet, this extra call sees the clips before the indicator changes, and
    // the call below sees them after, so the slide has a place to start from.
    if (clipPositions_.empty())
        animateSlide();
    dropIndicator_ = indicator;
    resizeToFit();
    animateSlide();
    update();
}

// The indicator is reset directly, not through setDropIndicator(), so the clips don't slide back
// to their old places. The view goes straight to the reloaded project.
void TimelineView::endDrop()
{
    dropIndicator_ = std::nullopt;
    setSnapGuide(std::nullopt);
    stopSlideAnimation();
    reload();
}

// Runs the command for the last ghost shown, so what lands is what was previewed; the payload is
// read again for the items themselves. Without an editor or a ghost nothing is added, but
// endDrop() still clears the preview.
bool TimelineView::performDrop(const QMimeData& data)
{
    bool taken = false;
    if (editor_ && dropIndicator_) {
        // A copy, because endDrop() clears the member while the import callback below may still
        // need the start and row.
        const Indicator drop = *dropIndicator_;
        TimelineEditor* editor = editor_;
        switch (drop.kind) {
        case Indicator::Kind::insert: {
            const std::vector<UUID> ids = parseMediaIDs(data.data(mime::media));
            // Identifiers win over files, as in the preview. If neither gives anything usable, the
            // drop is reported as not taken.
            if (!ids.empty()) {
                editor->addClips(ids, drop.index);
                taken = true;
            } else if (std::vector<std::string> paths = supportedFiles(data); !paths.empty()) {
                editor->importAndAddClips(paths, drop.index);
                taken = true;
            }
            break;
        }
        case Indicator::Kind::transition:
            if (drop.transitionKind) {
                editor->addTransition(*drop.transitionKind, drop.index);
                taken = true;
            }
            break;
        case Indicator::Kind::title:
            // The indicator holds the preset's length but not its index, so the index is read and
            // checked again.
            if (auto n = presetIndex(data)) {
                editor->insertTitle(TitlePreset::all()[std::size_t(*n)].make, drop.start, drop.row, std::nullopt);
                taken = true;
            }
            break;
        case Indicator::Kind::textEffect: {
            // The title is looked up again by its identifier in the document's present project,
            // since it may have gone since the ghost was made.
            ProjectDocument* document = editor->projectDocument();
            const Project project = document ? document->project() : Project();
            if (auto index = project.textIndex(drop.title)) {
                const TextOverlay& title = project.texts[*index];
                // Turns the relative start back into a timeline frame: a title at 100 with a start
                // of 30 gives 130.
                editor->addTextEffect(drop.textEffectKind, {title.id}, title.start + drop.start);
                taken = true;
            }
            break;
        }
        case Indicator::Kind::effect:
            if (auto kind = EffectKind::fromRawValue(stringOf(data, mime::effect).toStdString())) {
                editor->addEffect(*kind, drop.start, drop.duration, drop.row);
                taken = true;
            }
            break;
        case Indicator::Kind::audio:
        case Indicator::Kind::overlay: {
            const bool audio = drop.kind == Indicator::Kind::audio;
            auto add = [editor, drop, audio](const std::vector<UUID>& ids) {
                if (audio)
                    editor->addAudio(ids, drop.start, drop.row, AudioRole::music);
                else
                    editor->addOverlays(ids, drop.start, drop.row);
            };
            const std::vector<UUID> ids = parseMediaIDs(data.data(mime::media));
            if (!ids.empty()) {
                add(ids);
            } else {
                const std::vector<std::string> paths = supportedFiles(data);
                if (!paths.empty()) {
                    // Files have no identifiers until they are imported, so adding them waits for
                    // this callback. If no item came through, nothing is added.
                    editor->importFiles(paths, [add](std::vector<MediaItem> items) {
                        std::vector<UUID> imported;
                        for (const MediaItem& item : items)
                            imported.push_back(item.id);
                        if (!imported.empty())
                            add(imported);
                    });
                }
            }
            taken = true;
            break;
        }
        }
    }
    // Comes after the command, so that the reload shows its result in place of the ghost.
    endDrop();
    return taken;
}

void TimelineView::dragEnterEvent(QDragEnterEvent* event)
{
    // Always taken, so that moves over the view follow and show the preview.
    updateDrop(*event->mimeData(), {event->position().x(), event->position().y()});
    // Set outright, since the source may propose a move, which could make it remove its own item.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The answer is given afresh for each move: refusing one place shows the forbidden cursor there,
// and later moves can still be accepted.
void TimelineView::dragMoveEvent(QDragMoveEvent* event)
{
    const bool copy = updateDrop(*event->mimeData(), {event->position().x(), event->position().y()});
    if (copy) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Unlike endDrop(), this goes through setDropIndicator(), so the clips slide back closed. Nothing
// was added, so no reload is needed.
void TimelineView::dragLeaveEvent(QDragLeaveEvent*)
{
    setDropIndicator(std::nullopt);
    setSnapGuide(std::nullopt);
}

void TimelineView::dropEvent(QDropEvent* event)
{
    if (performDrop(*event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- Context menu ----

std::unique_ptr<QMenu> TimelineView::contextMenu(Point point)
{
    // There is no menu in the middle of a drag. A null result means there is nothing to show, and
    // both callers test for it.
    if (!editor_ || mode_.kind != DragMode::Kind::none)
        return nullptr;
    hideSkimmer();
    setFocus(Qt::MouseFocusReason);
    TimelineLayout layout = shownLayout();
    const std::optional<Selection> sel = layout.selection(layout.hit(point));
    if (!sel)
        return nullptr;
    // The menu acts on the item where it is: the viewer and the time stay on
    // the playhead rather than jumping to the item's start.
    if (!editor_->selection().contains(*sel))
        editor_->selectForEdit({*sel});

    auto menu = std::make_unique<QMenu>(this);
    // The identifier, not an index, is captured where the item may move
    // before the entry is chosen; an entry chosen once the editor is gone
    // does nothing.
    const TimelineEditor::Weak editor = editor_;
    // The menu is the context object of the connection, so the connection ends with the menu.
    auto add = [&](const QString& title, std::function<void()> run) {
        QAction* entry = menu->addAction(title);
        QObject::connect(entry, &QAction::triggered, menu.get(), [editor, run = std::move(run)] {
            if (editor)
                run();
        });
        return entry;
    };
    // An entry that can't apply here stays in its place, off, and says why
    // when the pointer rests on it.
    auto refuse = [&](QAction* entry, const std::optional<std::string>& words) {
        if (!words)
            return;
        entry->setEnabled(false);
        entry->setToolTip(plainToolTip(QString::fromStdString(*words)));
        menu->setToolTipsVisible(true);
    };
    ProjectDocument* document = editor->projectDocument();
    const Project project = document ? document->project() : Project();
    // Which entries appear is decided by the playhead as it is now, while the menu is being built.
    const std::int64_t ph = editor->playhead();
    const Selection item = *sel;
    // Clip entries act on the clip by its identifier, found again when chosen.
    auto indexOf = [editor](const UUID& id) -> std::optional<std::int64_t> {
        ProjectDocument* doc = editor->projectDocument();
        if (!doc)
            return std::nullopt;
        auto index = doc->project().clipIndex(id);
        return index ? std::optional<std::int64_t>(std::int64_t(*index)) : std::nullopt;
    };

    switch (sel->kind) {
    case Selection::Kind::clip: {
        auto idx = project.clipIndex(sel->id);
        // Leaves the switch but not the method: the common entries further down are still added.
        if (!idx)
            break;
        const auto placements = project.clipPlacements();
        const ClipPlacement& placement = placements[*idx];
        const Clip& clip = project.clips[*idx];
        const std::optional<MediaItem> media = project.mediaItem(clip.mediaID);
        const bool video = media && media->kind == MediaKind::video;
        // The sound as the loaded media has it: a movie whose sound was left
        // out when it loaded has none to mute or detach, whatever its record says.
        const bool heard = media && (document ? document->catalog().hasAudio(*media) : media->hasAudio);
        const UUID id = clip.id;
        const EditorCommands atPlayhead(project, {}, ph);
        // Both ends are excluded because a split there would leave an empty piece. For a clip from
        // 30 to 90, playheads 31 to 89 offer the entry.
        if (placement.start < ph && ph < placement.end)
            refuse(add(QStringLiteral("Split at Playhead"), [editor, item] { editor->splitItem(item); }),
                   atPlayhead.clipSplitRefusal());
        // Here the first frame is included, as there is a picture to freeze on it: 30 to 89 for
        // the same clip.
        if (video && placement.start <= ph && ph < placement.end)
            refuse(add(QStringLiteral("Add Freeze Frame"), [editor] { editor->addFreezeFrame(); }),
                   atPlayhead.freezeFrameRefusal());
        // Shown when either end of the clip has freeze frames; the pair holds the count at the
        // start and the count at the end.
        if (project.freezeFrameCounts(std::int64_t(*idx)) != std::pair<std::int64_t, std::int64_t>{0, 0})
            add(QStringLiteral("Trim Freeze Frames"), [editor, id, indexOf] {
                if (auto i = indexOf(id))
                    editor->trimFreezeFrames(*i);
            });
        // A detached clip offers the way back whether or not it has sound now; detaching needs
        // sound and the project's consent. The two entries can't appear together.
        if (clip.isAudioDetached())
            add(QStringLiteral("Reattach Audio"), [editor, id, indexOf] {
                if (auto i = indexOf(id))
                    editor->reattachAudio(*i);
            });
        else if (heard && project.canDetachAudio(std::int64_t(*idx)))
            add(QStringLiteral("Detach Audio"), [editor, id, indexOf] {
                if (auto i = indexOf(id))
                    editor->detachAudio(*i);
            });
        if (!menu->isEmpty())
            menu->addSeparator();
        if (video && !clip.isFreezeFrame()) {
            // The state is captured with the title, so the entry does what its words said even if
            // the clip is reversed by other means before it is chosen.
            const bool reversed = clip.isReversed();
            add(reversed ? QStringLiteral("Play Forwards") : QStringLiteral("Reverse Clip"), [editor, id, indexOf, reversed] {
                if (auto i = indexOf(id))
                    editor->toggleReverse(!reversed, *i);
            });
        }
        if (heard && !clip.isFreezeFrame() && !clip.isReversed() && !clip.isAudioDetached()) {
            const bool muted = clip.muted;
            add(muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"), [editor, id, indexOf, muted] {
                if (auto i = indexOf(id))
                    editor->toggleMute(!muted, *i);
            });
        }
        if (editor->canAddCaptions(item))
            add(QStringLiteral("Add Captions"), [editor, item] { editor->addCaptionsForItem(item); });
        break;
    }
    case Selection::Kind::audio: {
        auto clip = project.audioClip(sel->id);
        if (!clip)
            break;
        if (clip->start < ph && ph < clip->start + clip->duration)
            add(QStringLiteral("Split at Playhead"), [editor, item] { editor->splitItem(item); });
        if (editor->canAddCaptions(item)) {
            if (!menu->isEmpty())
                menu->addSeparator();
            add(QStringLiteral("Add Captions"), [editor, item] { editor->addCaptionsForItem(item); });
        }
        break;
    }
    case Selection::Kind::overlay: {
        auto index = project.overlayIndex(sel->id);
        if (!index)
            break;
        const OverlayClip& overlay = project.overlays[*index];
        if (overlay.start < ph && ph < overlay.start + overlay.duration)
            add(QStringLiteral("Split at Playhead"), [editor, item] { editor->splitItem(item); });
        break;
    }
    default:
        break;
    }

    // The clip case may have ended on its own separator with no entry after it, so the last action
    // is checked to avoid two in a row.
    const QList<QAction*> actions = menu->actions();
    if (!actions.isEmpty() && !actions.back()->isSeparator())
        menu->addSeparator();
    const SelectionSet& selection = editor->selection();
    // One item that is neither a clip nor a transition is enough for the entry to appear, even in
    // a mixed selection.
    const bool duplicable = std::any_of(selection.begin(), selection.end(), [](const Selection& s) {
        return s.kind != Selection::Kind::clip && s.kind != Selection::Kind::transition;
    });
    if (duplicable)
        add(QStringLiteral("Duplicate"), [editor] { editor->duplicateSelection(); });
    // The title follows the whole selection, since deleting acts on all of it: a lone transition
    // is named, another lone item gives "Delete", and three items give "Delete 3 Items".
    const std::size_t n = selection.size();
    const QString deleteTitle = sel->kind == Selection::Kind::transition && n == 1 ? QStringLiteral("Delete Transition")
        : n < 2 ? QStringLiteral("Delete")
                : QStringLiteral("Delete %1 Items").arg(n);
    add(deleteTitle, [editor] { editor->deleteSelection(); });
    return menu;
}

// exec() returns when the menu has closed, and the chosen entry has run by then, so the menu can
// be destroyed at the end of this method.
void TimelineView::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu = contextMenu({double(event->pos().x()), double(event->pos().y())});
    if (menu)
        menu->exec(event->globalPos());
}

} // namespace ravelmoss
