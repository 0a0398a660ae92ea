#pragma once

// Drawing one frame of a stage scene: the pictures become textures, a shadow
// map is drawn from the light when there is one, then the floor and every
// piece, four times multisampled, and the frame comes back as a lazy picture
// on the caller's rectangle, optionally over a backdrop.
//
// The call returns at once: the drawing is queued on the GPU device thread
// after the jobs that draw the pictures, and the returned picture reads its
// texture only after that drawing ran. Callable from any render thread, also
// several frames at once; each call makes its own frame and only reads the
// shared machine.

#include "core/render/stage/Stage.h"
#include "platform/image/Image.h"

#include <memory>
#include <optional>
#include <vector>

namespace ravelmoss::Stage {

class Shapes;

// Everything one render draws.
struct Scene {
    std::vector<Piece> pieces;                // in drawing order
    image::Image first;                       // picture index 0
    std::optional<image::Image> second;       // picture index 1; absent: the first again
    std::optional<Projector> projector;       // the print camera; absent: the view camera
    Floor floor;
    Rect extent;                              // where the result lies; its size in pixels is the frame's
    Float2 stageSize;                         // the scene's picture plane in world units; sizes the floor
    Float3 eye;
    Float3 target;                            // up is +y
    float fieldOfView = 0;                    // vertical, radians
    // A direction towards the light, any length; absent: no shadows, shading
    // still lit from (−0.35, 0.85, 0.55).
    std::optional<Float3> light;
    // The extruded shapes of the pieces whose mesh is `shape`: the k-th such
    // piece (in list order) is drawn with polygon k.
    std::shared_ptr<const Shapes> shapes;
    // Present: the stage's background is transparent and the frame lies over it.
    std::optional<image::Image> backdrop;
    double edgeGlow = 0;                      // lit edge lines of glowing pictures
};

// The frame, or nothing: no graphics device (no machine), an extent under
// one pixel or not finite, or targets that cannot be made.
std::optional<image::Image> render(const Scene& scene);

// The light's orthographic view fitted round every piece's bounding sphere:
// world to the shadow map's clip space, depth 0 nearest the light and one
// world unit of room behind. The identity without pieces.
Matrix4 lightProjection(Float3 towardsLight, const std::vector<Piece>& pieces);

// The instance records of pieces, 68 floats (17 vec4) each, in list order.
constexpr int instanceFloats = 68;
std::vector<float> instances(const std::vector<const Piece*>& pieces);

} // namespace ravelmoss::Stage
