#pragma once

// What the derived-media writers share: how a writer's failure becomes the
// error a maker reports.

#include "core/media/MediaError.h"
#include "platform/av/AssetWriter.h"

#include <optional>

namespace ravelmoss::media {

// The writer's own reason when it says something the user can act on (a full
// disk, a folder that can't be written, a cancelled write); otherwise the
// maker's `fallback`, which names the file.
template <typename Fallback>
MediaError writerFailure(const av::AssetWriter& writer, Fallback fallback)
{
    const auto error = writer.error();
    if (error && (*error == av::AssetWriterError::diskFull || *error == av::AssetWriterError::destinationUnwritable ||
                  *error == av::AssetWriterError::cancelled))
        return MediaError(*error);
    return MediaError(std::move(fallback));
}

} // namespace ravelmoss::media
