// Frames of the stage, probed at known points of a small picture: light and
// shadow, depth order, multisampled edges, pictures printed where they
// belong, and what comes back when nothing can be drawn.

#include "core/render/stage/Stage.h"
#include "core/render/stage/StageMachine.h"
#include "core/render/stage/StageRender.h"
#include "core/render/stage/StageShapes.h"
#include "RenderTestSupport.h"

#include "platform/gpu/Device.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace stageRenderTests {

using namespace ravelmoss;
using namespace ravelmoss::Stage;
using ravelmoss::testing::flat;
using ravelmoss::testing::Frame;

namespace {

// The sRGB curve, written out to work expected values.
double decode(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

Quaternion about(Float3 axis, float angle)
{
    const float s = std::sin(angle / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}

// A scene of the 64 × 36 frame seen from (0, 0, 20) towards the origin.
Scene frontView(const image::Image& first)
{
    Scene s;
    s.first = first;
    s.extent = {0, 0, 64, 36};
    s.stageSize = {20, 20};
    s.eye = {0, 0, 20};
    s.target = {0, 0, 0};
    s.fieldOfView = 0.8f;
    return s;
}

Piece pane(Float3 at, Quaternion q, Float3 size, int picture)
{
    Piece p;
    p.pose = {at, q};
    p.size = size;
    p.material = Material::neon; // shows its picture unlit: colours come back as they went in
    p.front = picture;
    p.back = picture;
    return p;
}

Frame draw(const Scene& s, Rect bounds = {0, 0, 64, 36})
{
    auto picture = render(s);
    EXPECT_TRUE(picture);
    if (!picture) return {};
    return ravelmoss::testing::render(*picture, bounds);
}

// The pixel a world point falls on, through the scene's camera.
std::pair<int, int> pixelOf(const Scene& s, Float3 p)
{
    const Matrix4 m = viewProjection(64.0f / 36.0f, s.eye, s.target, s.fieldOfView);
    const Float4 c = m * Float4{p.x, p.y, p.z, 1};
    return {int((c.x / c.w * 0.5 + 0.5) * 64), int((c.y / c.w * 0.5 + 0.5) * 36)};
}

} // namespace

TEST(StageRender, aLitFaceIsBrighterThanOneTurnedAway)
{
    // A resin box turned 45° about y shows its front (towards +x+z) and its
    // left side (towards −x+z); the light comes from +x.
    Scene s = frontView(flat({0.5f, 0.5f, 0.5f, 1}));
    Piece box;
    box.pose = {{0, 0, 0}, about({0, 1, 0}, float(M_PI / 4))};
    box.size = {3, 3, 3};
    s.pieces = {box};
    s.light = Float3{1, 0, 0.3f};
    const Frame f = draw(s);
    const auto [frontX, frontY] = pixelOf(s, {1.06f, 0, 1.06f});
    const auto [sideX, sideY] = pixelOf(s, {-1.06f, 0, 1.06f});
    const auto front = f.at(frontX, frontY), side = f.at(sideX, sideY);
    // Turned away, diffuse is 0: ivory × 0.3, encoded, then decoded.
    EXPECT_NEAR(side[0], decode(0.86 * 0.3), 0.006);
    EXPECT_NEAR(side[1], decode(0.83 * 0.3), 0.006);
    EXPECT_NEAR(side[2], decode(0.76 * 0.3), 0.006);
    // Facing the light (diffuse 0.88): ivory × 0.96 and a highlight.
    EXPECT_GT(front[0], decode(0.86 * 0.9));
    EXPECT_EQ(front[3], 1.0f);
}

// A box floating 3 units above a grey floor, lit from (1, 1, 0): its
// shadow lies 3 units towards −x, around (−3, 0, 0).
Scene boxAboveAFloor()
{
    Scene s = frontView(flat({0.5f, 0.5f, 0.5f, 1}));
    s.eye = {0, 20, 8};
    s.fieldOfView = 0.9f;
    s.floor = Floor::plain(0.5f, 0.5f, 0.5f);
    Piece box;
    box.pose.position = {0, 3, 0};
    box.size = {2, 2, 2};
    s.pieces = {box};
    s.light = Float3{1, 1, 0};
    return s;
}

TEST(StageRender, aShadowFallsWhereTheLightSays)
{
    Scene s = boxAboveAFloor();
    const auto [shadowX, shadowY] = pixelOf(s, {-3, 0, 0});
    const auto [openX, openY] = pixelOf(s, {4, 0, 0});
    const Frame lit = draw(s);
    // In shadow the floor keeps only its ambient 0.45; in the open it gains
    // 0.55 × light.y = 0.55 × 0.7071.
    EXPECT_NEAR(lit.at(shadowX, shadowY)[0], decode(0.5 * 0.45), 0.005);
    EXPECT_NEAR(lit.at(openX, openY)[0], decode(0.5 * (0.45 + 0.55 * std::sqrt(0.5))), 0.006);
    // Without a light there are no shadows, and the floor is shaded from
    // (−0.35, 0.85, 0.55): light.y = 0.7935.
    s.light.reset();
    const Frame unlit = draw(s);
    const double y = 0.85 / std::sqrt(0.35 * 0.35 + 0.85 * 0.85 + 0.55 * 0.55);
    EXPECT_NEAR(unlit.at(shadowX, shadowY)[0], decode(0.5 * (0.45 + 0.55 * y)), 0.006);
    EXPECT_NEAR(unlit.at(openX, openY)[0], decode(0.5 * (0.45 + 0.55 * y)), 0.006);
}

TEST(StageRender, crossingPanesShowTheNearerWhateverTheOrder)
{
    // Two panes cross along the y axis, turned ±30° about it: left of the
    // middle the +30° pane (red) is nearer, right of it the −30° pane (green).
    const image::Color red{0.8f, 0.1f, 0.1f, 1}, green{0.1f, 0.7f, 0.2f, 1};
    Scene s = frontView(flat(red));
    s.second = flat(green);
    const Piece a = pane({0, 0, 0}, about({0, 1, 0}, float(M_PI / 6)), {16, 6, 0.1f}, 0);
    const Piece b = pane({0, 0, 0}, about({0, 1, 0}, float(-M_PI / 6)), {16, 6, 0.1f}, 1);
    for (const auto& order : {std::vector<Piece>{a, b}, std::vector<Piece>{b, a}}) {
        s.pieces = order;
        const Frame f = draw(s);
        ravelmoss::testing::expectPixel(f.at(22, 18), {red.r, red.g, red.b, 1}, 0.01f, "left");
        ravelmoss::testing::expectPixel(f.at(42, 18), {green.r, green.g, green.b, 1}, 0.01f, "right");
    }
}

TEST(StageRender, multisamplingSmoothsAnEdge)
{
    // A white pane turned 20° about the line of sight, over black: along its
    // edges pixels are partly covered.
    Scene s = frontView(flat({1, 1, 1, 1}));
    s.backdrop = flat({0, 0, 0, 1});
    s.pieces = {pane({0, 0, 0}, about({0, 0, 1}, 0.35f), {8, 6, 0.1f}, 0)};
    const Frame f = draw(s);
    int between = 0;
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 36; ++y) {
            const auto p = f.at(x, y);
            if (p[0] > 0.02f && p[0] < 0.98f) {
                ++between;
                EXPECT_NEAR(p[3], 1.0f, 1e-3); // over an opaque backdrop
            }
        }
    EXPECT_GE(between, 20);
    EXPECT_NEAR(f.at(32, 18)[0], 1.0, 0.005);
    EXPECT_NEAR(f.at(2, 2)[0], 0.0, 0.005);
}

TEST(StageRender, aPictureOnAFaceThatFillsTheViewComesBackUnmoved)
{
    // The glass pane's view: a plane 20 units tall seen from 32 units with
    // a field of view of 2·atan(10/32) fills the frame. The picture has four
    // coloured quarters; the frame lies at (100, 50).
    const Rect extent{100, 50, 64, 36};
    const image::Image quarters = flat({1, 0, 0, 1}, {100, 50, 32, 18})
                                      .compositedOver(flat({0, 1, 0, 1}, {132, 50, 32, 18}))
                                      .compositedOver(flat({0, 0, 1, 1}, {100, 68, 32, 18}))
                                      .compositedOver(flat({1, 1, 1, 1}, {132, 68, 32, 18}));
    const float W = 20.0f * 64.0f / 36.0f;
    Scene s = frontView(quarters);
    s.extent = extent;
    s.eye = {W / 2, 10, 32};
    s.target = {W / 2, 10, 0};
    s.fieldOfView = 2 * std::atan(10.0f / 32.0f);
    s.stageSize = {W, 20};
    for (bool projected : {true, false}) {
        Piece p = pane({W / 2, 10, 0}, Quaternion::identity(), {W, 20, 0.001f}, 0);
        if (projected) p.frontPrint = Print::projected(p.pose);
        s.pieces = {p};
        const Frame f = draw(s, extent);
        ravelmoss::testing::expectPixel(f.at(110, 58), {1, 0, 0, 1}, 0.01f, "bottom left");
        ravelmoss::testing::expectPixel(f.at(150, 58), {0, 1, 0, 1}, 0.01f, "bottom right");
        ravelmoss::testing::expectPixel(f.at(110, 78), {0, 0, 1, 1}, 0.01f, "top left");
        ravelmoss::testing::expectPixel(f.at(150, 78), {1, 1, 1, 1}, 0.01f, "top right");
    }
}

TEST(StageRender, manyPiecesAreDrawnEachInItsPlace)
{
    // Sixteen small panes in two rows (more records than fit a small inline
    // block), alternately showing picture 0 and 1; without a second picture,
    // index 1 shows the first.
    const image::Color red{0.9f, 0.2f, 0.1f, 1}, blue{0.1f, 0.2f, 0.9f, 1};
    Scene s = frontView(flat(red));
    s.second = flat(blue);
    auto centre = [](int i) { return Float3{-12.6f + 3.6f * float(i % 8), i < 8 ? 3.0f : -3.0f, 0}; };
    for (int i = 0; i < 16; ++i)
        s.pieces.push_back(pane(centre(i), Quaternion::identity(), {1.8f, 2.5f, 0.1f}, i % 2));
    const Frame f = draw(s);
    for (int i = 0; i < 16; ++i) {
        const auto [x, y] = pixelOf(s, centre(i));
        const image::Color want = i % 2 ? blue : red;
        ravelmoss::testing::expectPixel(f.at(x, y), {want.r, want.g, want.b, 1}, 0.01f, "piece");
        // Between the panes: the clear colour.
        const auto [gx, gy] = pixelOf(s, centre(i) + Float3{1.8f, 0, 0});
        EXPECT_LT(f.at(gx, gy)[0], 0.01f) << i;
    }
    s.second.reset();
    const Frame one = draw(s);
    const auto [x1, y1] = pixelOf(s, centre(1));
    ravelmoss::testing::expectPixel(one.at(x1, y1), {red.r, red.g, red.b, 1}, 0.01f, "index 1 without a second");
}

TEST(StageRender, emptyScenesShowTheClearColourOrTheBackdrop)
{
    Scene s = frontView(flat({1, 1, 1, 1}));
    const Frame clear = draw(s);
    ravelmoss::testing::expectPixel(clear.at(10, 10), {0, float(decode(0.004)), float(decode(0.012)), 1}, 0.001f);
    s.backdrop = flat({0.2f, 0.4f, 0.6f, 1});
    const Frame over = draw(s);
    ravelmoss::testing::expectPixel(over.at(10, 10), {0.2f, 0.4f, 0.6f, 1}, 0.001f);
    // Shape pieces without shapes are not drawn; a box beside them still is.
    Piece shard = pane({0, 0, 0}, Quaternion::identity(), {1, 1, 1}, 0);
    shard.mesh = Mesh::shape;
    s.pieces = {shard, pane({0, 0, 0}, Quaternion::identity(), {2, 2, 0.1f}, 0)};
    s.first = flat({1, 0, 0, 1});
    const Frame some = draw(s);
    ravelmoss::testing::expectPixel(some.at(32, 18), {1, 0, 0, 1}, 0.01f);
}

TEST(StageRender, extentsUnderOnePixelOrNotFiniteGiveNothing)
{
    Scene s = frontView(flat({1, 1, 1, 1}));
    s.extent = {0, 0, 0.4, 100};
    EXPECT_FALSE(render(s));
    s.extent = {0, 0, 0.5, 100};
    auto thin = render(s);
    ASSERT_TRUE(thin);
    EXPECT_EQ(thin->extent().width(), 1.0);
    EXPECT_EQ(thin->extent().height(), 100.0);
    for (Rect bad : {Rect{0, 0, 0, 0}, Rect{0, 0, NAN, 36}, Rect{INFINITY, 0, 64, 36}, Rect{0, 0, 64, -5}})
        EXPECT_FALSE(render((s.extent = bad, s)));
}

TEST(StageRender, highDynamicRangeFramesKeepLightAboveWhite)
{
    Scene s = frontView(flat({1.5f, 0.5f, 0.25f, 1}));
    s.pieces = {pane({0, 0, 0}, Quaternion::identity(), {6, 4, 0.1f}, 0)};
    {
        image::RenderHeadroomScope hdr(2.0);
        const Frame f = draw(s);
        ravelmoss::testing::expectPixel(f.at(32, 18), {1.5f, 0.5f, 0.25f, 1}, 0.01f, "HDR");
    }
    const Frame f = draw(s);
    ravelmoss::testing::expectPixel(f.at(32, 18), {1.0f, 0.5f, 0.25f, 1}, 0.01f, "SDR");
}

// Every program costs the software renderer a compile, and a program does not
// depend on the format of the target it draws into: the half-float machine
// draws with the programs (and the variants) of the 8-bit one.
TEST(StageRender, bothRangesDrawWithOneSetOfPrograms)
{
    Machine* standard = machine();
    gpu::Device* device = gpu::Device::shared();
    ASSERT_TRUE(standard && device);
    const std::size_t compiledBefore = device->programsCompiled();
    Machine* hdr = hdrMachine();
    ASSERT_TRUE(hdr);
    EXPECT_EQ(device->programsCompiled(), compiledBefore);
    EXPECT_NE(hdr, standard);
    EXPECT_EQ(hdr->format, gpu::TextureFormat::rgba16f);
    EXPECT_EQ(standard->format, gpu::TextureFormat::rgba8);
    const std::shared_ptr<gpu::Program> Machine::*programs[] = {
        &Machine::pieces, &Machine::grid,   &Machine::plain,        &Machine::table,
        &Machine::shadows, &Machine::shapes, &Machine::shapeShadows, &Machine::resolve};
    for (auto program : programs) {
        EXPECT_TRUE(standard->*program);
        EXPECT_EQ(hdr->*program, standard->*program);
    }
    EXPECT_EQ(hdr->box, standard->box);
    EXPECT_EQ(hdr->ball, standard->ball);
    // A variant first asked of either machine is the other's too.
    const int neon = int(Material::neon);
    EXPECT_EQ(hdr->variant(false, neon, true), standard->variant(false, neon, true));
    EXPECT_EQ(standard->variant(true, -1, false), hdr->variant(true, -1, false));
}

TEST(StageRender, aGridAtBrightnessZeroShowsOnlyTheDarkGround)
{
    Scene s = frontView(flat({1, 1, 1, 1}));
    s.eye = {0, 6, 12};
    s.target = {0, 0, -10};
    s.floor = Floor::grid(0);
    const Frame dark = draw(s);
    s.floor = Floor::grid(1);
    const Frame lines = draw(s);
    float darkMost = 0, linesMost = 0;
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 18; ++y) {
            darkMost = std::max(darkMost, dark.at(x, y)[1]);
            linesMost = std::max(linesMost, lines.at(x, y)[1]);
        }
    EXPECT_LE(darkMost, decode(0.012) + 0.001);
    EXPECT_GT(linesMost, 0.1f);
}

TEST(StageRender, confettiTakesItsPaletteEntry)
{
    // Face-on pieces at the middle, seen straight on: m = (0, 0, 1), the
    // default light (−0.35, 0.85, 0.55)/1.0712 gives lambert = 0.5134 and
    // the half vector's z 0.870.
    Scene s = frontView(flat({0, 0, 0, 1}));
    Piece p = pane({0, 0, 0}, Quaternion::identity(), {4, 4, 0.05f}, 0);
    p.front.reset();
    p.back.reset();
    p.material = Material::confetti;
    const double lambert = 0.55 / 1.0712, highlight = 0.9 * std::pow(0.870, 24);
    struct Case {
        int colour;
        std::array<double, 3> want; // encoded
    };
    const double white = 0.75 + 0.3 * lambert, coloured = 0.45 + 0.6 * lambert;
    for (Case c : {Case{9, {0.97 * white, 0.98 * white, 1.0 * white}}, Case{6, {0.97 * white, 0.98 * white, white}},
                   Case{2, {0.2 * coloured + highlight, 0.75 * coloured + highlight, 0.35 * coloured + highlight}}}) {
        p.colour = c.colour;
        s.pieces = {p};
        const auto got = draw(s).at(32, 18);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[std::size_t(k)], decode(c.want[std::size_t(k)]), 0.01) << c.colour;
    }
    // Pieces that show no picture draw without one.
    p.colour = 9;
    s.first = image::Image();
    s.pieces = {p};
    EXPECT_NEAR(draw(s).at(32, 18)[2], decode(white), 0.01) << "no picture at all";
    // Mixed with a neon pane in one draw (the general program), each keeps its look.
    s.first = flat({0.8f, 0.1f, 0.1f, 1});
    s.pieces = {p, pane({-9, 0, 0}, Quaternion::identity(), {4, 4, 0.05f}, 0)};
    const Frame mixed = draw(s);
    EXPECT_NEAR(mixed.at(32, 18)[2], decode(white), 0.01);
    const auto [nx, ny] = pixelOf(s, {-9, 0, 0});
    ravelmoss::testing::expectPixel(mixed.at(nx, ny), {0.8f, 0.1f, 0.1f, 1}, 0.01f, "neon beside confetti");
}

TEST(StageRender, aLeafShowsOnlyItsShape)
{
    // A beech leaf (shape 2) face-on over a grey backdrop: its middle is
    // leaf, the corners of its square are cut away, and its edges are never
    // drawn, even seen edge-on.
    Scene s = frontView(flat({0, 0, 0, 1}));
    s.backdrop = flat({0.5f, 0.5f, 0.5f, 1});
    Piece leaf = pane({0, 0, 0}, Quaternion::identity(), {6, 6, 0.5f}, 0);
    leaf.front.reset();
    leaf.back.reset();
    leaf.material = Material::leaf;
    leaf.colour = 2 * 16;
    s.pieces = {leaf};
    const Frame f = draw(s);
    const auto middle = f.at(32, 18);
    EXPECT_GT(middle[1], middle[2] + 0.05f) << "green-yellow, not the grey backdrop";
    const auto [cx, cy] = pixelOf(s, {-2.8f, 2.8f, 0.25f});
    ravelmoss::testing::expectPixel(f.at(cx, cy), {0.5f, 0.5f, 0.5f, 1}, 0.003f, "cut-away corner");
    // Edge-on, only the rim (side 2 and beyond) faces the camera.
    s.pieces[0].pose.orientation = about({0, 1, 0}, float(M_PI / 2));
    const Frame edge = draw(s);
    ravelmoss::testing::expectPixel(edge.at(32, 18), {0.5f, 0.5f, 0.5f, 1}, 0.003f, "edge");
}

TEST(StageRender, framesDrawnOnSeveralThreadsAtOnceKeepTheirOwnPictures)
{
    // Each thread draws its own colour at its own frame size, several times;
    // frames in flight together never share what they draw into.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([i, &wrong] {
            const float g = 0.2f + 0.2f * float(i);
            const Rect extent{0, 0, i % 2 ? 64.0 : 48.0, i % 2 ? 36.0 : 30.0};
            Scene s = frontView(flat({g, g, g, 1}, extent));
            s.extent = extent;
            s.pieces = {pane({0, 0, 0}, Quaternion::identity(), {30, 30, 0.1f}, 0)};
            for (int k = 0; k < 3; ++k) {
                auto picture = render(s);
                if (!picture) {
                    ++wrong;
                    continue;
                }
                image::ImageContext context;
                auto b = context.render(*picture, {10, 10, 1, 1}, image::PixelFormat::rgbaFloat,
                                        image::OutputColorSpace::workingValues);
                if (!b.ok() || std::fabs(reinterpret_cast<const float*>(b->row(0, 0))[0] - g) > 0.01f) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

namespace {

// Draws a lit box and its shadow, releases the graphics device as the editor
// does with no project open, and draws the scene again: the machines, their
// programs, buffers and targets come back with the next device.
[[noreturn]] void drawAcrossARelease()
{
    const Scene s = boxAboveAFloor();
    const auto [shadowX, shadowY] = pixelOf(s, {-3, 0, 0});
    const auto [openX, openY] = pixelOf(s, {4, 0, 0});
    auto drawn = [&](int code) {
        try {
            auto picture = render(s);
            if (!picture) _exit(code);
            const Frame f = ravelmoss::testing::render(*picture, {0, 0, 64, 36});
            const bool shaded = std::abs(f.at(shadowX, shadowY)[0] - decode(0.5 * 0.45)) < 0.005
                && std::abs(f.at(openX, openY)[0] - decode(0.5 * (0.45 + 0.55 * std::sqrt(0.5)))) < 0.006;
            if (!shaded) _exit(code + 1);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "threw: %s\n", e.what());
            _exit(code + 2);
        }
    };
    drawn(2);
    if (!gpu::Device::releaseShared()) _exit(5);
    drawn(6);
    {
        image::RenderHeadroomScope hdr(2.0);
        drawn(9);
    }
    std::fprintf(stderr, "drawn again\n");
    _exit(0);
}

} // namespace

TEST(StageRender, theStageDrawsTheSameOnTheDeviceAfterARelease)
{
    ASSERT_TRUE(machine());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(drawAcrossARelease(), ::testing::ExitedWithCode(0), "drawn again");
}

} // namespace stageRenderTests
