// The wipes and shapes: where each mask lets the incoming picture through at
// a known progress, how softness blurs the edge, the flash's veil over the
// cut and the iris closing on the middle when there is no face.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/wipe/Flash.h"
#include "core/transitions/scripted/wipe/IrisIn.h"
#include "core/transitions/scripted/wipe/ShapeWipe.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "platform/image/filters/Filters.h"

#include "platform/image/Kernel.h"
#include "platform/image/KernelCheck.h"
#include "platform/image/RenderHeadroom.h"

#include <algorithm>
#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::wipeTransitionTests {
namespace {

using namespace testing;
using image::Image;

const Rect frame{0, 0, 64, 36};
const RGBA A{0.8f, 0.2f, 0.1f, 1};
const RGBA B{0.1f, 0.3f, 0.9f, 1};

Frame draw(TransitionKind kind, double p, std::optional<double> softness = 1.0)
{
    return testing::render(TransitionRenderer::render(solid(A), solid(B), kind, p, frame, 30, softness));
}

TEST(ShapeWipes, hardEdgesLieWhereTheShapesPutThem)
{
    // Pixels named by their lower-left corner on the 64 × 36 frame; each lies
    // wholly inside or outside the shape, clear of its antialiased edge.
    struct Probe {
        TransitionKind kind;
        double progress;
        int x, y;
        bool incoming;
    };
    const Probe probes[] = {
        // A band 0.5 × (64 + 1) wide about x = 32: from 15.75 to 48.25.
        {TransitionKind::barnDoor, 0.5, 32, 18, true},
        {TransitionKind::barnDoor, 0.5, 16, 0, true},
        {TransitionKind::barnDoor, 0.5, 47, 35, true},
        {TransitionKind::barnDoor, 0.5, 14, 18, false},
        {TransitionKind::barnDoor, 0.5, 49, 18, false},
        // A quarter turn: the slice from twelve to three o'clock.
        {TransitionKind::clockWipe, 0.25, 48, 27, true},
        {TransitionKind::clockWipe, 0.25, 62, 34, true},
        {TransitionKind::clockWipe, 0.25, 16, 27, false},
        {TransitionKind::clockWipe, 0.25, 48, 9, false},
        {TransitionKind::clockWipe, 0.25, 16, 9, false},
        // Three quarters: only the upper left quadrant is left.
        {TransitionKind::clockWipe, 0.75, 16, 9, true},
        {TransitionKind::clockWipe, 0.75, 16, 27, false},
        // Outer radius 1.05 R (R = half the diagonal + 2, 38.7), inner half
        // that: the middle and the top centre are in, the corners lie
        // beyond the inner corners of the star.
        {TransitionKind::starWipe, 0.5, 32, 18, true},
        {TransitionKind::starWipe, 0.5, 32, 34, true},
        {TransitionKind::starWipe, 0.5, 0, 0, false},
        {TransitionKind::starWipe, 0.05, 0, 35, false},
        // Squares of 6: at 0.25 the even set is half filled from the left.
        {TransitionKind::checkerboard, 0.25, 1, 33, true},
        {TransitionKind::checkerboard, 0.25, 4, 33, false},
        {TransitionKind::checkerboard, 0.25, 7, 33, false},
        {TransitionKind::checkerboard, 0.25, 7, 27, true},
        {TransitionKind::checkerboard, 0.75, 4, 33, true},
        {TransitionKind::checkerboard, 0.75, 7, 33, true},
        {TransitionKind::checkerboard, 0.75, 10, 33, false},
        // Slats of 3.6: at 0.5 the top 1.8 of each is filled.
        {TransitionKind::blinds, 0.5, 20, 35, true},
        {TransitionKind::blinds, 0.5, 20, 33, false},
        {TransitionKind::blinds, 0.5, 20, 31, true},
        {TransitionKind::blinds, 0.5, 20, 0, false},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(std::string(probe.kind.rawValue()) + " at " + std::to_string(probe.progress));
        expectPixel(draw(probe.kind, probe.progress), probe.x, probe.y, probe.incoming ? B : A, 2e-3f);
    }
}

TEST(ShapeWipes, softnessBlursInnerEdgesAndKeepsTheBorder)
{
    // Softness 20 blurs with a deviation of 8: the pixel on the barn door's
    // edge is half and half, its neighbours inside the band lean to the
    // incoming picture, and the band's overhang keeps its top and bottom
    // rows as clean as its middle.
    const double s = 20;
    const double left = 32 - 0.5 * (64 + s) / 2; // 11
    const Frame soft = draw(TransitionKind::barnDoor, 0.5, s);
    const RGBA edge = soft.at(int(left), 18);
    EXPECT_NEAR(edge[2], (A[2] + B[2]) / 2, 0.06f);
    EXPECT_GT(soft.at(int(left) + 4, 18)[2], edge[2] + 0.1f);
    EXPECT_LT(soft.at(int(left) - 4, 18)[2], edge[2] - 0.1f);
    const float middle = soft.at(32, 18)[2];
    EXPECT_NEAR(soft.at(32, 0)[2], middle, 0.01f);
    EXPECT_NEAR(soft.at(32, 35)[2], middle, 0.01f);
    // Without a softness the edge is 50 wide: even the middle is mixed.
    EXPECT_LT(draw(TransitionKind::barnDoor, 0.5, std::nullopt).at(32, 18)[2], B[2] - 0.05f);
}

TEST(ShapeWipes, onePixelFramesStayFiniteAndFramesRepeat)
{
    for (TransitionKind kind : {TransitionKind::clockWipe, TransitionKind::barnDoor, TransitionKind::starWipe,
                                TransitionKind::checkerboard, TransitionKind::blinds, TransitionKind::flash,
                                TransitionKind::irisIn}) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        const Image one = solid(A, 1, 1), other = solid(B, 1, 1);
        for (double p : {0.1, 0.5, 0.9}) {
            const Frame f = testing::render(TransitionRenderer::render(one, other, kind, p, {0, 0, 1, 1}), {0, 0, 1, 1});
            for (float v : f.rgba)
                EXPECT_TRUE(std::isfinite(v));
        }
        // Drawn twice, a frame is the same.
        EXPECT_EQ(largestDifference(draw(kind, 0.37), draw(kind, 0.37)), 0.0f);
    }
}

TEST(Flash, aWarmVeilHidesTheCutAndTheLightComesFromTheHighlights)
{
    // At the midpoint the veil is opaque: its colour everywhere.
    const RGBA veil{1, linear(0.95f), linear(0.85f), 1};
    expectPixel(draw(TransitionKind::flash, 0.5), 10, 10, veil, 3e-3f);
    expectPixel(draw(TransitionKind::flash, 0.48), 50, 30, veil, 3e-3f);
    // At 0.45 (energy 0.9) it lies at alpha smoothstep(0.8, 0.94, 0.9) =
    // 0.8017 over a dark room lifted 2.6 × 0.9³ stops, its blue by 0.892,
    // with no light above the threshold to glow.
    const RGBA dark{0.1f, 0.1f, 0.1f, 1};
    const float s = 0.80175f, lift = 0.1f * std::exp2(2.6f * 0.729f);
    expectPixel(testing::render(TransitionRenderer::render(solid(dark), solid(B), TransitionKind::flash, 0.45, frame)), 32,
                18, {s * veil[0] + (1 - s) * lift, s * veil[1] + (1 - s) * lift, s * veil[2] + (1 - s) * lift * 0.892f, 1},
                3e-3f);
    // Near the start (energy 0.04) nothing is above the bright-pass
    // threshold of a dull picture: only the blue is pulled down, by 0.48 %.
    expectPixel(draw(TransitionKind::flash, 0.02), 32, 18, {A[0], A[1], A[2] * (1 - 0.12f * 0.04f), 1}, 3e-3f);

    // A white lamp in a grey room glows: beside the lamp the room is lit
    // well above the same room without it, less so further out, and far
    // away not at all.
    const RGBA grey{0.25f, 0.25f, 0.25f, 1};
    const Image lamp = picture(64, 36, [&](int x, int y) {
        return x >= 28 && x < 36 && y >= 14 && y < 22 ? RGBA{1, 1, 1, 1} : grey;
    });
    const Frame lit = testing::render(TransitionRenderer::render(lamp, solid(B), TransitionKind::flash, 0.3, frame));
    const Frame dull =
        testing::render(TransitionRenderer::render(solid(grey), solid(B), TransitionKind::flash, 0.3, frame));
    EXPECT_GT(lit.at(36, 18)[1], dull.at(36, 18)[1] + 0.2f);
    EXPECT_GT(lit.at(40, 18)[1], dull.at(40, 18)[1] + 0.01f);
    EXPECT_NEAR(lit.at(56, 18)[1], dull.at(56, 18)[1], 2e-3f);
    // Warm light: more red than blue beside the lamp.
    EXPECT_GT(lit.at(36, 18)[0] - dull.at(36, 18)[0], lit.at(36, 18)[2] - dull.at(36, 18)[2] + 0.05f);

    // In a high-dynamic-range frame the burst over the lamp burns past
    // white: the lamp lifted by 0.56 stops and the glow screened on top.
    image::RenderHeadroomScope hdr(2.0);
    const Frame burst = testing::render(TransitionRenderer::render(lamp, solid(B), TransitionKind::flash, 0.3, frame));
    EXPECT_GT(burst.at(32, 18)[1], 1.4f);
}

// The flash's own kernels lay its layers together as the shared blends do,
// one after another: in standard and high dynamic range, with and without
// the colour split, while the veil comes and goes. A room of two greys
// with a white lamp and a bright window, so that every layer has light.
TEST(Flash, itsOwnKernelsLayTheLayersTogetherAsTheSharedBlendsDo)
{
    const Rect room{0, 0, 128, 72};
    const Image lit = picture(128, 72, [](int x, int y) {
        if (x >= 60 && x < 68 && y >= 30 && y < 38) return RGBA{1, 1, 1, 1};
        if (x >= 10 && x < 40 && y >= 44 && y < 64) return RGBA{0.95f, 0.9f, 0.6f, 1};
        return x < 90 ? RGBA{0.25f, 0.25f, 0.3f, 1} : RGBA{0.5f, 0.4f, 0.3f, 1};
    });
    for (double headroom : {1.0, 2.0}) {
        const image::RenderHeadroomScope range(headroom);
        // Energy 0.04 (no split), 0.4, 0.6 and 0.9 (the veil at 0.46), and 0.32 on the way out.
        for (double p : {0.02, 0.2, 0.3, 0.45, 0.7}) {
            SCOPED_TRACE(::testing::Message() << "headroom " << headroom << ", progress " << p);
            const Frame one = testing::render(TransitionRenderer::renderFlash(lit, lit, p, room), room);
            const Frame blends = testing::render(
                TransitionRenderer::renderFlash(lit, lit, p, room, TransitionRenderer::FlashLayers::sharedBlends), room);
            EXPECT_LT(largestDifference(one, blends), 2e-3f);
        }
    }
}

// The bright pass is made of each pixel before the light is worked out at
// half size: a lamp one pixel across glows, which the mean of the four
// pixels about it (a quarter of white over a dark room) would not.
TEST(Flash, aLampOnePixelAcrossStillGlows)
{
    const Rect room{0, 0, 128, 72};
    const RGBA grey{0.2f, 0.2f, 0.2f, 1};
    const Image lamp = picture(128, 72, [&](int x, int y) { return x == 64 && y == 36 ? RGBA{1, 1, 1, 1} : grey; });
    // At progress 0.3 (energy 0.6) the threshold is 0.67; the room, lifted
    // 0.43 stops to 0.27, stays below it.
    const Frame f = testing::render(TransitionRenderer::render(lamp, solid(B, 128, 72), TransitionKind::flash, 0.3, room), room);
    const Frame dull =
        testing::render(TransitionRenderer::render(solid(grey, 128, 72), solid(B, 128, 72), TransitionKind::flash, 0.3, room), room);
    EXPECT_GT(f.at(65, 36)[1], dull.at(65, 36)[1] + 0.05f);
    EXPECT_NEAR(f.at(100, 10)[1], dull.at(100, 10)[1], 2e-3f);
}

// The flash as it would be drawn with every layer worked out at full size
// and laid together by the shared blends, over `room`.
Frame flashAtFullSize(const Image& lit, const Rect& room, double progress)
{
    const double m = std::min(room.width, room.height);
    const double e = progress < 0.5 ? 2 * progress : std::pow(2 * (1 - progress), 1.4);
    image::ColorMatrixVectors cooler;
    cooler.b = {0, 0, 1 - 0.12 * e, 0};
    const Image base = image::colorMatrix(ravelmoss::exposureAdjust(lit, 2.6 * e * e * e), cooler).cropped(room);
    const Image bright = brightPass(ravelmoss::exposureAdjust(lit, 1.2 * e * e), room, 0.85 - 0.3 * e);
    struct Row {
        double spread, r, g, b;
    };
    Image glow = Image::constant({0, 0, 0, 1}).cropped(room);
    for (const Row& row : {Row{0.008, 1.0, 0.98, 0.94}, Row{0.035, 1.0, 0.78, 0.5}, Row{0.11, 0.9, 0.5, 0.25}}) {
        image::ColorMatrixVectors tint;
        tint.r = {1.6 * row.r, 0, 0, 0};
        tint.g = {0, 1.6 * row.g, 0, 0};
        tint.b = {0, 0, 1.6 * row.b, 0};
        const Image blurred = image::gaussianBlur(bright.clampedToExtent(), (0.4 + 0.6 * e) * m * row.spread).cropped(room);
        glow = screenBlend(image::colorMatrix(blurred, tint), glow, 1);
    }
    image::ColorMatrixVectors warm;
    warm.g = {0, 0.9, 0, 0};
    warm.b = {0, 0, 0.75, 0};
    const Image tinted = image::colorMatrix(bright, warm);
    auto rays = raysKernel.apply(room, {tinted.clampedToExtent(), image::Vec4{float(room.midX()), float(room.midY()),
                                                                              float(0.15 + 0.6 * e), float(6 * progress)}},
                                 [&](int, const Rect&) { return room; });
    Image light = screenBlend(rays ? *rays : tinted, screenBlend(glow, base, 0.3 + 0.7 * e), 3 * e);
    if (e > 0.05)
        light = rgbSplit(light, 0.004 * m * e, 0);
    const Image veil = Image::constant(image::colorFromSRGB(1.0, 0.95, 0.85)).cropped(room);
    const double v = std::clamp((e - 0.8) / (0.94 - 0.8), 0.0, 1.0);
    return testing::render(withAlpha(veil, v * v * (3 - 2 * v)).compositedOver(light).cropped(room), room);
}

// Its beams break the rays' light into fine streaks that converge on the
// middle of the frame, finest nearest it, where light worked out at a
// reduced size would blur them: over a picture bright all over, whose
// gathered light is even, the flash near the middle is what it is at full
// size, through the burst and on the way out.
TEST(Flash, itsBeamsAreAsFineAsAtFullSizeNearTheMiddle)
{
    const Rect room{0, 0, 256, 144};
    const Image bright = picture(256, 144, [](int, int) { return RGBA{0.95f, 0.9f, 0.8f, 1}; });
    for (double p : {0.2, 0.4, 0.7}) {
        SCOPED_TRACE(::testing::Message() << "progress " << p);
        const Frame drawn = testing::render(TransitionRenderer::renderFlash(bright, bright, p, room), room);
        const Frame full = flashAtFullSize(bright, room, p);
        float worst = 0;
        for (int y = 0; y < 144; ++y)
            for (int x = 0; x < 256; ++x) {
                const double r = std::hypot(x + 0.5 - 128, y + 0.5 - 72);
                if (r < 2 || r > 40) continue;
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(full.at(x, y)[std::size_t(c)] - drawn.at(x, y)[std::size_t(c)]));
            }
        EXPECT_LT(worst, 0.01f);
    }
}

// The flash's light is worked out at reduced size for its cost, and must
// look as the same light worked out at full size does: three Gaussian
// glows of the bright pass (0.8 %, 3.5 % and 11 % of the short side at
// energy 1, tinted and screened), the rays gathered towards the frame's
// middle, laid on the lifted and cooled picture, split and veiled. A room
// with a lamp off the middle and a bright window, through the burst and on
// the way out, where a glow too wide or narrow, or light put a pixel
// aside, shows in the room around them, and light that fades towards the
// frame's edges shows along them. (On a frame this small the reduced light
// differs most near the highlights; at 1080p it is 41 dB or better.)
TEST(Flash, itsLightLooksAsTheSameLightWorkedOutAtFullSize)
{
    const Rect room{0, 0, 128, 72};
    // Soft-edged, as pictures are: a highlight of sharp corners a pixel or
    // two across glows from the reduced picture of it, a little differently.
    auto soft = [](double d) { const double t = std::clamp(d / 3 + 0.5, 0.0, 1.0); return float(t * t * (3 - 2 * t)); };
    const Image lit = picture(128, 72, [&](int x, int y) {
        const float lamp = soft(6 - std::hypot(x + 0.5 - 88, y + 0.5 - 24));
        const float window = std::min(soft(std::min(x + 0.5 - 10, 40 - x - 0.5)), soft(std::min(y + 0.5 - 44, 64 - y - 0.5)));
        const RGBA wall = x < 100 ? RGBA{0.15f, 0.15f, 0.2f, 1} : RGBA{0.4f, 0.3f, 0.2f, 1};
        RGBA c;
        for (int i = 0; i < 3; ++i)
            c[std::size_t(i)] = wall[std::size_t(i)] + lamp * (1 - wall[std::size_t(i)]) +
                                window * (RGBA{0.95f, 0.9f, 0.6f, 1}[std::size_t(i)] - wall[std::size_t(i)]);
        c[3] = 1;
        return c;
    });
    // Energy 0.4, 0.6 and 0.8, and 0.32 on the way out: the root mean
    // square of the difference over the frame, and the darkest the light
    // falls short along the frame's edges.
    double squares = 0;
    int count = 0;
    for (double p : {0.2, 0.3, 0.4, 0.7}) {
        SCOPED_TRACE(::testing::Message() << "progress " << p);
        const Frame drawn = testing::render(TransitionRenderer::renderFlash(lit, lit, p, room), room);
        const Frame full = flashAtFullSize(lit, room, p);
        float shortAtEdges = 0;
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 128; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float d = full.at(x, y)[std::size_t(c)] - drawn.at(x, y)[std::size_t(c)];
                    squares += d * d;
                    ++count;
                    if (x == 0 || y == 0 || x == 127 || y == 71) shortAtEdges = std::max(shortAtEdges, d);
                }
        EXPECT_LT(shortAtEdges, 0.11f);
    }
    EXPECT_LT(std::sqrt(squares / count), 0.013);
}

TEST(IrisIn, closesOnTheMiddleWithoutAFaceAndOpensOnTheIncomingPicture)
{
    // No face: at 0.3 the circle has reached its target 0.255 × 36 = 9.18
    // about the centre (32, 18); its soft edge runs from 8.64 to 9.34.
    const Frame closing = draw(TransitionKind::irisIn, 0.3);
    expectPixel(closing, 32, 18, A, 3e-3f);
    expectPixel(closing, 44, 18, {0, 0, 0, 1}, 2e-3f);
    expectPixel(closing, 0, 0, {0, 0, 0, 1}, 2e-3f);
    // Toward the rim the picture is shaded, by at most 30 %.
    const RGBA rim = closing.at(38, 18);
    EXPECT_LT(rim[0], A[0] - 0.05f);
    EXPECT_GT(rim[0], 0.7f * A[0] - 0.01f);
    // The black hold, and the incoming picture in the same circle.
    for (double p : {0.45, 0.5, 0.55})
        expectPixel(draw(TransitionKind::irisIn, p), 32, 18, {0, 0, 0, 1}, 1e-4f);
    expectPixel(draw(TransitionKind::irisIn, 0.7), 32, 18, B, 3e-3f);
    expectPixel(draw(TransitionKind::irisIn, 0.7), 44, 18, {0, 0, 0, 1}, 2e-3f);
    // At the very start almost the whole frame shows.
    expectPixel(draw(TransitionKind::irisIn, 0.01), 5, 18, A, 5e-3f);
}

// The flash's kernels through every way their samplers decode and their
// output is written, one test per group.
class ShapeKernels : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(ShapeKernels, compileAndRenderFiniteValues)
{
    for (const auto& problem : image::checkKernels({"rays", "flashBright", "flashGlow", "flashLight"}, GetParam()))
        ADD_FAILURE() << problem.name << ": " << problem.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, ShapeKernels, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace ravelmoss::wipeTransitionTests
