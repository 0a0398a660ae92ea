/*
 * Turns the errors recorded for media into the sentences a user reads, and sorts a file that is
 * gone from one that is there but refused. The free errorDescription takes a MediaError and passes
 * it to the wording of the type it holds, which may be a method defined here or the av layer's own
 * text. The sentences are put together from a quoted name and, for failed writes, a reason clause
 * that becauseOf, whyNotWritten or whyNotCached can supply. Such a clause is empty or brings its
 * own leading space or colon, and the sentence around it adds the full stop.
 */
#include "core/media/MediaError.h"

#include "base/ShownText.h"
#include "core/media/internal/MediaWriting.h"

#include <algorithm>
#include <cerrno>

namespace ravelmoss {
namespace {

// A file's name as our sentences show it: whatever it holds, it can't turn
// the sentence around or break it (see showable).
std::string quoted(const std::string& name)
{
    return "\u201C" + showable(name) + "\u201D";
}

std::string lastComponent(const std::string& path)
{
    // A path ending in a separator has an empty last component, so nothing would stand between the
    // quotes.
    return std::filesystem::path(path).filename().string();
}

// A path's extension without its dot, in capitals: "MKV".
std::string upperExtension(const std::string& path)
{
    // Only the last extension counts: "clip.tar.gz" gives "GZ", and a name such as ".clip" has
    // none.
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // Only a to z are changed, whatever the locale, so the bytes of a UTF-8 character pass through
    // whole.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return extension;
}

} // namespace

std::string MediaImportError::errorDescription() const
{
    // Here the payload is shown whole, while the cases below take it as a path and show its last
    // component only.
    if (error == Case::missing)
        return "The media file " + quoted(payload) + " can't be found.";
    const std::string name = quoted(lastComponent(payload));
    switch (error) {
    case Case::unsupported: return name + " is not a video, image or audio file.";
    case Case::unsupportedFormat:
        return name + " is in a video format Ravelmoss can't open (" + upperExtension(payload) +
               "). Convert it to MP4 or MOV first.";
    case Case::noVideo: return name + " doesn't contain a video track.";
    case Case::noAudio: return name + " doesn't contain any audio.";
    case Case::unreadableImage: return name + " couldn't be read as an image.";
    case Case::missing: break;
    }
    return name + " can't be opened.";
}

std::string ReversedMediaError::errorDescription() const
{
    if (error == Case::unreadable)
        return quoted(name) + " couldn't be read to play it backwards.";
    // The reason follows "written" with nothing between, so it has to start with its own space or
    // colon, or be empty.
    return "A reversed copy of " + quoted(name) + " couldn't be written" + reason + ".";
}

std::string IsolatedAudioError::errorDescription() const
{
    switch (error) {
    case Case::unreadable: return "The sound of " + quoted(name) + " couldn't be read.";
    case Case::renderFailed: return "The voice in " + quoted(name) + " couldn't be isolated" + reason + ".";
    case Case::unavailable: return "Voice isolation isn't available on this computer.";
    }
    return "The voice in " + quoted(name) + " couldn't be isolated.";
}

std::string PersonMatteError::errorDescription() const
{
    if (error == Case::unreadable)
        return quoted(name) + " couldn't be read to find the people in it.";
    return "The people in " + quoted(name) + " couldn't be saved for an effects shot" + reason + ".";
}

std::string becauseOf(const std::error_code& code)
{
    // A zero code carries no error, and its own message would read like success.
    if (!code)
        return ": unknown error";
    // The errno values below mean what they say only in these two categories; the same number in
    // another one is a different error.
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        switch (code.value()) {
        case ENOSPC:
        // A used-up quota and a file over the size limit are told as a full disk too.
        case EDQUOT:
        case EFBIG: return " because the disk is full";
        case EROFS: return " because the disk can only be read";
        case EACCES:
        case EPERM: return " because Ravelmoss isn't allowed to write there";
        default: break;
        }
    }
    return ": " + code.message();
}

namespace media {
namespace {

constexpr const char* kCacheUnwritable = " because the cache folder can't be written to";

bool isSystemError(const std::error_code& code)
{
    return code.category() == std::generic_category() || code.category() == std::system_category();
}

} // namespace

std::string whyNotWritten(const std::optional<av::AssetWriterError>& error)
{
    if (!error)
        return {};
    switch (*error) {
    case av::AssetWriterError::diskFull: return " because the disk is full";
    case av::AssetWriterError::destinationUnwritable: return kCacheUnwritable;
    // These add no reason, so the sentence simply ends after "couldn't be written".
    case av::AssetWriterError::cancelled:
    case av::AssetWriterError::unsupportedSetting:
    case av::AssetWriterError::writeFailed: break;
    }
    return {};
}

std::string whyNotCached(const CacheFileError& failure)
{
    if (failure.operation == CacheFileError::Operation::noCacheFolder)
        return " because there is no folder for cached media";
    const std::error_code& code = failure.code;
    const int e = code.value();
    // Only codes that becauseOf words as a disk fault go through it. EACCES, for one, gets the
    // cache folder sentence instead of "isn't allowed to write there".
    if (isSystemError(code) && (e == ENOSPC || e == EDQUOT || e == EFBIG || e == EROFS))
        return becauseOf(code);
    return kCacheUnwritable;
}

} // namespace media

std::string CacheFileError::errorDescription() const
{
    switch (operation) {
    case Operation::createFolder: return "The folder " + quoted(path.string()) + " couldn't be created" + becauseOf(code) + ".";
    case Operation::moveIntoPlace:
        return "The file " + quoted(path.filename().string()) + " couldn't be saved in its cache folder" +
               becauseOf(code) + ".";
    case Operation::noCacheFolder: return "There is no folder for cached media: the user has no home folder.";
    }
    return "A cached file couldn't be written" + becauseOf(code) + ".";
}

std::string errorDescription(const MediaError& error)
{
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            // The branches are chosen at compile time, so a type added to MediaError needs an
            // errorDescription() member or a branch of its own here.
            if constexpr (std::is_same_v<E, av::AssetFailure>)
                return e.message();
            else if constexpr (std::is_same_v<E, av::AssetReaderError> || std::is_same_v<E, av::AssetWriterError>)
                return std::string(av::describe(e));
            else
                return e.errorDescription();
        },
        error);
}

// Only these two types can report a missing file; a CacheFileError gives false even when its code
// is ENOENT.
bool isMissingFile(const MediaError& error)
{
    if (const auto* refused = std::get_if<MediaImportError>(&error))
        return refused->error == MediaImportError::Case::missing;
    if (const auto* failure = std::get_if<av::AssetFailure>(&error))
        return failure->error == av::AssetError::missing;
    return false;
}

} // namespace ravelmoss
