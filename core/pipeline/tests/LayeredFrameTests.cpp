#include "core/pipeline/LayeredFrame.h"

#include "FrameCodes.h"
#include "PipelineTestSupport.h"
#include "PipelineTesting.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace ravelmoss {
namespace layeredFrameTests {
namespace {

using namespace testing;
using image::ColorTags;
using image::PixelBuffer;
using image::PixelFormat;

constexpr int W = 192, H = 108;

// The frames below are W × H unless told.
PixelBuffer codedFrame(PixelFormat format, int seed, int width = W, int height = H)
{
    return pipelinetest::codedFrame(format, seed, ColorTags::bt709(), width, height);
}

PixelBuffer greyFrame(int luma, int width = W, int height = H) { return pipelinetest::greyFrame(luma, width, height); }

using pipelinetest::chromaAt;
using pipelinetest::difference;
using pipelinetest::Difference;
using pipelinetest::lumaAt;

// --- Projects -------------------------------------------------------------------

// A title over frames 0…59 with its letters popping in over the first 20
// frames and waving from frame 30.
TextOverlay poppingTitle()
{
    TextOverlay title = TextOverlay::make(UUID::random(), 0, 60, "Layers");
    TextEffect pop = TextEffect::make(UUID::random(), TextEffectKind::pop, 0, 20, 6);
    pop.parameters["by"] = double(TitleUnit::letter);
    TextEffect wave = TextEffect::make(UUID::random(), TextEffectKind::wave, 30, 30, 10);
    title.effects = std::vector{pop, wave};
    return title;
}

// An overlay of track 9 over frames 0…59, its centre at an odd place.
OverlayClip overlayAt(double centerX, double centerY, double width)
{
    return OverlayClip(UUID::random(), UUID::random(), 0, 60, 0, 0, OverlayFrame{centerX, centerY, width});
}

// One clip (track 1, shown as `turn` says) over frames 0…59 under `texts`,
// `effects` and `overlays` (each overlay showing track 9).
struct Layered {
    std::shared_ptr<const RenderScene> scene;
    RenderInstruction instruction;

    Layered(std::vector<TextOverlay> texts, std::vector<EffectLayer> effects, std::vector<OverlayClip> overlays,
            std::optional<RenderTransition> transition = std::nullopt, Size canvas = {W, H},
            FitMode fit = FitMode::fill, RGBAColor background = RGBAColor::black(),
            image::Orientation turn = image::Orientation::up)
        : scene(std::make_shared<RenderScene>(30, canvas, background,
                                              LayerStack(CowList<TextOverlay>(texts), CowList<EffectLayer>(effects),
                                                         CowList<OverlayClip>(overlays))))
        , instruction(frames(0, 60),
                      transition ? std::vector{trackLayer(1, fit), trackLayer(2, fit)} : std::vector{trackLayer(1, fit)},
                      transition, scene, overlaysOf(overlays))
    {
        if (turn == image::Orientation::up) return;
        std::vector<RenderLayer> layers = instruction.layers();
        layers.front().orientation = turn;
        instruction = RenderInstruction(instruction.timeRange(), std::move(layers), instruction.transition(), scene,
                                        instruction.overlays());
    }

    static RenderInstruction::Overlays overlaysOf(const std::vector<OverlayClip>& overlays)
    {
        RenderInstruction::Overlays out;
        for (const OverlayClip& o : overlays) out.emplace(o.id, trackLayer(9));
        return out;
    }

    std::vector<ActiveLayer> active(std::int64_t frame) const { return scene->layers().activeLayers(frame); }

    PixelBuffer made(std::int64_t frame, const Sources& sources, PixelFormat format = PixelFormat::nv12,
                     int width = W, int height = H,
                     PlainFrame::Samples samples = PlainFrame::Samples::vectorsWhereAvailable) const
    {
        const auto layers = active(frame);
        return LayeredFrame::made(instruction, frame, layers, sources.function(), width, height, format, samples);
    }

    // The frame as the frame renderer's recipe draws it, written as 4:2:0;
    // smaller than the canvas, drawn at the preview's scale.
    PixelBuffer drawn(std::int64_t frame, const Sources& sources, int width = W, int height = H) const
    {
        const image::RenderHeadroomScope headroom(1.0);
        const auto source = sources.function();
        const auto previous = FrameRenderer::previousSource(instruction, source);
        const auto layers = active(frame);
        const double scale = VideoCompositor::drawingScale(scene->canvasSize(), width, height);
        const image::Image picture = FrameRenderer::render(instruction, frame, layers, source, previous, scale);
        PixelBuffer out = PixelBuffer::allocate(width, height, PixelFormat::nv12);
        const auto done = VideoCompositor::sharedContext().render(picture, {0, 0, double(width), double(height)}, out,
                                                                  image::OutputColorSpace::sRGB);
        EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().message);
        return out;
    }
};

// --- Drawing --------------------------------------------------------------------

// A project drawn at some of its frames, and how far what is made may be
// from the drawing.
struct DrawnCase {
    const char* name;
    Layered project;
    std::vector<std::int64_t> frames;
    int tolerance = 1;
};

TEST(LayeredFrame, MakesWhatTheFramesRecipeDrawsWithinACodeValue)
{
    // Every code of every plane against the frame renderer's own drawing,
    // rows worked eight pixels at a time and one at a time: a title popping
    // in and waving, an overlay reduced and placed at an odd place over the
    // title, and one with rounded corners, a border and a shadow, fading
    // in, under it; a bloom over everything, and one between a title below
    // and an overlay above, fading in.
    OverlayClip card = overlayAt(0.3, 0.62, 0.4);
    card.fadeIn = 9;
    card.corners = 6.0 / H;
    card.border = OverlayBorder{2.0 / H, RGBAColor{1, 0.8, 0.2, 1}};
    card.shadowRadius = 5.0 / H;
    card.row = 0;
    TextOverlay title = poppingTitle();
    title.row = 1;
    OverlayClip plain = overlayAt(0.613, 0.297, 0.353);
    plain.row = 2;
    EffectLayer bloom = pipelinetest::layer(EffectKind::bloom, 0, 60);
    bloom.row = 1;
    EffectLayer fading = bloom;
    fading.fadeIn = 9;
    // Strong and wide, and with no blur at all (the picture its own glow).
    EffectLayer strong = bloom;
    strong.effect.parameters["intensity"] = 1;
    strong.effect.parameters["radius"] = 3;
    EffectLayer sharp = bloom;
    sharp.effect.parameters["radius"] = 0;
    TextOverlay edge = TextOverlay::make(UUID::random(), 0, 60, "Edge");
    edge.centerX = 0.05;
    edge.centerY = 0.97;
    edge.rotation = 20;
    edge.opacity = 0.6;
    edge.backgroundColor = RGBAColor{0.1, 0.2, 0.6, 0.8};
    edge.fadeIn = 6;
    EffectLayer strongAboveTitle = strong;
    strongAboveTitle.row = 1;
    const DrawnCase cases[] = {
        {"a title", Layered({poppingTitle()}, {}, {}), {0, 5, 12, 25, 40}},
        {"a turned see-through title in a box, half off the bottom left", Layered({edge}, {}, {}), {2, 30}},
        {"a plain overlay", Layered({}, {}, {plain}), {0, 33}},
        {"a card, a title and an overlay", Layered({title}, {}, {card, plain}), {4, 12, 45}},
        {"a bloom", Layered({}, {bloom}, {}), {7}},
        // A glow this wide is blurred at reduced sizes. Straight over the
        // clip, the drawn filter's first reductions read the clip's frame
        // through the texture unit, which mixes its codes before they are
        // decoded; the rows here are mixed as light. On a frame whose codes
        // change at every pixel that leaves up to 3 codes at full strength.
        {"a strong wide bloom", Layered({}, {strong}, {}), {7}, 3},
        {"a strong wide bloom over a title", Layered({poppingTitle()}, {strongAboveTitle}, {}), {25}},
        {"a bloom without blur", Layered({}, {sharp}, {}), {7}},
        {"a title, a bloom and an overlay", Layered({poppingTitle()}, {fading}, {plain}), {4, 12, 40}},
    };
    Sources sources;
    sources.frames = {{1, codedFrame(PixelFormat::nv12, 1)}, {9, codedFrame(PixelFormat::yuv420p, 2, 160, 90)}};
    for (const DrawnCase& c : cases)
        for (const std::int64_t frame : c.frames) {
            const PixelBuffer drawn = c.project.drawn(frame, sources);
            // (the layers show: the drawing is not the clip alone)
            EXPECT_GT(difference(drawn, sources.frames.at(1)).largest, 10) << c.name << ", frame " << frame;
            for (const auto samples : {PlainFrame::Samples::vectorsWhereAvailable, PlainFrame::Samples::oneAtATime}) {
                const PixelBuffer out = c.project.made(frame, sources, PixelFormat::nv12, W, H, samples);
                ASSERT_TRUE(out) << c.name << ", frame " << frame;
                EXPECT_EQ(out.tags(), ColorTags::bt709());
                const Difference d = difference(out, drawn);
                EXPECT_LE(d.largest, c.tolerance) << c.name << ", frame " << frame << ", samples " << int(samples) << ", "
                                        << d.where;
            }
        }
}

// Two clips (tracks 1 and 2) joined over frames 0…59 by `kind`: frame f
// at progress (f + 1) / 60.
RenderTransition joinOf(TransitionKind kind)
{
    RenderTransition t;
    t.kind = kind;
    t.startFrame = 0;
    t.duration = 59;
    return t;
}

TEST(LayeredFrame, MakesAJoinUnderItsLayersAsTheFramesRecipeDrawsIt)
{
    // Every code of every plane against the frame renderer's own drawing,
    // where the two clips meet under the layers: the wipe's soft edge and
    // the slide's seam run through a title and an overlay, a see-through
    // boxed title lies over a dissolve and a fade, and a bloom's glow is
    // worked out from the turning cube and the page curl.
    TextOverlay boxed = TextOverlay::make(UUID::random(), 0, 60, "Joined");
    boxed.opacity = 0.6;
    boxed.backgroundColor = RGBAColor{0.1, 0.2, 0.6, 0.8};
    OverlayClip middle = overlayAt(0.5, 0.45, 0.45);
    middle.row = 2;
    EffectLayer bloom = pipelinetest::layer(EffectKind::bloom, 0, 60);
    bloom.row = 1;
    const DrawnCase cases[] = {
        {"a dissolve under a title", Layered({poppingTitle()}, {}, {}, joinOf(TransitionKind::crossDissolve)), {12, 40}},
        {"a fade through white under a boxed title", Layered({boxed}, {}, {}, joinOf(TransitionKind::fadeThroughWhite)),
         {20, 35}},
        {"a wipe under a title", Layered({poppingTitle()}, {}, {}, joinOf(TransitionKind::wipeLeft)), {25, 29, 33}},
        {"a diagonal wipe under a boxed title", Layered({boxed}, {}, {}, joinOf(TransitionKind::wipeBottomRight)),
         {29}},
        {"a slide under an overlay", Layered({}, {}, {middle}, joinOf(TransitionKind::slideLeft)), {24, 29}},
        {"a slide up under a title and an overlay", Layered({poppingTitle()}, {}, {middle}, joinOf(TransitionKind::slideUp)),
         {31}},
        {"the cube under a bloom", Layered({}, {bloom}, {}, joinOf(TransitionKind::cube)), {17, 41}},
        {"a page curl under a title, a bloom and an overlay",
         Layered({poppingTitle()}, {bloom}, {middle}, joinOf(TransitionKind::pageCurl)), {29}},
    };
    Sources sources;
    sources.frames = {{1, codedFrame(PixelFormat::nv12, 1)},
                      {2, codedFrame(PixelFormat::yuv420p, 4)},
                      {9, codedFrame(PixelFormat::yuv420p, 2, 160, 90)}};
    for (const DrawnCase& c : cases)
        for (const std::int64_t frame : c.frames) {
            const PixelBuffer drawn = c.project.drawn(frame, sources);
            // (both clips show, and the layers: the drawing is neither clip alone)
            EXPECT_GT(difference(drawn, sources.frames.at(1)).largest, 10) << c.name << ", frame " << frame;
            EXPECT_GT(difference(drawn, sources.frames.at(2)).largest, 10) << c.name << ", frame " << frame;
            for (const auto samples : {PlainFrame::Samples::vectorsWhereAvailable, PlainFrame::Samples::oneAtATime}) {
                const PixelBuffer out = c.project.made(frame, sources, PixelFormat::nv12, W, H, samples);
                ASSERT_TRUE(out) << c.name << ", frame " << frame;
                const Difference d = difference(out, drawn);
                EXPECT_LE(d.largest, c.tolerance)
                    << c.name << ", frame " << frame << ", samples " << int(samples) << ", " << d.where;
            }
        }
}

TEST(LayeredFrame, MakesAPreviewAsTheDrawnPreviewDrawsIt)
{
    // Previews at a half and a third of the canvas's size: every code
    // against the frame renderer's drawing at that scale, which places each clip reduced to
    // the preview's size, draws the titles for the smaller canvas, places
    // and reduces the overlays for it, blurs the bloom by the smaller
    // height and narrows a wipe's soft edge with it.
    OverlayClip card = overlayAt(0.3, 0.62, 0.4);
    card.corners = 6.0 / H;
    card.border = OverlayBorder{2.0 / H, RGBAColor{1, 0.8, 0.2, 1}};
    card.row = 0;
    TextOverlay title = poppingTitle();
    title.row = 1;
    OverlayClip plain = overlayAt(0.613, 0.297, 0.353);
    plain.row = 2;
    EffectLayer bloom = pipelinetest::layer(EffectKind::bloom, 0, 60);
    bloom.row = 1;
    const DrawnCase cases[] = {
        {"a title", Layered({poppingTitle()}, {}, {}), {5, 40}},
        {"a card, a title and an overlay", Layered({title}, {}, {card, plain}), {12}},
        {"a title, a bloom and an overlay", Layered({poppingTitle()}, {bloom}, {plain}), {12}},
        {"a dissolve under a title", Layered({poppingTitle()}, {}, {}, joinOf(TransitionKind::crossDissolve)), {12}},
        {"a wipe under a title", Layered({poppingTitle()}, {}, {}, joinOf(TransitionKind::wipeLeft)), {27}},
        {"a slide under an overlay", Layered({}, {}, {plain}, joinOf(TransitionKind::slideLeft)), {24}},
        {"a page curl under a title, a bloom and an overlay",
         Layered({poppingTitle()}, {bloom}, {plain}, joinOf(TransitionKind::pageCurl)), {29}},
    };
    Sources sources;
    sources.frames = {{1, codedFrame(PixelFormat::nv12, 1)},
                      {2, codedFrame(PixelFormat::yuv420p, 4)},
                      {9, codedFrame(PixelFormat::yuv420p, 2, 160, 90)}};
    for (const auto& [w, h] : {std::pair{W / 2, H / 2}, std::pair{W / 3, H / 3}})
        for (const DrawnCase& c : cases)
            for (const std::int64_t frame : c.frames) {
                const PixelBuffer drawn = c.project.drawn(frame, sources, w, h);
                ASSERT_EQ(drawn.width(), w);
                for (const auto samples : {PlainFrame::Samples::vectorsWhereAvailable, PlainFrame::Samples::oneAtATime}) {
                    const PixelBuffer out = c.project.made(frame, sources, PixelFormat::nv12, w, h, samples);
                    ASSERT_TRUE(out) << c.name << ", frame " << frame << ", width " << w;
                    ASSERT_EQ(out.width(), w);
                    ASSERT_EQ(out.height(), h);
                    const Difference d = difference(out, drawn);
                    EXPECT_LE(d.largest, c.tolerance) << c.name << ", frame " << frame << ", width " << w << ", samples "
                                                      << int(samples) << ", " << d.where;
                }
            }

    // A portrait clip fitted between the preview's pixels (at a half,
    // 30.4 columns wide from 32.8; at a third, 20.25 from 21.9), laid by
    // both paths on its even ones, under a title and an overlay.
    Sources withPortrait = sources;
    withPortrait.frames[1] = codedFrame(PixelFormat::yuv420p, 5, 108, 192);
    const Layered fitted({poppingTitle()}, {}, {plain}, std::nullopt, {W, H}, FitMode::fit, RGBAColor{0.2, 0.3, 0.6, 1});
    for (const auto& [w, h] : {std::pair{W / 2, H / 2}, std::pair{W / 3, H / 3}}) {
        const PixelBuffer drawn = fitted.drawn(12, withPortrait, w, h);
        for (const auto samples : {PlainFrame::Samples::vectorsWhereAvailable, PlainFrame::Samples::oneAtATime}) {
            const PixelBuffer out = fitted.made(12, withPortrait, PixelFormat::nv12, w, h, samples);
            ASSERT_TRUE(out) << "a portrait clip, width " << w;
            const Difference d = difference(out, drawn);
            EXPECT_LE(d.largest, 1) << "a portrait clip, width " << w << ", samples " << int(samples) << ", " << d.where;
        }
    }

    // Only sizes whose pixels line up with the canvas drawn smaller, and
    // only joins drawn the same at any size; the rest is drawn.
    const Layered titled({poppingTitle()}, {}, {});
    EXPECT_FALSE(titled.made(12, sources, PixelFormat::nv12, 100, 56)) << "another shape";
    EXPECT_FALSE(titled.made(12, sources, PixelFormat::nv12, 48, 27)) << "rows not in pairs";
    EXPECT_FALSE(
        Layered({poppingTitle()}, {}, {}, joinOf(TransitionKind::cube)).made(17, sources, PixelFormat::nv12, W / 2, H / 2))
        << "the cube, drawn at the canvas's size and reduced";
}

TEST(LayeredFrame, MakesPhoneAndCameraFootageUnderItsLayersAsTheFramesRecipeDrawsIt)
{
    // HLG and PQ clips (brought to standard range first), clips twice the
    // canvas's size (reduced to it first) and 4:3 clips on bars, alone or
    // joined, under a title, an overlay and a bloom: every code of every plane against the
    // frame renderer's own drawing. Through PQ's steeper curve the 8-bit
    // codes in between leave a few codes two off, as they do in a join.
    const ColorTags pq{image::ColorPrimaries::bt2020, image::TransferFunction::pq, image::YCbCrMatrix::bt2020,
                       image::ColorRange::limited};
    using pipelinetest::codedHDRFrame;
    OverlayClip middle = overlayAt(0.5, 0.45, 0.45);
    middle.row = 2;
    EffectLayer bloom = pipelinetest::layer(EffectKind::bloom, 0, 60);
    bloom.row = 1;
    struct Case {
        const char* name;
        Layered project;
        PixelBuffer from, to;
        std::int64_t frame;
        int tolerance = 1;
    };
    const PixelBuffer hlg = codedHDRFrame(PixelFormat::yuv420p10, 1, ColorTags::hlg(), W, H);
    const PixelBuffer hlgTwice = codedHDRFrame(PixelFormat::yuv420p10, 2, ColorTags::hlg(), 2 * W, 2 * H);
    const PixelBuffer sdrTwice = codedFrame(PixelFormat::nv12, 3, 2 * W, 2 * H);
    const Case cases[] = {
        {"an HLG clip under a title", Layered({poppingTitle()}, {}, {}), hlg, {}, 12},
        {"a PQ clip under an overlay", Layered({}, {}, {middle}), codedHDRFrame(PixelFormat::yuv420p10, 4, pq, W, H), {},
         20, 2},
        {"an 8-bit HLG clip under a bloom", Layered({}, {bloom}, {}),
         codedHDRFrame(PixelFormat::yuv420p, 5, ColorTags::hlg(), W, H), {}, 7},
        {"an HLG clip twice the size under a title and a bloom", Layered({poppingTitle()}, {bloom}, {}), hlgTwice, {}, 25},
        {"a clip twice the size under a title", Layered({poppingTitle()}, {}, {}), sdrTwice, {}, 40},
        {"an HLG clip dissolved into one twice the size under a title",
         Layered({poppingTitle()}, {}, {}, joinOf(TransitionKind::crossDissolve)), hlg, hlgTwice, 30},
        {"an HLG clip wiped to a standard-range one under an overlay",
         Layered({}, {}, {middle}, joinOf(TransitionKind::wipeLeft)), hlg, codedFrame(PixelFormat::yuv420p, 6), 29},
        {"clips twice the size slid under a title", Layered({poppingTitle()}, {}, {}, joinOf(TransitionKind::slideLeft)),
         sdrTwice, codedFrame(PixelFormat::yuv420p, 7, 2 * W, 2 * H), 23},
        {"a 4:3 HLG clip twice the size on blue bars under a title and a bloom",
         Layered({poppingTitle()}, {bloom}, {}, std::nullopt, {W, H}, FitMode::fit, RGBAColor{0.2, 0.3, 0.6, 1}),
         codedHDRFrame(PixelFormat::yuv420p10, 8, ColorTags::hlg(), 288, 216), {}, 12},
        {"a 4:3 clip on bars wiped to an HLG one under an overlay",
         Layered({}, {}, {middle}, joinOf(TransitionKind::wipeLeft), {W, H}, FitMode::fit), codedFrame(PixelFormat::nv12, 9, 144, 108),
         hlg, 29},
        // Fitted between pixels, laid with their edges on even pixels: in a
        // 74 × 160 canvas 131.6 rows high from row 14.2, in a 192 × 108 one
        // 60.75 columns wide from 65.6.
        {"an HLG portrait clip twice the size dissolved into a portrait one in a portrait canvas under a title",
         Layered({poppingTitle()}, {}, {}, joinOf(TransitionKind::crossDissolve), {74, 160}, FitMode::fit,
                 RGBAColor{0.2, 0.3, 0.6, 1}),
         codedHDRFrame(PixelFormat::yuv420p10, 10, ColorTags::hlg(), 216, 384), codedFrame(PixelFormat::yuv420p, 11, 108, 192),
         30},
        {"an HLG phone clip stored landscape turned a quarter, in a portrait canvas under a title",
         Layered({poppingTitle()}, {}, {}, std::nullopt, {74, 160}, FitMode::fit, RGBAColor::black(),
                 image::Orientation::right),
         codedHDRFrame(PixelFormat::yuv420p10, 13, ColorTags::hlg(), 384, 216), {}, 12},
        {"a portrait clip in a landscape canvas under a title and an overlay",
         Layered({poppingTitle()}, {}, {middle}, std::nullopt, {W, H}, FitMode::fit), codedFrame(PixelFormat::nv12, 12, 108, 192),
         {}, 12},
    };
    for (const Case& c : cases) {
        Sources sources;
        sources.frames = {{1, c.from}, {9, codedFrame(PixelFormat::yuv420p, 2, 160, 90)}};
        if (c.to) sources.frames[2] = c.to;
        const Size canvas = c.project.scene->canvasSize();
        const int w = int(canvas.width), h = int(canvas.height);
        const PixelBuffer drawn = c.project.drawn(c.frame, sources, w, h);
        for (const auto samples : {PlainFrame::Samples::vectorsWhereAvailable, PlainFrame::Samples::oneAtATime}) {
            const PixelBuffer out = c.project.made(c.frame, sources, PixelFormat::nv12, w, h, samples);
            ASSERT_TRUE(out) << c.name;
            const Difference d = difference(out, drawn);
            EXPECT_LE(d.largest, c.tolerance) << c.name << ", samples " << int(samples) << ", " << d.where;
        }
    }
}

TEST(LayeredFrame, ATitleWithoutEffectsShowsItsStateAtEachFrame)
{
    // A title with no effects is drawn once for the frames that show it in
    // the same state: fading in over frames 0…8, then still, then fading
    // out from frame 51, in a box. Frames made in an order that returns to
    // states made before, and the title edited under the same id, each
    // against the frame renderer's drawing of that frame.
    TextOverlay title = TextOverlay::make(UUID::random(), 0, 60, "Still");
    title.fadeIn = 9;
    title.fadeOut = 9;
    title.backgroundColor = RGBAColor{0.1, 0.2, 0.6, 0.8};
    TextOverlay edited = title;
    edited.string = "Moved";
    edited.centerX = 0.3;
    struct Step {
        const char* name;
        Layered project;
        std::int64_t frame;
    };
    const Layered still({title}, {}, {}), moved({edited}, {}, {});
    const Step steps[] = {{"fading in", still, 3},   {"fading in, later", still, 4}, {"still", still, 15},
                          {"still, later", still, 30}, {"fading in again", still, 3}, {"fading out", still, 55},
                          {"still again", still, 16},  {"edited", moved, 16},         {"edited, fading", moved, 4}};
    Sources sources;
    sources.frames = {{1, codedFrame(PixelFormat::nv12, 1)}};
    for (const Step& step : steps) {
        const PixelBuffer drawn = step.project.drawn(step.frame, sources);
        EXPECT_GT(difference(drawn, sources.frames.at(1)).largest, 10) << step.name;
        const PixelBuffer out = step.project.made(step.frame, sources);
        ASSERT_TRUE(out) << step.name;
        const Difference d = difference(out, drawn);
        EXPECT_LE(d.largest, 1) << step.name << ", frame " << step.frame << ", " << d.where;
    }
}

TEST(LayeredFrame, TitlesKeptForReuseHoldAtMostAFrameAndGoWhenAsked)
{
    // Large boxed titles, each over a good part of the frame, shown one after
    // another: what is kept of them stays within one frame of floats, each
    // frame is still its drawing, and forgetting lets everything go.
    LayeredFrame::forgetKeptTitles();
    const std::size_t frameOfFloats = std::size_t(W) * H * 4 * sizeof(float);
    Sources sources;
    sources.frames = {{1, codedFrame(PixelFormat::nv12, 3)}};
    std::size_t largest = 0;
    for (const char* words : {"WIDE ONE", "WIDE TWO", "WIDE THREE", "WIDE FOUR", "WIDE FIVE"}) {
        TextOverlay title = TextOverlay::make(UUID::random(), 0, 60, words);
        title.fontSize = 0.3;
        title.backgroundColor = RGBAColor{0.8, 0.2, 0.1, 1};
        const Layered project({title}, {}, {});
        const PixelBuffer out = project.made(10, sources);
        ASSERT_TRUE(out) << words;
        EXPECT_LE(difference(out, project.drawn(10, sources)).largest, 1) << words;
        largest = std::max(largest, LayeredFrame::keptTitleBytes());
        EXPECT_LE(LayeredFrame::keptTitleBytes(), frameOfFloats) << words;
    }
    EXPECT_GT(largest, frameOfFloats / 4) << "the titles are meant to be large";
    LayeredFrame::forgetKeptTitles();
    EXPECT_EQ(LayeredFrame::keptTitleBytes(), 0u);
}

TEST(LayeredFrame, ShowsTheClipAsStoredWhereNoLayerLies)
{
    // A grey clip (luma 60) under an overlay of grey 200 whose rectangle is
    // 0.25 × 192 = 48 by 27 pixels centred at (96, 28.08): columns 72…119,
    // rows 14.58…41.58, so the pixels whose centres it holds are those of
    // rows 15…41. Outside them every code is the clip's.
    const Layered project({}, {}, {overlayAt(0.5, 0.26, 0.25)});
    Sources sources;
    sources.frames = {{1, greyFrame(60)}, {9, greyFrame(200, 64, 36)}};
    const PixelBuffer out = project.made(3, sources);
    ASSERT_TRUE(out);
    struct Probe {
        int x, y, luma;
    };
    const Probe probes[] = {{0, 0, 60},    {71, 20, 60},  {120, 20, 60}, {96, 14, 60},  {96, 42, 60},
                            {191, 107, 60}, {72, 15, 200}, {119, 41, 200}, {96, 28, 200}, {100, 16, 200}};
    for (const Probe& p : probes)
        EXPECT_NEAR(lumaAt(out, p.x, p.y), p.luma, p.luma == 60 ? 0 : 1) << "(" << p.x << ", " << p.y << ")";
    for (const int bx : {0, 48, 95})
        for (const int c : {0, 1}) EXPECT_EQ(chromaAt(out, c, bx, 20), 128);
}

// --- What it makes ----------------------------------------------------------------

TEST(LayeredFrame, OnlyOneClipOrTwoJoinedUnderTitlesOverlaysAndABloom)
{
    const PixelBuffer frame = codedFrame(PixelFormat::nv12, 1);
    TextOverlay slammed = TextOverlay::make(UUID::random(), 0, 60, "Slam");
    slammed.effects = std::vector{TextEffect::make(UUID::random(), TextEffectKind::slam, 0, 30, 6)};
    const EffectLayer blur = pipelinetest::layer(EffectKind::blur, 0, 60);
    const EffectLayer bloom = pipelinetest::layer(EffectKind::bloom, 0, 60);
    PixelBuffer tenBit = PixelBuffer::allocate(W, H, PixelFormat::yuv420p10, ColorTags::bt709());
    RenderTransition wipe;
    wipe.kind = TransitionKind::wipeLeft;
    wipe.duration = 9;
    const Layered titled({poppingTitle()}, {}, {});

    struct Case {
        const char* name;
        Layered project;
        std::map<std::int32_t, PixelBuffer> frames;
        PixelFormat format;
        int width;
        bool made;
    };
    const std::map<std::int32_t, PixelBuffer> clip{{1, frame}, {2, frame}, {9, frame}};
    const Case cases[] = {
        {"a title", titled, clip, PixelFormat::nv12, W, true},
        {"an overlay", Layered({}, {}, {overlayAt(0.5, 0.5, 0.3)}), clip, PixelFormat::nv12, W, true},
        {"no layer", Layered({}, {}, {}), clip, PixelFormat::nv12, W, false},
        {"a title drawn into the picture", Layered({slammed}, {}, {}), clip, PixelFormat::nv12, W, false},
        {"a bloom", Layered({poppingTitle()}, {bloom}, {overlayAt(0.5, 0.5, 0.3)}), clip, PixelFormat::nv12, W, true},
        {"another effect layer", Layered({poppingTitle()}, {blur}, {}), clip, PixelFormat::nv12, W, false},
        {"a second bloom", Layered({}, {bloom, bloom}, {}), clip, PixelFormat::nv12, W, false},
        {"a join", Layered({poppingTitle()}, {}, {}, wipe), clip, PixelFormat::nv12, W, true},
        {"a join missing its second frame", Layered({poppingTitle()}, {}, {}, wipe), {{1, frame}}, PixelFormat::nv12, W,
         false},
        {"a join to a 10-bit clip", Layered({poppingTitle()}, {}, {}, wipe), {{1, frame}, {2, tenBit}},
         PixelFormat::nv12, W, false},
        {"a 10-bit clip", titled, {{1, tenBit}}, PixelFormat::nv12, W, false},
        {"a clip of another size", titled, {{1, codedFrame(PixelFormat::nv12, 1, 160, 90)}}, PixelFormat::nv12, W,
         false},
        {"an HLG clip", titled, {{1, pipelinetest::codedHDRFrame(PixelFormat::yuv420p10, 1, ColorTags::hlg(), W, H)}},
         PixelFormat::nv12, W, true},
        {"a clip twice the size", titled, {{1, codedFrame(PixelFormat::yuv420p, 1, 2 * W, 2 * H)}}, PixelFormat::nv12,
         W, true},
        {"a clip twice as wide, cropped", titled, {{1, codedFrame(PixelFormat::yuv420p, 1, 2 * W, H)}},
         PixelFormat::nv12, W, true},
        {"a clip cropped at an odd column", titled, {{1, codedFrame(PixelFormat::yuv420p, 1, 2 * W + 2, H)}},
         PixelFormat::nv12, W, false},
        {"a missing frame", titled, {}, PixelFormat::nv12, W, false},
        {"an RGB output", titled, clip, PixelFormat::bgra8, W, false},
        {"a 10-bit output", titled, clip, PixelFormat::p010, W, false},
        {"a preview", titled, clip, PixelFormat::nv12, W / 2, true},
        {"a preview of a clip twice the canvas's size", titled, {{1, codedFrame(PixelFormat::nv12, 1, 2 * W, 2 * H)}},
         PixelFormat::nv12, W / 2, true},
        {"a preview of a clip of its size", titled, {{1, codedFrame(PixelFormat::nv12, 1, W / 2, H / 2)}},
         PixelFormat::nv12, W / 2, true},
        {"a preview of a clip between its size and the canvas's", titled,
         {{1, codedFrame(PixelFormat::nv12, 1, 160, 90)}}, PixelFormat::nv12, W / 2, false},
        {"an output larger than the canvas", titled, clip, PixelFormat::nv12, 2 * W, false},
    };
    for (const Case& c : cases) {
        Sources sources;
        sources.frames = c.frames;
        const PixelBuffer out = c.project.made(3, sources, c.format, c.width, c.width * H / W);
        EXPECT_EQ(bool(out), c.made) << c.name;
    }
}

} // namespace
} // namespace layeredFrameTests
} // namespace ravelmoss
