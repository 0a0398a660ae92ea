#include "core/transitions/BuiltInTransitions.h"
#include "core/transitions/ClassicTransitions.h"
#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/tests/TransitionTestSupport.h"

#include "core/render/CompositingPrimitives.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::classicTransitionTests {
namespace {

using namespace testing;
using image::Image;

const Rect frame{0, 0, 64, 36};
const RGBA A{0.8f, 0.2f, 0.1f, 1};
const RGBA B{0.1f, 0.3f, 0.9f, 1};

Frame classic(TransitionKind kind, double p, double softness = 50)
{
    return testing::render(TransitionRenderer::renderClassic(kind, solid(A), solid(B), p, frame, softness));
}

TEST(Classic, filteredDissolvesMixOnTheirOwnCurves)
{
    // Blurs and cells of a plain colour keep the colour; what differs is
    // how much of the incoming picture shows.
    expectPixel(classic(TransitionKind::blurDissolve, 0.5), 32, 18, mix(A, B, 0.5f));
    expectPixel(classic(TransitionKind::blurDissolve, 0.2), 1, 1, mix(A, B, 0.2f));
    // smoothstep(0.3, 0.7, 0.4) = 0.25² · (3 − 0.5) = 0.15625
    expectPixel(classic(TransitionKind::zoomBlur, 0.4), 32, 18, mix(A, B, 0.15625f));
    // smoothstep(0.35, 0.65, 0.6) = (5/6)² · (3 − 5/3) = 0.925926
    expectPixel(classic(TransitionKind::mosaic, 0.6), 32, 18, mix(A, B, 0.925926f));
    // Before the incoming picture's curve starts, the outgoing one alone.
    expectPixel(classic(TransitionKind::zoomBlur, 0.2), 32, 18, A, 1e-3f);
    expectPixel(classic(TransitionKind::mosaic, 0.3), 5, 5, A, 1e-3f);
    // A half-transparent incoming picture lets the outgoing one through its
    // own alpha too: 0.15625 × B/2 over A leaves A × (1 − 0.078125).
    const RGBA halfB{B[0] / 2, B[1] / 2, B[2] / 2, 0.5f};
    const Frame through = testing::render(
        TransitionRenderer::renderClassic(TransitionKind::zoomBlur, solid(A), solid(halfB), 0.4, frame, 50));
    const float k = 0.15625f, under = 1 - k * 0.5f;
    expectPixel(through, 32, 18, {k * halfB[0] + under * A[0], k * halfB[1] + under * A[1], k * halfB[2] + under * A[2], 1},
                2e-3f);
}

// Each picture filtered with its edges repeated, cropped to the frame, the
// incoming one at its alpha over the outgoing one, as the dissolves through
// a filter are defined; whether the incoming picture is opaque all over
// (then the blurs mix the two and blur them once) or has a clear hole in
// it, and for video frames too.
TEST(Classic, filteredDissolvesAreTheFilteredPicturesMixedWhateverTheIncomingAlpha)
{
    const Image from = picture(64, 36, [](int x, int y) {
        return RGBA{0.1f + 0.8f * float((x / 4 + y / 3) % 2), 0.3f, 0.05f * float(x % 7), 1};
    });
    const Image to = picture(64, 36, [](int x, int y) { return RGBA{0.02f * float(y), 0.9f * float((x / 5) % 2), 0.4f, 1}; });
    const Image holed = picture(64, 36, [](int x, int y) {
        return x > 20 && x < 44 && y > 10 && y < 26 ? RGBA{0, 0, 0, 0} : RGBA{0.02f * float(y), 0.9f * float((x / 5) % 2), 0.4f, 1};
    });
    const double m = 36, cx = 32, cy = 18;
    auto reference = [&](TransitionKind kind, const Image& out, const Image& in, double p) {
        const double bell = std::sin(std::numbers::pi * p);
        auto filter = [&](const Image& picture) -> Image {
            const Image edged = picture.clampedToExtent();
            if (kind == TransitionKind::zoomBlur)
                return image::zoomBlur(edged, {cx, cy, 0, 0}, float(bell * m * 0.12)).cropped(frame);
            if (kind == TransitionKind::mosaic)
                return image::applyFilter("Pixellate", {{"inputImage", edged},
                                                        {"inputCenter", image::FilterVector{cx, cy, 0, 0}},
                                                        {"inputScale", double(float(std::max(bell * m * 0.1, 1.0)))}})
                    ->cropped(frame);
            return image::gaussianBlur(edged, float(bell * m * 0.04)).cropped(frame);
        };
        auto curve = [&](double e0, double e1) {
            const double c = std::clamp((p - e0) / (e1 - e0), 0.0, 1.0);
            return c * c * (3 - 2 * c);
        };
        const double a = kind == TransitionKind::zoomBlur ? curve(0.3, 0.7) : kind == TransitionKind::mosaic ? curve(0.35, 0.65) : p;
        return testing::render(withAlpha(filter(in), a).compositedOver(filter(out)));
    };
    for (TransitionKind kind : {TransitionKind::zoomBlur, TransitionKind::blurDissolve, TransitionKind::mosaic})
        for (const Image* in : {&to, &holed})
            for (double p : {0.4, 0.55, 0.85}) {
                SCOPED_TRACE(::testing::Message() << kind.rawValue() << (in == &to ? ", opaque" : ", holed") << " at " << p);
                const Frame drawn = testing::render(TransitionRenderer::renderClassic(kind, from, *in, p, frame, 50));
                EXPECT_LT(largestDifference(drawn, reference(kind, from, *in, p)), 2e-3f);
            }
    // Video frames, whose sampler blends the codes between pixels: black
    // and white stripes three pixels wide, across and up.
    auto stripes = [](bool across) {
        image::PixelBuffer b = image::PixelBuffer::allocate(64, 36, image::PixelFormat::nv12, image::ColorTags::bt709());
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) b.row(0, y)[x] = ((across ? x : y) / 3) % 2 ? 235 : 16;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 64; ++x) b.row(1, y)[x] = 128;
        return Image::fromPixelBuffer(b);
    };
    const Image columns = stripes(true), rows = stripes(false);
    for (TransitionKind kind : {TransitionKind::zoomBlur, TransitionKind::blurDissolve, TransitionKind::mosaic})
        for (double p : {0.4, 0.55}) {
            SCOPED_TRACE(::testing::Message() << kind.rawValue() << " of video frames at " << p);
            const Frame drawn = testing::render(TransitionRenderer::renderClassic(kind, columns, rows, p, frame, 50));
            EXPECT_LT(largestDifference(drawn, reference(kind, columns, rows, p)), 2e-3f);
        }
}

TEST(Classic, theBlurDissolveBlursBothPicturesMidway)
{
    // A sharp vertical edge in the outgoing picture, nothing incoming: at
    // 0.5 the blur's sigma is 0.04 · 36 = 1.44 pixels, so the pixel beside
    // the edge takes part of the other side; near the ends it stays sharp.
    const Image edge = picture(64, 36, [](int x, int) { return x < 32 ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1}; });
    const Image clear = solid({0, 0, 0, 0});
    auto at = [&](double p) {
        return testing::render(TransitionRenderer::renderClassic(TransitionKind::blurDissolve, edge, clear, p, frame, 50))
            .at(32, 18)[0];
    };
    // Pixel 32 (centre 32.5) under a Gaussian of sigma 1.44 about the edge
    // at 32: Φ(−0.5/1.44) ≈ 0.364.
    EXPECT_NEAR(at(0.5), 0.364f, 0.03f);
    EXPECT_NEAR(at(0.001), 0.0f, 0.01f);
}

TEST(Classic, zoomsFadeTheScaledPicture)
{
    expectPixel(classic(TransitionKind::zoomIn, 0.5), 32, 18, mix(A, B, 0.5f));
    expectPixel(classic(TransitionKind::zoomOut, 0.25), 32, 18, mix(A, B, 0.25f));
}

TEST(Classic, circlesOpenFromTheCentreWithASoftRim)
{
    // R = hypot(64, 36)/2 = 36.715; at 0.5 with softness 1 the outer radius
    // is 0.5 · 37.715 = 18.86.
    const Frame open = classic(TransitionKind::circleOpen, 0.5, 1);
    expectPixel(open, 32, 18, B);
    expectPixel(open, 42, 18, B);  // 10.5 from the centre
    expectPixel(open, 52, 18, A);  // 20.5
    expectPixel(open, 2, 2, A);
    const Frame close = classic(TransitionKind::circleClose, 0.5, 1);
    expectPixel(close, 32, 18, A);
    expectPixel(close, 2, 2, B);
    // Early on, with a circle smaller than the rim, the centre is only
    // partly the incoming picture: at 0.01 with softness 50, r1 = 0.01 ·
    // 86.715 = 0.867 and the centre's grey g = 0.0173, and the pixel centre
    // 0.707 from the circle's centre is only (1 − 0.707/0.867) of the way in.
    const float g = 0.0173f * float(1 - std::sqrt(0.5) / 0.86715);
    expectPixel(classic(TransitionKind::circleOpen, 0.01), 32, 18, mix(A, B, g), 2e-3f);
}

TEST(Classic, theFlipIsBlackEdgeOnAndTheDoorwayShowsOnlyTheGrownPictureAtTheEnd)
{
    const Frame edgeOn = classic(TransitionKind::flip, 0.5);
    for (auto [x, y] : {std::pair{32, 18}, {2, 2}, {60, 30}})
        expectPixel(edgeOn, x, y, {0, 0, 0, 1});
    // A quarter in the card shows the outgoing picture turned by 45°, shaded
    // 0.45 + 0.55 · cos 45°; its projection spans less than the frame.
    const float shade = 0.45f + 0.55f * float(std::cos(std::numbers::pi / 4));
    const Frame quarter = classic(TransitionKind::flip, 0.25);
    expectPixel(quarter, 32, 18, scaled(A, shade));
    expectPixel(quarter, 1, 18, {0, 0, 0, 1});
    const Frame door = classic(TransitionKind::doorway, 0.995);
    for (auto [x, y] : {std::pair{32, 18}, {2, 2}, {60, 30}})
        expectPixel(door, x, y, B);
}

TEST(Classic, theCubeShowsTwoEqualFacesHalfway)
{
    const float shade = 0.45f + 0.55f * float(std::cos(std::numbers::pi / 4));
    const Frame f = classic(TransitionKind::cube, 0.5);
    expectPixel(f, 16, 18, scaled(A, shade));
    expectPixel(f, 48, 18, scaled(B, shade));
    // The outgoing face's far edge lies at 32 − 45.25 · 96/128 = −1.9,
    // 13.6 high about the middle, so the top-left corner is black.
    expectPixel(f, 0, 35, {0, 0, 0, 1});
}

TEST(BuiltIn, filtersTakeSizesFromTheFrame)
{
    const Image a = solid(A), b = solid(B);
    for (TransitionKind kind : {TransitionKind::copyMachine, TransitionKind::barsSwipe, TransitionKind::pageCurl,
                                TransitionKind::pageCurlRight, TransitionKind::ripple, TransitionKind::swipe})
        EXPECT_TRUE(TransitionRenderer::renderBuiltInTransition(kind, a, b, frame)) << kind.rawValue();
    EXPECT_FALSE(TransitionRenderer::renderBuiltInTransition(TransitionKind::crossDissolve, a, b, frame));
    EXPECT_FALSE(TransitionRenderer::renderBuiltInTransition(TransitionKind::flash, a, b, frame));
}

TEST(BuiltIn, theBarsSwipeIsHalfDoneMidway)
{
    // Bars across the frame wipe the incoming picture in from the left
    // (angle π): midway the left edge is new and the right edge old.
    const Frame f = testing::render(
        TransitionRenderer::render(solid(A), solid(B), TransitionKind::barsSwipe, 0.5, frame));
    int incoming = 0;
    for (int x = 0; x < 64; ++x)
        incoming += f.at(x, 18)[2] > 0.5f;
    EXPECT_GT(incoming, 8);
    EXPECT_LT(incoming, 56);
}

TEST(BuiltIn, shadingPictures)
{
    // Linear: white at alpha 0.7 at the top-left corner, clear at the
    // bottom-right (premultiplied in the working space).
    const Frame linear = testing::render(TransitionRenderer::linearShadingImage(frame));
    EXPECT_NEAR(linear.at(0, 35)[3], 0.7f, 0.03f);
    EXPECT_NEAR(linear.at(63, 0)[3], 0.0f, 0.03f);
    EXPECT_NEAR(linear.at(32, 18)[3], 0.35f, 0.03f);
    // Radial: always 100 × 100 at the origin; clear within 20 of (50, 50),
    // 0.6 from 50 out.
    const Image radial = TransitionRenderer::radialShadingImage();
    EXPECT_EQ(radial.extent().rect(), (Rect{0, 0, 100, 100}));
    const Frame r = testing::render(radial, {0, 0, 100, 100});
    EXPECT_NEAR(r.at(50, 50)[3], 0.0f, 1e-3f);
    EXPECT_NEAR(r.at(0, 0)[3], 0.6f, 1e-3f);
    EXPECT_NEAR(r.at(50, 84)[3], 0.6f * (34.5f - 20) / 30, 0.02f);
}

} // namespace
} // namespace ravelmoss::classicTransitionTests
