/*
 * Supplies the arithmetic under the stage: matrix products, the vertex lists of the box and the
 * ball, and the camera in both directions. viewProjection takes world points to clip space, while
 * camera follows a picture point back to the floor; both get their axes from cameraAxes and so
 * agree on the picture's right and up. Vectors are columns, so in a product the right-hand matrix
 * acts first.
 */
#include "core/render/stage/Stage.h"

#include <cmath>

namespace ravelmoss::Stage {

namespace stage {
namespace {

Float3 normalize(Float3 v)
{
    const float l = CubePhysics::length(v);
    return l > 0 ? v / l : v;
}

// The camera's axes: z back towards the eye, x to the right, y up. False
// when the line of sight is vertical (x is then undefined).
bool cameraAxes(Float3 eye, Float3 target, Float3& x, Float3& y, Float3& z)
{
    z = normalize(eye - target);
    // Its length is the sine of the angle between the line of sight and the vertical, so it
    // shrinks to zero for a view straight up or down.
    const Float3 side = CubePhysics::cross({0, 1, 0}, z);
    if (CubePhysics::length(side) < 1e-12f) return false;
    x = normalize(side);
    y = CubePhysics::cross(z, x);
    return true;
}

} // namespace
} // namespace stage

Float4 Matrix4::operator*(Float4 v) const
{
    const float in[4] = {v.x, v.y, v.z, v.w};
    float out[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r] += at(r, c) * in[c];
    return {out[0], out[1], out[2], out[3]};
}

Matrix4 Matrix4::operator*(const Matrix4& o) const
{
    Matrix4 p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += at(r, k) * o.at(k, c);
            p.at(r, c) = s;
        }
    return p;
}

std::optional<Material> materialFromRawValue(int raw)
{
    // The upper bound is the last value of Material; adding a material means raising it.
    if (raw < 0 || raw > 6) return std::nullopt;
    return Material(raw);
}

std::vector<float> meshVertices(Mesh mesh)
{
    std::vector<float> v;
    auto put = [&](Float3 p, Float3 n, float fx, float fy, float side) {
        v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, fx, fy, side});
    };
    if (mesh == Mesh::box) {
        struct Face {
            Float3 n, a, b;
        };
        // a runs across a face and b up it, with a × b = n, so a picture reads the right way round
        // from outside. The face's index becomes its side number, 0 for the front and 1 for the
        // back. Corner (1, 1) of face 0 lands on (0.5, 0.5, 0.5).
        const Face faces[6] = {
            {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
            {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
            {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        };
        const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        v.reserve(36 * meshVertexFloats);
        for (int f = 0; f < 6; ++f)
            for (const auto& c : corners) {
                const Face& face = faces[f];
                Float3 p = face.n * 0.5f + face.a * (c[0] - 0.5f) + face.b * (c[1] - 0.5f);
                put(p, face.n, c[0], c[1], float(f));
            }
    } else if (mesh == Mesh::ball) {
        constexpr float pi = 3.1415925f;
        const int offsets[6][2] = {{0, 0}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}};
        v.reserve(1440 * meshVertexFloats);
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 20; ++i)
                for (const auto& d : offsets) {
                    // u reaches 1 at the last slice instead of wrapping to 0, so a print does not
                    // run backwards across the seam. 12 bands × 20 slices × 6 corners make the
                    // 1440 vertices.
                    const float u = float(i + d[0]) / 20.0f, w = float(j + d[1]) / 12.0f;
                    const float theta = w * pi, phi = 2.0f * pi * u;
                    Float3 n{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
                    put(n * 0.5f, n, u, w, 6);
                }
    }
    return v;
}

// The first three columns are the piece's turned axes. Its size is not part of the matrix and has
// to be applied before it.
Matrix4 poseMatrix(const Pose& pose)
{
    const CubePhysics::Matrix3 r = CubePhysics::Matrix3::rotation(pose.orientation);
    Matrix4 m;
    for (int c = 0; c < 3; ++c) {
        const Float3 col = r.column(c);
        m.at(0, c) = col.x;
        m.at(1, c) = col.y;
        m.at(2, c) = col.z;
        m.at(3, c) = 0;
    }
    m.at(0, 3) = pose.position.x;
    m.at(1, 3) = pose.position.y;
    m.at(2, 3) = pose.position.z;
    m.at(3, 3) = 1;
    return m;
}

Matrix4 viewProjection(float aspect, Float3 eye, Float3 target, float fieldOfView)
{
    const float f = 1.0f / std::tan(fieldOfView / 2.0f);
    Float3 x, y, z;
    if (!stage::cameraAxes(eye, target, x, y, z)) {
        // Straight up or down: any sideways axis will do for a picture.
        z = stage::normalize(eye - target);
        // Seen from straight above, this makes the picture's right -x and its up +z.
        x = stage::normalize(CubePhysics::cross({0, 0, 1}, z));
        y = CubePhysics::cross(z, x);
    }
    Matrix4 view;
    const Float3 rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        view.at(r, 0) = rows[r].x;
        view.at(r, 1) = rows[r].y;
        view.at(r, 2) = rows[r].z;
        view.at(r, 3) = -CubePhysics::dot(rows[r], eye);
    }
    Matrix4 projection;
    // Listed column by column for a view along -z. At z = -0.5 the depth is 0.5006 - 0.5006 = 0;
    // at z = -400 it is 400, and dividing by w = 400 gives 1.
    projection.m = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, -1.0012515783309937f, -1, 0, 0, -0.5006257891654968f, 0};
    return projection * view;
}

std::optional<Float3> camera(Float2 point, float aspect, Float3 eye, Float3 target, float fieldOfView)
{
    Float3 x, y, z;
    if (!stage::cameraAxes(eye, target, x, y, z)) return std::nullopt;
    const float t = std::tan(fieldOfView / 2.0f);
    const Float3 d = x * (point.x * t * aspect) + y * (point.y * t) - z;
    // The negated test also turns away NaN. From an eye at (0, 10, 10) looking at the origin, the
    // middle of the picture has d.y = -0.707, so the factor is 14.14 and the point found is the
    // origin.
    if (!(d.y < -0.0001f)) return std::nullopt;
    return eye + d * (-eye.y / d.y);
}

} // namespace ravelmoss::Stage
