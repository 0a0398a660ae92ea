#pragma once

// Flat polygons cut out of a slab (glass shards, jigsaw pieces) as one vertex
// list for the stage: a front cap, a back cap and a rim per polygon, every
// vertex tagged with its polygon's index so that each polygon takes the pose
// and pictures of its own piece. Made once per scene layout and kept while
// the pieces move.
//
// The vertices are built on the caller's thread; the GPU buffer is made on
// the device thread by the first render that draws them, so making shapes
// never waits on the device (nor creates a GPU object under a caller's lock).

#include "core/render/stage/Stage.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ravelmoss::gpu {
class Buffer;
}

namespace ravelmoss::Stage {

using Polygon = std::vector<Float2>;

class Shapes {
public:
    // Polygons in piece space, counter-clockwise seen from +z; the slab spans
    // z from −thickness/2 to +thickness/2. Polygons under 3 points are
    // skipped (their index goes unused). Nothing when no vertex results or
    // there is no graphics device.
    static std::shared_ptr<const Shapes> init(const std::vector<Polygon>& polygons, float thickness);

    // ShapeVertex records, 10 floats each.
    const std::vector<float>& vertices() const { return vertices_; }
    int count() const { return int(vertices_.size()) / shapeVertexFloats; }

    // The GPU buffer of the vertices, made on first use. Device thread only;
    // null when GL refuses.
    std::shared_ptr<gpu::Buffer> buffer() const;

    explicit Shapes(std::vector<float> vertices);

private:
    std::vector<float> vertices_;
    mutable std::shared_ptr<gpu::Buffer> buffer_; // device thread only
};

// Ear clipping of a counter-clockwise polygon: index triples. A clockwise,
// self-intersecting or degenerate polygon stops early and gives the
// triangles found so far (none for a clockwise one).
std::vector<std::array<int, 3>> triangulate(const Polygon& polygon);

} // namespace ravelmoss::Stage
