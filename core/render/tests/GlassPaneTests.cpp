// The broken pane and the shattered-glass transition drawn with it.

#include "core/render/stage/GlassPane.h"
#include "core/render/stage/ShatteredGlass.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace glassPaneTests {

using namespace ravelmoss;
using namespace ravelmoss::Stage;
using ravelmoss::testing::flat;
using ravelmoss::testing::Frame;

namespace {

// Turns an sRGB-encoded level into linear light, the scale in which the flat pictures and rendered
// frames here hold their values. decode(0.5) is about 0.214, the grey used as a literal in the
// start-and-end test.
double decode(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

// Signed shoelace area: positive when the corners run counter-clockwise with y up, negative when
// clockwise, 0 for an empty polygon. The sign lets the tiling test check winding and size with one
// function.
double area(const Polygon& p)
{
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The modulo joins the last corner back to the first; without that edge the sum is wrong
        // unless the outline happens to pass through the origin.
        const Float2 u = p[i], v = p[(i + 1) % p.size()];
        a += double(u.x) * v.y - double(u.y) * v.x;
    }
    return a / 2;
}

} // namespace

TEST(GlassPane, crackCellsTileThePane)
{
    struct Case {
        double aspect;
        std::size_t cells, shards;
    };
    // These counts are exact, so a change to the crack pattern shows up here. At 4:3 the pane
    // holds three shards fewer than there are cells (131 of 134), hence the separate columns.
    for (Case c : {Case{16.0 / 9.0, 151, 151}, Case{4.0 / 3.0, 134, 131}}) {
        const float W = 20.0f * float(c.aspect);
        const auto cells = Pane::shardPolygons(W, 20, {0.46f * W, 0.56f * 20});
        EXPECT_EQ(cells.size(), c.cells) << c.aspect;
        double total = 0;
        for (const Polygon& p : cells) {
            EXPECT_GT(area(p), 0) << "counter-clockwise";
            total += area(p);
        }
        // A gap lowers the sum and an overlap raises it. The tolerance grows with the width: at
        // 16:9 the pane covers about 711 and may be off by about 0.36.
        EXPECT_NEAR(total, double(W) * 20, 1e-2 * W) << c.aspect;
        const auto pane = Pane::init(W, 20);
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->shards.size(), c.shards) << c.aspect;
    }
}

TEST(GlassPane, clippingKeepsThePartInside)
{
    const Polygon square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    const Polygon shifted{{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    // The squares share only the unit square from (1, 1) to (2, 2).
    EXPECT_NEAR(area(Pane::clip(shifted, square)), 1.0, 1e-6);
    EXPECT_TRUE(Pane::clip({{5, 5}, {6, 5}, {6, 6}}, square).empty());
    // A triangle wholly inside comes back at full size: 0.5 × 0.5 / 2 = 0.125.
    EXPECT_NEAR(area(Pane::clip({{0.5f, 0.5f}, {1, 0.5f}, {1, 1}}, square)), 0.125, 1e-6);
}

TEST(GlassPane, shardsAreDeterministicAndLeaveNearestFirst)
{
    const float W = 20.0f * 16 / 9;
    const auto a = Pane::init(W, 20), b = Pane::init(W, 20);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->shards, b->shards);
    EXPECT_EQ(a->shapes->vertices(), b->shapes->vertices());
    const Float2 impact{0.46f * W, 11.2f};
    float latest = 0;
    for (const auto& s : a->shards) {
        const float d = std::hypot(s.rest.position.x - impact.x, s.rest.position.y - impact.y);
        // The divisor is the distance from the blow to the farthest corner, (W, 0), about 22.2
        // here. Only shards resting within 0.08 of that, roughly 1.8 units, must leave in the
        // earliest window.
        if (d / std::hypot(0.54f * W, 11.2f) < 0.08f) {
            EXPECT_GE(s.release, 0.17f);
            EXPECT_LE(s.release, 0.22f);
        }
        latest = std::max(latest, s.release);
        EXPECT_GE(s.catching, 0.4f);
        EXPECT_LE(s.catching, 1.0f);
        // Resting until released, then falling, away from the camera.
        EXPECT_EQ(s.pose(s.release).position, s.rest.position);
        const Pose later = s.pose(s.release + 0.2f);
        EXPECT_LT(later.position.y, s.rest.position.y);
        EXPECT_LT(later.position.z, 0);
    }
    EXPECT_LE(latest, 1.42f);
    // Also fails if there were no shards at all, when the loop above would have checked nothing.
    EXPECT_GT(latest, 1.0f);
}

TEST(GlassPane, cacheKeepsThreeProportions)
{
    Pane::Cache cache(3);
    auto wide = Pane::paneValue(cache, {35.5f, 20}, 35.5f, 20);
    auto classic = Pane::paneValue(cache, {26.6f, 20}, 26.6f, 20);
    ASSERT_TRUE(wide && classic);
    EXPECT_NE(wide, classic);
    // A hit returns the same pane but does not renew its place: wide stays the oldest, so the
    // fourth proportion pushes it out and classic moves to the front.
    EXPECT_EQ(Pane::paneValue(cache, {35.5f, 20}, 35.5f, 20), wide);
    Pane::paneValue(cache, {20, 20}, 20, 20);
    Pane::paneValue(cache, {11.25f, 20}, 11.25f, 20);
    const auto entries = cache.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.front().second, classic); // the oldest went
}

TEST(ShatteredGlass, startsWithThePictureAndEndsWithTheTarget)
{
    const image::Image from = flat({0.214f, 0.214f, 0.214f, 1}), to = flat({0.1f, 0.5f, 0.9f, 1});
    const Rect extent{0, 0, 64, 36};
    const Frame start = ravelmoss::testing::render(TransitionRenderer::renderShatteredGlass(from, to, 0.0, extent));
    const Frame end = ravelmoss::testing::render(TransitionRenderer::renderShatteredGlass(from, to, 1.0, extent));
    // Steps of 7 and 5 reach columns 0 and 63 and rows 0 and 35, so the borders are compared too.
    for (int x = 0; x < 64; x += 7)
        for (int y = 0; y < 36; y += 5) {
            ravelmoss::testing::expectPixel(start.at(x, y), {0.214f, 0.214f, 0.214f, 1}, 0.003f, "start");
            ravelmoss::testing::expectPixel(end.at(x, y), {0.1f, 0.5f, 0.9f, 1}, 0.003f, "end");
        }
}

TEST(ShatteredGlass, theGlassCopyShowsThePictureUnderASheen)
{
    // At 0.04 the flat picture has faded and no crack has started: the glass
    // copy alone, the picture (0.5 encoded) × (1 − glance 0.04) + sky × 0.04
    // + a faint glint, about 0.525 encoded.
    const image::Image from = flat({float(decode(0.5)), float(decode(0.5)), float(decode(0.5)), 1});
    const image::Image to = flat({0, 0, 0, 1});
    const Frame glass = ravelmoss::testing::render(TransitionRenderer::renderShatteredGlass(from, to, 0.04, {0, 0, 64, 36}));
    // decode(0.525) is about 0.238 against 0.214 for the bare picture; the tolerance is smaller
    // than that gap, so a missing sheen fails.
    EXPECT_NEAR(glass.at(10, 8)[0], decode(0.525), 0.015);
    EXPECT_GT(glass.at(10, 8)[0], decode(0.5));
    // At 0.02 half the flat picture lies over it.
    const Frame half = ravelmoss::testing::render(TransitionRenderer::renderShatteredGlass(from, to, 0.02, {0, 0, 64, 36}));
    EXPECT_NEAR(half.at(10, 8)[0], 0.5 * decode(0.5) + 0.5 * glass.at(10, 8)[0], 0.003);
}

TEST(ShatteredGlass, shardsFlyOffNearestFirstAndRepeatExactly)
{
    // The target has no red, so red in a later pixel can only come from the glass.
    const image::Image from = flat({0.8f, 0.8f, 0.8f, 1}), to = flat({0, 0, 1, 1});
    // At this size the blow falls at (29.4, 20.2), hence the pixel (29, 20) below.
    const Rect extent{0, 0, 64, 36};
    const Frame a = ravelmoss::testing::render(TransitionRenderer::renderShatteredGlass(from, to, 0.5, extent));
    const Frame b = ravelmoss::testing::render(TransitionRenderer::renderShatteredGlass(from, to, 0.5, extent));
    EXPECT_EQ(a.rgba, b.rgba);
    // The blow's neighbourhood (0.46, 0.56 of the frame) is clear by now;
    // the far corners still hold glass.
    ravelmoss::testing::expectPixel(a.at(29, 20), {0, 0, 1, 1}, 0.003f, "at the blow");
    EXPECT_GT(a.at(1, 1)[0], 0.3f);
    EXPECT_GT(a.at(62, 34)[0], 0.3f);
}

TEST(ShatteredGlass, badInputGivesThePicturesUnchanged)
{
    const image::Image from = flat({1, 0, 0, 1}), to = flat({0, 1, 0, 1});
    // Comparing nodes asks for the very input image, not a render that merely looks like it.
    // Without a usable extent, progress picks the side: 0.3 gives the first picture, 0.7 the
    // second; a NaN progress gives the first.
    EXPECT_EQ(TransitionRenderer::renderShatteredGlass(from, to, NAN, {0, 0, 64, 36}).node(), from.node());
    EXPECT_EQ(TransitionRenderer::renderShatteredGlass(from, to, 0.3, {0, 0, 0, 0}).node(), from.node());
    EXPECT_EQ(TransitionRenderer::renderShatteredGlass(from, to, 0.7, {0, 0, 64, 0}).node(), to.node());
    EXPECT_EQ(TransitionRenderer::renderShatteredGlass(from, to, 0.7, {0, 0, NAN, 36}).node(), to.node());
}

} // namespace glassPaneTests
