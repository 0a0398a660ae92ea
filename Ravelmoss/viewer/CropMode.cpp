/*
 * Works out which crop can be edited for the current selection, tool and frame, and writes an
 * edited crop back into the project. target tries a selected overlay first and then a clip, and
 * returns nothing unless the item's media is loaded and the frame falls inside it. Both paths
 * measure the source through uprightSize; a clip's crop is also shaped to the canvas, while an
 * overlay's is free. commit takes the same selection and end flag, but looks the item up again by
 * its id and checks neither tool nor frame.
 */
#include "Ravelmoss/viewer/CropMode.h"

#include <algorithm>

namespace ravelmoss {

Size CropMode::uprightSize(const MediaItem& item, const LoadedMediaRef& loaded)
{
    // The loaded media knows how the picture is turned; the stored pixel size
    // is the picture as encoded, which a quarter turn shows the other way.
    if (loaded && loaded->displaySize.width > 0 && loaded->displaySize.height > 0)
        return {std::max(loaded->displaySize.width, 1.0), std::max(loaded->displaySize.height, 1.0)};
    if (loaded && loaded->image) {
        const Rect extent = loaded->image->extent().rect();
        if (extent.width > 0 && extent.height > 0)
            return {extent.width, extent.height};
    }
    // The floor of 1 keeps both sides positive, which the aspect division in target depends on.
    return {double(std::max<std::int64_t>(item.pixelWidth, 1)), double(std::max<std::int64_t>(item.pixelHeight, 1))};
}

std::optional<CropTarget> CropMode::target(const Project& project, const State& state,
                                           const std::function<LoadedMediaRef(const UUID&)>& loaded)
{
    if (!state.single || !state.paused)
        return std::nullopt;
    const Selection& item = *state.single;

    if (state.overlayToolIsCrop && item.kind == Selection::Kind::overlay) {
        const auto index = project.overlayIndex(item.id);
        if (!index)
            return std::nullopt;
        const OverlayClip& overlay = project.overlays[*index];
        const auto media = project.mediaItem(overlay.mediaID);
        const LoadedMediaRef source = media && loaded ? loaded(media->id) : nullptr;
        // The end is exclusive: an overlay at 100 lasting 50 frames can be cropped on frames 100
        // to 149.
        if (!source || state.frame < overlay.start || state.frame >= overlay.start + overlay.duration)
            return std::nullopt;
        CropTarget target;
        target.kind = CropTarget::Kind::overlay;
        target.id = overlay.id;
        target.mediaID = overlay.mediaID;
        target.sourceSize = uprightSize(*media, source);
        target.keepsShape = false;
        target.crop = overlay.crop.value_or(CropRect{0, 0, 1, 1});
        // For video, the playhead's distance into the overlay is added to its source start:
        // sourceStart 40, start 100 and frame 110 give 50. Other kinds use frame 0.
        target.sourceFrame = media->kind == MediaKind::video ? overlay.sourceStart + state.frame - overlay.start : 0;
        return target;
    }

    if (!state.clipToolIsCrop || item.kind != Selection::Kind::clip)
        return std::nullopt;
    const auto index = project.clipIndex(item.id);
    if (!index)
        return std::nullopt;
    const Clip& clip = project.clips[*index];
    // Clips with another fit mode get no crop target.
    if (clip.fit != FitMode::fill)
        return std::nullopt;
    const auto media = project.mediaItem(clip.mediaID);
    const LoadedMediaRef source = media && loaded ? loaded(media->id) : nullptr;
    if (!source)
        return std::nullopt;
    const auto placements = project.clipPlacements();
    const auto placement = std::find_if(placements.begin(), placements.end(),
                                        [&](const ClipPlacement& p) { return p.clipID == clip.id; });
    if (placement == placements.end() || state.frame < placement->start || state.frame >= placement->end)
        return std::nullopt;

    std::int64_t offset = state.frame - placement->start;
    bool editsEnd = false;
    // With a crop move, the frame to show is the one where the edited end of the move lies, not
    // the playhead's. In a 90-frame clip with a move from 30 lasting 60, the start gives 30 and
    // the end gives 90, clamped to 89, the clip's last frame.
    if (clip.cropMove) {
        editsEnd = state.cropEditsEnd;
        offset = clip.cropMove->start + (editsEnd ? clip.cropMove->duration : 0);
        offset = std::clamp<std::int64_t>(offset, 0, std::max<std::int64_t>(clip.duration - 1, 0));
    }
    CropTarget target;
    target.kind = CropTarget::Kind::clip;
    target.id = clip.id;
    target.mediaID = clip.mediaID;
    target.sourceSize = uprightSize(*media, source);
    const double canvasAspect = double(project.width) / double(std::max<std::int64_t>(project.height, 1));
    const double sourceAspect = target.sourceSize.width / target.sourceSize.height;
    target.canvasAspect = canvasAspect;
    target.keepsShape = true;
    // A missing crop becomes one that fills the canvas, so the target holds a crop even for a clip
    // that stores none.
    auto shaped = [&](const std::optional<CropRect>& crop) {
        return crop ? crop->fitted(sourceAspect, canvasAspect)
                    : CropRect::filling(std::max(sourceAspect, 0.000001), canvasAspect);
    };
    const std::optional<CropRect> start = clip.crop;
    target.crop = editsEnd ? shaped(clip.cropMove->end) : shaped(start);
    // The crop at the opposite end of the move; it stays unset when the clip has no move.
    if (clip.cropMove)
        target.otherCrop = editsEnd ? shaped(start) : shaped(clip.cropMove->end);
    target.editsEnd = editsEnd;
    target.sourceFrame = project.sourceFrame(clip, offset);
    return target;
}

// Returns the name of the edit, or nothing when the project was left unchanged because no clip or
// overlay matches the selection.
std::optional<std::string> CropMode::commit(Project& project, const std::optional<Selection>& single,
                                            bool cropEditsEnd, const CropRect& crop)
{
    if (!single)
        return std::nullopt;
    if (single->kind == Selection::Kind::overlay) {
        const auto index = project.overlayIndex(single->id);
        if (!index)
            return std::nullopt;
        // A crop of the whole picture is stored as none.
        const bool whole = crop.width > 0.999 && crop.height > 0.999;
        // Only the size is tested: 0.9995 × 0.9995 is stored as none, 0.9995 × 0.9 is kept.
        project.overlays.editAt(*index).crop = whole ? std::nullopt : std::optional(crop);
        return "Crop Overlay";
    }
    if (single->kind == Selection::Kind::clip) {
        const auto index = project.clipIndex(single->id);
        if (!index)
            return std::nullopt;
        Clip& clip = project.clips.editAt(*index);
        // The end flag counts only while the clip has a move; without one the crop goes to the
        // clip itself. Unlike an overlay's, a whole-picture crop is stored as it is.
        if (cropEditsEnd && clip.cropMove)
            clip.cropMove->end = crop;
        else
            clip.crop = crop;
        return "Crop Clip";
    }
    return std::nullopt;
}

} // namespace ravelmoss
