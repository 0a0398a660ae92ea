#pragma once

// The broken pane of the shattered-glass transition: a spider-web of crack
// cells round a blow a little left of and above the middle, each cell a
// shard with its own moment of cracking, release, flight and spin. It
// depends only on the picture's proportions, every random choice drawn from
// fixed seeds, so it is made once per proportion, kept in a small shared
// cache, and each frame only poses its shards.
//
// The pane lies in the z = 0 plane with its lower-left corner at the origin,
// 20 units high and 20 × (width ÷ height) wide. Times are the transition's
// own clock, not seconds.

#include "core/render/KeyedCache.h"
#include "core/render/stage/StageShapes.h"

#include <memory>
#include <utility>
#include <vector>

namespace ravelmoss::Stage {

class Pane {
public:
    struct Shard {
        Pose rest;            // (centroid x, centroid y, 0), unturned
        float cracks = 0;     // when the crack reaches it
        float release = 0;    // when it leaves the pane
        Float3 velocity;      // once released, units per time unit
        Float3 spin;          // once released: axis × radians per time unit
        float catching = 0;   // how strongly its crack line catches the light, 0.4…1
        Quaternion settle;    // the small tilt it takes when cracked
        bool operator==(const Shard&) const = default;

        Pose pose(float time) const;
    };

    // Nothing when the shapes cannot be made (no graphics device).
    static std::shared_ptr<Pane> init(float width, float height);

    // The crack cells, counter-clockwise, clipped to the pane.
    static std::vector<Polygon> shardPolygons(float width, float height, Float2 impact);
    // The part of `polygon` inside the convex counter-clockwise `clipper`.
    static Polygon clip(const Polygon& polygon, const Polygon& clipper);

    using Cache = KeyedCache<std::pair<float, float>, Pane>;
    // The shared cache of the three most recently made panes, bounded by
    // the bytes they hold.
    static Cache& cache();
    // The pane of that size from `cache`, made (under the cache's lock) when
    // missing; nothing when making fails, and then nothing is cached.
    static std::shared_ptr<Pane> paneValue(Cache& cache, std::pair<float, float> key, float width, float height);

    std::vector<Shard> shards;
    // The cells round their own centroids, 0.12 thick: shard k is polygon k.
    std::shared_ptr<const Shapes> shapes;
};

} // namespace ravelmoss::Stage
