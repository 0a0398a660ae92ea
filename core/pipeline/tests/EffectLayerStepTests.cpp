/*
 * Calls FrameRenderer's functions directly, with solid 64 × 36 pictures in place of movie tracks,
 * and checks what an effect layer is given to draw with. The tests on inputs build a
 * RenderInstruction from track layers and a scene, fill a Sources map from track number to picture
 * and pass its function in. The pictures that come back are rendered to pixels, so a colour tells
 * which track was read. Where the frame before is wanted, previousSource comes first, as its
 * result is an argument of effectLayerInputs. The fade tests need none of this and compare plain
 * numbers.
 */
#include "core/pipeline/EffectLayerStep.h"

#include "PipelineTestSupport.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace effectLayerStepTests {
namespace {

using namespace testing;

EffectLayer effectLayer(EffectKind kind, std::int64_t start = 0, std::int64_t duration = 100)
{
    return EffectLayer::make(UUID::random(), start, duration, Effect::make(UUID::random(), kind));
}

// The 30 is the frame rate, by which a sound-driven layer's frames become seconds. Sounds are
// found by layer id, so `heard` must be keyed with the id of the very layer asked about.
std::shared_ptr<const RenderScene> sceneOf(std::unordered_map<UUID, HeardSound> heard = {})
{
    return std::make_shared<RenderScene>(30, Size{64, 36}, RGBAColor::black(), LayerStack(), std::move(heard));
}

TEST(EffectLayerStep, fadesInAndOutOverTheLayersEnds)
{
    // Alpha climbs by 1 / (fadeIn + 1) a frame and starts above zero: frame 100 gives 1/5, 103
    // gives 4/5 and 104 is whole. The end mirrors it: the layer covers 100 ..< 150, so 146 has
    // four frames left (4/5) and 149 one (1/5). Frames 99 and 150 lie outside and give 0.
    EffectLayer layer = effectLayer(EffectKind::blur, 100, 50);
    layer.fadeIn = 4;
    layer.fadeOut = 4;
    const std::pair<std::int64_t, double> cases[] = {{100, 0.2}, {103, 0.8}, {104, 1.0}, {145, 1.0},
                                                     {146, 0.8}, {149, 0.2}, {99, 0.0},  {150, 0.0}};
    for (auto [frame, alpha] : cases) EXPECT_NEAR(FrameRenderer::effectLayerAlpha(layer, frame), alpha, 1e-12) << frame;
    layer.fadeIn = layer.fadeOut = 0;
    EXPECT_EQ(FrameRenderer::effectLayerAlpha(layer, 100), 1.0);
}

TEST(EffectLayerStep, copiesFadeOutOverTheirLastFrames)
{
    // Shown over 10 ..< 40 with a fade of 9, so alpha is the frames left over 10, at most 1: ten
    // left at frame 30, five at 35, one at 39. Frame 12 is whole though only two frames in,
    // because a copy has no fade at its start.
    RenderClone copy{4000, 5000, {10, 40}, 9};
    const std::pair<std::int64_t, double> cases[] = {{30, 1.0}, {35, 0.5}, {39, 0.1}, {12, 1.0}};
    for (auto [frame, alpha] : cases) EXPECT_NEAR(FrameRenderer::copyAlpha(copy, frame), alpha, 1e-12) << frame;
    copy.fade = 0;
    EXPECT_EQ(FrameRenderer::copyAlpha(copy, 39), 1.0);
}

TEST(EffectLayerStep, soundDrivenKindsListenFromTheLayersStart)
{
    // Frame 75 is 45 frames into the layer, so it listens at 45 / 30 = 1.5 s of a length of 60 /
    // 30 = 2 s. Counted from the movie's start it would be 2.5 s.
    const EffectLayer voiceprint = effectLayer(EffectKind::voiceprint, 30, 60);
    HeardSound heard;
    heard.levels = {{0.5f}};
    const auto scene = sceneOf({{voiceprint.id, heard}});
    const RenderInstruction instruction(frames(0, 100), {}, std::nullopt, scene);
    const Sources sources;
    const std::vector<ActiveLayer> active{voiceprint};
    const auto inputs =
        FrameRenderer::effectLayerInputs(instruction, 75, active, sources.function(), {}, voiceprint, 0);
    ASSERT_TRUE(inputs.listening.has_value());
    EXPECT_DOUBLE_EQ(inputs.listening->seconds, 1.5);
    EXPECT_DOUBLE_EQ(inputs.listening->length, 2.0);
    EXPECT_EQ(inputs.listening->heard, heard);
    EXPECT_FALSE(inputs.listening->hands.has_value());

    const EffectLayer blur = effectLayer(EffectKind::blur, 30, 60);
    const std::vector<ActiveLayer> blurred{blur};
    EXPECT_FALSE(
        FrameRenderer::effectLayerInputs(instruction, 75, blurred, sources.function(), {}, blur, 0).listening);
}

// One clip on track 1 whose previous frame is on track 6; a full-frame
// overlay fading in (layer 0), motion blur (1), a small overlay in the corner
// (2) and motion blur again (3).
struct NestedProject {
    // The clip's two pictures differ in colour, so a render of the frame before that read track 1
    // instead of track 6 shows in the pixels.
    const Pixel clip{0.2f, 0.2f, 0.2f, 1}, clipBefore{0.6f, 0.1f, 0.1f, 1}, cover{0.1f, 0.1f, 0.9f, 1};
    OverlayClip fading{UUID::random(), UUID::random(), 0, 100, 0, 0, OverlayFrame{0.5, 0.5, 1.0}};
    // Centred 0.125 × 64 = 8 pixels across and 16 wide, so it covers columns 0 to 15. Its 0.75 is
    // 27 of the 36 rows from one edge and 9 from the other, which is why the test looks for it at
    // row 8.
    OverlayClip corner{UUID::random(), UUID::random(), 0, 100, 0, 1, OverlayFrame{0.125, 0.75, 0.25}};
    EffectLayer blurBelow = effectLayer(EffectKind::motionBlur);
    EffectLayer blurAbove = effectLayer(EffectKind::motionBlur);
    std::vector<ActiveLayer> active;
    Sources sources;
    std::shared_ptr<const RenderInstruction> instruction;

    NestedProject()
    {
        // Alpha is (frame + 1) / 10 while it fades: 0.5 at frame 4 and 0.6 at frame 5, far enough
        // apart to tell which frame was drawn.
        fading.fadeIn = 9;
        blurBelow.row = 1;
        blurAbove.row = 3;
        // Bottom to top. A layer's place in this list is the index given to effectLayerInputs:
        // blurAbove is 3, and its picture of the frame before is made of places 0 to 2.
        active = {fading, blurBelow, corner, blurAbove};
        RenderLayer layer = trackLayer(1);
        layer.previousTrack = 6;
        instruction = std::make_shared<RenderInstruction>(
            frames(0, 100), std::vector{layer}, std::nullopt, sceneOf(),
            RenderInstruction::Overlays{{fading.id, trackLayer(1000)}, {corner.id, trackLayer(1001)}});
        sources.frames = {{1, solidFrame(64, 36, clip)},
                          {6, solidFrame(64, 36, clipBefore)},
                          {1000, solidFrame(64, 36, cover)},
                          {1001, solidFrame(64, 36, {1, 1, 1, 1})}};
    }
};

TEST(EffectLayerStep, previousFrameRendersSeeTheLayersBelowAtTheFrameBeforeAndNestNoFurther)
{
    NestedProject project;
    const auto source = project.sources.function();
    const auto previous = FrameRenderer::previousSource(*project.instruction, source);

    // Only the requests for track 6 matter here. If the lower blur made its own earlier picture
    // inside the upper one's render, the count would be 3. It has to be checked before the next
    // call, which asks for the earlier picture again.
    FrameRenderer::render(*project.instruction, 5, project.active, source, previous);
    // One previous-frame render per motion-blur layer of the frame itself; the
    // lower layer inside the upper one's render makes none of its own.
    EXPECT_EQ(project.sources.asked[6], 2);

    const auto inputs = FrameRenderer::effectLayerInputs(*project.instruction, 5, project.active, source, previous,
                                                         project.blurAbove, 3);
    ASSERT_TRUE(inputs.previous.has_value());
    // Half of {0.6, 0.1, 0.1} and half of {0.1, 0.1, 0.9} is {0.35, 0.1, 0.5}. With frame 5's fade
    // of 0.6 it would be {0.3, 0.1, 0.58}, well outside the tolerance.
    const Frame before = renderWorking(*inputs.previous);
    // Frame 4: the clip's previous frame under the cover at 5/10 of its fade.
    expectPixel(before.at(40, 10), mix(project.clipBefore, project.cover, 0.5f), 2e-3f, "layers 0 and 1 at f - 1");
    // Layer 2, the white overlay in the lower-left corner, is below layer 3.
    expectPixel(before.at(6, 8), {1, 1, 1, 1}, 2e-3f, "layer 2");

    // A caller without a previous-frame function: no previous picture.
    EXPECT_FALSE(FrameRenderer::effectLayerInputs(*project.instruction, 5, project.active, source, {},
                                                  project.blurAbove, 3)
                     .previous.has_value());
}

TEST(EffectLayerStep, aPreviousFrameAtASpansFirstFrameUsesThatSpansInstruction)
{
    const Pixel fromBefore{0.3f, 0.5f, 0.7f, 1};
    RenderLayer from = trackLayer(1), to = trackLayer(2);
    from.previousTrack = 6;
    to.previousTrack = 7;
    RenderTransition dissolve;
    dissolve.startFrame = 30;
    dissolve.duration = 10;
    const RenderInstruction instruction(frames(30, 40), {from, to}, dissolve, sceneOf());
    Sources sources;
    // Four different colours: a trace of either current picture, or of the incoming clip's green
    // earlier one, would move the result away from `fromBefore`.
    sources.frames = {{1, solidFrame(64, 36, {0, 0, 0, 1})},
                      {2, solidFrame(64, 36, {1, 1, 1, 1})},
                      {6, solidFrame(64, 36, fromBefore)},
                      {7, solidFrame(64, 36, {0, 1, 0, 1})}};
    const auto source = sources.function();
    // The frame before 30 is 29, ahead of both this span and the dissolve's start. It is still
    // drawn with this instruction, and its progress stops at 0 instead of going negative.
    const auto previous = FrameRenderer::previousSource(instruction, source);
    const EffectLayer blur = effectLayer(EffectKind::motionBlur);
    const std::vector<ActiveLayer> active{blur};
    const auto inputs = FrameRenderer::effectLayerInputs(instruction, 30, active, source, previous, blur, 0);
    ASSERT_TRUE(inputs.previous.has_value());
    // Frame 29 of this span: progress 0, the outgoing clip's earlier frame alone.
    expectPixel(renderWorking(*inputs.previous).at(20, 20), fromBefore, 2e-3f, "progress 0");
}

TEST(EffectLayerStep, clonesGetOneCopyPerCopyWithAMatte)
{
    const EffectLayer clones = effectLayer(EffectKind::clones);
    RenderLayer clip = trackLayer(1);
    clip.matteTrack = 4;
    // Both copies are on screen at frame 35, so only the matte decides which one is kept. The
    // second has no fade: if it were the one kept, its opacity would be 1 and not (40 - 35) / 10 =
    // 0.5.
    const RenderInstruction::Clones lanes{
        {clones.id, {RenderClone{4000, 5000, {10, 40}, 9}, RenderClone{4001, 5001, {10, 40}, 0}}}};
    const RenderInstruction instruction(frames(0, 100), {clip}, std::nullopt, sceneOf(), {}, std::nullopt, lanes);
    const Pixel copyColour{0.9f, 0.4f, 0.1f, 1};
    Sources sources;
    sources.frames = {{1, solidFrame(64, 36, {0.2f, 0.2f, 0.2f, 1})},
                      {4, solidFrame(64, 36, {0, 0, 0, 1})},
                      {4000, solidFrame(64, 36, copyColour)},
                      {5000, solidFrame(64, 36, {1, 1, 1, 1})},
                      {4001, solidFrame(64, 36, copyColour)}}; // its matte (5001) has no frame
    const std::vector<ActiveLayer> active{clones};
    const auto inputs =
        FrameRenderer::effectLayerInputs(instruction, 35, active, sources.function(), {}, clones, 0);
    ASSERT_EQ(inputs.copies.size(), 1u);
    EXPECT_DOUBLE_EQ(inputs.copies[0].opacity, 0.5);
    expectPixel(renderWorking(inputs.copies[0].picture).at(30, 18), copyColour, 2e-3f, "the copy's footage");
    expectPixel(renderWorking(inputs.copies[0].person).at(30, 18), {1, 1, 1, 1}, 2e-3f, "the copy's matte");

    // Over a transition (two clip layers) no copy is made.
    RenderTransition dissolve;
    // The same lanes and the same frame as above, so the second clip layer is what leaves the list
    // empty.
    const RenderInstruction transition(frames(0, 100), {clip, trackLayer(2)}, dissolve, sceneOf(), {}, std::nullopt,
                                       lanes);
    EXPECT_TRUE(
        FrameRenderer::effectLayerInputs(transition, 35, active, sources.function(), {}, clones, 0).copies.empty());
}

TEST(EffectLayerStep, anExposureLayerIsNotHeldOnHDRFrames)
{
    Effect exposure = Effect::make(UUID::random(), EffectKind::exposure);
    exposure.parameters["ev"] = 1;
    const EffectLayer layer = EffectLayer::make(UUID::random(), 0, 100, exposure);
    const RenderInstruction instruction(frames(0, 100), {trackLayer(1)}, std::nullopt, sceneOf());
    Sources sources;
    sources.frames = {{1, solidFrame(64, 36, {0.8f, 0.4f, 0.2f, 1})}};
    const std::vector<ActiveLayer> active{layer};
    // The headroom applies while this object lives, so it has to exist before the render. One stop
    // doubles 0.8 to 1.6, which is past 1.0 but within 2.0; a result held at 1.0 would fail on
    // red.
    const image::RenderHeadroomScope hdr(2.0);
    const auto source = sources.function();
    const Frame f = renderWorking(FrameRenderer::render(instruction, 10, active, source, {}));
    expectPixel(f.at(10, 10), {1.6f, 0.8f, 0.4f, 1}, 4e-3f, "one stop up, above 1.0");
}

} // namespace
} // namespace effectLayerStepTests
} // namespace ravelmoss
