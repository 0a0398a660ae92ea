// The sprite pass, probed at known points of a 64 × 36 canvas: where quads
// land and which way up their cells read, the order of groups, the plain
// path's opacity, dimming, clip window and blur, the dust modes at rest and
// when done, shards, and light above white kept only by half-float targets.

#include "core/render/SpritePass.h"
#include "RenderTestSupport.h"

#include "platform/image/Kernel.h"
#include "platform/image/KernelCheck.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace spritePassTests {

using namespace ravelmoss;
using ravelmoss::testing::expectPixel;
using ravelmoss::testing::Frame;
using ravelmoss::testing::Pixel;

namespace {

// The sRGB curve extended above 1, written out to work expected values.
float decode(double e) { return float(e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4)); }

// A 16 × 16 atlas in four 8 × 8 quadrants, top row first, premultiplied RGBA:
// top left opaque white, top right opaque red, bottom left green at half
// alpha, bottom right transparent.
constexpr int side = 16;
const Pixel white{1, 1, 1, 1}, red{1, 0, 0, 1}, halfGreen{0, 0.5f, 0, 0.5f}, clear{0, 0, 0, 0};
// Cells (left u, top v, right u, bottom v).
const std::array<float, 4> whiteCell{0, 0, 0.5f, 0.5f}, redCell{0.5f, 0, 1, 0.5f}, greenCell{0, 0.5f, 0.5f, 1};
const std::array<float, 4> leftColumn{0, 0, 0.5f, 1};

SpriteTexture quadrants()
{
    std::vector<std::uint8_t> bytes(side * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const Pixel& p = y < 8 ? (x < 8 ? white : red) : (x < 8 ? halfGreen : clear);
            for (int c = 0; c < 4; ++c) bytes[(y * side + x) * 4 + c] = std::uint8_t(std::lround(p[c] * 255));
        }
    const SpritePipelines* pipelines = SpritePipelines::standard();
    EXPECT_NE(pipelines, nullptr);
    auto texture = pipelines->makeMipmappedTexture(bytes.data(), side, side * 4, SpriteByteOrder::rgba);
    EXPECT_TRUE(texture.has_value());
    return texture ? *texture : SpriteTexture{};
}

struct Sprite {
    Rect at;
    std::array<float, 4> cell;
    float opacity = 1, dim = 0;
    std::array<float, 4> streak{0, 0, 0, 2}; // streak xy, blur, clip
    std::array<float, 4> extra{0, 0, 1, -1}; // glint xyz, clipTop
};

void put(std::vector<float>& out, const Sprite& s)
{
    out.insert(out.end(), {float(s.at.width), 0, 0, float(s.at.height), float(s.at.x), float(s.at.y), s.opacity,
                           s.dim, s.cell[0], s.cell[1], s.cell[2], s.cell[3]});
    out.insert(out.end(), s.streak.begin(), s.streak.end());
    out.insert(out.end(), s.extra.begin(), s.extra.end());
}

Frame drawn(const std::vector<SpriteGroup>& groups, double w = 64, double h = 36)
{
    auto picture = drawSprites(groups, w, h);
    EXPECT_TRUE(picture.has_value());
    return picture ? ravelmoss::testing::render(*picture) : Frame{};
}

Pixel linear(const Pixel& encodedPremultiplied)
{
    const float a = encodedPremultiplied[3];
    if (a <= 0) return clear;
    return {decode(encodedPremultiplied[0] / a) * a, decode(encodedPremultiplied[1] / a) * a,
            decode(encodedPremultiplied[2] / a) * a, a};
}

TEST(SpritePass, bothPipelinesCompile)
{
    EXPECT_NE(SpritePipelines::standard(), nullptr);
    EXPECT_NE(SpritePipelines::extended(), nullptr);
    EXPECT_EQ(SpritePipelines::forHeadroom(), SpritePipelines::standard());
    image::RenderHeadroomScope hdr(2.0);
    EXPECT_EQ(SpritePipelines::forHeadroom(), SpritePipelines::extended());
}

TEST(SpritePass, quadsLandInCanvasSpaceWithTheirCellsUpright)
{
    const SpriteTexture atlas = quadrants();
    // The left column of the atlas: white above, half green below.
    std::vector<float> records;
    put(records, {{0, 0, 20, 20}, leftColumn});
    auto picture = drawSprites({{atlas, records}}, 63.6, 35.5);
    ASSERT_TRUE(picture);
    EXPECT_TRUE((Rect{0, 0, 64, 36}).contains(picture->extent().rect()));
    Frame f = ravelmoss::testing::render(*picture);
    expectPixel(f.at(10, 15), white, 0.01f, "top of the quad");
    expectPixel(f.at(10, 4), linear(halfGreen), 0.01f, "bottom of the quad");
    expectPixel(f.at(40, 30), clear, 1e-4f, "outside");
}

TEST(SpritePass, groupsBlendInOrderAndEmptyOnesDrawNothing)
{
    const SpriteTexture atlas = quadrants();
    std::vector<float> redQuad, whiteQuad;
    put(redQuad, {{10, 10, 16, 16}, redCell});
    put(whiteQuad, {{18, 10, 16, 16}, whiteCell});
    // Four values are less than one record: no instance.
    const std::vector<float> partial{1, 2, 3, 4};
    Frame f = drawn({{atlas, redQuad}, {atlas, {}}, {atlas, partial}, {atlas, whiteQuad}});
    expectPixel(f.at(14, 18), red, 0.01f, "the first group alone");
    expectPixel(f.at(22, 18), white, 0.01f, "the later group covers the earlier");
    expectPixel(f.at(30, 18), white, 0.01f, "the later group alone");

    Frame empty = drawn({});
    expectPixel(empty.at(32, 18), clear, 1e-4f, "no groups");
    EXPECT_EQ(empty.width, 64);
}

// A draw is kept and given again when asked for again, as a title standing
// still asks frame after frame: whatever differs (a record's value, the
// atlas, the canvas, the target format) must be drawn anew, and the kept
// draw must come back unchanged after the others.
TEST(SpritePass, aRepeatedDrawShowsTheSameAndAnyChangeIsDrawnAnew)
{
    const SpriteTexture atlas = quadrants();
    // Red all over: the same records read red from it.
    SpriteTexture other;
    {
        std::vector<std::uint8_t> bytes(side * side * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 4) bytes[i] = bytes[i + 3] = 255;
        other = *SpritePipelines::standard()->makeMipmappedTexture(bytes.data(), side, side * 4, SpriteByteOrder::rgba);
    }
    auto records = [](float opacity, const std::array<float, 4>& cell, double x = 10) {
        std::vector<float> out;
        put(out, {{x, 10, 16, 16}, cell, opacity});
        return out;
    };
    const std::vector<float> still = records(1, whiteCell);
    struct Case {
        const char* name;
        std::vector<SpriteGroup> groups;
        double width;
        double headroom;
        Pixel at18x18;
    };
    const Case cases[] = {
        {"as at first", {{atlas, still}}, 64, 1, white},
        {"half opacity", {{atlas, records(0.5f, whiteCell)}}, 64, 1, linear({0.5f, 0.5f, 0.5f, 0.5f})},
        {"another cell", {{atlas, records(1, redCell)}}, 64, 1, red},
        {"moved off the probe", {{atlas, records(1, whiteCell, 40)}}, 64, 1, clear},
        {"another atlas", {{other, still}}, 64, 1, red},
        {"a wider canvas", {{atlas, still}}, 80, 1, white},
        {"half-float target", {{atlas, still}}, 64, 2, white},
        {"an empty group more", {{atlas, still}, {atlas, {}}}, 64, 1, white},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", round " << round);
            image::RenderHeadroomScope headroom(c.headroom);
            Frame f = drawn(c.groups, c.width, 36);
            ASSERT_GE(f.width, 64);
            expectPixel(f.at(18, 18), c.at18x18, 0.01f, "in the quad");
            expectPixel(f.at(50, 5), clear, 1e-4f, "outside");
            // The first draw, asked for again after each other one.
            Frame first = drawn({{atlas, still}});
            expectPixel(first.at(18, 18), white, 0.01f, "the first draw again");
            expectPixel(first.at(44, 18), clear, 1e-4f, "the first draw again, outside");
        }
}

TEST(SpritePass, manyRecordsInOneGroupAllDraw)
{
    const SpriteTexture atlas = quadrants();
    std::vector<float> records;
    // 52 one-pixel sprites along the bottom rows, then one value left over.
    for (int i = 0; i < 52; ++i) put(records, {{double(i), double(i % 2), 1, 1}, whiteCell});
    records.push_back(7);
    Frame f = drawn({{atlas, records}});
    expectPixel(f.at(0, 0), white, 0.01f, "first");
    expectPixel(f.at(51, 1), white, 0.01f, "last");
    expectPixel(f.at(52, 0), clear, 1e-4f, "past the last");
}

TEST(SpritePass, plainPathOpacityDimClipAndBlur)
{
    const SpriteTexture atlas = quadrants();
    struct Case {
        const char* name;
        Sprite sprite;
        Pixel encoded; // what the sprite shader writes, sRGB-encoded, premultiplied
    };
    const Case cases[] = {
        {"half opacity", {{0, 0, 16, 16}, whiteCell, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"dimmed by a quarter", {{0, 0, 16, 16}, whiteCell, 1, 0.25f}, {0.75f, 0.75f, 0.75f, 1}},
        {"clip not above clipTop", {{0, 0, 16, 16}, whiteCell, 1, 0, {0, 0, 0, 0.2f}, {0, 0, 1, 0.3f}}, clear},
        {"no painted mode: glint −2", {{0, 0, 16, 16}, whiteCell, 1, 0, {0, 0, 0, 2}, {-2, 0, 1, -1}}, white},
        // A blur so wide that all twelve taps leave the cell: the middle
        // read alone, divided by 13.
        {"blur taps outside the cell", {{0, 0, 16, 16}, whiteCell, 1, 0, {0, 0, 0.9f, 2}}, {1 / 13.f, 1 / 13.f, 1 / 13.f, 1 / 13.f}},
    };
    for (const Case& c : cases) {
        std::vector<float> records;
        put(records, c.sprite);
        Frame f = drawn({{atlas, records}});
        expectPixel(f.at(8, 8), linear(c.encoded), 0.01f, c.name);
    }
}

// The painted looks that read a second cell: the fuse burns what its front
// has passed; the pen draws the part of the trace its fraction has reached.
TEST(SpritePass, fuseBurnAndPenTrace)
{
    const SpriteTexture atlas = quadrants();
    // The fuse's field cell is the red one (its red channel 1 everywhere): the
    // step from the white cell to it is (0.5, 0).
    struct Case {
        const char* name;
        Sprite sprite;
        Pixel encoded;
    };
    const Case cases[] = {
        {"fuse front past the texel", {{0, 0, 16, 16}, whiteCell, 1, 0, {0.5f, 0, 0, 2}, {-3, 1.0f, 0, -1}}, clear},
        {"fuse front well behind", {{0, 0, 16, 16}, whiteCell, 1, 0, {0.5f, 0, 0, 2}, {-3, 0.5f, 0, -1}}, white},
        // The trace of the half-green cell reads 0 along its outline: drawn
        // from the start, in the pen's colour (1, 0, 0) at the trace's alpha.
        {"pen past the texel", {{0, 0, 16, 16}, greenCell, 1, 0, {1, 0, 0, 2}, {-1, 0.5f, 0, -1}}, {0.5f, 0, 0, 0.5f}},
        {"pen not yet there", {{0, 0, 16, 16}, whiteCell, 1, 0, {1, 0, 0, 2}, {-1, 0.5f, 0, -1}}, clear},
    };
    for (const Case& c : cases) {
        std::vector<float> records;
        put(records, c.sprite);
        Frame f = drawn({{atlas, records}});
        expectPixel(f.at(8, 8), linear(c.encoded), 0.01f, c.name);
    }
}

// A draw runs a program compiled with only what its records use (the
// software renderer pays for every branch a fragment could take): each case
// must draw what the program with everything in it draws. The sprites sit
// over the white and red cells side by side, so that blur and streak taps
// reach across the cell's edge, and probes cross the quad every 2 pixels.
TEST(SpritePass, programsFittedToTheRecordsDrawWhatTheGeneralProgramDraws)
{
    const SpriteTexture atlas = quadrants();
    const std::array<float, 4> upperHalf{0, 0, 1, 0.5f};
    struct Case {
        const char* name;
        std::vector<Sprite> sprites;
        std::vector<Sprite> secondGroup;
    };
    const Sprite still{{4, 4, 40, 20}, upperHalf};
    auto with = [&](std::array<float, 4> streak, std::array<float, 4> extra, float opacity = 1, float dim = 0) {
        Sprite s = still;
        s.streak = streak, s.extra = extra, s.opacity = opacity, s.dim = dim;
        return s;
    };
    const Case cases[] = {
        {"plain, faded and dimmed", {with({0, 0, 0, 2}, {0, 0, 1, -1}, 0.6f, 0.3f)}, {}},
        {"clipped to a window", {with({0, 0, 0, 0.4f}, {0, 0, 1, 0.1f})}, {}},
        {"blurred", {with({0, 0, 0.06f, 2}, {0, 0, 1, -1})}, {}},
        {"streaked", {with({0.2f, 0.1f, 0, 2}, {0, 0, 1, -1})}, {}},
        {"shine band", {with({0, 0, 0, 2}, {0.8f, 20, 6, -1})}, {}},
        {"blur wins over streak, with shine", {with({0.2f, 0, 0.05f, 2}, {0.5f, 30, 8, -1})}, {}},
        {"still beside streaked", {still, with({0, 0.15f, 0, 2}, {0, 0, 1, -1})}, {}},
        {"watercolour", {with({0.5f, 0, 0, 2}, {-7, 0.6f, 10, -1})}, {}},
        {"spray", {with({0, 0, 0, 2}, {-8, 0.5f, 10, -1})}, {}},
        {"liquid", {with({1.5f, 0.3f, 0, 2}, {-5, 14, 10, -1})}, {}},
        {"breath", {with({0, 0, 0, 2}, {-6, 0.5f, 10, -1})}, {}},
        {"fuse", {with({0.5f, 0, 0, 2}, {-3, 0.5f, 0, -1})}, {}},
        {"ink", {with({0.5f, 0, 0, 2}, {-4, 0.5f, 10, -1})}, {}},
        {"pen with its laser glow", {[&] {
             // The half-green cell's trace reads 0 along its outline.
             Sprite s = with({1, 0, 0, 2}, {-1, 0.5f, 1, -1});
             s.cell = leftColumn;
             return s;
         }()},
         {}},
        {"painted group over a blurred one", {with({0, 0, 0.05f, 2}, {0, 0, 1, -1})},
         {with({0.5f, 0, 0, 2}, {-4, 0.7f, 10, -1})}},
    };
    for (const Case& c : cases) {
        std::vector<float> first, second;
        for (const Sprite& s : c.sprites) put(first, s);
        for (const Sprite& s : c.secondGroup) put(second, s);
        const std::vector<SpriteGroup> groups{{atlas, first}, {atlas, second}};
        const Frame fitted = drawn(groups);
        Frame general;
        {
            GeneralSpriteProgramScope everything;
            general = drawn(groups);
        }
        ASSERT_EQ(fitted.width, general.width) << c.name;
        int shown = 0;
        for (double y = 3; y < 26; y += 2)
            for (double x = 3; x < 46; x += 2) {
                const Pixel want = general.at(x, y);
                shown += want[3] > 0.05f;
                expectPixel(fitted.at(x, y), want, 2e-3f, c.name);
            }
        EXPECT_GT(shown, 0) << c.name << ": the general program drew nothing to compare";
    }

    // Plain records get a program of their own; the scope gives the general one.
    const SpritePipelines* pipelines = SpritePipelines::standard();
    ASSERT_NE(pipelines, nullptr);
    std::vector<float> plain;
    put(plain, still);
    EXPECT_NE(pipelines->spritesFor({&plain}), nullptr);
    EXPECT_NE(pipelines->spritesFor({&plain}), pipelines->sprites);
    GeneralSpriteProgramScope everything;
    EXPECT_EQ(pipelines->spritesFor({&plain}), pipelines->sprites);
}

// One dust piece (16 × 16 at (8, 8), the white cell) drawn in each mode.
struct DustCase {
    const char* name;
    DustMode mode;
    std::array<float, 4> seed;
    std::array<float, 4> state;
    Pixel atRest; // at the piece's middle
};

TEST(SpritePass, dustModesAtRestAndWhenDone)
{
    const SpriteTexture atlas = quadrants();
    auto pieces = [](std::array<float, 4> seed) {
        std::vector<float> r{8, 8, 16, 16};
        r.insert(r.end(), whiteCell.begin(), whiteCell.end());
        r.insert(r.end(), seed.begin(), seed.end());
        return *makeSpriteBuffer(r);
    };
    // pour and drain: u = 0 (the piece's bottom at low), so a grain starts at
    // 0.09 + heap + 0.09 × seed.y (pour) or 0.1 × seed.y (drain).
    const float heap = float(0.09 * std::sin(24 * 8 / 64.0 + 0.0) + 0.05 * std::sin(80 * 8 / 64.0));
    const float pourStart = 0.09f + heap;
    const DustCase cases[] = {
        {"scatter before its threshold", DustMode::scatter, {0.3f, 0.5f, 0.5f, 0.5f}, {0.3f, 100, 100, 1}, white},
        {"scatter at progress 0", DustMode::scatter, {0, 0.9f, 0.9f, 0.9f}, {0, 100, 100, 1}, white},
        {"scatter done", DustMode::scatter, {0.1f, 0.5f, 0.5f, 0.5f}, {0.55f, 0, 0, 1}, clear},
        {"pour not yet started", DustMode::pour, {0, 0, 0, 0}, {pourStart - 0.01f, 0, 40, 1}, clear},
        {"pour landed", DustMode::pour, {0, 0, 0, 0}, {pourStart + 0.21f, 0, 40, 1}, white},
        {"drain not yet started", DustMode::drain, {0, 0, 0, 0}, {0, 0, 40, 1}, white},
        {"drain gone", DustMode::drain, {0, 0, 0, 0}, {0.3f, 0, 0, 1}, clear},
        {"ember that never burns", DustMode::ember, {0, 0.6f, 0, 0}, {0.65f, 0.5f, 0, 1}, clear},
        {"ember not yet lit", DustMode::ember, {0, 0, 0, 0}, {0.5f, 1, 0, 1}, clear},
    };
    for (const DustCase& c : cases) {
        SpriteBuffer buffer = pieces(c.seed);
        auto picture = drawDust(buffer, c.mode, atlas, 1, 64, 36, {0, 0}, c.state, 8, 24);
        ASSERT_TRUE(picture) << c.name;
        Frame f = ravelmoss::testing::render(*picture);
        expectPixel(f.at(16, 16), c.atRest, 0.02f, c.name);
        if (c.atRest == white) {
            expectPixel(f.at(9, 9), white, 0.02f, c.name);
            expectPixel(f.at(26, 16), clear, 1e-3f, c.name);
        }
    }
    // A count of 0 draws a transparent canvas, not nothing.
    auto none = drawDust(pieces({0, 0, 0, 0}), DustMode::scatter, atlas, 0, 64, 36, {0, 0}, {0, 0, 0, 1}, 0, 1);
    ASSERT_TRUE(none);
    expectPixel(ravelmoss::testing::render(*none).at(16, 16), clear, 1e-4f, "no pieces");
}

TEST(SpritePass, shiftMovesEveryPiece)
{
    const SpriteTexture atlas = quadrants();
    std::vector<float> r{8, 8, 8, 8};
    r.insert(r.end(), whiteCell.begin(), whiteCell.end());
    r.insert(r.end(), {0.5f, 0.5f, 0.5f, 0.5f});
    auto picture = drawDust(*makeSpriteBuffer(r), DustMode::scatter, atlas, 1, 64, 36, {30, 10}, {0, 0, 0, 1}, 0, 1);
    ASSERT_TRUE(picture);
    Frame f = ravelmoss::testing::render(*picture);
    expectPixel(f.at(42, 22), white, 0.02f, "moved");
    expectPixel(f.at(12, 12), clear, 1e-3f, "left behind");
}

// An ember at the top of its flicker over an opaque white texel: (3.0, 1.1,
// 0.2) encoded, which only the half-float target keeps.
TEST(SpritePass, emberLightAboveWhiteSurvivesOnlyInHalfFloatTargets)
{
    const SpriteTexture atlas = quadrants();
    // age = (0.65 − 0.5) / 0.3 = 0.5: sin(3.14 × 0.5) ≈ 1, and seed.w puts
    // 40 × 0.5 + 6.28 × seed.w at 2.5 turns less a quarter turn, so the
    // flicker is ≈ 1. With state.z = 0 the piece does not move; its quad is
    // 60 % of the piece about its middle.
    const float w = float((M_PI / 2 + 6 * M_PI - 20) / 6.28);
    std::vector<float> r{8, 8, 16, 16};
    r.insert(r.end(), whiteCell.begin(), whiteCell.end());
    r.insert(r.end(), {0, 0, 0, w});
    const SpriteBuffer pieces = *makeSpriteBuffer(r);
    const double seen = std::sin(3.14 * 0.5) * (0.6 + 0.4 * std::sin(40 * 0.5 + 6.28 * w));
    auto probe = [&](double x = 16, double y = 16) {
        auto picture = drawDust(pieces, DustMode::ember, atlas, 1, 64, 36, {0, 0}, {0.65f, 1, 0, 1}, 0, 1);
        EXPECT_TRUE(picture);
        return picture ? ravelmoss::testing::render(*picture).at(x, y) : Pixel{};
    };
    const Pixel standard = probe();
    expectPixel(standard, {1, 1, decode(0.2 * seen), float(seen)}, 0.02f, "8-bit target");
    image::RenderHeadroomScope hdr(2.0);
    const Pixel extended = probe();
    expectPixel(extended, {decode(3.0 * seen), decode(1.1 * seen), decode(0.2 * seen), float(seen)}, 0.05f,
                "half-float target");
    // Outside the quad, 60 % of the piece about its middle, nothing is drawn.
    expectPixel(probe(9, 9), clear, 1e-3f, "outside the ember's quad");
}

TEST(SpritePass, shardsRestUntilTheirStartAndVanishAtTheEnd)
{
    const SpriteTexture atlas = quadrants();
    // Two triangles making the square (8, 8)–(24, 24) over the white cell.
    const float mx = 16, my = 16;
    std::vector<float> r;
    auto corner = [&](float x, float y, float u, float v) {
        r.insert(r.end(), {x, y, mx, my, u, v, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f});
    };
    corner(8, 8, 0, 0.5f), corner(24, 8, 0.5f, 0.5f), corner(24, 24, 0.5f, 0);
    corner(8, 8, 0, 0.5f), corner(24, 24, 0.5f, 0), corner(8, 24, 0, 0);
    const SpriteBuffer corners = *makeSpriteBuffer(r);
    // The impact at the middle: start = 0.1 × seed.x = 0.05.
    auto at = [&](float progress) {
        auto picture = drawShards(corners, atlas, 6, 64, 36, {0, 0}, {progress, 50, 50, 1}, {mx, my}, 20);
        EXPECT_TRUE(picture);
        return picture ? ravelmoss::testing::render(*picture) : Frame{};
    };
    Frame rest = at(0.05f);
    expectPixel(rest.at(12, 20), white, 0.02f, "at rest");
    expectPixel(rest.at(20, 12), white, 0.02f, "at rest");
    expectPixel(rest.at(30, 30), clear, 1e-3f, "outside");
    Frame done = at(0.65f);
    for (double y = 0; y < 36; y += 4)
        for (double x = 0; x < 64; x += 4) expectPixel(done.at(x, y), clear, 1e-3f, "gone");
}

// The decoding kernel compiles and renders finite values through every way
// its picture is decoded and written.
class SpriteKernels : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(SpriteKernels, compileAndRenderFiniteValues)
{
    for (const auto& p : image::checkKernels({"spriteDecode"}, GetParam())) ADD_FAILURE() << p.name << ": " << p.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, SpriteKernels, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace

} // namespace spritePassTests
