#pragma once

#include <string>

namespace ravelmoss {

// Why a media file's speech couldn't be transcribed, with what the user is told.
struct TranscriptionError {
    enum class Case {
        unreadable,  // the media has no sound to read
        failed,      // the engine or the file failed; `detail` says how
        unavailable, // no recogniser or model on this computer
        storage,     // the transcript was made but couldn't be stored; `detail` is the system's message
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
    static TranscriptionError storage(std::string detail) { return {Case::storage, {}, std::move(detail)}; }

    std::string message() const;

    bool operator==(const TranscriptionError&) const = default;
};

} // namespace ravelmoss
