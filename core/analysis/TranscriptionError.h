#pragma once

#include "core/media/Transcript.h"

#include <optional>
#include <string>

namespace ravelmoss {

// Why a media file's speech couldn't be transcribed, with what the user is told.
struct TranscriptionError {
    enum class Case {
        unreadable,  // the media has no sound to read
        failed,      // the engine or the file failed; `detail` says how
        unavailable, // no recogniser or model on this computer
        storage,     // the transcript was made but couldn't be kept; `detail` ends the sentence with why
    };

    Case kind = Case::unavailable;
    std::string name;   // the media file's name with its extension
    std::string detail;

    static TranscriptionError unreadable(std::string name) { return {Case::unreadable, std::move(name), {}}; }
    static TranscriptionError failed(std::string name, std::string detail)
    {
        return {Case::failed, std::move(name), std::move(detail)};
    }
    static TranscriptionError unavailable() { return {Case::unavailable, {}, {}}; }
    // `because` as becauseOf gives it: " because the disk is full".
    static TranscriptionError storage(std::string name, std::string because)
    {
        return {Case::storage, std::move(name), std::move(because)};
    }

    std::string message() const;

    bool operator==(const TranscriptionError&) const = default;
};

// What a transcription gives: the words, and when they couldn't be kept in
// the cache for next time, why (a `storage` error). A cache that can't be
// written costs a later transcription, never the words just heard.
struct TranscriptOutcome {
    Transcript transcript;
    std::optional<TranscriptionError> notKept;

    TranscriptOutcome(Transcript words = {}, std::optional<TranscriptionError> why = std::nullopt)
        : transcript(std::move(words)), notKept(std::move(why))
    {
    }
    bool operator==(const TranscriptOutcome&) const = default;
};

} // namespace ravelmoss
