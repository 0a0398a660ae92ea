// A frame drawn smaller than its canvas (a preview) must show what the
// full-size frame shows, reduced: every layer is placed and sized for the
// smaller frame instead of being drawn whole and scaled down at the end.

#include "core/pipeline/ScaledDrawing.h"

#include "PipelineTestSupport.h"
#include "core/effects/EffectRenderer.h"
#include "core/pipeline/VideoCompositor.h"
#include "core/transitions/TransitionRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss {
namespace scaledDrawingTests {
namespace {

using namespace testing;

// The canvas and the preview at half its size.
constexpr int W = 256, H = 144, w = W / 2, h = H / 2;

// A picture without fine detail, so that resampling it in another order
// changes nothing a person would see: two ramps and a soft spot.
image::PixelBuffer smoothFrame(int width, int height, int variant)
{
    std::vector<Pixel> pixels(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / float(width), v = (float(y) + 0.5f) / float(height);
            Pixel p = variant == 0 ? Pixel{0.1f + 0.7f * u, 0.2f + 0.5f * v, 0.4f, 1}
                                   : Pixel{0.8f - 0.5f * v, 0.3f, 0.1f + 0.6f * u, 1};
            const float d = std::hypot(u - 0.4f, v - 0.55f);
            if (d < 0.2f) {
                const float k = 1 - d / 0.2f;
                p[0] += (0.9f - p[0]) * k;
                p[1] *= 1 - 0.5f * k;
            }
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = p;
        }
    return patternFrame(width, height, pixels);
}

// The full-size drawing reduced to the preview's size, against the preview
// drawn at that size: the mean of every n × n block (what the eye sees of a
// small preview) within `tolerance`, and the whole frame's mean difference
// within a tenth of it.
void expectSameLook(const image::Image& full, const image::Image& small, float tolerance, const std::string& what,
                    int n = 4)
{
    EXPECT_EQ(small.extent().rect(), (Rect{0, 0, w, h})) << what << ": the preview covers the smaller frame";
    const Frame a = renderWorking(full.transformed(AffineTransform::scale(0.5, 0.5)), {0, 0, w, h});
    const Frame b = renderWorking(small, {0, 0, w, h});
    if (a.rgba.empty() || b.rgba.empty()) return;
    double total = 0;
    float worst = 0;
    const float area = float(n * n);
    for (int by = 0; by < h / n; ++by)
        for (int bx = 0; bx < w / n; ++bx) {
            Pixel sa{}, sb{};
            for (int y = n * by; y < n * by + n; ++y)
                for (int x = n * bx; x < n * bx + n; ++x)
                    for (std::size_t c = 0; c < 4; ++c) {
                        sa[c] += a.at(x, y)[c] / area;
                        sb[c] += b.at(x, y)[c] / area;
                    }
            for (std::size_t c = 0; c < 4; ++c) {
                const float d = std::abs(sa[c] - sb[c]);
                worst = std::max(worst, std::isfinite(d) ? d : 1e9f);
                total += d;
            }
        }
    EXPECT_LE(worst, tolerance) << what << ": the worst block";
    EXPECT_LE(total / (w / n * h / n * 4), tolerance / 10) << what << ": the mean difference";
}

std::shared_ptr<const RenderScene> sceneOf(LayerStack layers = {})
{
    return std::make_shared<RenderScene>(30, Size{W, H}, RGBAColor{0.2, 0.3, 0.4, 1}, std::move(layers));
}

struct TwoClips {
    Sources sources;
    TwoClips()
    {
        sources.frames = {{1, smoothFrame(W, H, 0)}, {2, smoothFrame(W, H, 1)}, {3, smoothFrame(192, 144, 1)}};
    }
};

// Two clips joined by a dissolve under a picture-in-picture overlay with
// rounded corners, a border and a shadow (its picture reduced to fit), and
// a title above everything.
// Hard edges that fall between pixels (the overlay's crop) land on one side
// or the other at each size, and titles are laid out on whole pixels to
// stay crisp: an edge may sit a full-size pixel away at half size, so the
// frames are compared over 8 × 8 blocks.
TEST(ScaledDrawing, aTwoClipProjectWithAnOverlayAndATitleLooksTheSameAtHalfSize)
{
    const TwoClips clips;
    OverlayClip overlay(UUID::random(), UUID::random(), 0, 30, 0, 0, OverlayFrame{0.7, 0.35, 0.4});
    overlay.corners = 0.05;
    overlay.border = OverlayBorder{0.03, RGBAColor::white()};
    overlay.shadowRadius = 0.05;
    TextOverlay title = TextOverlay::make(UUID::random(), 0, 30, "Abc");
    title.fontSize = 0.3;
    RenderLayer picture = trackLayer(3);
    RenderTransition dissolve;
    dissolve.kind = TransitionKind::crossDissolve;
    dissolve.duration = 10;
    const RenderInstruction instruction(frames(0, 10), {trackLayer(1), trackLayer(2)}, dissolve, sceneOf(),
                                        RenderInstruction::Overlays{{overlay.id, picture}});
    const auto source = clips.sources.function();
    for (const std::int64_t frame : {2, 6}) {
        const std::vector<ActiveLayer> overlaid{overlay};
        expectSameLook(FrameRenderer::render(instruction, frame, overlaid, source, {}, 1),
                       FrameRenderer::render(instruction, frame, overlaid, source, {}, 0.5), 0.04f,
                       "dissolve and overlay at frame " + std::to_string(frame), 8);
        const std::vector<ActiveLayer> titled{overlay, title};
        expectSameLook(FrameRenderer::render(instruction, frame, titled, source, {}, 1),
                       FrameRenderer::render(instruction, frame, titled, source, {}, 0.5), 0.06f,
                       "with the title at frame " + std::to_string(frame), 8);
    }
}

// Pictures placed by every path of the layer placement: reduced (Lanczos),
// enlarged, fitted with bars, cropped and crop-moved, footage and stills.
TEST(ScaledDrawing, everyPlacementOfAPictureLooksTheSameAtHalfSize)
{
    Sources sources;
    sources.frames = {{1, smoothFrame(2 * W, 2 * H, 0)}, {2, smoothFrame(W / 2, H / 2, 1)},
                      {3, smoothFrame(H, W, 0)}, {4, smoothFrame(W, H, 1)}};
    struct Case {
        const char* what;
        RenderLayer layer;
    };
    RenderLayer cropped = trackLayer(4);
    cropped.crop = CropRect{0.25, 0.25, 0.5, 0.5};
    RenderLayer moved = trackLayer(1);
    moved.cropMove = CropMove{CropRect{0.1, 0.2, 0.5, 0.5}, 0, 10, Easing::linear};
    RenderLayer still;
    still.source = RenderLayer::ImageSource{image::Image::fromPixelBuffer(smoothFrame(3 * W, 3 * H, 1))};
    RenderLayer movedStill = still;
    movedStill.cropMove = moved.cropMove;
    const Case cases[] = {{"reduced", trackLayer(1)}, {"enlarged", trackLayer(2)},
                          {"portrait fitted", trackLayer(3, FitMode::fit)}, {"cropped", cropped},
                          {"crop-moved", moved}, {"large still", still}, {"crop-moved still", movedStill}};
    const auto source = sources.function();
    for (const Case& c : cases) {
        const RenderInstruction instruction(frames(0, 10), {c.layer}, std::nullopt, sceneOf());
        const image::Image full = FrameRenderer::render(instruction, 4, {}, source, {}, 1);
        const image::Image half = FrameRenderer::render(instruction, 4, {}, source, {}, 0.5);
        expectSameLook(full, half, 0.05f, c.what);
    }
}

// A look that is not drawn at the smaller size is drawn at the canvas's
// size and reduced, so it still looks the same.
TEST(ScaledDrawing, looksThatDoNotFollowTheSizeAreDrawnAtTheCanvasSize)
{
    const TwoClips clips;
    RenderTransition wipe;
    wipe.kind = TransitionKind::rearProjection;
    wipe.duration = 10;
    ASSERT_FALSE(FrameRenderer::scalesWithCanvas(wipe.kind));
    const RenderInstruction instruction(frames(0, 10), {trackLayer(1), trackLayer(2)}, wipe, sceneOf());
    EffectKind blurry = EffectKind::allCases().front();
    for (const EffectKind kind : EffectKind::allCases())
        if (!FrameRenderer::scalesWithCanvas(kind)) blurry = kind;
    ASSERT_FALSE(FrameRenderer::scalesWithCanvas(blurry));
    const std::vector<ActiveLayer> active{EffectLayer::make(UUID::random(), 0, 10, Effect::make(UUID::random(), blurry))};
    const auto source = clips.sources.function();
    const image::Image full = FrameRenderer::render(instruction, 5, active, source, {}, 1);
    const image::Image half = FrameRenderer::render(instruction, 5, active, source, {}, 0.5);
    expectSameLook(full, half, 0.08f, std::string(blurry.rawValue()));
}

// Every kind the frame renderer draws at the smaller size: its drawing there
// against its drawing at full size, reduced. One test per kind.
class ScaleFreeTransition : public ::testing::TestWithParam<TransitionKind> {};

TEST_P(ScaleFreeTransition, looksTheSameAtHalfSize)
{
    const image::Image fromFull = image::Image::fromPixelBuffer(smoothFrame(W, H, 0));
    const image::Image toFull = image::Image::fromPixelBuffer(smoothFrame(W, H, 1));
    const auto halved = [](const image::Image& picture) {
        return picture.transformed(AffineTransform::scale(0.5, 0.5)).cropped({0, 0, w, h});
    };
    for (const double progress : {0.3, 0.7}) {
        const image::Image full = TransitionRenderer::render(fromFull, toFull, GetParam(), progress, {0, 0, W, H}, 30,
                                                             FrameRenderer::defaultTransitionSoftness);
        const image::Image half =
            TransitionRenderer::render(halved(fromFull), halved(toFull), GetParam(), progress, {0, 0, w, h}, 30,
                                       FrameRenderer::defaultTransitionSoftness / 2);
        expectSameLook(full.cropped({0, 0, W, H}), half.cropped({0, 0, w, h}), 0.06f,
                       "progress " + std::to_string(progress));
    }
}

INSTANTIATE_TEST_SUITE_P(Listed, ScaleFreeTransition, ::testing::ValuesIn(FrameRenderer::scaleFreeTransitions()),
                         [](const auto& info) { return std::string(info.param.rawValue()); });

class ScaleFreeEffect : public ::testing::TestWithParam<EffectKind> {};

TEST_P(ScaleFreeEffect, looksTheSameAtHalfSize)
{
    const image::Image full = image::Image::fromPixelBuffer(smoothFrame(W, H, 0));
    const Effect effect = Effect::make(UUID::random(), GetParam());
    for (const double time : {0.5, 1.7}) {
        EffectRenderer::Request large;
        large.image = full;
        large.rect = {0, 0, W, H};
        large.height = H;
        large.time = time;
        EffectRenderer::Request small = large;
        small.image = full.transformed(AffineTransform::scale(0.5, 0.5)).cropped({0, 0, w, h});
        small.rect = {0, 0, w, h};
        small.height = h;
        expectSameLook(EffectRenderer::render(effect, large).cropped(large.rect),
                       EffectRenderer::render(effect, small).cropped(small.rect), 0.06f,
                       "time " + std::to_string(time));
    }
}

INSTANTIATE_TEST_SUITE_P(Listed, ScaleFreeEffect, ::testing::ValuesIn(FrameRenderer::scaleFreeEffects()),
                         [](const auto& info) { return std::string(info.param.rawValue()); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ScaleFreeEffect);

TEST(ScaledDrawing, onlyASmallerBufferOfTheCanvasShapeIsDrawnSmaller)
{
    struct Case {
        int width, height;
        double scale;
    };
    const Case cases[] = {
        {960, 540, 0.5},      // the viewer's preview
        {1920, 1080, 1},      // export: the canvas itself
        {480, 271, 0.25},     // a height rounded the other way
        {1000, 300, 1},       // another shape: drawn whole and resampled
        {3840, 2160, 1},      // larger than the canvas
        {0, 0, 1},            // no buffer
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(VideoCompositor::drawingScale({1920, 1080}, c.width, c.height), c.scale)
            << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(VideoCompositor::drawingScale({0, 0}, 960, 540), 1);
}

TEST(ScaledDrawing, aScaleOutsideTheUnitIntervalIsAProgrammingError)
{
    const RenderInstruction instruction(frames(0, 10), {}, std::nullopt, sceneOf());
    const Sources sources;
    for (const double scale : {0.0, -1.0, 1.5, std::nan("")})
        EXPECT_THROW(FrameRenderer::render(instruction, 0, {}, sources.function(), {}, scale), std::invalid_argument)
            << scale;
}

} // namespace
} // namespace scaledDrawingTests
} // namespace ravelmoss
