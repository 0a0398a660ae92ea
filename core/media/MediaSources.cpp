/*
 * Tells which derived copy, if any, a file path belongs to. The snapshot's reversed copies are
 * searched first, then the isolated voices, then the mattes, and the first match gives its kind
 * and media identifier.
 */
#include "core/media/MediaSources.h"

namespace ravelmoss {
namespace {

bool opens(const LoadedMediaRef& media, const std::string& path)
{
    return media && (media->url == path || (media->asset && media->asset->path() == path));
}

} // namespace

std::optional<DerivedFile> MediaSources::derivedFile(const std::string& path) const
{
    // Turned away first, since an entry with an empty url would otherwise match.
    if (path.empty())
        return std::nullopt;
    const auto holder = [&](const CowMap<UUID, LoadedMediaRef>& table) -> std::optional<UUID> {
        for (const auto& [id, copy] : table)
            if (opens(copy, path))
                return id;
        return std::nullopt;
    };
    if (const auto id = holder(reversed))
        return DerivedFile{DerivedKind::reversed, *id};
    if (const auto id = holder(isolated))
        return DerivedFile{DerivedKind::isolated, *id};
    for (const auto& [id, matte] : mattes)
        if (opens(matte.media, path))
            return DerivedFile{DerivedKind::matte, id};
    return std::nullopt;
}

} // namespace ravelmoss
