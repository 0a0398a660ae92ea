/*
 * Walks through a project without changing it and collects a message for each problem found. One
 * Report passes through the checks of the main row, the audio clips and the layers, then takes the
 * media list, so messages come out in that order. Audio clips and overlays are held against one
 * index of clip placements. A problem does not end the run, except that a wrong number of
 * placements ends the main row's part early.
 */
#include "core/model/ProjectConsistency.h"

#include "core/model/FrameMath.h"
#include "core/model/Project.h"

#include <set>
#include <unordered_set>

namespace ravelmoss {

namespace {

class Report {
public:
    void add(std::string message) { problems_.push_back(std::move(message)); }
    // Moves the messages out, so it belongs at the end of a run.
    std::vector<std::string> take() { return std::move(problems_); }

    // Each repeat after the first adds a message: three items with one identifier give two. `name`
    // is called only for a repeat.
    template <typename Items, typename Name>
    void uniqueIDs(const Items& items, Name name)
    {
        std::unordered_set<UUID> seen;
        for (const auto& item : items)
            if (!seen.insert(item.id).second)
                add(name(item) + ": identifier used twice");
    }

    // The set is sorted and free of duplicates, so counting along it is enough. Rows 0, 1, 3 fail
    // at 3, where 2 was expected; a negative row fails at once, and no rows at all pass.
    void denseRows(const std::set<std::int64_t>& rows, const std::string& what)
    {
        std::int64_t expected = 0;
        for (std::int64_t row : rows) {
            if (row != expected++) {
                add(what + " rows are not 0, 1, 2, …");
                return;
            }
        }
    }

    // 0 ≤ fadeIn, 0 ≤ fadeOut and fadeIn + fadeOut ≤ duration, without
    // overflowing on stored extremes.
    void fadesInside(std::int64_t fadeIn, std::int64_t fadeOut, std::int64_t duration, const std::string& at)
    {
        // The fade-out is compared with what the fade-in leaves: with 100 frames and a fade-in of
        // 20, a fade-out of 80 passes and 81 does not.
        if (fadeIn < 0 || fadeOut < 0 || fadeIn > duration || fadeOut > subtractFrames(duration, fadeIn))
            add(at + "fades outside the item");
    }

    // The present connection is handed to connectionAt, so where two clips overlap, an item
    // connected to either one passes if its offset fits.
    void connection(const std::string& at, std::int64_t start, const std::optional<ClipConnection>& present,
                    const ClipPlacementIndex& placements)
    {
        const std::optional<ClipConnection> expected = Project::connectionAt(start, present, placements);
        if (expected == present)
            return;
        if (!expected)
            add(at + "connected, but starts over no clip");
        else if (!present)
            add(at + "starts over a clip, but is not connected");
        else
            add(at + "connection does not match its start");
    }

private:
    std::vector<std::string> problems_;
};

std::string named(const char* what, const UUID& id) { return std::string(what) + " " + id.string(); }

void checkMainRow(const Project& project, Report& report)
{
    const std::vector<ClipPlacement> placements = project.clipPlacements();
    // The loop below reads both lists with one index, so unequal sizes must stop here.
    if (placements.size() != project.clips.size()) {
        report.add("main row: one placement per clip expected");
        return;
    }
    for (std::size_t i = 0; i < project.clips.size(); ++i) {
        const Clip& clip = project.clips[i];
        const ClipPlacement& p = placements[i];
        const std::string at = "clip " + std::to_string(i) + ": ";
        if (clip.duration < 1)
            report.add(at + "length below 1");
        if (!project.mediaItem(clip.mediaID))
            report.add(at + "media missing");
        if (p.index != i || p.clipID != clip.id || subtractFrames(p.end, p.start) != clip.duration)
            report.add(at + "placement does not match the clip");
        if (i == 0 && (p.start != 0 || p.transitionIn != 0))
            report.add(at + "first clip does not start at 0");
        // The transitions at both ends may not share frames: a clip of 100 frames with 30 taken by
        // the incoming one has at most 70 for the outgoing one.
        if (p.transitionOut < 0 || p.transitionOut > subtractFrames(clip.duration, p.transitionIn))
            report.add(at + "transition longer than the clip");
        if (i + 1 < placements.size()) {
            if (p.transitionOut > project.clips[i + 1].duration)
                report.add(at + "transition longer than the next clip");
            // Neighbours overlap by the transition: a clip ending at 100 with a transition of 10
            // needs the next one to start at 90 and to carry the same 10 as its transitionIn.
            if (placements[i + 1].start != subtractFrames(p.end, p.transitionOut)
                || placements[i + 1].transitionIn != p.transitionOut)
                report.add(at + "next clip does not start where the transition begins");
        } else if (p.transitionOut != 0) {
            report.add(at + "last clip has a transition length");
        }
    }
    report.uniqueIDs(project.clips, [](const Clip& clip) { return named("clip", clip.id); });
}

void checkAudio(const Project& project, const ClipPlacementIndex& placements, Report& report)
{
    std::set<std::int64_t> rows;
    for (const AudioClip& clip : project.audioClips) {
        const std::string at = named("audio clip", clip.id) + ": ";
        rows.insert(clip.row);
        if (clip.duration < 1 || clip.start < 0 || clip.sourceStart < 0)
            report.add(at + "negative or empty frames");
        if (!project.mediaItem(clip.mediaID))
            report.add(at + "media missing");
        report.fadesInside(clip.fadeIn, clip.fadeOut, clip.duration, at);
        // The clip's own identifier goes along because the clip itself already occupies this span.
        if (!project.isAudioRowFree(clip.row, clip.start, clip.end(), clip.id))
            report.add(at + "overlaps another clip on its row");
        report.connection(at, clip.start, clip.connection, placements);
    }
    report.denseRows(rows, "audio");
    report.uniqueIDs(project.audioClips, [](const AudioClip& clip) { return named("audio clip", clip.id); });
}

// Rows and overlaps are checked over layerItems(), as all kinds of layers share one set of rows;
// what only overlays or titles have is checked afterwards from their own lists.
void checkLayers(const Project& project, const ClipPlacementIndex& placements, Report& report)
{
    std::set<std::int64_t> rows;
    for (const LayerItem& item : project.layerItems()) {
        const std::string at = "layer " + item.id.uuid.string() + ": ";
        rows.insert(item.row);
        if (subtractFrames(item.end, item.start) < 1 || item.start < 0)
            report.add(at + "negative or empty frames");
        if (!project.isRowFree(item.row, item.start, item.end, item.id))
            report.add(at + "overlaps another layer on its row");
    }
    report.denseRows(rows, "layer");

    for (const OverlayClip& overlay : project.overlays) {
        const std::string at = named("overlay", overlay.id) + ": ";
        if (!project.mediaItem(overlay.mediaID))
            report.add(at + "media missing");
        if (overlay.sourceStart < 0)
            report.add(at + "reads before its source");
        report.fadesInside(overlay.fadeIn, overlay.fadeOut, overlay.duration, at);
        report.connection(at, overlay.start, overlay.connection, placements);
    }

    // Gathered from all titles first, since a check title by title would miss an identifier shared
    // by two of them.
    std::vector<TextEffect> textEffects;
    for (const TextOverlay& title : project.texts) {
        if (!title.effects)
            continue;
        for (const TextEffect& effect : *title.effects) {
            // An effect's start counts from its title's start. In a title of 90 frames, an effect
            // starting at 60 may last 30 frames at most.
            if (effect.start < 0 || effect.duration < 1 || effect.duration > subtractFrames(title.duration, effect.start))
                report.add(named("text effect", effect.id) + ": outside its title");
            textEffects.push_back(effect);
        }
    }

    const auto title = [](const TextOverlay& item) { return named("title", item.id); };
    // Each kind is checked on its own: a LayerID carries the kind beside the identifier, so a
    // title and an overlay are told apart even with equal ones.
    report.uniqueIDs(project.texts, title);
    report.uniqueIDs(project.effects, [](const EffectLayer& item) { return named("effect layer", item.id); });
    report.uniqueIDs(project.overlays, [](const OverlayClip& item) { return named("overlay", item.id); });
    // Text effects are found by their own identifier in any title.
    report.uniqueIDs(textEffects, [](const TextEffect& item) { return named("text effect", item.id); });
}

} // namespace

std::vector<std::string> checkConsistency(const Project& project)
{
    Report report;
    checkMainRow(project, report);
    // Built once for both checks below, also when the main row has already failed.
    const ClipPlacementIndex placements(project.clipPlacements());
    checkAudio(project, placements, report);
    checkLayers(project, placements, report);
    report.uniqueIDs(project.media, [](const MediaItem& item) { return named("media", item.id); });
    return report.take();
}

} // namespace ravelmoss
