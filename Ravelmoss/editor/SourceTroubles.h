#pragma once

// The media files a movie reads that can't be read as the movie needs them:
// a file missing or unreadable before the export starts, or one that goes
// or changes while the movie is being written. An export never writes a
// movie without what it couldn't read. Plain logic, no window. Main thread.

#include "base/UUID.h"
#include "core/media/MediaSources.h"

#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

struct Project;
class MediaCatalog;

// The media the movie shows or plays, each once, in the project's order:
// clips, overlays, then audio clips.
std::vector<UUID> mediaReadBy(const Project& project);

// Whether the catalog is still loading any of them.
bool loadsMediaOf(const Project& project, const MediaCatalog& catalog);

// Why the movie can't be exported as it stands: the first of its media
// whose file the catalog couldn't read, in the catalog's words (for a file
// gone, "The media file “…” can't be found."). None when every one loaded.
std::optional<std::string> unreadableSource(const Project& project, const MediaCatalog& catalog);

// Why a movie being written from `used` (the media as they were when it was
// built) can't be finished: the first of the project's media that is no
// longer as it was read, gone or another file now. None while all are.
std::optional<std::string> sourceChangedUnder(const Project& project, const MediaSources& used,
                                              const MediaCatalog& catalog);

} // namespace ravelmoss
