#pragma once

// The viewer's crop mode, apart from the overlay that draws the handles:
// which clip or picture-in-picture overlay is being cropped, the source
// frame to show and the crop to edit, and the edit a finished gesture makes.

#include "Ravelmoss/editor/Selection.h"
#include "base/Geometry.h"
#include "base/UUID.h"
#include "core/media/LoadedMedia.h"
#include "core/model/CropRect.h"
#include "core/model/Project.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ravelmoss {

struct CropTarget {
    enum class Kind { clip, overlay };
    Kind kind = Kind::clip;
    UUID id;
    UUID mediaID;
    // The source picture as it is shown, upright: a picture stored turned a
    // quarter has its width and height exchanged.
    Size sourceSize;
    std::optional<double> canvasAspect; // clips: the crop keeps the canvas's shape
    bool keepsShape = true;
    CropRect crop;
    std::optional<CropRect> otherCrop; // the other end of a clip's crop move
    bool editsEnd = false;
    std::int64_t sourceFrame = 0;
    bool operator==(const CropTarget&) const = default;
};

struct CropMode {
    // What decides whether crop mode is on.
    struct State {
        std::optional<Selection> single; // the selection when it holds exactly one item
        bool clipToolIsCrop = false;
        bool overlayToolIsCrop = false;
        bool paused = true;
        bool cropEditsEnd = false;
        std::int64_t frame = 0; // skim, else selection frame, else playhead
    };

    // The item to crop now, or none (crop mode off).
    static std::optional<CropTarget> target(const Project& project, const State& state,
                                            const std::function<LoadedMediaRef(const UUID&)>& loaded);
    // A gesture's crop written into the project; the undo name ("Crop Clip",
    // "Crop Overlay"), or none when the selection is not one clip or overlay.
    static std::optional<std::string> commit(Project& project, const std::optional<Selection>& single,
                                             bool cropEditsEnd, const CropRect& crop);
    // The upright size of a media item's picture, each side at least 1.
    static Size uprightSize(const MediaItem& item, const LoadedMediaRef& loaded);
};

} // namespace ravelmoss
