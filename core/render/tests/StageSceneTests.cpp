// The stage's scene model and extruded shapes: meshes, cameras, instance
// records, ear clipping and shape vertices.

#include "core/render/stage/Stage.h"
#include "core/render/stage/StageRender.h"
#include "core/render/stage/StageShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace stageSceneTests {

using namespace ravelmoss;
using namespace ravelmoss::Stage;

TEST(StageScene, materialsFromRawValues)
{
    EXPECT_EQ(materialFromRawValue(5), Material::confetti);
    EXPECT_EQ(materialFromRawValue(0), Material::glowing);
    EXPECT_EQ(materialFromRawValue(6), Material::leaf);
    EXPECT_FALSE(materialFromRawValue(7));
    EXPECT_FALSE(materialFromRawValue(-1));
}

TEST(StageScene, meshVerticesLieOnTheirSurfaces)
{
    EXPECT_TRUE(meshVertices(Mesh::shape).empty());
    const auto box = meshVertices(Mesh::box);
    ASSERT_EQ(box.size(), 324u);
    for (std::size_t i = 0; i < box.size(); i += 9) {
        const float m = std::max({std::fabs(box[i]), std::fabs(box[i + 1]), std::fabs(box[i + 2])});
        EXPECT_FLOAT_EQ(m, 0.5f);
        // The position lies on the face its normal names.
        EXPECT_FLOAT_EQ(box[i] * box[i + 3] + box[i + 1] * box[i + 4] + box[i + 2] * box[i + 5], 0.5f);
    }
    // The front's first triangle: (0,0), (1,0), (1,1) of the face, counter-clockwise from +z.
    EXPECT_FLOAT_EQ(box[0], -0.5f);
    EXPECT_FLOAT_EQ(box[9], 0.5f);
    EXPECT_FLOAT_EQ(box[9 + 6], 1.0f);
    // The back runs its across axis to −x, so a print reads right seen from behind.
    EXPECT_FLOAT_EQ(box[6 * 9 + 0], 0.5f);
    EXPECT_FLOAT_EQ(box[6 * 9 + 8], 1.0f);
    const auto ball = meshVertices(Mesh::ball);
    ASSERT_EQ(ball.size(), 12960u);
    for (std::size_t i = 0; i < ball.size(); i += 9) {
        EXPECT_NEAR(std::hypot(ball[i], ball[i + 1], ball[i + 2]), 0.5f, 1e-6);
        EXPECT_EQ(ball[i + 8], 6.0f);
        if (ball[i + 7] == 0.0f) {
            EXPECT_NEAR(ball[i], 0, 1e-6);
            EXPECT_NEAR(ball[i + 1], 0.5, 1e-6);
            EXPECT_NEAR(ball[i + 2], 0, 1e-6);
        }
    }
}

TEST(StageScene, viewProjectionFramesAPlaneTwentyUnitsTall)
{
    const float w = 35.5555f;
    const Matrix4 m = viewProjection(w / 20, {w / 2, 10, 32}, {w / 2, 10, 0}, 2 * std::atan(10.0f / 32.0f));
    const Float4 a = m * Float4{0, 0, 0, 1}, b = m * Float4{w, 20, 0, 1};
    EXPECT_NEAR(a.x / a.w, -1, 1e-5);
    EXPECT_NEAR(a.y / a.w, -1, 1e-5);
    EXPECT_NEAR(b.x / b.w, 1, 1e-5);
    EXPECT_NEAR(b.y / b.w, 1, 1e-5);
    // Depth: 0 at the near plane (0.5 in front of the eye), 1 at the far one (400).
    const Float4 near = m * Float4{w / 2, 10, 31.5f, 1}, far = m * Float4{w / 2, 10, -368, 1};
    EXPECT_NEAR(near.z / near.w, 0, 1e-5);
    EXPECT_NEAR(far.z / far.w, 1, 1e-4);
}

TEST(StageScene, cameraFindsTheFloorOrNothing)
{
    const float fov = 1.0f;
    // Level: the middle of the picture looks along the horizon.
    EXPECT_FALSE(camera({0, 0}, 1.5f, {0, 5, 10}, {0, 5, 0}, fov));
    // Rising lines never reach the floor.
    EXPECT_FALSE(camera({0, 1}, 1.5f, {0, 5, 10}, {0, 5, 0}, fov));
    // Looking down at 45°: the middle meets the floor at the target.
    auto p = camera({0, 0}, 1.5f, {0, 5, 5}, {0, 0, 0}, fov);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, 0, 1e-5);
    EXPECT_NEAR(p->y, 0, 1e-6);
    EXPECT_NEAR(p->z, 0, 1e-5);
    // An eye on the floor sees the floor at itself.
    auto q = camera({0, -0.5f}, 1.5f, {2, 0, 3}, {2, 0, -10}, fov);
    ASSERT_TRUE(q);
    EXPECT_EQ(*q, (Float3{2, 0, 3}));
    // Straight down leaves the sideways axis undefined: nothing.
    EXPECT_FALSE(camera({0, 0}, 1.5f, {0, 10, 0}, {0, 0, 0}, fov));
}

TEST(StageScene, instanceRecordsFollowTheirLayout)
{
    Piece p;
    p.pose = {{1, 2, 3}, Quaternion::identity()};
    p.size = {4, 5, 6};
    p.material = Material::card;
    p.front = 1;
    p.frontPrint = Print::part({0.25f, 0.5f, 0.5f, 0.25f});
    p.backPrint = Print::projected({{7, 8, 9}, Quaternion::identity()});
    p.dye = 0.3f;
    p.outline = 0.7f;
    p.colour = 5;
    const auto r = instances({&p, &p});
    ASSERT_EQ(r.size(), 136u);
    EXPECT_EQ(r[12], 1.0f); // the model's translation column
    EXPECT_EQ(r[14], 3.0f);
    EXPECT_EQ(std::vector<float>(r.begin() + 16, r.begin() + 24), (std::vector<float>{4, 5, 6, 3, 1, -1, 0, 1}));
    EXPECT_EQ(std::vector<float>(r.begin() + 24, r.begin() + 32),
              (std::vector<float>{0.25f, 0.5f, 0.5f, 0.25f, 0, 0, 1, 1}));
    EXPECT_EQ(r[32 + 12], 1.0f); // front printed: its own pose
    EXPECT_EQ(r[48 + 12], 7.0f); // back printed: the projected pose
    EXPECT_EQ(std::vector<float>(r.begin() + 64, r.begin() + 68), (std::vector<float>{0.3f, 0.7f, 5, 0}));
}

TEST(StageScene, lightFitIsIdentityWithoutPieces)
{
    EXPECT_EQ(lightProjection({0, 1, 0}, {}), Matrix4::identity());
    Piece a, b;
    a.pose.position = {-3, 0, 0};
    b.pose.position = {3, 2, 1};
    const Float3 L{0, 0.6f, 0.8f};
    const Matrix4 m = lightProjection(L, {a, b});
    // Every corner of the pieces' spheres lands inside clip space, the
    // nearest to the light at depth 0 and the farthest well before 1.
    float nearest = 1, farthest = 0;
    for (const Piece* p : {&a, &b}) {
        const float rho = 0.5f * std::sqrt(3.0f);
        for (float s : {-rho, rho}) {
            const Float3 c = p->pose.position + L * s;
            const Float4 q = m * Float4{c.x, c.y, c.z, 1};
            EXPECT_LE(std::fabs(q.x), 1.0001f);
            EXPECT_LE(std::fabs(q.y), 1.0001f);
            nearest = std::min(nearest, q.z);
            farthest = std::max(farthest, q.z);
        }
    }
    EXPECT_NEAR(nearest, 0, 1e-5);
    EXPECT_LT(farthest, 0.9f);
}

namespace {
struct ShapeVertex {
    float x, y, z, nx, ny, nz, fx, fy, side, piece;
};
std::vector<ShapeVertex> records(const Shapes& s)
{
    std::vector<ShapeVertex> out(std::size_t(s.count()));
    std::memcpy(out.data(), s.vertices().data(), s.vertices().size() * sizeof(float));
    return out;
}
} // namespace

TEST(StageShapes, aSquareRoundItsOriginIsAFanWithDistances)
{
    auto shapes = Shapes::init({{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}, 0.12f);
    ASSERT_TRUE(shapes);
    ASSERT_EQ(shapes->count(), 48);
    const auto v = records(*shapes);
    // The front fan's centre carries the distance to the edge: 1.
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[0].z, 0.06f);
    EXPECT_FLOAT_EQ(v[0].fx, 1.0f);
    EXPECT_EQ(v[3].nz, -1.0f);
    EXPECT_EQ(v[3].side, 1.0f);
    // The rim: its face.x grows to the perimeter at the closing edge's end.
    float most = 0;
    for (std::size_t i = 24; i < v.size(); ++i) {
        EXPECT_EQ(v[i].side, 2.0f);
        EXPECT_EQ(v[i].fy, v[i].z > 0 ? 1.0f : 0.0f);
        most = std::max(most, v[i].fx);
    }
    EXPECT_FLOAT_EQ(most, 8.0f);
    // First rim edge (−1,−1) → (1,−1) faces −y.
    EXPECT_FLOAT_EQ(v[24].ny, -1.0f);
}

TEST(StageShapes, shapesOffTheirOriginAreEarClipped)
{
    auto shapes = Shapes::init({{{0, 0}, {2, 0}, {2, 2}, {0, 2}}}, 0.12f);
    ASSERT_TRUE(shapes);
    ASSERT_EQ(shapes->count(), 12 + 24);
    for (const auto& r : records(*shapes)) {
        if (r.side < 2) {
            EXPECT_EQ(r.fx, 100.0f);
        }
    }
}

TEST(StageShapes, skippedPolygonsKeepTheirIndex)
{
    auto shapes = Shapes::init({{{0, 0}, {1, 0}}, {{-1, -1}, {1, -1}, {0, 1}}}, 0.1f);
    ASSERT_TRUE(shapes);
    for (const auto& r : records(*shapes)) EXPECT_EQ(r.piece, 1.0f);
    EXPECT_FALSE(Shapes::init({}, 0.1f));
    EXPECT_FALSE(Shapes::init({{{0, 0}, {1, 1}}}, 0.1f));
}

TEST(StageShapes, aClockwiseSquareGetsOnlyItsRim)
{
    const Polygon clockwise{{0, 0}, {0, 2}, {2, 2}, {2, 0}};
    EXPECT_TRUE(triangulate(clockwise).empty());
    auto shapes = Shapes::init({clockwise}, 0.1f);
    ASSERT_TRUE(shapes);
    const auto v = records(*shapes);
    ASSERT_EQ(v.size(), 24u);
    // Inward normals: the first edge (0,0) → (0,2) has its normal towards +x.
    EXPECT_FLOAT_EQ(v[0].nx, 1.0f);
}

TEST(StageShapes, earClippingCoversAConcavePolygon)
{
    // An L shape of area 3.
    const Polygon l{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const auto t = triangulate(l);
    ASSERT_EQ(t.size(), 4u);
    double area = 0;
    for (const auto& tri : t) {
        const Float2 a = l[std::size_t(tri[0])], b = l[std::size_t(tri[1])], c = l[std::size_t(tri[2])];
        const double twice = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        EXPECT_GT(twice, 0);
        area += twice / 2;
    }
    EXPECT_NEAR(area, 3.0, 1e-6);
}

} // namespace stageSceneTests
