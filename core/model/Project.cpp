/*
 * Finds a project's items by identifier, converts seconds to frames, compares projects and carries
 * them to and from JSON text. The lookups share one linear search; mediaItem returns the item
 * itself, the others its position. encodeProject and decodeProject hand over to the JSON codec,
 * while toJSON and fromJSON name the members that are stored.
 */
#include "core/model/Project.h"

#include "core/model/FrameMath.h"
#include "core/model/JSON.h"

namespace ravelmoss {

namespace {

// The index is good only until the list gains, loses or reorders items, so look it up again after
// such an edit.
template <typename T>
std::optional<std::size_t> indexOf(const CowList<T>& list, const UUID& id)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    return std::nullopt;
}

} // namespace

std::int64_t Project::frames(double seconds) const
{
    // A quarter of a second at 30 frames per second is 7.5, which becomes 8 frames.
    return roundedFrames(seconds * static_cast<double>(frameRate));
}

std::optional<MediaItem> Project::mediaItem(const UUID& id) const
{
    // Tests whether an index is present, not its value, so a match at position 0 counts. The
    // result is a copy, which later edits of the project do not change.
    if (const auto index = indexOf(media, id))
        return media[*index];
    return std::nullopt;
}

std::optional<std::size_t> Project::clipIndex(const UUID& id) const { return indexOf(clips, id); }
std::optional<std::size_t> Project::audioClipIndex(const UUID& id) const { return indexOf(audioClips, id); }
std::optional<std::size_t> Project::overlayIndex(const UUID& id) const { return indexOf(overlays, id); }
std::optional<std::size_t> Project::textIndex(const UUID& id) const { return indexOf(texts, id); }
std::optional<std::size_t> Project::effectIndex(const UUID& id) const { return indexOf(effects, id); }

bool operator==(const Project& a, const Project& b)
{
    // A member added to Project must be added here too, or projects that differ only in it compare
    // equal.
    return a.version == b.version && a.width == b.width && a.height == b.height && a.frameRate == b.frameRate
        && a.backgroundColor == b.backgroundColor && a.dynamicRange == b.dynamicRange && a.media == b.media
        && a.clips == b.clips && a.texts == b.texts && a.effects == b.effects && a.audioClips == b.audioClips
        && a.overlays == b.overlays;
}

void toJSON(JSONObjectWriter& out, const Project& project)
{
    out.write("version", project.version);
    out.write("width", project.width);
    out.write("height", project.height);
    out.write("frameRate", project.frameRate);
    out.write("backgroundColor", project.backgroundColor);
    out.write("media", project.media);
    out.write("clips", project.clips);
    out.write("texts", project.texts);
    out.write("effects", project.effects);
    out.write("audioClips", project.audioClips);
    out.write("overlays", project.overlays);
    out.write("dynamicRange", project.dynamicRange);
}

// Reads the same keys that toJSON writes; a new member needs a line in both.
void fromJSON(const JSONObjectReader& in, Project& project)
{
    in.read("version", project.version);
    in.read("width", project.width);
    in.read("height", project.height);
    in.read("frameRate", project.frameRate);
    in.read("backgroundColor", project.backgroundColor);
    in.read("media", project.media);
    in.read("clips", project.clips);
    in.read("texts", project.texts);
    in.read("effects", project.effects);
    in.read("audioClips", project.audioClips);
    in.read("overlays", project.overlays);
    in.read("dynamicRange", project.dynamicRange);
}

Result<std::string, JSONError> encodeProject(const Project& project)
{
    return encodeJSON(project);
}

// A failure comes back as the JSONError in the result, so check it before using the project.
Result<Project, JSONError> decodeProject(std::string_view text)
{
    return decodeJSON<Project>(text);
}

} // namespace ravelmoss
