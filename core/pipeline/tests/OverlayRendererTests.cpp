#include "core/pipeline/LayerImage.h"
#include "core/pipeline/OverlayRenderer.h"

#include "PipelineTestSupport.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace overlayRendererTests {
namespace {

using namespace testing;

const image::Image picture = image::Image::constant({0.2f, 0.4f, 0.6f, 1}).cropped({0, 0, 32, 18});

OverlayClip overlay(OverlayFrame place = {0.5, 0.5, 0.5})
{
    return OverlayClip(UUID::random(), UUID::random(), 0, 25, 100, 0, place);
}

TEST(OverlayRenderer, fadesScaleTheOpacity)
{
    OverlayClip o = overlay();
    o.fadeIn = 9;
    o.fadeOut = 4;
    o.opacity = 0.8;
    // Frame 100 is the first (0.1 of the fade-in), 124 the last (0.2 of the fade-out).
    const std::pair<std::int64_t, double> cases[] = {{100, 0.08}, {109, 0.8}, {115, 0.8}, {124, 0.16}};
    for (auto [frame, alpha] : cases) {
        const auto layer = OverlayRenderer::render(o, picture, frame, 64, 36);
        ASSERT_TRUE(layer.has_value()) << frame;
        EXPECT_NEAR(renderWorking(*layer).at(32, 18)[3], alpha, 2e-3) << frame;
    }
    // Fades longer than the overlay: whichever factor is smaller.
    o.opacity = 1;
    o.fadeIn = o.fadeOut = 30;
    EXPECT_NEAR(renderWorking(*OverlayRenderer::render(o, picture, 110, 64, 36)).at(32, 18)[3],
                std::min(11.0 / 31, 15.0 / 31), 2e-3);
}

TEST(OverlayRenderer, degenerateOverlaysDrawNothing)
{
    OverlayClip faded = overlay();
    faded.opacity = 0;
    EXPECT_FALSE(OverlayRenderer::render(faded, picture, 110, 64, 36));
    OverlayClip tiny = overlay({0.5, 0.5, 0.6 / 64});
    EXPECT_FALSE(OverlayRenderer::render(tiny, picture, 110, 64, 36)) << "0.6 pixel wide";
    OverlayClip cropped = overlay();
    cropped.crop = CropRect{1.5, 0, 0.5, 0.5};
    EXPECT_FALSE(OverlayRenderer::render(cropped, picture, 110, 64, 36)) << "a crop outside the picture";
    EXPECT_FALSE(OverlayRenderer::render(overlay(), image::Image(), 110, 64, 36)) << "no picture";
}

TEST(OverlayRenderer, aCropKeepsItsPartOfThePicture)
{
    // Left half A, right half B; the crop (0, 0, 0.5, 0.5) keeps the top-left quarter.
    const image::Image halves = image::Image::constant({1, 0, 0, 1})
                                    .cropped({0, 0, 16, 18})
                                    .compositedOver(image::Image::constant({0, 0, 1, 1}).cropped({0, 0, 32, 18}));
    OverlayClip o = overlay({0.5, 0.5, 0.5});
    o.crop = CropRect{0, 0, 0.5, 0.5};
    const auto layer = OverlayRenderer::render(o, halves, 110, 64, 36);
    ASSERT_TRUE(layer.has_value());
    // 16 × 9 upscaled to 32 wide: 32 × 18 centred.
    EXPECT_EQ(layer->extent().rect(), (Rect{16, 9, 32, 18}));
    expectPixel(renderWorking(*layer).at(40, 18), {1, 0, 0, 1}, 2e-3f, "all of it from the left half");
}

TEST(OverlayRenderer, aBorderWiderThanHalfTheOverlayFillsIt)
{
    OverlayClip o = overlay({0.5, 0.5, 0.25}); // 16 × 9
    o.border = OverlayBorder{10.0 / 36, RGBAColor{0, 1, 0, 1}};
    const auto layer = OverlayRenderer::render(o, picture, 110, 64, 36);
    ASSERT_TRUE(layer.has_value());
    expectPixel(renderWorking(*layer).at(32, 18), {0, 1, 0, 1}, 2e-3f, "centre");
}

TEST(OverlayRenderer, anOverlayPartlyOffTheCanvasIsCut)
{
    const auto layer = OverlayRenderer::render(overlay({0.95, 0.5, 0.5}), picture, 110, 64, 36);
    ASSERT_TRUE(layer.has_value());
    EXPECT_EQ(layer->extent().rect(), (Rect{44.8, 9, 64 - 44.8, 18}));
}

TEST(OverlayRenderer, decodedFramesReducedOnTheProcessorLandAsTheDrawnReductionWould)
{
    // An overlay showing a decoded frame smaller than it is takes the
    // processor's reduction of the frame; the drawn Lanczos reduction of the
    // same picture is the general path. Both must put the same colours in
    // the same places: the quadrants' middles, the overlay's corners (edges
    // repeated, never a fringe of what lies outside) and the transparent
    // canvas around it. On the quadrants' meeting lines the processor's copy
    // differs more: it keeps 4:2:0 chroma at the overlay's size, so a chroma
    // block may straddle a hard colour edge there, as it will anyway once
    // the movie is written in 4:2:0.
    struct Case {
        const char* what;
        int width, height;
        image::Orientation orientation;
        OverlayFrame place;
        double scale;
    };
    const Case cases[] = {
        // 128 × 72 to 32 × 18, centred on whole pixels.
        {"quarter", 128, 72, image::Orientation::up, {0.5, 0.5, 0.5}, 1},
        // 23.68 × 13.32 from x = 7.36: nothing on whole pixels.
        {"fraction", 128, 72, image::Orientation::up, {0.3, 0.55, 0.37}, 1},
        // Stored on its side, shown upright as 128 × 72.
        {"turned", 72, 128, image::Orientation::right, {0.5, 0.5, 0.5}, 1},
        // A 128 × 72 canvas previewed at half size.
        {"preview", 128, 72, image::Orientation::up, {0.5, 0.5, 0.5}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const image::PixelBuffer frame = quadrantFrame(c.width, c.height);
        const image::Image upright = FrameRenderer::sourcePicture(frame).oriented(c.orientation);
        const image::Image picture =
            upright.transformed(AffineTransform::translation(-upright.extent().minX(), -upright.extent().minY()));
        OverlayClip o = overlay(c.place);
        o.opacity = 1;
        int asked = 0;
        const OverlayRenderer::Reduction reduction = [&](double t) {
            ++asked;
            return FrameRenderer::reducedTrackFrame(frame, c.orientation, t);
        };
        const auto fast = OverlayRenderer::render(o, picture, 110, 64, 36, c.scale, reduction);
        const auto drawn = OverlayRenderer::render(o, picture, 110, 64, 36, c.scale);
        ASSERT_TRUE(fast && drawn);
        EXPECT_EQ(asked, 1);
        const Frame a = renderWorking(*fast), b = renderWorking(*drawn);
        // The overlay's rectangle, in pixels from the canvas's bottom left.
        const double w = 64 * c.place.width, h = w * 9 / 16;
        const double x0 = 64 * c.place.centerX - w / 2, y0 = 36 - (36 * c.place.centerY + h / 2);
        auto at = [&](double fx, double fy) { return std::pair{int(x0 + w * fx), int(y0 + h * fy)}; };
        struct Probe {
            std::pair<int, int> where;
            float tolerance;
        };
        const Probe probes[] = {
            {at(0.25, 0.25), 0.02f}, {at(0.75, 0.25), 0.02f}, {at(0.25, 0.75), 0.02f}, {at(0.75, 0.75), 0.02f},
            {at(0.02, 0.04), 0.03f}, {at(0.98, 0.04), 0.03f}, {at(0.02, 0.96), 0.03f}, {at(0.98, 0.96), 0.03f},
            {at(0.5, 0.25), 0.25f},  {at(0.25, 0.5), 0.25f},  {{1, 1}, 0.0f},          {{62, 34}, 0.0f},
        };
        for (const Probe& p : probes) {
            const auto [x, y] = p.where;
            expectPixel(a.at(x, y), b.at(x, y), p.tolerance, std::to_string(x) + ", " + std::to_string(y));
        }
        EXPECT_NEAR(b.at(at(0.25, 0.25).first, at(0.25, 0.25).second)[3], 1, 1e-3) << "the overlay is drawn";
    }
    // A cropped overlay keeps the drawn reduction: the crop is of the whole picture.
    OverlayClip cropped = overlay();
    cropped.crop = CropRect{0, 0, 0.5, 0.5};
    int asked = 0;
    const auto layer = OverlayRenderer::render(cropped, picture, 110, 64, 36, 1, [&](double) {
        ++asked;
        return std::optional<image::Image>();
    });
    EXPECT_TRUE(layer.has_value());
    EXPECT_EQ(asked, 0);
}

TEST(OverlayRenderer, aPlainCardIsThePlacedPictureAsTheCardPassDrawsIt)
{
    // Square corners, no border, no shadow, fully opaque: the overlay is
    // handed on as its placed picture. A border of no colour draws the same
    // card through the card pass; laid over a background, both must give the
    // same pixels, on whole pixels, between them and partly off the canvas.
    const image::PixelBuffer frame = quadrantFrame(128, 72);
    const image::Image decoded = FrameRenderer::sourcePicture(frame);
    const image::Image background = image::Image::constant({0.1f, 0.9f, 0.3f, 1}).cropped({0, 0, 64, 36});
    const OverlayRenderer::Reduction reduction = [&](double t) {
        return FrameRenderer::reducedTrackFrame(frame, image::Orientation::up, t);
    };
    for (const OverlayFrame place : {OverlayFrame{0.5, 0.5, 0.5}, OverlayFrame{0.3, 0.55, 0.37},
                                     OverlayFrame{0.95, 0.2, 0.6}}) {
        SCOPED_TRACE(::testing::Message() << place.centerX << ", " << place.centerY << ", " << place.width);
        OverlayClip plain = overlay(place);
        plain.opacity = 1;
        OverlayClip ringed = plain;
        ringed.border = OverlayBorder{2, RGBAColor{1, 1, 1, 0}};
        for (const bool reduced : {false, true}) {
            const auto fast = OverlayRenderer::render(plain, decoded, 110, 64, 36, 1, reduced ? reduction : nullptr);
            const auto drawn = OverlayRenderer::render(ringed, decoded, 110, 64, 36, 1, reduced ? reduction : nullptr);
            ASSERT_TRUE(fast && drawn);
            EXPECT_EQ(fast->extent(), drawn->extent());
            const Frame a = renderWorking(fast->compositedOver(background));
            const Frame b = renderWorking(drawn->compositedOver(background));
            EXPECT_LT(image::testing::largestDifference(a, b), 1e-3f) << (reduced ? "reduced on the processor" : "drawn reduction");
            // The background shows around the overlay, the picture inside it.
            expectPixel(a.at(0, 0), {0.1f, 0.9f, 0.3f, 1}, 2e-3f, "outside");
            const double w = 64 * place.width, h = w * 9 / 16;
            const int x = int(64 * place.centerX - w / 4), y = int(36 - 36 * place.centerY - h / 4);
            EXPECT_GT(std::abs(a.at(x, y)[1] - 0.9f), 0.05f) << "inside: the overlay's lower-left quadrant";
        }
    }
}

} // namespace
} // namespace overlayRendererTests
} // namespace ravelmoss
