/*
 * Walks through a project's lists and returns a text for the first rule it finds broken, so the
 * order of the checks decides which problem is named. The main row comes first, then audio clips,
 * layer items, overlays and finally connections. Clip placements are computed once and serve both
 * the main row and the connection checks. Row numbers are collected while items are visited and
 * tested for gaps after each loop.
 */
#pragma once

#include "core/model/Project.h"

#include <set>
#include <string>

namespace ravelmoss::fixtures {

namespace detail {

// A set iterates in ascending order without duplicates, so rows can be compared with a running
// count. Rows 0 and 2 fail because 2 meets an expected 1; an empty set passes.
inline std::string denseRows(const std::set<std::int64_t>& rows, const std::string& what)
{
    std::int64_t expected = 0;
    for (std::int64_t row : rows)
        if (row != expected++)
            return what + " rows are not 0, 1, 2, …";
    return {};
}

} // namespace detail

// Every rule a project keeps after any committed edit, as a description of
// the first one broken; empty when all hold. Edits and the pass that
// follows them must keep these: the main row laid out without gaps, audio
// and layer rows dense without two items overlapping on one row, fades
// inside their items, connections matching the starts, and every reference
// to media resolving.
inline std::string inconsistency(const Project& project)
{
    // Placements are read by clip index below, which needs one entry for each clip, in the same
    // order.
    const auto placements = project.clipPlacements();
    for (std::size_t i = 0; i < project.clips.size(); ++i) {
        const Clip& clip = project.clips[i];
        const ClipPlacement& p = placements[i];
        const std::string at = "clip " + std::to_string(i) + ": ";
        if (clip.duration < 1)
            return at + "length below 1";
        if (!project.mediaItem(clip.mediaID))
            return at + "media missing";
        // The transitions at a clip's two ends must not overlap: a clip of 50 frames with 20 taken
        // at its start has at most 30 left for its end.
        if (p.transitionOut < 0 || p.transitionOut > clip.duration - p.transitionIn)
            return at + "transition longer than the clip";
        // A clip that ends at 100 with a transition of 30 needs its successor to start at exactly
        // 70; a gap and a larger overlap both fail.
        if (i + 1 < placements.size()) {
            if (placements[i + 1].start != p.end - p.transitionOut)
                return at + "next clip does not start where the transition begins";
        } else if (p.transitionOut != 0) {
            return at + "last clip has a transition length";
        }
    }

    std::set<std::int64_t> audioRows;
    for (const AudioClip& clip : project.audioClips) {
        const std::string at = "audio clip " + clip.id.string() + ": ";
        audioRows.insert(clip.row);
        if (clip.duration < 1 || clip.start < 0 || clip.sourceStart < 0)
            return at + "negative or empty frames";
        if (!project.mediaItem(clip.mediaID))
            return at + "media missing";
        // The fades may meet but not cross: 30 + 60 fits a clip of 90 frames, 30 + 61 does not.
        if (clip.fadeIn < 0 || clip.fadeOut < 0 || clip.fadeIn + clip.fadeOut > clip.duration)
            return at + "fades outside the clip";
        // The clip's own id is passed along so that it does not count as an obstacle to itself.
        if (!project.isAudioRowFree(clip.row, clip.start, clip.end(), clip.id))
            return at + "overlaps another clip on its row";
    }
    // Gaps can be judged only once the rows of all audio clips are known, since clips need not be
    // listed in row order.
    if (std::string problem = detail::denseRows(audioRows, "audio"); !problem.empty())
        return problem;

    std::set<std::int64_t> layerRows;
    for (const LayerItem& item : project.layerItems()) {
        const std::string at = "layer " + item.id.uuid.string() + ": ";
        layerRows.insert(item.row);
        // The end is exclusive, so end - start is the length and an item of one frame passes.
        if (item.end - item.start < 1 || item.start < 0)
            return at + "negative or empty frames";
        if (!project.isRowFree(item.row, item.start, item.end, item.id))
            return at + "overlaps another layer on its row";
    }
    if (std::string problem = detail::denseRows(layerRows, "layer"); !problem.empty())
        return problem;
    // The layer loop tests just ranges and rows; what is particular to overlays, their media,
    // fades and source position, is checked here.
    for (const OverlayClip& overlay : project.overlays) {
        const std::string at = "overlay " + overlay.id.string() + ": ";
        if (!project.mediaItem(overlay.mediaID))
            return at + "media missing";
        if (overlay.fadeIn < 0 || overlay.fadeOut < 0 || overlay.fadeIn + overlay.fadeOut > overlay.duration)
            return at + "fades outside the overlay";
        if (overlay.sourceStart < 0)
            return at + "reads before its source";
    }

    // Recomputes the connection from the item's start and compares it with the stored one. The
    // stored one is passed in as well because two clips cover the same frame inside a transition:
    // with clips [0, 60) and [50, 110), a start of 55 is 55 frames into the first and 5 into the
    // second. Two empty optionals compare equal, so an unconnected item passes when no connection
    // is expected.
    const auto connected = [&](std::int64_t start, const std::optional<ClipConnection>& connection) {
        const auto expected = Project::connectionAt(start, connection, placements);
        return expected == connection;
    };
    for (const AudioClip& clip : project.audioClips)
        if (!connected(clip.start, clip.connection))
            return "audio clip " + clip.id.string() + ": connection does not match its start";
    for (const OverlayClip& overlay : project.overlays)
        if (!connected(overlay.start, overlay.connection))
            return "overlay " + overlay.id.string() + ": connection does not match its start";
    return {};
}

} // namespace ravelmoss::fixtures
