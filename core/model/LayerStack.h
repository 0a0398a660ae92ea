#pragma once

#include "core/model/CowList.h"
#include "core/model/EffectLayer.h"
#include "core/model/LayerItem.h"
#include "core/model/OverlayClip.h"
#include "core/model/TextOverlay.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ravelmoss {

// The titles, effect layers and overlays of a project as a render scene keeps
// them. It answers, for every rendered frame, which layers play and in which
// order they are drawn: ascending row, and on one row titles before effect
// layers before overlays, each kind in its stored order.
//
// The lists are fixed when the stack is made, so that an index over their
// spans can be built once and shared by every copy; answering a frame then
// costs a walk over the layers that play there, not over all of them.
// A stack is read from the compositor's queue while the main thread keeps
// its own copies: every member is immutable after construction.
class LayerStack {
public:
    LayerStack();
    LayerStack(CowList<TextOverlay> texts, CowList<EffectLayer> effects, CowList<OverlayClip> overlays);

    const CowList<TextOverlay>& texts() const { return texts_; }
    const CowList<EffectLayer>& effects() const { return effects_; }
    const CowList<OverlayClip>& overlays() const { return overlays_; }

    // Copies of the layers with start ≤ frame < start + duration, in drawing
    // order. A layer of no length never plays.
    std::vector<ActiveLayer> activeLayers(std::int64_t frame) const;

    friend bool operator==(const LayerStack& a, const LayerStack& b)
    {
        return a.texts_ == b.texts_ && a.effects_ == b.effects_ && a.overlays_ == b.overlays_;
    }

private:
    struct Index;

    CowList<TextOverlay> texts_;
    CowList<EffectLayer> effects_;
    CowList<OverlayClip> overlays_;
    std::shared_ptr<const Index> index_;
};

} // namespace ravelmoss
