#include "core/pipeline/FrameRenderer.h"

#include "PipelineTestSupport.h"
#include "core/transitions/scripted/DupeLook.h"
#include "platform/image/ColorSpace.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ravelmoss {
namespace frameRendererTests {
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


TEST(FrameRenderer, aRearProjectionHoldsTheOutgoingClipsPersonFromItsMatte)
{
    // The outgoing clip's matte marks its left quarter as the person.
    std::vector<Pixel> matte;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) matte.push_back(x < 16 ? Pixel{1, 1, 1, 1} : Pixel{0, 0, 0, 1});
    Sources sources;
    sources.frames = {{1, solidFrame(64, 36, clipA)}, {2, solidFrame(64, 36, clipB)}, {4, patternFrame(64, 36, matte)}};
    RenderLayer outgoing = trackLayer(1);
    outgoing.matteTrack = 4;
    RenderTransition rear;
    rear.kind = TransitionKind::rearProjection;
    rear.duration = 9;
    // Frame 4 of 9 is progress 0.5: the screen fully in, the person still there.
    const Frame held = draw(RenderInstruction(frames(0, 9), {outgoing, trackLayer(2)}, rear, greyScene()), 4, sources);
    expectPixel(held.at(4, 18), clipA, 3e-3f, "the person");
    EXPECT_GT(held.at(48, 18)[2], 0.6f) << "the incoming clip on the screen behind";
    EXPECT_LT(held.at(48, 18)[0], 0.3f);
    // Without a matte movie and with nobody in the picture, all is screen.
    outgoing.matteTrack.reset();
    const Frame open = draw(RenderInstruction(frames(0, 9), {outgoing, trackLayer(2)}, rear, greyScene()), 4, sources);
    EXPECT_GT(open.at(4, 18)[2], 0.45f);
    EXPECT_LT(open.at(4, 18)[0], 0.3f);
}

TEST(FrameRenderer, aDupeSpanPrintsItsClipsAndJumpsAtItsEnds)
{
    // A ramp, so that the splice's drop shows; the print of the frame is
    // compared with the look given each jump flag in turn.
    std::vector<Pixel> ramp;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) ramp.push_back({float(35 - y) / 35, 0.5f, float(y) / 35, 1});
    Sources sources;
    sources.frames = {{1, patternFrame(64, 36, ramp)}};
    const auto source = sources.function();
    const RenderInstruction plain(frames(0, 30), {trackLayer(1)}, std::nullopt, greyScene());
    const RenderInstruction dupe(frames(0, 30), {trackLayer(1)}, std::nullopt, greyScene(), {}, RenderDupe{10, 20});
    const Rect C{0, 0, 64, 36};
    for (const auto& [frame, jump] : {std::pair{10, true}, {15, false}, {19, true}, {20, false}}) {
        const image::Image clip = FrameRenderer::render(plain, frame, {}, source, {});
        const Frame got = renderWorking(FrameRenderer::render(dupe, frame, {}, source, {}));
        auto differs = [&](bool flag) {
            const Frame want = renderWorking(dupeLook(clip, frame, flag, C));
            float most = 0;
            for (std::size_t i = 0; i < got.rgba.size(); ++i) most = std::max(most, std::abs(got.rgba[i] - want.rgba[i]));
            return most;
        };
        EXPECT_LT(differs(jump), 2e-3f) << "frame " << frame;
        EXPECT_GT(differs(!jump), 4e-3f) << "frame " << frame << " with the jump flag the other way";
    }
}


TEST(FrameRenderer, opaqueFootageThatFillsTheCanvasHidesTheBackgroundToItsEdges)
{
    // Grey 4:2:0 footage over a red background: enlarged to fill the canvas
    // not a trace of red shows, even in the corners; fitted, the red shows
    // beside it.
    auto grey = [](int w, int h) {
        image::PixelBuffer b = image::PixelBuffer::allocate(w, h, image::PixelFormat::yuv420p, image::ColorTags::bt709());
        for (int p = 0; p < b.planeCount(); ++p)
            for (int y = 0; y < b.planeHeight(p); ++y) std::memset(b.row(p, y), p == 0 ? 126 : 128, std::size_t(b.planeWidth(p)));
        return b;
    };
    const auto red = std::make_shared<RenderScene>(30, Size{64, 36}, RGBAColor{1, 0, 0, 1}, LayerStack());
    struct Case { const char* what; int w, h; FitMode fit; std::vector<std::pair<int, int>> grey, red; };
    const Case cases[] = {
        {"enlarged to fill", 32, 18, FitMode::fill, {{0, 0}, {63, 0}, {0, 35}, {63, 35}, {32, 18}}, {}},
        {"reduced to fill", 130, 72, FitMode::fill, {{0, 0}, {63, 35}, {32, 18}}, {}},
        {"fitted", 16, 18, FitMode::fit, {{32, 18}, {32, 30}}, {{2, 18}, {61, 18}}},
    };
    for (const Case& c : cases) {
        Sources sources;
        sources.frames = {{1, grey(c.w, c.h)}};
        const RenderInstruction one(frames(0, 30), {trackLayer(1, c.fit)}, std::nullopt, red);
        const Frame f = draw(one, 3, sources);
        for (const auto& [x, y] : c.grey) {
            const Pixel p = f.at(x, y);
            EXPECT_NEAR(p[0], p[1], 2e-3f) << c.what << ": red shows at " << x << ", " << y;
            EXPECT_NEAR(p[3], 1.0f, 1e-3f) << c.what << ": alpha at " << x << ", " << y;
        }
        for (const auto& [x, y] : c.red) expectPixel(f.at(x, y), {1, 0, 0, 1}, 2e-3f, std::string(c.what) + ": beside");
    }
}

// Small layers over a join: the frame as it is exported (the join drawn
// straight into the output, each small layer blended only where it shows)
// against every step drawn as a pass of its own, as a frame whose steps are
// kept for later renders is drawn. A title whose letters pop in, stand and
// wave, centred, against the top edge and half off the left, and a
// picture-in-picture over it.
TEST(FrameRenderer, smallLayersOverAJoinLookAsEveryStepDrawnAlone)
{
    Sources sources;
    std::vector<Pixel> ramp;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) ramp.push_back({float(x) / 64, 0.2f, float(y) / 36, 1});
    sources.frames = {{1, solidFrame(64, 36, clipA)}, {2, patternFrame(64, 36, ramp)}, {3, solidFrame(32, 18, clipB)}};
    RenderTransition dissolve;
    dissolve.kind = TransitionKind::crossDissolve;
    dissolve.duration = 60;
    OverlayClip overlay(UUID::random(), UUID::random(), 0, 60, 0, 0, OverlayFrame{0.75, 0.7, 0.3});
    const RenderInstruction instruction(frames(0, 60), {trackLayer(1), trackLayer(2)}, dissolve, greyScene(),
                                        RenderInstruction::Overlays{{overlay.id, trackLayer(3)}});
    const auto source = sources.function();
    struct Case {
        const char* what;
        double centerX, centerY;
        bool withOverlay;
    };
    const Case cases[] = {
        {"a title", 0.5, 0.5, false},
        {"a title against the top edge, under an overlay", 0.5, 0.1, true},
        {"a title half off the left, under an overlay", 0.03, 0.5, true},
    };
    for (const Case& c : cases) {
        TextOverlay title = TextOverlay::make(UUID::random(), 0, 60, "Sea by 12");
        title.fontSize = 0.3;
        title.centerX = c.centerX, title.centerY = c.centerY;
        TextEffect pop = TextEffect::make(UUID::random(), TextEffectKind::pop, 0, 20, 10);
        pop.parameters["by"] = double(TitleUnit::letter);
        title.effects = std::vector{pop, TextEffect::make(UUID::random(), TextEffectKind::wave, 30, 20, 10)};
        std::vector<ActiveLayer> layers{title};
        if (c.withOverlay) layers.push_back(overlay);
        for (const std::int64_t frame : {4, 12, 25, 38}) {
            SCOPED_TRACE(::testing::Message() << c.what << " at frame " << frame);
            const image::Image picture = FrameRenderer::render(instruction, frame, layers, source, {});
            const Frame exported = renderWorking(picture);
            Frame stepByStep;
            {
                // Renders in an open frame scope keep every step they draw.
                image::ImageContext::FrameScope keep;
                stepByStep = renderWorking(picture);
            }
            int lit = 0;
            for (double y = 0.5; y < 36; y += 1.5)
                for (double x = 0.5; x < 64; x += 1.5) {
                    const Pixel want = stepByStep.at(x, y), got = exported.at(x, y);
                    lit += want[0] > 0.8f && want[1] > 0.8f;
                    for (std::size_t k = 0; k < 4; ++k) ASSERT_NEAR(got[k], want[k], 2e-3f) << "at " << x << ", " << y;
                }
            if (frame >= 12) {
                EXPECT_GT(lit, 0) << "no letter shows";
            }
        }
    }
}

// A bloom layer over a clip, alone and under a picture-in-picture: the
// frame as it is exported (the bloom drawn straight into the output, under
// the overlay where there is one) against every step drawn as a pass of its
// own, as a frame whose steps are kept for later renders is drawn.
TEST(FrameRenderer, aGlowUnderAnOverlayLooksAsEveryStepDrawnAlone)
{
    Sources sources;
    std::vector<Pixel> picture;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool bright = x >= 20 && x < 30 && y >= 10 && y < 20;
            picture.push_back(bright ? Pixel{1, 1, 0.9f, 1} : Pixel{float(x) / 128, 0.1f, float(y) / 72, 1});
        }
    sources.frames = {{1, patternFrame(64, 36, picture)}, {3, solidFrame(32, 18, clipB)}};
    const OverlayClip overlay(UUID::random(), UUID::random(), 0, 60, 0, 0, OverlayFrame{0.7, 0.65, 0.33});
    const RenderInstruction instruction(frames(0, 60), {trackLayer(1)}, std::nullopt, greyScene(),
                                        RenderInstruction::Overlays{{overlay.id, trackLayer(3)}});
    const auto source = sources.function();
    EffectLayer glow = EffectLayer::make(UUID::random(), 0, 60, Effect::make(UUID::random(), EffectKind::bloom));
    glow.effect.parameters["radius"] = 1;
    glow.effect.parameters["intensity"] = 1;
    for (const bool withOverlay : {false, true}) {
        SCOPED_TRACE(withOverlay ? "under an overlay" : "alone");
        std::vector<ActiveLayer> layers{glow};
        if (withOverlay) layers.push_back(overlay);
        const image::Image frame = FrameRenderer::render(instruction, 12, layers, source, {});
        const Frame exported = renderWorking(frame);
        Frame stepByStep;
        {
            // Renders in an open frame scope keep every step they draw.
            image::ImageContext::FrameScope keep;
            stepByStep = renderWorking(frame);
        }
        for (double y = 0.5; y < 36; y += 1.5)
            for (double x = 0.5; x < 64; x += 1.5) {
                const Pixel want = stepByStep.at(x, y), got = exported.at(x, y);
                for (std::size_t k = 0; k < 4; ++k) ASSERT_NEAR(got[k], want[k], 2e-3f) << "at " << x << ", " << y;
            }
        // The glow spills past the bright square's right edge (row 15 from
        // the top, y = 20.5 from the bottom, where the picture's blue is
        // 15 / 72), and the overlay shows where it lies.
        EXPECT_GT(exported.at(30.5, 20.5)[2], 15.0f / 72 + 0.1f) << "no glow";
        if (withOverlay) expectPixel(exported.at(44.5, 12.5), clipB, 0.01f, "the overlay");
    }
}

} // namespace
} // namespace frameRendererTests
} // namespace ravelmoss
