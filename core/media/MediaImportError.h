#pragma once

#include <string>

namespace ravelmoss {

// Why a media file can't be used, with the message the user sees.
struct MediaImportError {
    enum class Case {
        unsupported,       // not a video, image or audio file by its name
        unsupportedFormat, // a movie type this system doesn't open
        noVideo,           // a movie without a picture track
        noAudio,           // a sound file without sound
        unreadableImage,   // an image file that doesn't read as a picture
        missing,           // the project's file can't be found
    };

    Case error = Case::unsupported;
    // The file's path for every case but `missing`, which carries the item's
    // display name.
    std::string payload;

    static MediaImportError unsupported(std::string path) { return {Case::unsupported, std::move(path)}; }
    static MediaImportError unsupportedFormat(std::string path) { return {Case::unsupportedFormat, std::move(path)}; }
    static MediaImportError noVideo(std::string path) { return {Case::noVideo, std::move(path)}; }
    static MediaImportError noAudio(std::string path) { return {Case::noAudio, std::move(path)}; }
    static MediaImportError unreadableImage(std::string path) { return {Case::unreadableImage, std::move(path)}; }
    static MediaImportError missing(std::string displayName) { return {Case::missing, std::move(displayName)}; }

    std::string errorDescription() const;

    bool operator==(const MediaImportError&) const = default;
};

} // namespace ravelmoss
