#include "Ravelmoss/editor/DerivedMediaTroubles.h"

#include "base/ShownText.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaError.h"
#include "core/model/Project.h"
#include "core/pipeline/CompositionBuilder.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

namespace ravelmoss {
namespace {

using Kind = DerivedTrouble::Kind;

// A failure that room on the disk would put right.
bool fullDisk(const MediaError& error)
{
    const std::string full = becauseOf(std::make_error_code(std::errc::no_space_on_device));
    if (const auto* e = std::get_if<ReversedMediaError>(&error))
        return e->reason == full;
    if (const auto* e = std::get_if<IsolatedAudioError>(&error))
        return e->reason == full;
    if (const auto* e = std::get_if<PersonMatteError>(&error))
        return e->reason == full;
    if (const auto* e = std::get_if<CacheFileError>(&error))
        return becauseOf(e->code) == full;
    if (const auto* e = std::get_if<av::AssetWriterError>(&error))
        return *e == av::AssetWriterError::diskFull;
    return false;
}

// How the user gets it made: the catalog never tries a failure again, a
// project opened again starts with none.
std::string remedy(const MediaError& error)
{
    return fullDisk(error) ? "Make room on the disk, then open the project again to try once more"
                           : "Open the project again to try once more";
}

std::string consequence(Kind kind, bool spoils)
{
    const std::string unexportable = spoils ? " and the movie can't be exported" : "";
    switch (kind) {
    case Kind::reversed: return "its reversed clips play forwards" + unexportable;
    case Kind::isolated: return "its clips play their sound as recorded" + unexportable;
    case Kind::matte:
        return spoils ? "its clones are missing" + unexportable
                      : "its effects look for the people in every picture as it is drawn, which is slower";
    }
    return {};
}

std::string whatWouldBeWrong(Kind kind, const std::string& name)
{
    switch (kind) {
    case Kind::reversed: return "the reversed clips of " + name + " would play forwards.";
    case Kind::isolated: return "the voice in the clips of " + name + " wouldn't be isolated.";
    case Kind::matte: return "the clones of the people in " + name + " would be missing.";
    }
    return {};
}

// The media's name as the messages quote it.
std::string quotedName(const Project& project, const UUID& id)
{
    const auto item = project.mediaItem(id);
    return "\u201C" + showable(item ? item->displayName : std::string()) + "\u201D";
}

// What the derived file of a media is, as the start of a sentence.
std::string fileOf(Kind kind, const std::string& name)
{
    switch (kind) {
    case Kind::reversed: return "The reversed copy of " + name;
    case Kind::isolated: return "The isolated voice of " + name;
    case Kind::matte: return "The people saved from " + name + " for effects shots";
    }
    return {};
}

DerivedTrouble trouble(Kind kind, const UUID& id, const MediaError& error, bool spoils, const Project& project)
{
    const std::string name = quotedName(project, id);
    const std::string description = errorDescription(error);
    DerivedTrouble found;
    found.kind = kind;
    found.mediaID = id;
    found.spoilsExport = spoils;
    found.notice = description + " " + remedy(error) + "; until then " + consequence(kind, spoils) + ".";
    found.refusal = "The movie wasn't exported: " + whatWouldBeWrong(kind, name) + " " + description + " " +
                    remedy(error) + ".";
    return found;
}

// Adds `id` once, keeping the first place it was met.
void note(std::vector<UUID>& order, const UUID& id)
{
    if (std::find(order.begin(), order.end(), id) == order.end())
        order.push_back(id);
}

} // namespace

std::string DerivedTrouble::key() const
{
    const char* kinds[] = {"reversed", "isolated", "matte"};
    return std::string(kinds[static_cast<int>(kind)]) + " " + mediaID.string();
}

std::vector<DerivedTrouble> derivedTroubles(const Project& project, const MediaCatalog& catalog)
{
    std::vector<DerivedTrouble> troubles;
    // Asked after every change: nothing to look for is the usual case.
    if (catalog.reverseFailed().isEmpty() && catalog.isolationFailed().isEmpty() && catalog.matteFailed().isEmpty())
        return troubles;

    // Reversed clips, as the editor asks for their copies; a frozen clip
    // shows one picture and needs none.
    std::vector<UUID> reversed;
    for (const Clip& clip : project.clips)
        if (clip.isReversed() && !clip.isFreezeFrame())
            note(reversed, clip.mediaID);
    for (const UUID& id : reversed)
        if (const MediaError* failure = catalog.reverseFailed().find(id))
            troubles.push_back(trouble(Kind::reversed, id, *failure, true, project));

    // Isolated voices: every item with the setting asks for it; only a
    // level above nothing mixes it in.
    std::vector<UUID> isolated;
    std::unordered_set<UUID> heard;
    const auto isolating = [&](const UUID& id, const std::optional<double>& isolation) {
        if (!isolation)
            return;
        note(isolated, id);
        if (*isolation > 0)
            heard.insert(id);
    };
    for (const Clip& clip : project.clips)
        if (!clip.isAudioDetached())
            isolating(clip.mediaID, clip.isolation);
    for (const AudioClip& clip : project.audioClips)
        isolating(clip.mediaID, clip.isolation);
    for (const OverlayClip& overlay : project.overlays)
        isolating(overlay.mediaID, overlay.isolation);
    for (const UUID& id : isolated)
        if (const MediaError* failure = catalog.isolationFailed().find(id))
            troubles.push_back(trouble(Kind::isolated, id, *failure, heard.contains(id), project));

    // People: the ranges the editor asks mattes for. Without a matte only
    // the clones effect draws nothing; it copies people over clips that play
    // forwards at their own speed.
    const auto ranges = CompositionBuilder::matteRanges(project, catalog.loaded());
    std::unordered_set<UUID> cloned;
    const auto placements = project.clipPlacements();
    for (const EffectLayer& layer : project.effects) {
        if (layer.effect.kind != EffectKind::clones)
            continue;
        for (const ClipPlacement& p : placements) {
            const Clip& clip = project.clips[p.index];
            if (!clip.isReversed() && !clip.isFreezeFrame() && p.start < layer.start + layer.duration &&
                layer.start < p.end)
                cloned.insert(clip.mediaID);
        }
    }
    for (const MediaItem& item : project.media) {
        const auto range = ranges.find(item.id);
        if (range == ranges.end())
            continue;
        if (const MediaError* failure = catalog.matteFailure(item.id, range->second))
            troubles.push_back(trouble(Kind::matte, item.id, *failure, cloned.contains(item.id), project));
    }
    return troubles;
}

std::optional<std::string> exportRefusal(const Project& project, const MediaCatalog& catalog)
{
    for (const DerivedTrouble& found : derivedTroubles(project, catalog))
        if (found.spoilsExport)
            return found.refusal;
    return std::nullopt;
}

std::string lostFileRefusal(const Project& project, const DerivedFile& lost)
{
    const Kind kind = lost.kind == DerivedKind::isolated ? Kind::isolated
                      : lost.kind == DerivedKind::matte  ? Kind::matte
                                                         : Kind::reversed;
    const std::string name = quotedName(project, lost.mediaID);
    const char* was = kind == Kind::matte ? "they were" : "it was";
    return "The movie wasn't exported: " + whatWouldBeWrong(kind, name) + " " + fileOf(kind, name) +
           " couldn't be read: " + was + " removed or changed while the movie was being written. Export again to "
           "try once more.";
}

} // namespace ravelmoss
