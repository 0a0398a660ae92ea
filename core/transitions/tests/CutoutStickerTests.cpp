// The sticker peel and its die-cut silhouettes: the silhouette follows a
// drawn disc matte with its border and is kept per mask object; the sticker
// lifts, peels from the upper right to the lower left showing its white
// backing, and uncovers the incoming picture; without a subject the whole
// picture becomes a rounded card.

#include "core/transitions/TransitionRenderer.h"
#include "core/transitions/scripted/CutoutSticker.h"
#include "core/transitions/tests/ScriptedTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::cutoutStickerTests {
namespace {

using namespace testing;
using image::Image;

const RGBA A{0.8f, 0.2f, 0.1f, 1};
const RGBA B{0.1f, 0.3f, 0.9f, 1};
const Rect wide{0, 0, 320, 180};

// A hard-edged white disc on black over (0, 0, w, h).
Image disc(int w, int h, double cx, double cy, double r)
{
    return picture(w, h, [=](int x, int y) {
        const float v = std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r ? 1.0f : 0.0f;
        return RGBA{v, v, v, 1};
    });
}

// How far the incoming picture has come in at progress 0.3, on its smooth
// ramp from 0.14 to 0.40: t = 0.16 / 0.26 = 0.6154, and 3t² − 2t³ = 0.6700.
constexpr float revealAtPointThree = 0.6700f;

// The grey of a silhouette at a point of the frame, rendered over `bounds`.
float greyAt(const Frame& f, const Rect& bounds, double x, double y)
{
    return f.at(int(x - bounds.x), int(y - bounds.y))[0];
}

TEST(StickerCut, growsTheSubjectByItsBorderBeyondTheFrameAndIsOpaqueBlackElsewhere)
{
    // 256 × 144, disc of radius 40 about (100, 72), border 8, closing 4.
    const Rect extent{0, 0, 256, 144};
    const Image cut = TransitionRenderer::stickerCut(disc(256, 144, 100, 72, 40), extent, 8, 4);
    const Rect outer{-16, -16, 288, 176};
    EXPECT_EQ(cut.extent().rect(), outer);
    const Frame f = render(cut, outer);
    EXPECT_GT(greyAt(f, outer, 100, 72), 0.95f);
    // The border reaches 8 beyond the subject: white 4 out, black 14 out.
    for (double angle : {0.0, 1.3, 2.6, 4.0, 5.2}) {
        SCOPED_TRACE(angle);
        EXPECT_GT(greyAt(f, outer, 100 + 44 * std::cos(angle), 72 + 44 * std::sin(angle)), 0.8f);
        EXPECT_LT(greyAt(f, outer, 100 + 54 * std::cos(angle), 72 + 54 * std::sin(angle)), 0.1f);
    }
    // Opaque black, not transparent, away from the sticker.
    for (auto [x, y] : {std::pair{240.0, 130.0}, {-12.0, -12.0}, {268.0, 156.0}})
        expectPixel(f, int(x - outer.x), int(y - outer.y), {0, 0, 0, 1}, 0.01f);

    // A subject touching the frame's edge carries on beyond it: the mask is
    // clamped before it is shaped.
    const Image edge = TransitionRenderer::stickerCut(disc(256, 144, 0, 72, 30), extent, 8, 4);
    const Frame e = render(edge, outer);
    EXPECT_GT(greyAt(e, outer, -10, 72), 0.9f);
    EXPECT_LT(greyAt(e, outer, -10, 130), 0.1f);

    // An empty mask gives an all-black silhouette.
    const Frame none = render(TransitionRenderer::stickerCut(solid({0, 0, 0, 1}, 256, 144), extent, 8, 4), outer);
    EXPECT_EQ(countPixels(none, [](RGBA c) { return c[0] > 0.01f || c[3] < 0.99f; }), 0);
}

TEST(StickerCut, keepsTheLastSixSilhouettesByMaskObjectAndSettings)
{
    const Rect extent{0, 0, 64, 36};
    const Image mask = disc(64, 36, 30, 18, 8);
    const Image first = TransitionRenderer::stickerCut(mask, extent, 2, 1);
    // The same object with the same settings: the stored silhouette itself.
    EXPECT_EQ(TransitionRenderer::stickerCut(mask, extent, 2, 1).node(), first.node());
    // An equal mask made anew, or the extent moved by a pixel, is shaped again.
    EXPECT_NE(TransitionRenderer::stickerCut(disc(64, 36, 30, 18, 8), extent, 2, 1).node(), first.node());
    EXPECT_NE(TransitionRenderer::stickerCut(mask, extent.offsetBy(1, 0), 2, 1).node(), first.node());
    EXPECT_NE(TransitionRenderer::stickerCut(mask, extent, 2, 1.5).node(), first.node());
    // Four more, and the first has left the six: it is shaped again.
    std::vector<Image> others;
    for (int i = 0; i < 4; ++i) others.push_back(disc(64, 36, 20 + i, 18, 8));
    for (const Image& other : others) TransitionRenderer::stickerCut(other, extent, 2, 1);
    EXPECT_EQ(TransitionRenderer::CutStore::shared().size(), TransitionRenderer::CutStore::capacity);
    const Image again = TransitionRenderer::stickerCut(mask, extent, 2, 1);
    EXPECT_NE(again.node(), first.node());
    EXPECT_LT(largestDifference(render(again, {-4, -4, 72, 44}), render(first, {-4, -4, 72, 44})), 1e-6f);
}

Frame peel(double p, const std::optional<Image>& matte, const Image& from = solid(A, 320, 180),
           const Image& to = solid(B, 320, 180))
{
    return render(TransitionRenderer::render(from, to, TransitionKind::stickerPeel, p, wide, 30, std::nullopt,
                                             std::nullopt, std::nullopt, matte),
                  wide);
}

TEST(StickerPeel, liftsTheMattedSubjectPeelsItFromTheUpperRightAndUncoversTheIncomingPicture)
{
    // The subject: a disc of radius 40 about (100, 90) in a 320 × 180 frame
    // (s = 180: border 3.24).
    const Image matte = disc(320, 180, 100, 90, 40);
    // Just after the start: the subject alone over the same picture, with
    // no border, foil, sheen or shadow.
    EXPECT_LT(largestDifference(peel(0.01, matte), render(solid(A, 320, 180), wide)), 2e-3f);

    // At 0.3 the incoming picture is fading in beneath (reveal = ramp(0.14,
    // 0.40)), and the border ring around the disc shines, pale and bright.
    const Frame lifted = peel(0.3, matte);
    expectPixel(lifted, 300, 170, mix(A, B, revealAtPointThree), 3e-3f);
    // The incoming picture comes in steadily: more of it at each later moment.
    float previousBlue = 0;
    for (double p : {0.15, 0.22, 0.3, 0.36, 0.39}) {
        const float blue = peel(p, matte).at(300, 170)[2];
        EXPECT_GT(blue, previousBlue + 0.01f) << p;
        previousBlue = blue;
    }
    for (double angle : {0.5, 2.0, 3.5, 5.0}) {
        const RGBA c = lifted.at(int(100 + 41.6 * std::cos(angle)), int(90 + 41.6 * std::sin(angle)));
        EXPECT_GT(std::min({c[0], c[1], c[2]}), 0.45f) << angle;
    }

    // At 0.7 the fold line (z ≈ 111, curl radius 9.7) has passed the disc's
    // middle: there the paper is gone and the incoming picture shows; lower
    // left of it the folded flap lies on top, white backing up (0.95, 0.95,
    // 0.93) × 0.96.
    const Frame peeling = peel(0.7, matte);
    expectPixel(peeling, 100, 90, B, 3e-3f);
    expectPixel(peeling, 70, 70, {0.912f, 0.912f, 0.8928f, 1}, 5e-3f);
    // Outside the sticker, away from its shadows, the incoming picture.
    expectPixel(peeling, 250, 40, B, 3e-3f);

    // From 0.98 nothing of the sticker, its curl or its flap is in the frame.
    EXPECT_LT(largestDifference(peel(0.985, matte), render(solid(B, 320, 180), wide)), 2e-3f);
}

TEST(StickerPeel, withoutASubjectTheWholePictureBecomesARoundedCardOverBlack)
{
    const Image from = solid(A, 320, 180), to = solid(B, 320, 180);
    auto card = [&](double p) {
        return render(TransitionRenderer::renderStickerPeel(from, to, std::nullopt, p, wide), wide);
    };
    // Just after the start the card fills the frame with square corners.
    const Frame start = card(0.001);
    // (the edge pixels mix a trace of the white card behind the squeezed picture).
    for (auto [x, y] : {std::pair{0, 0}, {319, 179}, {160, 90}}) expectPixel(start, x, y, A, 6e-3f);

    // By 0.18 it has shrunk to 84 % of the frame, (25.6, 14.4) to (294.4,
    // 165.6), with corners of radius 6.48 and a border of 3.24; around it
    // the incoming picture fades in over black.
    const Frame shrunk = card(0.3);
    const RGBA around = scaled(B, revealAtPointThree);
    expectPixel(shrunk, 10, 90, around, 3e-3f);
    expectPixel(shrunk, 160, 5, around, 3e-3f);
    // Cut off by the rounded corner: the picture beneath, in the card's soft
    // shadow, not its white border.
    expectPixel(shrunk, 26, 15, around, 0.05f);
    const RGBA border = shrunk.at(27, 90);
    EXPECT_GT(std::min({border[0], border[1], border[2]}), 0.45f);
    const RGBA inside = shrunk.at(160, 90);
    EXPECT_GT(inside[0], inside[2] + 0.2f); // the outgoing picture, on foil

    // Through the dispatch, a flat picture with no subject still peels.
    expectPixel(peel(0.985, std::nullopt), 160, 90, B, 3e-3f);
}

TEST(StickerPeel, isFiniteRepeatableAndKeepsLightAboveWhite)
{
    expectFiniteAndRepeatable(TransitionKind::stickerPeel);
    image::RenderHeadroomScope headroom(2.0);
    const Image bright = solid({2.5f, 2.5f, 2.5f, 1}, 320, 180);
    EXPECT_GT(peel(0.999, disc(320, 180, 100, 90, 40), solid(A, 320, 180), bright).at(160, 90)[1], 2.0f);
    EXPECT_GT(peel(0.3, disc(320, 180, 100, 90, 40), solid(A, 320, 180), bright).at(300, 170)[1], 1.2f);
    // Bad progress and a matte with nothing in it draw without failing.
    const Frame nan = peel(std::nan(""), solid({0, 0, 0, 1}, 320, 180));
    expectPixel(nan, 10, 10, A);
}

} // namespace
} // namespace ravelmoss::cutoutStickerTests
