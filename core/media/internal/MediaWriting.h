#pragma once

// What the derived-media makers share: how a failure to write a derived file
// becomes the error a maker reports. Each maker's failure names its source
// file, for the catalog shows it beside the clip; the writer's own sentences
// speak of "the movie" the user asked to save, which names nothing here.

#include "base/Result.h"
#include "core/media/LoadedMedia.h"
#include "core/media/MediaError.h"
#include "platform/av/AssetWriter.h"

#include <optional>
#include <string>
#include <variant>

namespace ravelmoss::media {

// Why the writer couldn't write a derived file, as the end of a sentence that
// says what wasn't: " because the disk is full", " because the cache folder
// can't be written to"; empty when nothing the user can act on is known.
std::string whyNotWritten(const std::optional<av::AssetWriterError>& error);

// Why the cache folder couldn't take a derived file (it couldn't be made, the
// file couldn't be moved into it, there is none), as the end of a sentence.
// A full or read-only disk is said as such; any other cause (a file where the
// folder should be, a folder of someone else's) is the cache folder's.
std::string whyNotCached(const CacheFileError& failure);

// A writer's failure said of the source: `failed(reason)` builds the maker's
// error from the reason above. A cancelled write stays cancelled.
template <typename Failed>
MediaError writerFailure(const std::optional<av::AssetWriterError>& error, Failed failed)
{
    if (error == av::AssetWriterError::cancelled)
        return MediaError(*error);
    return MediaError(failed(whyNotWritten(error)));
}

// The result of makeDerivedFile with a cache folder's failure said of the
// source, as `failed(reason)` builds it; any other result as it came.
template <typename Failed>
Result<LoadedMediaRef, MediaError> cacheFailureSaidOfSource(Result<LoadedMediaRef, MediaError> made, Failed failed)
{
    if (!made)
        if (const auto* cache = std::get_if<CacheFileError>(&made.error()))
            return fail(MediaError(failed(whyNotCached(*cache))));
    return made;
}

} // namespace ravelmoss::media
