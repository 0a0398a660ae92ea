#pragma once

// Captions from speech for one editor window: which item "Add Captions"
// acts on, whether it can, and the transcription on a worker whose words
// become titles in one undo step. Main thread.

#include "Ravelmoss/editor/Selection.h"
#include "base/Result.h"
#include "base/UUID.h"
#include "core/analysis/TranscriptionError.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace ravelmoss {

class EditorWindowController;
struct LoadedMedia;

class EditorCaptions {
public:
    explicit EditorCaptions(EditorWindowController& editor);
    ~EditorCaptions();
    EditorCaptions(const EditorCaptions&) = delete;
    EditorCaptions& operator=(const EditorCaptions&) = delete;

    // The speech engine the captions come from; the system's by default.
    struct Transcriber {
        bool available = false;
        std::function<Result<TranscriptOutcome, TranscriptionError>(const LoadedMedia& media, const std::string& locale)>
            transcribe;
    };
    void setTranscriber(Transcriber transcriber);

    // The item "Add Captions" acts on: the one selected audio clip, else the
    // selected or shown clip.
    std::optional<Selection> target() const;
    bool canAdd(const Selection& item) const;
    // Transcribes the item's sound on a worker and adds its captions as
    // titles in one undo step; says why when none can be made.
    void add(const Selection& item);
    // The media whose sound is being transcribed.
    const std::unordered_set<UUID>& transcribing() const { return transcribing_; }
    // Results that arrive from now on are dropped (the window closing).
    void dropPendingResults();

private:
    void finish(const Selection& target, const UUID& mediaID, const std::string& fileName,
                Result<TranscriptOutcome, TranscriptionError> transcript);

    EditorWindowController& editor_;
    Transcriber transcriber_;
    std::unordered_set<UUID> transcribing_;
    // Bumped by dropPendingResults; a result of an older value is dropped.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

} // namespace ravelmoss
