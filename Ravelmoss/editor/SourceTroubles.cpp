/*
 * Answers questions about a movie's media by walking the one list that mediaReadBy builds: whether
 * any is still loading, whether any failed to load, and whether any differs from the sources
 * captured earlier. The two functions that return text stop at the first trouble, so the order of
 * the list decides which file is named. Nothing is kept between calls.
 */
#include "Ravelmoss/editor/SourceTroubles.h"

#include "base/ShownText.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaError.h"
#include "core/model/Project.h"

#include <unordered_set>

namespace ravelmoss {

std::vector<UUID> mediaReadBy(const Project& project)
{
    std::vector<UUID> ids;
    std::unordered_set<UUID> seen;
    const auto note = [&](const UUID& id) {
        // Only the first sighting is appended, so media used both as a clip and as audio keeps its
        // clip position.
        if (seen.insert(id).second)
            ids.push_back(id);
    };
    for (const Clip& clip : project.clips)
        note(clip.mediaID);
    for (const OverlayClip& overlay : project.overlays)
        note(overlay.mediaID);
    for (const AudioClip& clip : project.audioClips)
        note(clip.mediaID);
    return ids;
}

bool loadsMediaOf(const Project& project, const MediaCatalog& catalog)
{
    for (const UUID& id : mediaReadBy(project))
        if (catalog.isLoading(id))
            return true;
    return false;
}

std::optional<std::string> unreadableSource(const Project& project, const MediaCatalog& catalog)
{
    for (const UUID& id : mediaReadBy(project)) {
        // Media with neither a loaded entry nor a failure gives no message either, so an empty
        // result doesn't prove that loading is over; loadsMediaOf tells that.
        if (catalog.loaded().contains(id) || !project.mediaItem(id))
            continue;
        if (const MediaError* failure = catalog.failed().find(id))
            return errorDescription(*failure);
    }
    return std::nullopt;
}

std::optional<std::string> sourceChangedUnder(const Project& project, const MediaSources& used,
                                              const MediaCatalog& catalog)
{
    for (const UUID& id : mediaReadBy(project)) {
        const LoadedMediaRef* then = used.media.find(id);
        if (!then)
            continue;
        const LoadedMediaRef* now = catalog.loaded().find(id);
        if (now && *now == *then)
            continue;
        // While the media is loading again, a recorded failure is passed over and the message
        // below is given instead.
        if (const MediaError* failure = catalog.failed().find(id); failure && !catalog.isLoading(id))
            return errorDescription(*failure);
        const auto item = project.mediaItem(id);
        return "The movie wasn't exported: \u201C" + showable(item ? item->displayName : (*then)->fileName()) +
               "\u201D was changed while the movie was being written. Export again to try once more.";
    }
    return std::nullopt;
}

} // namespace ravelmoss
