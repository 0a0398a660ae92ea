#pragma once

// The stills the viewer shows while the pointer rests on a transition or an
// effect in the library: for a transition, the last frame of the outgoing
// clip and the first of the incoming one, drawn by the real pipeline with
// the transition taken out (tinted samples when there is no boundary); for
// an effect, the effect on the sample landscape. One per editor window,
// used on the main thread.

#include "Ravelmoss/editor/Selection.h"
#include "base/Geometry.h"
#include "base/UUID.h"
#include "core/media/LoadedMedia.h"
#include "core/model/EffectKind.h"
#include "core/model/Project.h"
#include "platform/image/Image.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ravelmoss::foundation {
class SerialQueue;
}

namespace ravelmoss {

class TransitionPreviewer {
public:
    struct Key {
        Project project;
        std::optional<std::int64_t> boundary; // the outgoing clip's index
        // The catalog's loaded media of the project's items, in its order
        // (null where one isn't loaded): the stills are of those files, and
        // a file read again for an item (written over in place) is another key.
        std::vector<LoadedMediaRef> media;
        bool operator==(const Key&) const = default;
    };
    struct Frames {
        image::Image from;
        image::Image to;
        Rect canvas;
        std::optional<image::Image> person; // filled by the editor for the rear-projection kind
    };

    // The tints of the sample pictures without a boundary (sRGB).
    static const RGBAColor fromTint;
    static const RGBAColor toTint;

    TransitionPreviewer();
    ~TransitionPreviewer();
    TransitionPreviewer(const TransitionPreviewer&) = delete;
    TransitionPreviewer& operator=(const TransitionPreviewer&) = delete;

    // The longest side at most 1280, halves away from zero; a smaller
    // project keeps its size.
    static std::pair<int, int> previewCanvasSize(std::int64_t width, std::int64_t height);
    // The selected transition's boundary, else the cut nearest the frame
    // (the lower on a tie); none with fewer than two clips.
    static std::optional<std::int64_t> previewBoundary(const Project& project, const std::optional<Selection>& selection,
                                                       std::int64_t frame);

    // Set by the editor together with emptying `frames` before update.
    std::optional<Key> key;
    std::optional<Frames> frames;

    // Starts loading the stills for the key; `onLoad` runs on the main
    // thread once `frames` holds them (at once, before returning, for a key
    // without a boundary). A load for a key that is no longer `key` is dropped.
    void update(const Key& key, const std::unordered_map<UUID, LoadedMediaRef>& media, std::function<void()> onLoad);
    bool isLoading() const;

    // The effect on the sample landscape (or a sample person over it) at the
    // project's aspect; none when nothing could be rendered.
    std::optional<QImage> renderEffectSample(EffectKind kind, double progress, const Project& project);

private:
    struct Load;
    std::shared_ptr<Load> loading_;
    std::optional<image::Image> effectSample_;
    std::unique_ptr<foundation::SerialQueue> queue_;
    std::shared_ptr<TransitionPreviewer*> self_;
};

} // namespace ravelmoss
