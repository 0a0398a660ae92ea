#pragma once

#include "Ravelmoss/editor/Selection.h"
#include "base/UUID.h"
#include "core/model/AudioClip.h"
#include "core/model/EffectKind.h"
#include "core/model/MediaItem.h"
#include "core/model/TextEffectKind.h"
#include "core/model/TextOverlay.h"
#include "core/model/TransitionKind.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class QImage;

namespace ravelmoss {

class ProjectDocument;
struct Clip;
struct LoadedMedia;

// What the timeline asks of the editor window it sits in: the document, the
// selection and playhead, the viewer's stills during trims, and the editing
// commands that drops and the context menu run (each makes its own undo
// step). The editor window's controller implements it; tests use a stand-in.
// Main thread only.
class TimelineEditor {
public:
    TimelineEditor() = default;
    // A copy is another editor, with a life of its own.
    TimelineEditor(const TimelineEditor&) : alive_(std::make_shared<const char>()) {}
    TimelineEditor& operator=(const TimelineEditor&) { return *this; }
    virtual ~TimelineEditor() = default;

    // A pointer to an editor that reads null once the editor is destroyed:
    // the timeline's widgets may outlive the window controller that
    // implements the editor (a window kept after its controller is deleted).
    class Weak {
    public:
        Weak() = default;
        Weak(TimelineEditor* editor) : editor_(editor), alive_(editor ? editor->alive_ : nullptr) {}
        TimelineEditor* get() const { return alive_.expired() ? nullptr : editor_; }
        operator TimelineEditor*() const { return get(); }
        TimelineEditor* operator->() const { return get(); }

    private:
        TimelineEditor* editor_ = nullptr;
        std::weak_ptr<const char> alive_;
    };

    // The window's project document; null when the window shows none.
    virtual ProjectDocument* projectDocument() = 0;

    virtual const SelectionSet& selection() const = 0;
    // Replaces the selection (nothing happens when it is the same set).
    virtual void select(const SelectionSet& selection) = 0;
    // The same for the item whose edge a press grabs: the viewer does not
    // go to the item's first frame but stays on the playhead.
    virtual void selectForEdit(const SelectionSet& selection) { select(selection); }

    virtual std::int64_t playhead() const = 0;
    // Clamps to the project, pauses the preview and seeks.
    virtual void setPlayhead(std::int64_t frame) = 0;
    virtual void setSkimFrame(std::optional<std::int64_t> frame) = 0;
    virtual bool isPlaying() const = 0;
    virtual void pausePreview() = 0;

    // The media whose speech is being transcribed.
    virtual const std::unordered_set<UUID>& transcribing() const = 0;
    // Clip indices whose outgoing scripted transition's texts are still being written.
    virtual std::set<std::int64_t> writingTransitionBoundaries() const = 0;
    // The picture of a medium near a time, or a null image while it is being
    // made (the editor then asks the timeline to redraw when it arrives).
    virtual QImage thumbnail(const UUID& mediaID, const LoadedMedia& media, double seconds) = 0;

    // The viewer during edit drags: the length the drag gives the movie
    // (none: the document's), and the still of the trimmed frame.
    virtual void setDraggedDuration(std::optional<std::int64_t> frames) = 0;
    virtual void showClipFrame(const Clip& clip, std::int64_t sourceFrame) = 0;
    virtual void hideStill() = 0;

    // Commands of drops.
    virtual void addClips(const std::vector<UUID>& mediaIDs, std::int64_t index) = 0;
    virtual void importAndAddClips(const std::vector<std::string>& paths, std::int64_t index) = 0;
    // Imports files into the project's media; `done` gets the new items.
    virtual void importFiles(const std::vector<std::string>& paths,
                             std::function<void(std::vector<MediaItem>)> done) = 0;
    virtual void addTransition(TransitionKind kind, std::int64_t index) = 0;
    virtual void insertTitle(const std::function<TextOverlay(std::int64_t start, std::int64_t fps)>& make,
                             std::int64_t start, std::optional<std::int64_t> row,
                             std::optional<TextEffectKind> kind) = 0;
    virtual void addTextEffect(TextEffectKind kind, const std::vector<UUID>& titleIDs, std::int64_t frame) = 0;
    virtual void addEffect(EffectKind kind, std::int64_t start, std::int64_t duration,
                           std::optional<std::int64_t> row) = 0;
    virtual void addAudio(const std::vector<UUID>& mediaIDs, std::int64_t frame, std::optional<std::int64_t> row,
                          AudioRole role) = 0;
    virtual void addOverlays(const std::vector<UUID>& mediaIDs, std::int64_t start,
                             std::optional<std::int64_t> row) = 0;

    // Commands of the context menu.
    virtual void splitItem(const Selection& item) = 0;
    virtual void addFreezeFrame() = 0;
    virtual void trimFreezeFrames(std::int64_t index) = 0;
    virtual void detachAudio(std::int64_t index) = 0;
    virtual void reattachAudio(std::int64_t index) = 0;
    virtual void toggleReverse(bool reversed, std::int64_t index) = 0;
    virtual void toggleMute(bool muted, std::int64_t index) = 0;
    virtual bool canAddCaptions(const Selection& item) const = 0;
    virtual void addCaptionsForItem(const Selection& item) = 0;
    virtual void duplicateSelection() = 0;
    virtual void deleteSelection() = 0;

private:
    std::shared_ptr<const char> alive_ = std::make_shared<const char>();
};

} // namespace ravelmoss
