#include "core/pipeline/JoinedFrame.h"

#include "FrameCodes.h"
#include "PipelineTestSupport.h"
#include "PipelineTesting.h"
#include "base/testing/Deadline.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>

namespace ravelmoss {
namespace joinedFrameTests {
namespace {

using namespace testing;
using image::ColorTags;
using image::PixelBuffer;
using image::PixelFormat;

using pipelinetest::chromaAt;
using pipelinetest::codedFrame;
using pipelinetest::difference;
using pipelinetest::Difference;
using pipelinetest::greyFrame;
using pipelinetest::lumaAt;

// --- Instructions -------------------------------------------------------------

std::shared_ptr<const RenderScene> scene(Size size = {64, 36}, RGBAColor background = RGBAColor::black())
{
    return std::make_shared<RenderScene>(30, size, background, LayerStack({}, {}, {}));
}

// Two clips on tracks 1 and 2 joined by a 9-frame transition from frame 0:
// frame f draws progress (f + 1) / 10.
RenderInstruction joined(TransitionKind kind, std::optional<double> softness = std::nullopt,
                         std::vector<RenderLayer> layers = {trackLayer(1), trackLayer(2)},
                         std::optional<RenderDupe> dupe = std::nullopt)
{
    RenderTransition t;
    t.kind = kind;
    t.startFrame = 0;
    t.duration = 9;
    t.softness = softness;
    return RenderInstruction(frames(0, 9), std::move(layers), t, scene(), {}, dupe);
}

// The frame as the frame renderer's recipe draws it, written as 4:2:0.
PixelBuffer drawnInFull(const RenderInstruction& instruction, std::int64_t frame, const Sources& sources)
{
    const image::RenderHeadroomScope headroom(1.0);
    const auto source = sources.function();
    const auto previous = FrameRenderer::previousSource(instruction, source);
    const image::Image picture = FrameRenderer::render(instruction, frame, {}, source, previous);
    const Size size = instruction.scene().canvasSize();
    PixelBuffer out = PixelBuffer::allocate(int(size.width), int(size.height), PixelFormat::nv12);
    const auto done = VideoCompositor::sharedContext().render(picture, {0, 0, size.width, size.height}, out,
                                                              image::OutputColorSpace::sRGB);
    EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().message);
    return out;
}

PixelBuffer made(const RenderInstruction& instruction, std::int64_t frame, const Sources& sources,
                 PlainFrame::Samples samples = PlainFrame::Samples::vectorsWhereAvailable)
{
    const Size size = instruction.scene().canvasSize();
    return JoinedFrame::made(instruction, frame, {}, sources.function(), int(size.width), int(size.height),
                             PixelFormat::nv12, samples);
}

// --- Drawing --------------------------------------------------------------------

TEST(JoinedFrame, MakesWhatTheFramesRecipeDrawsWithinACodeValue)
{
    // Every code of every plane, early, halfway and late in each wipe,
    // slide, dissolve and fade, against the frame renderer's own drawing of
    // the frame: within one code. The default soft edge spans most of a 64-pixel frame, so
    // nearly every pixel is mixed; a 6-pixel one leaves most pixels copied.
    // Slides at progress 0.1, 0.4, 0.6, 0.9 move by fractions of a pixel.
    const TransitionKind kinds[] = {
        TransitionKind::wipeLeft,       TransitionKind::wipeRight,       TransitionKind::wipeUp,
        TransitionKind::wipeDown,       TransitionKind::wipeBottomLeft,  TransitionKind::wipeBottomRight,
        TransitionKind::slideLeft,      TransitionKind::slideRight,      TransitionKind::slideUp,
        TransitionKind::slideDown,      TransitionKind::crossDissolve,   TransitionKind::fadeThroughBlack,
        TransitionKind::fadeThroughWhite, TransitionKind::cube,            TransitionKind::pageCurl,
        TransitionKind::pageCurlRight,
    };
    Sources sources;
    sources.frames = {{1, codedFrame(PixelFormat::nv12, 1)}, {2, codedFrame(PixelFormat::yuv420p, 2)}};
    for (const TransitionKind kind : kinds)
        for (const std::optional<double> softness : {std::optional<double>(), std::optional<double>(6.0)})
            for (const std::int64_t frame : {0, 3, 5, 8}) {
                const RenderInstruction instruction = joined(kind, softness);
                const PixelBuffer drawn = drawnInFull(instruction, frame, sources);
                // (eight pixels at a time where the processor can, and one by one)
                for (const auto samples : {PlainFrame::Samples::vectorsWhereAvailable, PlainFrame::Samples::oneAtATime}) {
                    const PixelBuffer out = made(instruction, frame, sources, samples);
                    ASSERT_TRUE(out) << "kind " << int(kind);
                    EXPECT_EQ(out.tags(), ColorTags::bt709());
                    const Difference d = difference(out, drawn);
                    EXPECT_LE(d.largest, 1) << "kind " << int(kind) << ", softness " << softness.value_or(50)
                                            << ", frame " << frame << ", samples " << int(samples) << ", " << d.where;
                }
            }
}

TEST(JoinedFrame, MakesAPreviewAsTheDrawnPreviewDrawsIt)
{
    // A 128 × 72 canvas previewed at 64 × 36: every code against the frame
    // renderer's drawing at half scale, which reduces each clip to the
    // preview's size, narrows a wipe's soft edge (given in pixels of the
    // canvas) with the scale and moves a slide by the smaller width.
    const TransitionKind kinds[] = {TransitionKind::wipeLeft,      TransitionKind::wipeBottomRight,
                                    TransitionKind::slideLeft,     TransitionKind::slideUp,
                                    TransitionKind::crossDissolve, TransitionKind::fadeThroughBlack,
                                    TransitionKind::pageCurl};
    Sources sources;
    sources.frames = {{1, codedFrame(PixelFormat::nv12, 1, ColorTags::bt709(), 128, 72)},
                      {2, codedFrame(PixelFormat::yuv420p, 2, ColorTags::bt709(), 128, 72)}};
    for (const TransitionKind kind : kinds)
        for (const std::optional<double> softness : {std::optional<double>(), std::optional<double>(12.0)})
            for (const std::int64_t frame : {3, 5}) {
                RenderInstruction instruction = joined(kind, softness);
                instruction = RenderInstruction(instruction.timeRange(), instruction.layers(), instruction.transition(),
                                                scene({128, 72}), {});
                const image::RenderHeadroomScope headroom(1.0);
                const auto source = sources.function();
                const auto previous = FrameRenderer::previousSource(instruction, source);
                const image::Image picture = FrameRenderer::render(instruction, frame, {}, source, previous, 0.5);
                PixelBuffer drawn = PixelBuffer::allocate(64, 36, PixelFormat::nv12);
                ASSERT_TRUE(VideoCompositor::sharedContext()
                                .render(picture, {0, 0, 64, 36}, drawn, image::OutputColorSpace::sRGB)
                                .ok());
                const PixelBuffer out = JoinedFrame::made(instruction, frame, {}, source, 64, 36, PixelFormat::nv12);
                ASSERT_TRUE(out) << "kind " << int(kind);
                ASSERT_EQ(out.width(), 64);
                const Difference d = difference(out, drawn);
                EXPECT_LE(d.largest, 1) << "kind " << int(kind) << ", softness " << softness.value_or(50) << ", frame "
                                        << frame << ", " << d.where;
            }
}

TEST(JoinedFrame, APageCurlAtALargerSizeIsTheDrawnOneAlongTheFold)
{
    // On the curl's cylinder a read lands a few thousandths of a texel from
    // a chroma block's edge now and then; more pixels, more such reads. At
    // 192 × 108, through a 60-frame curl either way, every code is within
    // one of the drawn curl's.
    Sources sources;
    sources.frames = {{1, codedFrame(PixelFormat::nv12, 1, ColorTags::bt709(), 192, 108)},
                      {2, codedFrame(PixelFormat::yuv420p, 2, ColorTags::bt709(), 192, 108)}};
    for (const TransitionKind kind : {TransitionKind::pageCurl, TransitionKind::pageCurlRight}) {
        RenderTransition t;
        t.kind = kind;
        t.startFrame = 0;
        t.duration = 60;
        const RenderInstruction instruction(frames(0, 60), {trackLayer(1), trackLayer(2)}, t, scene({192, 108}), {},
                                            std::nullopt);
        for (const std::int64_t frame : {5, 20, 29, 40}) {
            const PixelBuffer out = made(instruction, frame, sources);
            ASSERT_TRUE(out) << "kind " << int(kind) << ", frame " << frame;
            const Difference d = difference(out, drawnInFull(instruction, frame, sources));
            EXPECT_LE(d.largest, 1) << "kind " << int(kind) << ", frame " << frame << ", " << d.where;
        }
    }
}

TEST(JoinedFrame, TheCubeIsTheDrawnOneWhereRowsEndBetweenGroupsOfEight)
{
    // 76 pixels wide: nine groups of eight columns and four left over, made
    // one at a time after those made eight at a time.
    Sources sources;
    sources.frames = {{1, codedFrame(PixelFormat::yuv420p, 3, ColorTags::bt709(), 76)},
                      {2, codedFrame(PixelFormat::nv12, 5, ColorTags::bt709(), 76)}};
    RenderTransition t;
    t.kind = TransitionKind::cube;
    t.startFrame = 0;
    t.duration = 9;
    const RenderInstruction instruction(frames(0, 9), {trackLayer(1), trackLayer(2)}, t, scene({76, 36}), {},
                                        std::nullopt);
    for (const std::int64_t frame : {2, 6}) {
        const PixelBuffer drawn = drawnInFull(instruction, frame, sources);
        for (const auto samples : {PlainFrame::Samples::vectorsWhereAvailable, PlainFrame::Samples::oneAtATime}) {
            const PixelBuffer out = made(instruction, frame, sources, samples);
            ASSERT_TRUE(out) << "frame " << frame;
            const Difference d = difference(out, drawn);
            EXPECT_LE(d.largest, 1) << "frame " << frame << ", samples " << int(samples) << ", " << d.where;
        }
    }
}

TEST(JoinedFrame, MakesWhatTheFramesRecipeDrawsAtAPortraitSize)
{
    // The joins' geometry again at 44 × 60, where it comes out otherwise
    // than on a landscape frame: the shorter side (the page curl's radius)
    // is the width, the diagonal wipes run at other angles, slides up and
    // down travel further than left and right, and rows end four pixels
    // past their last group of eight. Every code within one of the frame
    // renderer's own drawing, early and late in each join.
    const TransitionKind kinds[] = {
        TransitionKind::wipeLeft,       TransitionKind::wipeRight,       TransitionKind::wipeUp,
        TransitionKind::wipeDown,       TransitionKind::wipeBottomLeft,  TransitionKind::wipeBottomRight,
        TransitionKind::slideLeft,      TransitionKind::slideRight,      TransitionKind::slideUp,
        TransitionKind::slideDown,      TransitionKind::crossDissolve,   TransitionKind::fadeThroughWhite,
        TransitionKind::cube,           TransitionKind::pageCurl,        TransitionKind::pageCurlRight,
    };
    const int w = 44, h = 60;
    Sources sources;
    sources.frames = {{1, codedFrame(PixelFormat::nv12, 1, ColorTags::bt709(), w, h)},
                      {2, codedFrame(PixelFormat::yuv420p, 2, ColorTags::bt709(), w, h)}};
    for (const TransitionKind kind : kinds) {
        const RenderInstruction instruction = joined(kind, 10.0);
        const RenderInstruction portrait(instruction.timeRange(), instruction.layers(), instruction.transition(),
                                         scene({double(w), double(h)}), {});
        for (const std::int64_t frame : {2, 6}) {
            const PixelBuffer drawn = drawnInFull(portrait, frame, sources);
            for (const auto samples : {PlainFrame::Samples::vectorsWhereAvailable, PlainFrame::Samples::oneAtATime}) {
                const PixelBuffer out = made(portrait, frame, sources, samples);
                ASSERT_TRUE(out) << "kind " << int(kind) << ", frame " << frame;
                ASSERT_EQ(out.width(), w);
                const Difference d = difference(out, drawn);
                EXPECT_LE(d.largest, 1) << "kind " << int(kind) << ", frame " << frame << ", samples " << int(samples)
                                        << ", " << d.where;
            }
        }
    }
}

TEST(JoinedFrame, JoinsHDRAndLargerClipsAsTheFramesRecipeDrawsThem)
{
    // Phone and camera footage at 192 × 108: HLG and PQ clips, brought to
    // standard range first, joined to each other and to standard-range clips
    // by a soft wipe, a dissolve and a fade; and clips twice the canvas's
    // size, reduced to it first, by every join. Every code of every plane
    // against the frame renderer's own drawing: within one. The HDR frames
    // go through 8-bit codes before they are joined; with PQ's steeper curve
    // that rounding leaves a few codes in ten thousand two off.
    constexpr int w = 192, h = 108;
    const ColorTags pq{image::ColorPrimaries::bt2020, image::TransferFunction::pq, image::YCbCrMatrix::bt2020,
                       image::ColorRange::limited};
    using pipelinetest::codedHDRFrame;
    struct Join {
        TransitionKind kind;
        std::int64_t frame;
    };
    const std::vector<Join> inPlace{
        {TransitionKind::wipeLeft, 29}, {TransitionKind::wipeBottomRight, 33},
        {TransitionKind::crossDissolve, 17}, {TransitionKind::fadeThroughWhite, 41}};
    std::vector<Join> all = inPlace;
    all.insert(all.end(), {{TransitionKind::slideLeft, 23}, {TransitionKind::cube, 35}, {TransitionKind::pageCurl, 29}});
    struct Case {
        const char* name;
        PixelBuffer from, to;
        std::vector<Join> joins;
        int tolerance = 1;
    };
    const Case cases[] = {
        {"HLG 10-bit to standard range", codedHDRFrame(PixelFormat::yuv420p10, 1, ColorTags::hlg(), w, h),
         codedFrame(PixelFormat::nv12, 2, ColorTags::bt709(), w, h), inPlace},
        {"standard range to PQ 10-bit", codedFrame(PixelFormat::yuv420p, 3, ColorTags::bt709(), w, h),
         codedHDRFrame(PixelFormat::yuv420p10, 4, pq, w, h), inPlace, 2},
        {"HLG 8-bit to HLG 10-bit", codedHDRFrame(PixelFormat::yuv420p, 5, ColorTags::hlg(), w, h),
         codedHDRFrame(PixelFormat::yuv420p10, 6, ColorTags::hlg(), w, h), inPlace},
        {"HLG 10-bit at twice the size to standard range",
         codedHDRFrame(PixelFormat::yuv420p10, 7, ColorTags::hlg(), 2 * w, 2 * h),
         codedFrame(PixelFormat::yuv420p, 8, ColorTags::bt709(), w, h), inPlace},
        {"standard range at twice the size, both", codedFrame(PixelFormat::nv12, 9, ColorTags::bt709(), 2 * w, 2 * h),
         codedFrame(PixelFormat::yuv420p, 10, ColorTags::bt709(), 2 * w, 2 * h), all},
    };
    for (const Case& c : cases) {
        Sources sources;
        sources.frames = {{1, c.from}, {2, c.to}};
        for (const Join& j : c.joins) {
            RenderTransition t;
            t.kind = j.kind;
            t.startFrame = 0;
            t.duration = 59;
            const RenderInstruction instruction(frames(0, 60), {trackLayer(1), trackLayer(2)}, t, scene({w, h}), {},
                                                std::nullopt);
            const PixelBuffer drawn = drawnInFull(instruction, j.frame, sources);
            for (const auto samples : {PlainFrame::Samples::vectorsWhereAvailable, PlainFrame::Samples::oneAtATime}) {
                const PixelBuffer out = made(instruction, j.frame, sources, samples);
                ASSERT_TRUE(out) << c.name << ", kind " << int(j.kind);
                const Difference d = difference(out, drawn);
                EXPECT_LE(d.largest, c.tolerance) << c.name << ", kind " << int(j.kind) << ", samples " << int(samples)
                                                  << ", " << d.where;
                int moreThanOne = 0;
                for (int plane = 0; plane < 3; ++plane)
                    for (int y = 0; y < out.planeHeight(plane); ++y)
                        for (int x = 0; x < out.planeWidth(plane); ++x) {
                            const int want = plane == 0 ? lumaAt(drawn, x, y) : chromaAt(drawn, plane - 1, x, y);
                            moreThanOne += std::abs(out.row(plane, y)[x] - want) > 1;
                        }
                EXPECT_LE(moreThanOne, w * h * 3 / 2 / 1000) << c.name << ", kind " << int(j.kind);
            }
        }
    }
}

TEST(JoinedFrame, JoinsClipsOnBarsAsTheFramesRecipeDrawsThem)
{
    // At 192 × 108 on a blue project: a 4:3 clip scaled to fit (48 pixels
    // of bars each side), as stored or, an HLG one, reduced from twice its
    // size, wiped, dissolved and faded to a clip filling the canvas. Every
    // code of every plane against the frame renderer's own drawing.
    constexpr int w = 192, h = 108;
    using pipelinetest::codedHDRFrame;
    const PixelBuffer filling = codedFrame(PixelFormat::yuv420p, 1, ColorTags::bt709(), w, h);
    const PixelBuffer onBars[] = {codedFrame(PixelFormat::nv12, 2, ColorTags::bt709(), 144, 108),
                                  codedHDRFrame(PixelFormat::yuv420p10, 3, ColorTags::hlg(), 288, 216)};
    const std::pair<TransitionKind, std::int64_t> joins[] = {
        {TransitionKind::wipeRight, 29}, {TransitionKind::crossDissolve, 17}, {TransitionKind::fadeThroughBlack, 23}};
    for (const PixelBuffer& fitted : onBars)
        for (const auto& [kind, frame] : joins) {
            Sources sources;
            sources.frames = {{1, fitted}, {2, filling}};
            RenderTransition t;
            t.kind = kind;
            t.duration = 59;
            const RenderInstruction instruction(frames(0, 60), {trackLayer(1, FitMode::fit), trackLayer(2)}, t,
                                                scene({w, h}, RGBAColor{0.2, 0.3, 0.6, 1}), {}, std::nullopt);
            const PixelBuffer out = made(instruction, frame, sources);
            ASSERT_TRUE(out) << fitted.width() << ", kind " << int(kind);
            const Difference d = difference(out, drawnInFull(instruction, frame, sources));
            EXPECT_LE(d.largest, 1) << fitted.width() << ", kind " << int(kind) << ", " << d.where;
        }
}

TEST(JoinedFrame, JoinsClipsWhoseFitFallsBetweenPixelsAsTheFramesRecipeDrawsThem)
{
    // On a 74 × 160 canvas (near a 886 × 1920 project's shape), black and
    // blue: an HLG portrait clip twice the size (131.6 rows high from row
    // 14.2) and a standard-range landscape one (41.6 rows from 59.2), each
    // fitted and laid by both paths with its edges on even pixels, wiped,
    // dissolved and faded into each other; and the same on a 148 × 320
    // canvas previewed at 74 × 160, laid on the preview's even pixels.
    // Every code of every plane against the frame renderer's own drawing,
    // both ways through a row. The portrait clip also as a phone stores it:
    // landscape, turned a quarter either way (and the landscape one then
    // turned upside down).
    using pipelinetest::codedHDRFrame;
    using O = image::Orientation;
    const PixelBuffer upright = codedHDRFrame(PixelFormat::yuv420p10, 1, ColorTags::hlg(), 216, 384);
    const PixelBuffer stored = codedHDRFrame(PixelFormat::yuv420p10, 1, ColorTags::hlg(), 384, 216);
    const PixelBuffer landscape = codedFrame(PixelFormat::yuv420p, 2, ColorTags::bt709(), 192, 108);
    const std::pair<TransitionKind, std::int64_t> joins[] = {
        {TransitionKind::wipeDown, 29}, {TransitionKind::crossDissolve, 17}, {TransitionKind::fadeThroughWhite, 23}};
    for (const O turn : {O::up, O::right, O::left})
        for (const double scale : {1.0, 0.5})
            for (const RGBAColor background : {RGBAColor::black(), RGBAColor{0.2, 0.3, 0.6, 1}})
                for (const auto& [kind, frame] : joins) {
                    Sources sources;
                    sources.frames = {{1, turn == O::up ? upright : stored}, {2, landscape}};
                    RenderTransition t;
                    t.kind = kind;
                    t.duration = 59;
                    const Size canvas{74 / scale, 160 / scale};
                    RenderLayer portrait = trackLayer(1, FitMode::fit), other = trackLayer(2, FitMode::fit);
                    portrait.orientation = turn;
                    if (turn != O::up) other.orientation = O::down;
                    const RenderInstruction instruction(frames(0, 60), {portrait, other}, t, scene(canvas, background), {},
                                                        std::nullopt);
                    const image::RenderHeadroomScope headroom(1.0);
                    const auto source = sources.function();
                    const image::Image picture = FrameRenderer::render(
                        instruction, frame, {}, source, FrameRenderer::previousSource(instruction, source), scale);
                    PixelBuffer drawn = PixelBuffer::allocate(74, 160, PixelFormat::nv12);
                    ASSERT_TRUE(VideoCompositor::sharedContext()
                                    .render(picture, {0, 0, 74, 160}, drawn, image::OutputColorSpace::sRGB)
                                    .ok());
                    for (const auto samples : {PlainFrame::Samples::vectorsWhereAvailable, PlainFrame::Samples::oneAtATime}) {
                        const PixelBuffer out =
                            JoinedFrame::made(instruction, frame, {}, source, 74, 160, PixelFormat::nv12, samples);
                        ASSERT_TRUE(out) << "kind " << int(kind) << ", scale " << scale << ", orientation "
                                         << int(turn);
                        const Difference d = difference(out, drawn);
                        EXPECT_LE(d.largest, 1) << "kind " << int(kind) << ", scale " << scale << ", orientation "
                                                << int(turn) << ", samples " << int(samples) << ", blue "
                                                << (background.b > 0) << ", " << d.where;
                    }
                }
}

TEST(JoinedFrame, ShowsEachClipAsStoredAndMixesInLightWhereTheyMeet)
{
    // Greys of luma 60 (outgoing) and 200 (incoming).
    const double a = image::color::srgbToLinear((60 - 16) / 219.0), b = image::color::srgbToLinear((200 - 16) / 219.0);
    auto code = [](double light) { return int(std::floor(16 + 219 * image::color::linearToSrgb(light) + 0.5)); };
    Sources sources;
    sources.frames = {{1, greyFrame(60)}, {2, greyFrame(200)}};
    struct Probe {
        int x, y, luma;
    };
    struct Case {
        const char* name;
        RenderInstruction instruction;
        std::int64_t frame;
        std::vector<Probe> probes;
    };
    // A wipe to the left, soft edge 10, at progress 0.5: a = 0.5 × (64 + 10)
    // = 37 from the right edge, so the incoming picture's weight at column x
    // (centre x + ½) is (x + ½ − 27) / 10: 0 up to x = 26, 1 from x = 37.
    // A wipe upwards, soft edge 4, at progress 0.3: a = 0.3 × 40 = 12 from
    // the bottom; at row y (from the top) the centre is 35.5 − y from it, the
    // weight (12 − (35.5 − y)) / 4 = (y − 23.5) / 4.
    const Case cases[] = {
        {"wipe left", joined(TransitionKind::wipeLeft, 10.0), 4,
         {{0, 0, 60}, {26, 17, 60}, {30, 5, code(0.65 * a + 0.35 * b)}, {33, 30, code(0.35 * a + 0.65 * b)},
          {37, 17, 200}, {63, 35, 200}}},
        {"wipe up", joined(TransitionKind::wipeUp, 4.0), 2,
         {{5, 0, 60}, {40, 23, 60}, {20, 25, code(0.625 * a + 0.375 * b)}, {50, 28, 200}, {0, 35, 200}}},
        // A slide to the left at progress 0.5 moves both by 32 pixels: whole
        // pixels of each, no mix.
        {"slide left", joined(TransitionKind::slideLeft), 4, {{0, 10, 60}, {31, 10, 60}, {32, 10, 200}, {63, 35, 200}}},
        // Progress 0.3 moves them by 19.2 pixels: the seam column 44 is
        // 0.8 outgoing, 0.2 incoming.
        {"slide left, seam", joined(TransitionKind::slideLeft), 2,
         {{43, 3, 60}, {44, 3, code(0.8 * a + 0.2 * b)}, {45, 3, 200}}},
        // Downwards at progress 0.5: the incoming picture above, by 18 rows.
        {"slide down", joined(TransitionKind::slideDown), 4, {{7, 0, 200}, {7, 17, 200}, {7, 18, 60}, {7, 35, 60}}},
        // Dissolves and fades weigh every pixel alike: progress 0.2, and 0.8
        // of a fade through white (the incoming picture at 0.6 over white).
        {"dissolve", joined(TransitionKind::crossDissolve), 1, {{0, 0, code(0.8 * a + 0.2 * b)}, {50, 30, code(0.8 * a + 0.2 * b)}}},
        {"fade through white", joined(TransitionKind::fadeThroughWhite), 7, {{9, 9, code(0.6 * b + 0.4)}}},
    };
    for (const Case& c : cases) {
        const PixelBuffer out = made(c.instruction, c.frame, sources);
        ASSERT_TRUE(out) << c.name;
        for (const Probe& p : c.probes)
            EXPECT_NEAR(lumaAt(out, p.x, p.y), p.luma, 1) << c.name << " at (" << p.x << ", " << p.y << ")";
        // Greys stay grey, mixed or not.
        for (int bx : {0, 15, 31}) {
            EXPECT_EQ(chromaAt(out, 0, bx, 9), 128) << c.name;
            EXPECT_EQ(chromaAt(out, 1, bx, 9), 128) << c.name;
        }
    }
}

TEST(JoinedFrame, AMovedClipKeepsItsCodesAndItsFilteredLuma)
{
    // Sliding left by 32 pixels (progress 0.5), every pixel left of the seam
    // is the outgoing frame's pixel 32 to its right, with that block's
    // chroma, and every pixel right of it the incoming frame's pixel 32 to
    // its left. At progress 0.4 (25.6 pixels) a luma is the mean of two
    // neighbours, 0.4 of the way: filtered as a drawn move filters it.
    const PixelBuffer from = codedFrame(PixelFormat::yuv420p, 3), to = codedFrame(PixelFormat::nv12, 4);
    Sources sources;
    sources.frames = {{1, from}, {2, to}};
    const PixelBuffer half = made(joined(TransitionKind::slideLeft), 4, sources);
    ASSERT_TRUE(half);
    for (int y : {0, 17, 35}) {
        for (int x : {0, 13, 31}) EXPECT_EQ(lumaAt(half, x, y), lumaAt(from, x + 32, y)) << x << ", " << y;
        for (int x : {32, 50, 63}) EXPECT_EQ(lumaAt(half, x, y), lumaAt(to, x - 32, y)) << x << ", " << y;
    }
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(chromaAt(half, c, 3, 4), chromaAt(from, c, 19, 4));
        EXPECT_EQ(chromaAt(half, c, 20, 11), chromaAt(to, c, 4, 11));
    }
    const PixelBuffer moved = made(joined(TransitionKind::slideLeft), 3, sources);
    ASSERT_TRUE(moved);
    // Output x = 10 reads the outgoing frame at 10.5 + 25.6 = 36.1, 0.6 of
    // the way from the centre of texel 35 to that of texel 36.
    const double want = 0.4 * lumaAt(from, 35, 20) + 0.6 * lumaAt(from, 36, 20);
    EXPECT_NEAR(lumaAt(moved, 10, 20), want, 1);
}

TEST(JoinedFrame, ADissolveIsTheSameEightPixelsAtATimeAsOneByOne)
{
    // Frames 64 and 62 pixels wide (the latter leaves six columns past the
    // last group of eight), planar and semi-planar: every code of a
    // dissolve and of a fade through white made eight pixels at a time is
    // that made one pixel at a time, within the rounding of a fused
    // multiply-add.
    for (const int width : {64, 62})
        for (const TransitionKind kind : {TransitionKind::crossDissolve, TransitionKind::fadeThroughWhite}) {
            Sources sources;
            sources.frames = {{1, codedFrame(PixelFormat::nv12, 5, ColorTags::bt709(), width)},
                              {2, codedFrame(PixelFormat::yuv420p, 6, ColorTags::bt709(), width)}};
            RenderTransition t;
            t.kind = kind;
            t.duration = 9;
            const RenderInstruction instruction(
                frames(0, 9), {trackLayer(1), trackLayer(2)}, t,
                std::make_shared<RenderScene>(30, Size{double(width), 36}, RGBAColor::black(), LayerStack({}, {}, {})));
            for (const std::int64_t frame : {2, 6}) {
                const PixelBuffer vectors = JoinedFrame::made(instruction, frame, {}, sources.function(), width, 36,
                                                              PixelFormat::nv12, PlainFrame::Samples::vectorsWhereAvailable);
                const PixelBuffer single = JoinedFrame::made(instruction, frame, {}, sources.function(), width, 36,
                                                             PixelFormat::nv12, PlainFrame::Samples::oneAtATime);
                ASSERT_TRUE(vectors && single);
                int largest = 0;
                for (int plane = 0; plane < 3; ++plane)
                    for (int y = 0; y < vectors.planeHeight(plane); ++y)
                        for (int x = 0; x < vectors.planeWidth(plane); ++x)
                            largest = std::max(largest, std::abs(vectors.row(plane, y)[x] - single.row(plane, y)[x]));
                EXPECT_LE(largest, 1) << "width " << width << ", kind " << int(kind) << ", frame " << frame;
            }
        }
}

// --- What it makes ----------------------------------------------------------------

TEST(JoinedFrame, OnlyTwoClipsJoinedByAWipeOrASlideAndNothingElse)
{
    const PixelBuffer frame = codedFrame(PixelFormat::nv12, 1);
    RenderLayer cropped = trackLayer(2);
    cropped.crop = CropRect{0, 0, 0.5, 0.5};
    RenderLayer turned = trackLayer(2);
    turned.orientation = image::Orientation::right;
    const OverlayClip overlay(UUID::random(), UUID::random(), 0, 60, 0, 0, OverlayFrame{0.5, 0.5, 0.25});
    ColorTags full = ColorTags::bt709();
    full.range = image::ColorRange::full;
    ColorTags bt601 = ColorTags::bt709();
    bt601.matrix = image::YCbCrMatrix::bt601;
    const PixelBuffer hlg = pipelinetest::codedHDRFrame(PixelFormat::yuv420p10, 2, ColorTags::hlg(), 64, 36);
    const PixelBuffer twice = codedFrame(PixelFormat::nv12, 2, ColorTags::bt709(), 128, 72);
    const PixelBuffer fourByThree = codedFrame(PixelFormat::yuv420p, 2, ColorTags::bt709(), 48, 36);
    const RenderLayer fitted = trackLayer(2, FitMode::fit);

    struct Case {
        const char* name;
        RenderInstruction instruction;
        std::vector<ActiveLayer> layers;
        std::map<std::int32_t, PixelBuffer> frames;
        PixelFormat format;
        int width;
        bool made;
    };
    const std::map<std::int32_t, PixelBuffer> two{{1, frame}, {2, frame}};
    auto with = [&frame](PixelBuffer other) { return std::map<std::int32_t, PixelBuffer>{{1, frame}, {2, other}}; };
    const Case cases[] = {
        {"a wipe", joined(TransitionKind::wipeLeft), {}, two, PixelFormat::nv12, 64, true},
        {"a diagonal wipe", joined(TransitionKind::wipeBottomRight), {}, two, PixelFormat::nv12, 64, true},
        {"a slide", joined(TransitionKind::slideUp), {}, two, PixelFormat::nv12, 64, true},
        {"a dissolve", joined(TransitionKind::crossDissolve), {}, two, PixelFormat::nv12, 64, true},
        {"a fade through white", joined(TransitionKind::fadeThroughWhite), {}, two, PixelFormat::nv12, 64, true},
        {"a cube", joined(TransitionKind::cube), {}, two, PixelFormat::nv12, 64, true},
        {"a page curl", joined(TransitionKind::pageCurlRight), {}, two, PixelFormat::nv12, 64, true},
        {"a flip", joined(TransitionKind::flip), {}, two, PixelFormat::nv12, 64, false},
        {"an overlay above", joined(TransitionKind::wipeLeft), {overlay}, two, PixelFormat::nv12, 64, false},
        {"a duplicate print", joined(TransitionKind::wipeLeft, std::nullopt, {trackLayer(1), trackLayer(2)}, RenderDupe{0, 9}),
         {}, two, PixelFormat::nv12, 64, false},
        {"a cropped clip", joined(TransitionKind::wipeLeft, std::nullopt, {trackLayer(1), cropped}), {}, two,
         PixelFormat::nv12, 64, false},
        {"a turned clip", joined(TransitionKind::slideLeft, std::nullopt, {trackLayer(1), turned}), {}, two,
         PixelFormat::nv12, 64, false},
        {"a missing frame", joined(TransitionKind::wipeLeft), {}, {{1, frame}}, PixelFormat::nv12, 64, false},
        {"an HLG frame", joined(TransitionKind::wipeLeft), {}, with(hlg), PixelFormat::nv12, 64, true},
        {"an HLG frame dissolved", joined(TransitionKind::crossDissolve), {}, with(hlg), PixelFormat::nv12, 64, true},
        // (moved or turned, the drawn path filters the HDR picture itself)
        {"an HLG frame slid", joined(TransitionKind::slideLeft), {}, with(hlg), PixelFormat::nv12, 64, false},
        {"an HLG frame on the cube", joined(TransitionKind::cube), {}, with(hlg), PixelFormat::nv12, 64, false},
        {"an HLG frame curled", joined(TransitionKind::pageCurl), {}, with(hlg), PixelFormat::nv12, 64, false},
        {"a semi-planar HLG frame", joined(TransitionKind::wipeLeft), {},
         with(codedFrame(PixelFormat::nv12, 2, ColorTags::hlg())), PixelFormat::nv12, 64, false},
        {"a frame twice the size", joined(TransitionKind::slideLeft), {}, with(twice), PixelFormat::nv12, 64, true},
        {"a frame of another shape, cropped at whole pixels", joined(TransitionKind::wipeLeft), {},
         with(codedFrame(PixelFormat::yuv420p, 2, ColorTags::bt709(), 128, 64)), PixelFormat::nv12, 64, true},
        // (reduced to cover, 76.8 wide from x = −6.4: placed at whole, even pixels, 76 from −6)
        {"a frame of another shape, reduced between pixels", joined(TransitionKind::wipeLeft), {},
         with(codedFrame(PixelFormat::yuv420p, 2, ColorTags::bt709(), 128, 60)), PixelFormat::nv12, 64, true},
        // (as stored from row −1: laid from row −2)
        {"a frame of another shape, cropped from an odd row", joined(TransitionKind::wipeLeft), {},
         with(codedFrame(PixelFormat::yuv420p, 2, ColorTags::bt709(), 64, 38)), PixelFormat::nv12, 64, true},
        {"a frame of another shape, cropped between rows", joined(TransitionKind::wipeLeft), {},
         with(codedFrame(PixelFormat::yuv420p, 2, ColorTags::bt709(), 64, 37)), PixelFormat::nv12, 64, false},
        {"a frame on bars, wiped", joined(TransitionKind::wipeLeft, std::nullopt, {trackLayer(1), fitted}), {},
         with(fourByThree), PixelFormat::nv12, 64, true},
        // (moved, the drawn picture's bars are see-through)
        {"a frame on bars, slid", joined(TransitionKind::slideLeft, std::nullopt, {trackLayer(1), fitted}), {},
         with(fourByThree), PixelFormat::nv12, 64, false},
        {"a cropped frame, slid", joined(TransitionKind::slideLeft), {},
         with(codedFrame(PixelFormat::yuv420p, 2, ColorTags::bt709(), 128, 64)), PixelFormat::nv12, 64, false},
        {"a frame smaller than the canvas", joined(TransitionKind::wipeLeft), {},
         with(codedFrame(PixelFormat::yuv420p, 2, ColorTags::bt709(), 32, 18)), PixelFormat::nv12, 64, false},
        {"a 10-bit standard-range frame twice the size", joined(TransitionKind::wipeLeft), {},
         with(PixelBuffer::allocate(128, 72, PixelFormat::yuv420p10, ColorTags::bt709())), PixelFormat::nv12, 64, false},
        {"a full-range frame", joined(TransitionKind::wipeLeft), {}, with(codedFrame(PixelFormat::nv12, 2, full)),
         PixelFormat::nv12, 64, false},
        {"a BT.601 frame", joined(TransitionKind::slideLeft), {}, with(codedFrame(PixelFormat::nv12, 2, bt601)),
         PixelFormat::nv12, 64, false},
        {"a 10-bit frame", joined(TransitionKind::wipeLeft), {},
         with(PixelBuffer::allocate(64, 36, PixelFormat::p010, ColorTags::bt709())), PixelFormat::nv12, 64, false},
        {"an RGB frame", joined(TransitionKind::wipeLeft), {}, with(solidFrame(64, 36, {0.5f, 0.5f, 0.5f, 1})),
         PixelFormat::nv12, 64, false},
        {"an RGB output", joined(TransitionKind::wipeLeft), {}, two, PixelFormat::bgra8, 64, false},
        {"a preview", joined(TransitionKind::wipeLeft), {}, two, PixelFormat::nv12, 32, true},
        {"the cube in a preview", joined(TransitionKind::cube), {}, two, PixelFormat::nv12, 32, false},
        {"a curl to the right in a preview", joined(TransitionKind::pageCurlRight), {}, two, PixelFormat::nv12, 32, false},
        {"a larger output", joined(TransitionKind::wipeLeft), {}, two, PixelFormat::nv12, 128, false},
    };
    for (const Case& c : cases) {
        Sources sources;
        sources.frames = c.frames;
        const PixelBuffer out =
            JoinedFrame::made(c.instruction, 4, c.layers, sources.function(), c.width, c.width * 36 / 64, c.format);
        EXPECT_EQ(bool(out), c.made) << c.name;
    }
}

TEST(JoinedFrame, TheCompositorWritesAJoinStraightIntoTheWritersFrames)
{
    // Asked for 4:2:0 frames of the canvas's size by a standard-range
    // compositor, a wipe comes back as JoinedFrame makes it, and showing
    // what the full drawing shows.
    Sources sources;
    sources.frames = {{1, codedFrame(PixelFormat::nv12, 1)}, {2, codedFrame(PixelFormat::yuv420p, 2)}};
    auto instruction = std::make_shared<RenderInstruction>(joined(TransitionKind::wipeRight, 12.0));
    VideoCompositor compositor;
    std::promise<av::AsynchronousVideoCompositionRequest::Result> done;
    compositor.startVideoCompositionRequest(std::make_shared<av::AsynchronousVideoCompositionRequest>(
        instruction, Time(4, 30), std::unordered_map<std::int32_t, PixelBuffer>(sources.frames.begin(), sources.frames.end()),
        av::VideoCompositionRenderContext{64, 36, PixelFormat::nv12, {}},
        [&done](av::AsynchronousVideoCompositionRequest::Result r) { done.set_value(std::move(r)); }));
    const auto result = waitFor(done.get_future(), "the wipe from the compositor");
    ASSERT_EQ(result.outcome, av::AsynchronousVideoCompositionRequest::Outcome::composed);
    EXPECT_EQ(result.frame.tags(), ColorTags::bt709());
    EXPECT_EQ(difference(result.frame, made(*instruction, 4, sources)).largest, 0);
    const Difference d = difference(result.frame, drawnInFull(*instruction, 4, sources));
    EXPECT_LE(d.largest, 1) << d.where;
}

} // namespace
} // namespace joinedFrameTests
} // namespace ravelmoss
