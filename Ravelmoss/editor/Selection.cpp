/*
 * Resolves a selection, which is just a kind and an id, against the project as it stands now.
 * Nothing is cached, so an item that was deleted gives no span and fails exists(), and
 * pruneSelection() uses the latter to drop it. Spans are in frames of the whole timeline, with the
 * end being start plus duration.
 */
#include "Ravelmoss/editor/Selection.h"

#include "base/Hash.h"
#include "core/model/Project.h"

namespace ravelmoss {

namespace {

// Clips store no position of their own here: it is looked up among the project's placements, one
// after another, and an unknown id gives none.
std::optional<ClipPlacement> placementOf(const Project& project, const UUID& clipID)
{
    for (const ClipPlacement& placement : project.clipPlacements())
        if (placement.clipID == clipID)
            return placement;
    return std::nullopt;
}

std::optional<FrameSpan> layerSpan(const Project& project, const LayerID& id)
{
    const auto item = project.layerItem(id);
    if (!item)
        return std::nullopt;
    return FrameSpan{item->start, item->end};
}

} // namespace

std::optional<FrameSpan> Selection::frameSpan(const Project& project) const
{
    switch (kind) {
    case Kind::clip: {
        const auto placement = placementOf(project, id);
        if (!placement)
            return std::nullopt;
        return FrameSpan{placement->start, placement->end};
    }
    case Kind::transition: {
        const auto placement = placementOf(project, id);
        if (!placement)
            return std::nullopt;
        // A transition is selected by the id of the clip it leads out of and covers that clip's
        // last frames: with an end of 100 and a transitionOut of 12 the span is 88 to 100.
        return FrameSpan{placement->end - placement->transitionOut, placement->end};
    }
    case Kind::text:
        return layerSpan(project, LayerID::text(id));
    case Kind::effect:
        return layerSpan(project, LayerID::effect(id));
    case Kind::overlay:
        return layerSpan(project, LayerID::overlay(id));
    case Kind::textEffect: {
        const auto found = project.textEffect(id);
        if (!found)
            return std::nullopt;
        // The effect's start counts from the start of the title that carries it: a title at 40
        // with an effect at 10 lasting 20 gives 50 to 70.
        const std::int64_t start = found->first.start + found->second.start;
        return FrameSpan{start, start + found->second.duration};
    }
    case Kind::audio: {
        const auto clip = project.audioClip(id);
        if (!clip)
            return std::nullopt;
        return FrameSpan{clip->start, clip->start + clip->duration};
    }
    }
    return std::nullopt;
}

bool Selection::exists(const Project& project) const
{
    switch (kind) {
    case Kind::clip:
        return project.clipIndex(id).has_value();
    case Kind::transition: {
        const auto index = project.clipIndex(id);
        // The clip being there is not enough: once its outgoing transition is removed, the
        // selection of that transition is gone while one of the clip remains.
        return index && project.clips[*index].transitionOut.has_value();
    }
    case Kind::text:
        return project.textIndex(id).has_value();
    case Kind::textEffect:
        return project.textEffect(id).has_value();
    case Kind::effect:
        return project.effectIndex(id).has_value();
    case Kind::audio:
        return project.audioClipIndex(id).has_value();
    case Kind::overlay:
        return project.overlayIndex(id).has_value();
    }
    return false;
}

SelectionSet pruneSelection(const SelectionSet& selection, const Project& project)
{
    SelectionSet kept;
    for (const Selection& item : selection)
        if (item.exists(project))
            kept.insert(item);
    return kept;
}

std::optional<Selection> singleSelection(const SelectionSet& selection)
{
    // Both an empty selection and one of several items give none.
    if (selection.size() != 1)
        return std::nullopt;
    return *selection.begin();
}

} // namespace ravelmoss

std::size_t std::hash<ravelmoss::Selection>::operator()(const ravelmoss::Selection& selection) const noexcept
{
    // A clip and its outgoing transition share an id, so the kind seeds the hash to tell the two
    // apart.
    std::size_t seed = static_cast<std::size_t>(selection.kind);
    ravelmoss::hashCombine(seed, std::hash<ravelmoss::UUID>{}(selection.id));
    return seed;
}
