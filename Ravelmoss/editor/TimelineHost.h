/*
 * Implements the timeline's editor interface on top of the window's controller, so that the
 * timeline can query and change the movie without knowing the controller's type. Queries and edits
 * alike pass through the single reference held here, which is the only state. The class adds no
 * checks of indices, frames or identifiers, so callers must pass values the controller accepts.
 */
#pragma once

#include "Ravelmoss/timeline/TimelineEditor.h"

namespace ravelmoss {

// A forward declaration is enough because only a reference is held; code that calls into the
// controller needs its full header.
class EditorWindowController;

// The editor window as its timeline sees it: every request goes to the
// window's controller.
class TimelineHost final : public TimelineEditor {
public:
    // The controller must outlive this object, since the reference is neither owned nor checked.
    explicit TimelineHost(EditorWindowController& editor) : editor_(editor) {}

    ProjectDocument* projectDocument() override;
    const SelectionSet& selection() const override;
    void select(const SelectionSet& selection) override;
    void selectForEdit(const SelectionSet& selection) override;
    std::int64_t playhead() const override;
    void setPlayhead(std::int64_t frame) override;
    // An absent frame is passed on as it is, so it reaches the controller as "no skim frame".
    void setSkimFrame(std::optional<std::int64_t> frame) override;
    bool isPlaying() const override;
    void pausePreview() override;
    const std::unordered_set<UUID>& transcribing() const override;
    std::set<std::int64_t> writingTransitionBoundaries() const override;
    QImage thumbnail(const UUID& mediaID, const LoadedMedia& media, double seconds) override;
    void setDraggedDuration(std::optional<std::int64_t> frames) override;
    void showClipFrame(const Clip& clip, std::int64_t sourceFrame) override;
    void hideStill() override;
    void addClips(const std::vector<UUID>& mediaIDs, std::int64_t index) override;
    // Takes file paths, where addClips takes identifiers of media that are already imported.
    void importAndAddClips(const std::vector<std::string>& paths, std::int64_t index) override;
    void importFiles(const std::vector<std::string>& paths, std::function<void(std::vector<MediaItem>)> done) override;
    void addTransition(TransitionKind kind, std::int64_t index) override;
    // The title is built by calling this function with a start frame and a frame rate, so it must
    // not assume either beforehand.
    void insertTitle(const std::function<TextOverlay(std::int64_t start, std::int64_t fps)>& make, std::int64_t start,
                     std::optional<std::int64_t> row, std::optional<TextEffectKind> kind) override;
    void addTextEffect(TextEffectKind kind, const std::vector<UUID>& titleIDs, std::int64_t frame) override;
    void addEffect(EffectKind kind, std::int64_t start, std::int64_t duration,
                   std::optional<std::int64_t> row) override;
    void addAudio(const std::vector<UUID>& mediaIDs, std::int64_t frame, std::optional<std::int64_t> row,
                  AudioRole role) override;
    void addOverlays(const std::vector<UUID>& mediaIDs, std::int64_t start, std::optional<std::int64_t> row) override;
    void splitItem(const Selection& item) override;
    void addFreezeFrame() override;
    void trimFreezeFrames(std::int64_t index) override;
    void detachAudio(std::int64_t index) override;
    void reattachAudio(std::int64_t index) override;
    void toggleReverse(bool reversed, std::int64_t index) override;
    void toggleMute(bool muted, std::int64_t index) override;
    bool canAddCaptions(const Selection& item) const override;
    void addCaptionsForItem(const Selection& item) override;
    void duplicateSelection() override;
    void deleteSelection() override;

private:
    // A const method here can still reach the controller's non-const members, as constness doesn't
    // extend through a reference.
    EditorWindowController& editor_;
};

} // namespace ravelmoss
