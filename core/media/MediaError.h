#pragma once

#include "core/media/DerivedMediaErrors.h"
#include "core/media/MediaImportError.h"
#include "platform/av/Asset.h"
#include "platform/av/AssetReader.h"
#include "platform/av/AssetWriter.h"

#include <string>
#include <variant>

namespace ravelmoss {

// Any failure the media catalog records: the importer's refusals, the file
// layer's own (a damaged file, a codec we can't decode), the derived-media
// makers' and the reader's and writer's, kept as they came.
using MediaError = std::variant<MediaImportError, av::AssetFailure, ReversedMediaError, IsolatedAudioError,
                                PersonMatteError, CacheFileError, av::AssetReaderError, av::AssetWriterError>;

// The message the user sees.
std::string errorDescription(const MediaError& error);

// The file isn't there, as opposed to there but refused (damaged, cut short,
// in a form this system can't read): the two are labelled apart.
bool isMissingFile(const MediaError& error);

} // namespace ravelmoss
