/*
 * Turns the timeline's calls into calls on the window's controller, or on the preview, captions or
 * viewer reached through it, and keeps no state of its own. Adding clips, transitions, titles,
 * effects, audio or overlays runs inside keepingPreviewOnPlayhead; splits, toggles and deletions
 * are passed on bare. Calls meant for the viewer do nothing while there is none. An import hands
 * its items to a callback, so clips added that way go in when the callback runs, not necessarily
 * before the request returns.
 */
#include "Ravelmoss/editor/TimelineHost.h"

#include "Ravelmoss/editor/EditorCaptions.h"

#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/PreviewPort.h"
#include "Ravelmoss/library/Thumbnailer.h"
#include "Ravelmoss/viewer/ViewerViewController.h"

#include <QImage>
#include <QPointer>
#include <QStringList>

namespace ravelmoss {

namespace {

// Keeps the order and any duplicates, so the import gets the files just as the timeline listed
// them.
QStringList listOf(const std::vector<std::string>& paths)
{
    QStringList list;
    for (const std::string& path : paths)
        list << pathString(path);
    return list;
}

} // namespace

ProjectDocument* TimelineHost::projectDocument() { return editor_.document(); }
// Passes on the controller's reference rather than a snapshot, so copy the set before a call that
// may change the selection.
const SelectionSet& TimelineHost::selection() const { return editor_.selection(); }
void TimelineHost::select(const SelectionSet& selection) { editor_.setSelection(selection); }
// Goes to a different setter than select does, so the two aren't interchangeable.
void TimelineHost::selectForEdit(const SelectionSet& selection) { editor_.setSelectionInPlace(selection); }
std::int64_t TimelineHost::playhead() const { return editor_.playhead(); }
void TimelineHost::setPlayhead(std::int64_t frame) { editor_.setPlayhead(frame); }
void TimelineHost::setSkimFrame(std::optional<std::int64_t> frame) { editor_.setSkimFrame(frame); }
bool TimelineHost::isPlaying() const { return editor_.preview().isPlaying(); }
void TimelineHost::pausePreview() { editor_.preview().pause(); }
// Also a reference, not a copy: don't hold on to it across calls that may start or finish a
// transcription.
const std::unordered_set<UUID>& TimelineHost::transcribing() const { return editor_.captions().transcribing(); }
std::set<std::int64_t> TimelineHost::writingTransitionBoundaries() const
{
    return editor_.writingTransitionBoundaries();
}

// The media identifier is ignored: the picture is asked for by the loaded media and the time in
// seconds alone.
QImage TimelineHost::thumbnail(const UUID&, const LoadedMedia& media, double seconds)
{
    // The library's thumbnailer: the timeline redraws on "Thumbnailer.didLoad".
    return Thumbnailer::shared().thumbnail(media, seconds);
}

void TimelineHost::setDraggedDuration(std::optional<std::int64_t> frames)
{
    // The viewer is asked for anew on each call and may be null. A duration sent then is dropped,
    // not kept for a later viewer.
    if (ViewerViewController* viewer = editor_.viewer()) {
        viewer->draggedDuration = frames;
        // Must follow the assignment, so that the display is refreshed with the new value; an
        // absent duration takes the same path and clears the old one.
        viewer->updateTimeDisplay();
    }
}

void TimelineHost::showClipFrame(const Clip& clip, std::int64_t sourceFrame)
{
    if (ViewerViewController* viewer = editor_.viewer())
        viewer->showClipFrame(clip, sourceFrame);
}

void TimelineHost::hideStill()
{
    if (ViewerViewController* viewer = editor_.viewer())
        viewer->hideStill();
}

// What a drop adds is selected, but the viewer stays on the playhead: the
// drop point is where the item goes, not where the user is looking.
void TimelineHost::addClips(const std::vector<UUID>& mediaIDs, std::int64_t index)
{
    editor_.keepingPreviewOnPlayhead([&] { editor_.addClips(mediaIDs, index); });
}
void TimelineHost::importAndAddClips(const std::vector<std::string>& paths, std::int64_t index)
{
    // The callback may run after the window is gone. QPointer becomes null when its object is
    // destroyed, which a captured reference to editor_ couldn't show; for the same reason the
    // callback doesn't capture this.
    QPointer<EditorWindowController> editor(&editor_);
    editor_.importFiles(listOf(paths), [editor, index](std::vector<MediaItem> items) {
        // With nothing imported there is nothing to add, so the controller isn't asked for an
        // empty edit.
        if (!editor || items.empty())
            return;
        std::vector<UUID> ids;
        for (const MediaItem& item : items)
            ids.push_back(item.id);
        // The index was copied when the import was requested, and the clips go in under the
        // identifiers the import gave them, in the order of the items.
        editor->keepingPreviewOnPlayhead([&] { editor->addClips(ids, index); });
    });
}
void TimelineHost::importFiles(const std::vector<std::string>& paths, std::function<void(std::vector<MediaItem>)> done)
{
    // Only imports: nothing is placed on the timeline here. Unlike in importAndAddClips, no guard
    // is put around the callback, so whatever it captures must be valid when it runs.
    editor_.importFiles(listOf(paths), std::move(done));
}
void TimelineHost::addTransition(TransitionKind kind, std::int64_t index)
{
    editor_.keepingPreviewOnPlayhead([&] { editor_.addTransition(kind, index); });
}
void TimelineHost::insertTitle(const std::function<TextOverlay(std::int64_t, std::int64_t)>& make, std::int64_t start,
                               std::optional<std::int64_t> row, std::optional<TextEffectKind> kind)
{
    // An absent row or effect kind is passed on as absent; no default is chosen here.
    editor_.keepingPreviewOnPlayhead([&] { editor_.insertTitle(make, start, row, kind); });
}
void TimelineHost::addTextEffect(TextEffectKind kind, const std::vector<UUID>& titleIDs, std::int64_t frame)
{
    editor_.keepingPreviewOnPlayhead([&] { editor_.addTextEffect(kind, titleIDs, frame); });
}
void TimelineHost::addEffect(EffectKind kind, std::int64_t start, std::int64_t duration, std::optional<std::int64_t> row)
{
    editor_.keepingPreviewOnPlayhead([&] { editor_.addEffect(kind, start, duration, row); });
}
void TimelineHost::addAudio(const std::vector<UUID>& mediaIDs, std::int64_t frame, std::optional<std::int64_t> row,
                            AudioRole role)
{
    editor_.keepingPreviewOnPlayhead([&] { editor_.addAudio(mediaIDs, frame, row, role); });
}
void TimelineHost::addOverlays(const std::vector<UUID>& mediaIDs, std::int64_t start, std::optional<std::int64_t> row)
{
    editor_.keepingPreviewOnPlayhead([&] { editor_.addOverlays(mediaIDs, start, row); });
}
// This and the requests below don't hold the preview on the playhead themselves; where it ends up
// is left to the controller.
void TimelineHost::splitItem(const Selection& item) { editor_.splitItem(item); }
void TimelineHost::addFreezeFrame() { editor_.addFreezeFrame(); }
void TimelineHost::trimFreezeFrames(std::int64_t index) { editor_.trimFreezeFrames(index); }
void TimelineHost::detachAudio(std::int64_t index) { editor_.detachAudio(index); }
void TimelineHost::reattachAudio(std::int64_t index) { editor_.reattachAudio(index); }
void TimelineHost::toggleReverse(bool reversed, std::int64_t index) { editor_.toggleReverse(reversed, index); }
void TimelineHost::toggleMute(bool muted, std::int64_t index) { editor_.toggleMute(muted, index); }
// Captions are handled by the controller's captions object, the same one that transcribing reads
// from.
bool TimelineHost::canAddCaptions(const Selection& item) const { return editor_.captions().canAdd(item); }
void TimelineHost::addCaptionsForItem(const Selection& item) { editor_.captions().add(item); }
void TimelineHost::duplicateSelection() { editor_.duplicateSelection(); }
void TimelineHost::deleteSelection() { editor_.deleteSelection(); }

} // namespace ravelmoss
