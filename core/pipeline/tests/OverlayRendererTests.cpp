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

} // namespace
} // namespace overlayRendererTests
} // namespace ravelmoss
