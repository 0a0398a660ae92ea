#pragma once

// The picture rebuilt as a wall of square blocks, 26 rows high, each showing
// its own piece of the picture on its front face. Blocks slide toward the
// viewer, bright parts further, pulsing with the sound heard under the layer
// in rings spreading from the wall's centre (without sound the wall breathes
// slowly); the wall can be turned sideways and its blocks glow at their
// edges. Drawn on the 3-D stage.

#include "base/Geometry.h"
#include "core/effects/EffectRenderer.h"
#include "platform/image/Image.h"

#include <array>
#include <optional>
#include <vector>

namespace ravelmoss {

// The view of the wall.
struct KineticWallCamera {
    std::array<float, 3> eye{};
    std::array<float, 3> target{};
    double fieldOfView = 0; // vertical, radians
    double distance = 0;    // from the eye to the wall's centre
    Rect cells;             // the wall cells the view can see, in blocks

    bool operator==(const KineticWallCamera&) const = default;
};

// The camera for a wall `wide` × `high` blocks seen in a picture of width ÷
// height `aspect`, swung round the wall's vertical centre line by `angle`
// radians, the wall's height filling the view.
KineticWallCamera kineticWallCamera(double wide, double high, double aspect, double angle);

// One luma a block: columns × rows values, row by row from the bottom; none
// when the picture cannot be read.
std::optional<std::vector<float>> cellLuminance(const image::Image& image, int columns, int rows, const Rect& rect,
                                                double cell);

// The wall; the frame itself when the stage is unavailable or draws nothing.
image::Image renderKineticWall(const image::Image& frame, const std::optional<EffectRenderer::Listening>& listening,
                               const Rect& rect, double time, double depth, double angleDegrees);

} // namespace ravelmoss
