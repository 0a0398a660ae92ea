#pragma once

// What kind of media a file is, and opening it into a LoadedMedia.
//
// Files are classified by their name's extension alone: a movie or video
// type, an image type, an audio type, or nothing. Movie types are an
// explicit list of what this system opens (QuickTime, MPEG-4, M4V, 3GPP and
// 3GPP2); other video types (AVI, Matroska, MPEG…) are recognised as video
// but refused, so that the user is told to convert them.

#include "base/Result.h"
#include "base/UUID.h"
#include "core/media/LoadedMedia.h"
#include "core/media/MediaError.h"

#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::MediaImporter {

// The kind of a file from its name (no file access); none for a name that is
// no media type.
std::optional<MediaKind> kind(const std::string& path);

// The movie types the importer opens, in a fixed order.
const std::vector<av::MediaFileType>& movieTypes();
// Every extension the importer takes, lower case without the dot: the movie
// types, the image types and the audio types (for file choosers).
const std::vector<std::string>& importableExtensions();

// Opens a file under the identifier `id`. Synchronous and slow (it reads the
// container's header or decodes the picture): any thread but the main one.
// Fails with the importer's refusals (MediaImportError) or with the file
// layer's reason (av::AssetFailure) for a damaged or undecodable file.
Result<LoadedMediaRef, MediaError> load(const std::string& path, const UUID& id);

// What the user is told, once, when the file is added, about a part of it
// that was left out (a movie's sound that can't be read, or the end of a
// chained sound file, from a stream in another format on); none when it
// opened whole.
std::optional<std::string> notice(const LoadedMedia& media);

// The record a project keeps of a newly opened file.
MediaItem makeItem(const LoadedMedia& media);

} // namespace ravelmoss::MediaImporter
