#include "core/pipeline/FrameRenderer.h"

#include "PipelineTestSupport.h"
#include "platform/image/ColorSpace.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

using namespace testing;

const Pixel clipA{0.5f, 0.25f, 0.1f, 1}, clipB{0.1f, 0.3f, 0.8f, 1};

std::shared_ptr<const RenderScene> greyScene()
{
    return std::make_shared<RenderScene>(30, Size{64, 36}, RGBAColor{0.5, 0.5, 0.5, 1}, LayerStack());
}

Pixel greyBackground()
{
    const float v = float(image::color::srgbToLinear(0.5));
    return {v, v, v, 1};
}

Frame draw(const RenderInstruction& instruction, std::int64_t frame, const Sources& sources,
           std::vector<ActiveLayer> active = {})
{
    const auto source = sources.function();
    const image::Image picture = FrameRenderer::render(instruction, frame, active, source, {});
    EXPECT_EQ(picture.extent().rect(), (Rect{0, 0, 64, 36}));
    return renderWorking(picture);
}

TEST(FrameRenderer, nothingToDrawGivesTheBackground)
{
    const RenderInstruction empty(frames(0, 10), {}, std::nullopt, greyScene());
    expectPixel(draw(empty, 3, {}).at(20, 20), greyBackground(), 2e-3f, "background");
}

TEST(FrameRenderer, aClipWithoutAPictureLeavesTheBackgroundInItsPlace)
{
    Sources sources;
    sources.frames = {{2, solidFrame(64, 36, clipB)}};
    RenderTransition dissolve;
    dissolve.startFrame = 0;
    dissolve.duration = 9;
    // Track 1 delivers nothing: the dissolve runs from the background.
    const RenderInstruction transition(frames(0, 9), {trackLayer(1), trackLayer(2)}, dissolve, greyScene());
    expectPixel(draw(transition, 4, sources).at(20, 20), mix(greyBackground(), clipB, 0.5f), 3e-3f,
                "dissolve from the background");
    RenderLayer missing;
    const RenderInstruction gone(frames(0, 9), {missing}, std::nullopt, greyScene());
    expectPixel(draw(gone, 4, sources).at(20, 20), greyBackground(), 2e-3f, "missing source");
}

TEST(FrameRenderer, aTransitionNeedsTwoClipPictures)
{
    Sources sources;
    sources.frames = {{1, solidFrame(64, 36, clipA)}};
    RenderTransition dissolve;
    dissolve.duration = 9;
    const RenderInstruction one(frames(0, 9), {trackLayer(1)}, dissolve, greyScene());
    expectPixel(draw(one, 4, sources).at(20, 20), clipA, 2e-3f, "the last clip picture");
}

TEST(FrameRenderer, previousSourcePrefersTheLayersPreviousTrack)
{
    RenderLayer clip = trackLayer(1);
    clip.previousTrack = 6;
    RenderLayer overlay = trackLayer(1000);
    overlay.previousTrack = 1006;
    const RenderInstruction instruction(frames(0, 9), {clip}, std::nullopt, greyScene(),
                                        RenderInstruction::Overlays{{UUID::random(), overlay}});
    Sources sources;
    sources.frames = {{1, solidFrame(2, 2, clipA)}, {6, solidFrame(3, 3, clipA)}, {1000, solidFrame(4, 4, clipA)},
                      {1006, solidFrame(5, 5, clipA)}, {2, solidFrame(6, 6, clipA)}};
    const auto source = sources.function();
    const auto previous = FrameRenderer::previousSource(instruction, source);
    EXPECT_EQ(previous(1).width(), 3);
    EXPECT_EQ(previous(1000).width(), 5);
    EXPECT_EQ(previous(2).width(), 6) << "a track no layer shows reads itself";
    sources.frames.erase(6);
    EXPECT_EQ(previous(1).width(), 2) << "no previous frame: the current one";
}

TEST(FrameRenderer, cloneSourceMapsTheLayerTrackFirst)
{
    Sources sources;
    for (int t : {1, 4, 7, 4000, 5000}) sources.frames[t] = solidFrame(t % 97 + 1, 1, clipA);
    const auto source = sources.function();
    const RenderClone copy{4000, 5000, {0, 10}, 0};
    const auto mapped = FrameRenderer::cloneSource(source, 1, copy, 4);
    EXPECT_EQ(mapped(1).width(), 4000 % 97 + 1);
    EXPECT_EQ(mapped(4).width(), 5000 % 97 + 1);
    EXPECT_EQ(mapped(7).width(), 8);
    const auto same = FrameRenderer::cloneSource(source, 1, copy, 1);
    EXPECT_EQ(same(1).width(), 4000 % 97 + 1) << "the layer track is compared first";
}

TEST(FrameRenderer, anOverlayWithoutAFrameIsSkippedAndTheOnesAboveStillDraw)
{
    OverlayClip silent(UUID::random(), UUID::random(), 0, 30, 0, 0, OverlayFrame{0.5, 0.5, 1.0});
    OverlayClip shown(UUID::random(), UUID::random(), 0, 30, 0, 1, OverlayFrame{0.5, 0.5, 1.0});
    OverlayClip unknown(UUID::random(), UUID::random(), 0, 30, 0, 2, OverlayFrame{0.5, 0.5, 1.0});
    const RenderInstruction instruction(frames(0, 30), {trackLayer(1)}, std::nullopt, greyScene(),
                                        RenderInstruction::Overlays{{silent.id, trackLayer(1000)},
                                                                    {shown.id, trackLayer(1001)}});
    Sources sources;
    sources.frames = {{1, solidFrame(64, 36, clipA)}, {1001, solidFrame(64, 36, clipB)}};
    expectPixel(draw(instruction, 5, sources, {silent, shown, unknown}).at(30, 18), clipB, 2e-3f, "upper overlay");
    expectPixel(draw(instruction, 5, sources, {silent, unknown}).at(30, 18), clipA, 2e-3f, "nothing drawn");
}

TEST(FrameRenderer, aClipMatteIsPlacedLikeItsClip)
{
    // A 32 × 36 matte: white, then a soft grey band of 0.4, then black, on a
    // clip fitted to the canvas.
    std::vector<Pixel> matte;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 32; ++x)
            matte.push_back(x < 8 ? Pixel{1, 1, 1, 1} : x < 16 ? Pixel{0.4f, 0.4f, 0.4f, 1} : Pixel{0, 0, 0, 1});
    Sources sources;
    sources.frames = {{4, patternFrame(32, 36, matte)}};
    RenderLayer clip = trackLayer(1, FitMode::fit);
    clip.matteTrack = 4;
    const auto source = sources.function();
    const auto placed = FrameRenderer::clipMatte(clip, 0, {0, 0, 64, 36}, source);
    ASSERT_TRUE(placed.has_value());
    const Frame f = renderWorking(*placed);
    // Fitted: 32 wide, centred at x 16 … 48; black outside. The refinement
    // takes the soft band to smoothstep(0.3, 0.7, 0.4) = 0.25² × 2.5.
    expectPixel(f.at(20, 18), {1, 1, 1, 1}, 2e-3f, "person");
    expectPixel(f.at(28, 18), {0.15625f, 0.15625f, 0.15625f, 1}, 5e-3f, "soft edge sharpened");
    expectPixel(f.at(44, 18), {0, 0, 0, 1}, 2e-3f, "no person");
    expectPixel(f.at(4, 18), {0, 0, 0, 1}, 2e-3f, "beside the picture");
    clip.matteTrack.reset();
    EXPECT_FALSE(FrameRenderer::clipMatte(clip, 0, {0, 0, 64, 36}, source).has_value());
}

} // namespace
} // namespace ravelmoss
