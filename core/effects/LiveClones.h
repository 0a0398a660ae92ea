#pragma once

// The live camera's clones: frozen snapshots of past frames with their person
// masks, taken every "interval" seconds while a person is seen, each shown
// until it is "count" intervals old and fading out over its last second.
// Used from the live camera's video queue only, one frame at a time: no lock.

#include "core/effects/EffectRenderer.h"

#include <vector>

namespace ravelmoss::image {
class ImageContext;
}

namespace ravelmoss::EffectRenderer {

class LiveClones {
public:
    // Snapshots are rendered with `context` (the process's shared one), which
    // must outlive the store.
    explicit LiveClones(const image::ImageContext& context);

    // Prunes the store, takes a snapshot when one is due and a person is
    // given, and returns the copies to composite, oldest first. `time` is in
    // seconds of the live clock.
    std::vector<Copy> apply(const Effect& effect, const image::Image& picture, const std::optional<image::Image>& person,
                            double time);

    struct Snapshot {
        double time = 0;
        image::Image picture;
        image::Image person;
    };
    const std::vector<Snapshot>& kept() const { return kept_; }

private:
    const image::ImageContext& context_;
    std::vector<Snapshot> kept_;
};

} // namespace ravelmoss::EffectRenderer
