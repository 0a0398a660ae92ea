// Drawing in depth: vertex and storage buffers, instanced draws, depth
// testing, multisampling with its resolve, and shadow-map comparisons.

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/SceneTarget.h"
#include "platform/gpu/Texture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace sceneTargetTests {

using namespace ravelmoss::gpu;

namespace {

constexpr int W = 64, H = 36;

Device& device()
{
    Device* d = Device::shared();
    if (!d) ADD_FAILURE() << Device::unavailableReason();
    return *d;
}

std::shared_ptr<Program> compile(const char* vertex, const char* fragment)
{
    auto program = device().compileProgram({vertex ? vertex : "", fragment, "test"});
    EXPECT_TRUE(program.ok()) << (program.ok() ? "" : program.error().message);
    return program.ok() ? program.value() : nullptr;
}

// A vertex at (x, y, depth) in pixels of the 64 × 36 frame, depth 0…1;
// per-instance offset and colour from a storage buffer.
constexpr const char* placedVertex = R"(#version 450 core
layout(location = 0) in vec3 corner;
struct Instance { vec4 offset; vec4 colour; };
layout(std430, binding = 1) readonly buffer Instances { Instance instances[]; };
out vec4 colour;
void main()
{
    Instance i = instances[gl_InstanceID];
    vec3 p = corner + i.offset.xyz;
    gl_Position = vec4(p.x / 32.0 - 1.0, p.y / 18.0 - 1.0, p.z, 1.0);
    colour = i.colour;
}
)";

constexpr const char* colourFragment = R"(#version 450 core
in vec4 colour;
out vec4 result;
void main() { result = colour; }
)";

struct Instance {
    float offset[4];
    float colour[4];
};

std::vector<float> readAll(Texture& t)
{
    std::vector<float> p(std::size_t(t.width()) * t.height() * 4);
    t.read(0, 0, t.width(), t.height(), PixelType::f32, p.data(), t.width() * 16, false);
    return p;
}

// Pixel (x, y), y counted from the bottom.
std::array<float, 4> at(const std::vector<float>& p, int x, int y)
{
    std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 4;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

// A square of `side` pixels at the origin, depth 0, as two triangles.
std::shared_ptr<Buffer> square(float side)
{
    const float v[] = {0, 0, 0, side, 0, 0, side, side, 0, 0, 0, 0, side, side, 0, 0, side, 0};
    return Buffer::make(v, sizeof v);
}

} // namespace

TEST(SceneTarget, instancedDrawPlacesEveryInstance)
{
    auto program = compile(placedVertex, colourFragment);
    ASSERT_TRUE(program);
    // Five 6-pixel squares at x = 4, 16, 28, 40, 52, y = 10, each its own grey.
    std::vector<Instance> instances;
    for (int i = 0; i < 5; ++i) {
        float g = 0.2f * float(i + 1);
        instances.push_back({{4.0f + 12.0f * float(i), 10, 0.5f, 0}, {g, g, g, 1}});
    }
    std::vector<float> pixels, indexedPixels;
    device().run(Lane::interactive, [&] {
        auto target = SceneTarget::make(W, H, TextureFormat::rgba16f, 1, true);
        auto out = Texture::make(W, H, TextureFormat::rgba16f);
        auto quad = square(6);
        ASSERT_TRUE(target && out && quad);
        auto run = [&](bool indexed) {
            target->bind();
            target->clear(0, 0, 0, 0);
            setDepth(true, true);
            useProgram(program->name());
            bindStorageData(1, instances.data(), instances.size() * sizeof(Instance));
            if (indexed) {
                const float corners[] = {0, 0, 0, 6, 0, 0, 6, 6, 0, 0, 6, 0};
                const unsigned order[] = {0, 1, 2, 0, 2, 3};
                auto v = Buffer::make(corners, sizeof corners);
                auto ix = Buffer::make(order, sizeof order);
                bindVertices(*v, 12, {{0, 3, 0}});
                drawIndexedTriangles(*ix, 6, 5);
            } else {
                bindVertices(*quad, 12, {{0, 3, 0}});
                drawTriangles(6, 5);
            }
            setDepth(false, true);
            target->resolve(*out);
            return readAll(*out);
        };
        pixels = run(false);
        indexedPixels = run(true);
    });
    for (const auto* p : {&pixels, &indexedPixels}) {
        for (int i = 0; i < 5; ++i) {
            float g = 0.2f * float(i + 1);
            auto inside = at(*p, 4 + 12 * i + 3, 13);
            EXPECT_NEAR(inside[0], g, 1e-3) << "instance " << i;
            EXPECT_NEAR(inside[3], 1.0, 1e-3) << "instance " << i;
            // Between the squares and above them: nothing.
            EXPECT_EQ(at(*p, 4 + 12 * i + 8, 13)[3], 0.0f) << "gap after " << i;
            EXPECT_EQ(at(*p, 4 + 12 * i + 3, 20)[3], 0.0f) << "above " << i;
        }
    }
}

TEST(SceneTarget, nearerSurfaceWinsWhateverTheOrder)
{
    auto program = compile(placedVertex, colourFragment);
    ASSERT_TRUE(program);
    // Two overlapping squares: red at depth 0.3 over x 10…30, green at depth
    // 0.6 over x 20…40. Where they overlap (x 20…30) red is nearer.
    const Instance red{{10, 5, 0.3f, 0}, {1, 0, 0, 1}};
    const Instance green{{20, 5, 0.6f, 0}, {0, 1, 0, 1}};
    std::vector<std::vector<float>> results;
    device().run(Lane::interactive, [&] {
        auto target = SceneTarget::make(W, H, TextureFormat::rgba16f, 1, true);
        auto out = Texture::make(W, H, TextureFormat::rgba16f);
        auto quad = square(20);
        ASSERT_TRUE(target && out && quad);
        for (auto order : {std::array<Instance, 2>{red, green}, std::array<Instance, 2>{green, red}}) {
            target->bind();
            target->clear(0, 0, 0, 0);
            setDepth(true, true);
            useProgram(program->name());
            bindVertices(*quad, 12, {{0, 3, 0}});
            for (const Instance& i : order) {
                bindStorageData(1, &i, sizeof i);
                drawTriangles(6);
            }
            setDepth(false, true);
            target->resolve(*out);
            results.push_back(readAll(*out));
        }
    });
    ASSERT_EQ(results.size(), 2u);
    for (const auto& p : results) {
        EXPECT_NEAR(at(p, 25, 15)[0], 1.0, 1e-3) << "overlap shows the nearer red";
        EXPECT_NEAR(at(p, 25, 15)[1], 0.0, 1e-3);
        EXPECT_NEAR(at(p, 35, 15)[1], 1.0, 1e-3) << "green alone where red is not";
        EXPECT_NEAR(at(p, 15, 15)[0], 1.0, 1e-3);
    }
}

TEST(SceneTarget, multisamplingSmoothsAnEdge)
{
    auto program = compile(placedVertex, colourFragment);
    ASSERT_TRUE(program);
    // A white triangle whose long edge runs diagonally across the frame: an
    // edge pixel is partly covered, so its resolved value lies strictly
    // between black and white, while with one sample every pixel is either.
    const float tri[] = {0, 0, 0, 64, 0, 0, 64, 36, 0};
    const Instance white{{0, 0, 0.5f, 0}, {1, 1, 1, 1}};
    std::vector<float> smooth, hard;
    device().run(Lane::interactive, [&] {
        auto buffer = Buffer::make(tri, sizeof tri);
        auto out = Texture::make(W, H, TextureFormat::rgba16f);
        ASSERT_TRUE(buffer && out);
        for (int samples : {4, 1}) {
            auto target = SceneTarget::make(W, H, TextureFormat::rgba8, samples, true);
            ASSERT_TRUE(target);
            EXPECT_EQ(target->samples(), samples);
            target->bind();
            target->clear(0, 0, 0, 1);
            setDepth(true, true);
            useProgram(program->name());
            bindVertices(*buffer, 12, {{0, 3, 0}});
            bindStorageData(1, &white, sizeof white);
            drawTriangles(3);
            setDepth(false, true);
            target->resolve(*out);
            (samples == 4 ? smooth : hard) = readAll(*out);
        }
    });
    int between = 0, hardBetween = 0;
    for (int x = 0; x < W; ++x) {
        for (int y = 0; y < H; ++y) {
            float s = at(smooth, x, y)[0], h = at(hard, x, y)[0];
            if (s > 0.05f && s < 0.95f) ++between;
            if (h > 0.05f && h < 0.95f) ++hardBetween;
        }
    }
    // The edge y = 36x/64 crosses about one pixel per column.
    EXPECT_GE(between, 40);
    EXPECT_EQ(hardBetween, 0);
    // Well inside and well outside stay pure.
    EXPECT_NEAR(at(smooth, 50, 5)[0], 1.0, 1e-3);
    EXPECT_NEAR(at(smooth, 5, 30)[0], 0.0, 1e-3);
    // The mean along the edge is about half: coverage, not a blur.
    double sum = 0;
    int n = 0;
    for (int x = 0; x < W; ++x) {
        int y = int(36.0 * (x + 0.5) / 64.0);
        sum += at(smooth, x, y)[0];
        ++n;
    }
    EXPECT_NEAR(sum / n, 0.5, 0.15);
}

TEST(SceneTarget, shadowMapComparesDepths)
{
    auto depthOnly = compile(placedVertex, "#version 450 core\nvoid main() {}\n");
    // Reads the map at the pixel's place with the reference depth 0.7.
    auto probe = compile(nullptr, R"(#version 450 core
layout(binding = 2) uniform sampler2DShadow map;
out vec4 result;
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(64.0, 36.0);
    float lit = texture(map, vec3(uv * 1.5 - 0.25, 0.7));
    result = vec4(lit, lit, lit, 1.0);
}
)");
    ASSERT_TRUE(depthOnly && probe);
    // The occluder covers the map's left half at depth 0.5.
    const Instance occluder{{0, 0, 0.5f, 0}, {0, 0, 0, 1}};
    std::vector<float> pixels;
    device().run(Lane::interactive, [&] {
        auto map = DepthTexture::make(W, H);
        auto out = Texture::make(W, H, TextureFormat::rgba16f);
        const float rect[] = {0, 0, 0, 32, 0, 0, 32, 36, 0, 0, 0, 0, 32, 36, 0, 0, 36, 0};
        auto buffer = Buffer::make(rect, sizeof rect);
        ASSERT_TRUE(map && out && buffer);
        map->bind();
        map->clear(1.0f);
        setDepth(true, true);
        useProgram(depthOnly->name());
        bindVertices(*buffer, 12, {{0, 3, 0}});
        bindStorageData(1, &occluder, sizeof occluder);
        drawTriangles(6);
        setDepth(false, true);
        bindRenderTarget(*out, 0, 0, W, H);
        useProgram(probe->name());
        map->bindForComparison(2);
        drawFullScreenTriangle();
        pixels = readAll(*out);
    });
    // uv = 1.5·(x/64) − 0.25: pixel 16 reads the map at 0.13 (occluded), pixel
    // 48 at 0.88 (open), pixel 2 at −0.2 and 62 at 1.2 (outside: lit).
    EXPECT_NEAR(at(pixels, 16, 18)[0], 0.0, 1e-3);
    EXPECT_NEAR(at(pixels, 48, 18)[0], 1.0, 1e-3);
    EXPECT_NEAR(at(pixels, 2, 18)[0], 1.0, 1e-3);
    EXPECT_NEAR(at(pixels, 62, 18)[0], 1.0, 1e-3);
}

TEST(SceneTarget, refusesWhatCannotBeMade)
{
    device().run(Lane::interactive, [&] {
        EXPECT_FALSE(SceneTarget::make(0, 10, TextureFormat::rgba8, 4, true));
        EXPECT_FALSE(SceneTarget::make(10, 10, TextureFormat::rgba8, 0, true));
        EXPECT_FALSE(SceneTarget::make(10, 10, TextureFormat::rgba8, 1 << 20, true));
        EXPECT_FALSE(DepthTexture::make(-1, 10));
        EXPECT_FALSE(Buffer::make(nullptr, 0));
    });
}

} // namespace sceneTargetTests
