#pragma once

// The stage: a small three-dimensional renderer that transitions, titles and
// particle effects share. A scene is a list of pieces (boxes, balls and flat
// shapes cut out of a slab) lit from one direction, with the frame's pictures
// printed on them or projected onto them, over an optional floor.
//
// This header holds what callers build scenes with: the value types, the
// vertex lists of the two built-in meshes and the camera functions. Drawing
// is StageRender.h; extruded shapes StageShapes.h.
//
// World space is right-handed; the camera looks from an eye towards a target
// with +y up. Piece space: a box spans [-0.5, 0.5] on each axis and a ball is
// a sphere of diameter 1, both scaled by the piece's size; the front faces +z.
// Pictures are addressed by (u, v) in [0, 1]², (0, 0) at the lower left.

#include "physics/Pose.h"

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace ravelmoss::Stage {

using Float3 = CubePhysics::Float3;
using Pose = CubePhysics::Pose;
using Quaternion = CubePhysics::Quaternion;

struct Float2 {
    float x = 0, y = 0;
    bool operator==(const Float2&) const = default;
};

struct Float4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const Float4&) const = default;
};

// A 4 × 4 matrix of floats kept as four columns, as the shaders read it.
struct Matrix4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix4 identity() { return {}; }
    float at(int row, int column) const { return m[std::size_t(column * 4 + row)]; }
    float& at(int row, int column) { return m[std::size_t(column * 4 + row)]; }
    Float4 operator*(Float4 v) const;
    Matrix4 operator*(const Matrix4& o) const;
    bool operator==(const Matrix4&) const = default;
};

// What a piece is made of. Keys the machine's mesh buffers.
enum class Mesh { box, ball, shape };

// How a piece is shaded; the raw value also reaches the shader program.
enum class Material { glowing = 0, resin = 1, glass = 2, card = 3, neon = 4, confetti = 5, leaf = 6 };
// Nothing for a raw value outside 0…6.
std::optional<Material> materialFromRawValue(int raw);

// How a picture is laid on a face.
struct Print {
    // A rectangle of the picture (x, y, width, height in picture space) that
    // the face's own coordinates (0…1 across and up) map onto linearly.
    struct Part {
        Float4 rect;
        bool operator==(const Part&) const = default;
    };
    // The picture as the print camera sees it with the piece at `pose`: a
    // piece printed at its resting pose keeps, wherever it flies, the part
    // of the picture it covered at rest.
    struct Projected {
        Pose pose;
        bool operator==(const Projected&) const = default;
    };
    std::variant<Part, Projected> value{Part{{0, 0, 1, 1}}};

    static Print part(Float4 rect) { return {Part{rect}}; }
    static Print projected(Pose pose) { return {Projected{pose}}; }
    bool operator==(const Print&) const = default;
};

// One thing drawn.
struct Piece {
    Mesh mesh = Mesh::box;
    Pose pose;
    Float3 size{1, 1, 1};
    Material material = Material::resin;
    std::optional<int> front;  // the picture on the front (side 0)
    Print frontPrint;
    std::optional<int> back;   // the picture on the back (side 1)
    Print backPrint;
    // Resin without a picture: how far its colour has gone from the middle
    // of its front picture (0) to the middle of its back picture (1).
    std::optional<float> dye;
    float outline = 0;  // glass: the strength of the crack line along a shape's edges
    int colour = 0;     // confetti: palette entry 0…6; leaves: shape × 16 + tint 0…15
    bool operator==(const Piece&) const = default;
};

// The print camera of a render.
struct Projector {
    Float3 eye;
    Float3 target;
    float fieldOfView = 0; // vertical, radians
    bool operator==(const Projector&) const = default;
};

// The floor of a render.
struct Floor {
    // Dark blue lines on near-black in the y = 0 plane, lines at `brightness`.
    struct Grid {
        double brightness = 1;
        bool operator==(const Grid&) const = default;
    };
    // A flat colour in the y = 0 plane, lit from the light's height.
    struct Plain {
        float red = 0, green = 0, blue = 0;
        bool operator==(const Plain&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    // A wooden desk top in the z = 0 plane.
    struct Table {
        bool operator==(const Table&) const = default;
    };
    std::variant<None, Grid, Plain, Table> value;

    static Floor none() { return {None{}}; }
    static Floor grid(double brightness) { return {Grid{brightness}}; }
    static Floor plain(float r, float g, float b) { return {Plain{r, g, b}}; }
    static Floor table() { return {Table{}}; }
    bool operator==(const Floor&) const = default;
};

// Floats per record of the vertex buffers: MeshVertex is position (3),
// normal (3), face (2), side (1); ShapeVertex adds piece (1).
constexpr int meshVertexFloats = 9;
constexpr int shapeVertexFloats = 10;

// The MeshVertex records of a mesh in drawing order: 36 vertices for a box,
// 1440 for a ball, none for a shape (shapes are StageShapes.h).
std::vector<float> meshVertices(Mesh mesh);

// The matrix of a pose: its rotation, then the move to its position.
Matrix4 poseMatrix(const Pose& pose);

// World to clip space (depth 0 at the near plane 0.5, 1 at the far plane
// 400) for a picture of width ÷ height `aspect`. Looking straight up or
// down, the picture's right is taken from the world's z axis.
Matrix4 viewProjection(float aspect, Float3 eye, Float3 target, float fieldOfView);

// The point of the floor plane y = 0 seen at `point` of the picture ((-1, -1)
// bottom left, (1, 1) top right); nothing when that line of sight does not
// go down to the floor, or when the camera looks straight up or down (its
// sideways axis is then undefined).
std::optional<Float3> camera(Float2 point, float aspect, Float3 eye, Float3 target, float fieldOfView);

} // namespace ravelmoss::Stage
