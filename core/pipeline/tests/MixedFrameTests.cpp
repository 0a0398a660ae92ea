#include "core/pipeline/MixedFrame.h"

#include "EndToEndTesting.h"
#include "PipelineTestSupport.h"
#include "PipelineTesting.h"
#include "base/testing/Deadline.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/Exporter.h"
#include "core/pipeline/JoinedFrame.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/KernelCheck.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>

namespace ravelmoss {
namespace mixedFrameTests {
namespace {

using namespace testing;
using image::ColorTags;
using image::PixelBuffer;
using image::PixelFormat;

// --- Frames -----------------------------------------------------------------

// A Y'CbCr frame (64 × 36 unless told) whose codes change from pixel to
// pixel and from block to block, so that a sample read from the wrong place,
// or chroma from the wrong block, shows. `seed` makes two frames differ;
// 10-bit frames get low bits of their own.
PixelBuffer codedFrame(PixelFormat format, ColorTags tags, int seed, int width = 64, int height = 36)
{
    PixelBuffer b = PixelBuffer::allocate(width, height, format, tags);
    const bool ten = image::bitDepth(format) == 10;
    auto code = [&](int eight, int x, int y) { return ten ? 4 * eight + (x + 2 * y + seed) % 4 : eight; };
    auto put = [&](int plane, int index, int y, int value) {
        if (format == PixelFormat::p010)
            reinterpret_cast<std::uint16_t*>(b.row(plane, y))[index] = std::uint16_t(value << 6);
        else if (ten)
            reinterpret_cast<std::uint16_t*>(b.row(plane, y))[index] = std::uint16_t(value);
        else
            b.row(plane, y)[index] = std::uint8_t(value);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put(0, x, y, code(16 + (7 * x + 13 * y + 31 * seed) % 220, x, y));
    const bool semiPlanar = format == PixelFormat::nv12 || format == PixelFormat::p010;
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            const int cb = code(40 + (11 * x + 5 * y + 17 * seed) % 180, x, y);
            const int cr = code(40 + (3 * x + 19 * y + 23 * seed) % 180, y, x);
            if (semiPlanar) {
                put(1, 2 * x, y, cb);
                put(1, 2 * x + 1, y, cr);
            } else {
                put(1, x, y, cb);
                put(2, x, y, cr);
            }
        }
    return b;
}

// A flat grey frame of one 8-bit luma code.
PixelBuffer greyFrame(int luma)
{
    PixelBuffer b = PixelBuffer::allocate(64, 36, PixelFormat::nv12, ColorTags::bt709());
    for (int y = 0; y < 36; ++y) std::memset(b.row(0, y), luma, 64);
    for (int y = 0; y < 18; ++y) std::memset(b.row(1, y), 128, 64);
    return b;
}

// The code of sample `index` of a plane's row (16-bit samples give their
// 10-bit code).
int sampleAt(const PixelBuffer& b, int plane, int row, int index)
{
    if (b.format() == PixelFormat::p010) return reinterpret_cast<const std::uint16_t*>(b.row(plane, row))[index] >> 6;
    // Planar chroma read as the semi-planar pairs (Cb, Cr) it would be.
    if (plane == 1 && b.format() == PixelFormat::yuv420p) return b.row(1 + index % 2, row)[index / 2];
    return b.row(plane, row)[index];
}

// The largest difference between two 4:2:0 semi-planar buffers' codes, and
// where it is.
struct Difference {
    int largest = 0;
    std::string where;
};
Difference difference(const PixelBuffer& a, const PixelBuffer& b)
{
    Difference d;
    for (int plane = 0; plane < 2; ++plane)
        for (int row = 0; row < a.planeHeight(plane); ++row)
            for (int i = 0; i < a.planeWidth(plane) * (plane ? 2 : 1); ++i) {
                const int v = std::abs(sampleAt(a, plane, row, i) - sampleAt(b, plane, row, i));
                if (v > d.largest) {
                    d.largest = v;
                    d.where = (plane ? "chroma row " : "luma row ") + std::to_string(row) + ", sample " + std::to_string(i)
                        + ": " + std::to_string(sampleAt(a, plane, row, i)) + " against "
                        + std::to_string(sampleAt(b, plane, row, i));
                }
            }
    return d;
}

// --- Instructions -------------------------------------------------------------

std::shared_ptr<const RenderScene> scene64()
{
    return std::make_shared<RenderScene>(30, Size{64, 36}, RGBAColor::black(), LayerStack({}, {}, {}));
}

// Two clips on tracks 1 and 2 joined by a 9-frame transition from frame 0:
// frame f draws progress (f + 1) / 10.
RenderInstruction joined(TransitionKind kind, std::vector<RenderLayer> layers = {trackLayer(1), trackLayer(2)},
                         std::optional<RenderDupe> dupe = std::nullopt)
{
    RenderTransition t;
    t.kind = kind;
    t.startFrame = 0;
    t.duration = 9;
    return RenderInstruction(frames(0, 9), std::move(layers), t, scene64(), {}, dupe);
}

// The frame as the frame renderer's recipe draws it, into the output the
// compositor of that range writes.
PixelBuffer drawnInFull(const RenderInstruction& instruction, std::int64_t frame, const Sources& sources, bool hlg)
{
    const image::RenderHeadroomScope headroom(hlg ? 2.0 : 1.0);
    const auto source = sources.function();
    const auto previous = FrameRenderer::previousSource(instruction, source);
    const image::Image picture = FrameRenderer::render(instruction, frame, {}, source, previous);
    const Size size = instruction.scene().canvasSize();
    PixelBuffer out = PixelBuffer::allocate(int(size.width), int(size.height), hlg ? PixelFormat::p010 : PixelFormat::nv12);
    const auto done = VideoCompositor::sharedContext().render(
        picture, {0, 0, size.width, size.height}, out, hlg ? image::OutputColorSpace::hlg : image::OutputColorSpace::sRGB);
    EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().message);
    return out;
}

PixelBuffer drawnMixed(const RenderInstruction& instruction, std::int64_t frame, const Sources& sources, bool hlg)
{
    const auto mixed = MixedFrame::of(instruction, frame, {}, sources.function(), !hlg);
    const Size size = instruction.scene().canvasSize();
    PixelBuffer out = PixelBuffer::allocate(int(size.width), int(size.height), hlg ? PixelFormat::p010 : PixelFormat::nv12);
    EXPECT_TRUE(mixed) << "the frame is two clips mixed";
    if (!mixed) return out;
    EXPECT_TRUE(mixed->render(out, hlg ? image::OutputColorSpace::hlg : image::OutputColorSpace::sRGB,
                              VideoCompositor::sharedContext()));
    return out;
}

// --- Drawing --------------------------------------------------------------------

TEST(MixedFrame, DrawsWhatTheFramesRecipeDrawsWithinACodeValue)
{
    // Every code of both planes, at the start, middle and end of each
    // transition, against the frame renderer's own drawing of the frame:
    // within one 8-bit code (four 10-bit ones, the same step). Semi-planar
    // and planar frames; HLG output from an HLG frame and an SDR one, whose
    // primaries differ.
    struct Case {
        const char* name;
        TransitionKind kind;
        bool hlg;
        PixelBuffer from, to;
    };
    const Case cases[] = {
        {"SDR cross dissolve", TransitionKind::crossDissolve, false,
         codedFrame(PixelFormat::nv12, ColorTags::bt709(), 1), codedFrame(PixelFormat::yuv420p, ColorTags::bt709(), 2)},
        {"SDR fade through black", TransitionKind::fadeThroughBlack, false,
         codedFrame(PixelFormat::yuv420p, ColorTags::bt709(), 3), codedFrame(PixelFormat::nv12, ColorTags::bt709(), 4)},
        {"SDR fade through white", TransitionKind::fadeThroughWhite, false,
         codedFrame(PixelFormat::nv12, ColorTags::bt709(), 5), codedFrame(PixelFormat::nv12, ColorTags::bt709(), 6)},
        {"HLG cross dissolve", TransitionKind::crossDissolve, true,
         codedFrame(PixelFormat::p010, ColorTags::hlg(), 7), codedFrame(PixelFormat::yuv420p, ColorTags::bt709(), 8)},
        {"HLG fade through white", TransitionKind::fadeThroughWhite, true,
         codedFrame(PixelFormat::yuv420p10, ColorTags::hlg(), 9), codedFrame(PixelFormat::p010, ColorTags::hlg(), 10)},
    };
    for (const Case& c : cases) {
        Sources sources;
        sources.frames = {{1, c.from}, {2, c.to}};
        const RenderInstruction instruction = joined(c.kind);
        for (const std::int64_t frame : {0, 3, 5, 8}) {
            const Difference d =
                difference(drawnMixed(instruction, frame, sources, c.hlg), drawnInFull(instruction, frame, sources, c.hlg));
            EXPECT_LE(d.largest, c.hlg ? 4 : 1) << c.name << ", frame " << frame << ", " << d.where;
        }
    }
}

TEST(MixedFrame, DrawsWhatTheFramesRecipeDrawsAtAPortraitSize)
{
    // The same at 44 × 60: eleven texels of four 8-bit samples a row (or
    // twenty-two of two 10-bit ones) and more rows than columns, where a
    // sample or a block read by the wrong width or height shows.
    const int w = 44, h = 60;
    struct Case {
        const char* name;
        TransitionKind kind;
        bool hlg;
        PixelBuffer from, to;
    };
    const Case cases[] = {
        {"SDR cross dissolve", TransitionKind::crossDissolve, false,
         codedFrame(PixelFormat::nv12, ColorTags::bt709(), 1, w, h),
         codedFrame(PixelFormat::yuv420p, ColorTags::bt709(), 2, w, h)},
        {"SDR fade through black", TransitionKind::fadeThroughBlack, false,
         codedFrame(PixelFormat::yuv420p, ColorTags::bt709(), 3, w, h),
         codedFrame(PixelFormat::nv12, ColorTags::bt709(), 4, w, h)},
        {"HLG cross dissolve", TransitionKind::crossDissolve, true,
         codedFrame(PixelFormat::p010, ColorTags::hlg(), 7, w, h),
         codedFrame(PixelFormat::yuv420p, ColorTags::bt709(), 8, w, h)},
    };
    for (const Case& c : cases) {
        Sources sources;
        sources.frames = {{1, c.from}, {2, c.to}};
        const RenderInstruction instruction = joined(c.kind);
        const RenderInstruction portrait(instruction.timeRange(), instruction.layers(), instruction.transition(),
                                         std::make_shared<RenderScene>(30, Size{double(w), double(h)},
                                                                       RGBAColor::black(), LayerStack({}, {}, {})),
                                         {});
        for (const std::int64_t frame : {2, 6}) {
            const PixelBuffer mixed = drawnMixed(portrait, frame, sources, c.hlg);
            ASSERT_EQ(mixed.width(), w);
            const Difference d = difference(mixed, drawnInFull(portrait, frame, sources, c.hlg));
            EXPECT_LE(d.largest, c.hlg ? 4 : 1) << c.name << ", frame " << frame << ", " << d.where;
        }
    }
}

TEST(MixedFrame, MixesInLinearLight)
{
    // Flat greys (R'G'B' = (Y' − 16) / 219, no chroma): the output's Y' is
    // the sRGB curve of the weighted mean of the two greys' light, and the
    // colour of a fade counts as light 0 (black) or 1 (white).
    const int lumaA = 60, lumaB = 200;
    const double a = image::color::srgbToLinear((lumaA - 16) / 219.0);
    const double b = image::color::srgbToLinear((lumaB - 16) / 219.0);
    auto code = [](double light) { return int(std::floor(16 + 219 * image::color::linearToSrgb(light) + 0.5)); };
    struct Case {
        TransitionKind kind;
        std::int64_t frame; // progress (frame + 1) / 10
        int luma;
    };
    const Case cases[] = {
        {TransitionKind::crossDissolve, 1, code(0.8 * a + 0.2 * b)},
        {TransitionKind::crossDissolve, 4, code(0.5 * a + 0.5 * b)},
        {TransitionKind::fadeThroughBlack, 1, code(0.6 * a)},
        {TransitionKind::fadeThroughBlack, 4, 16},
        {TransitionKind::fadeThroughBlack, 7, code(0.6 * b)},
        {TransitionKind::fadeThroughWhite, 2, code(0.4 * a + 0.6)},
        {TransitionKind::fadeThroughWhite, 7, code(0.6 * b + 0.4)},
    };
    Sources sources;
    sources.frames = {{1, greyFrame(lumaA)}, {2, greyFrame(lumaB)}};
    for (const Case& c : cases) {
        const PixelBuffer out = drawnMixed(joined(c.kind), c.frame, sources, false);
        for (auto [x, row] : {std::pair{0, 0}, std::pair{37, 20}, std::pair{63, 35}})
            EXPECT_NEAR(sampleAt(out, 0, row, x), c.luma, 1) << "kind " << int(c.kind) << ", frame " << c.frame;
        EXPECT_EQ(sampleAt(out, 1, 9, 20), 128);
        EXPECT_EQ(sampleAt(out, 1, 9, 21), 128);
        EXPECT_EQ(out.tags(), ColorTags::bt709());
    }
}

TEST(MixedFrame, OnlyTwoClipsMixedAndNothingElse)
{
    // The frames that must be drawn in full: anything over the clips, a
    // duplicate print, another kind, a clip placed otherwise than as stored,
    // a still, a missing or unfit frame.
    const PixelBuffer frame = codedFrame(PixelFormat::nv12, ColorTags::bt709(), 1);
    const PixelBuffer hlgFrame = codedFrame(PixelFormat::p010, ColorTags::hlg(), 2);
    RenderLayer cropped = trackLayer(2);
    cropped.crop = CropRect{0, 0, 0.5, 0.5};
    RenderLayer croppedButFitted = trackLayer(2, FitMode::fit);
    croppedButFitted.crop = CropRect{0, 0, 0.5, 0.5};
    RenderLayer turned = trackLayer(2);
    turned.orientation = image::Orientation::right;
    RenderLayer still;
    still.source = RenderLayer::ImageSource{image::Image::fromPixelBuffer(frame)};
    const OverlayClip overlay(UUID::random(), UUID::random(), 0, 60, 0, 0, OverlayFrame{0.5, 0.5, 0.25});
    const EffectLayer effect = pipelinetest::layer(EffectKind::blur, 0, 60);

    struct Case {
        const char* name;
        RenderInstruction instruction;
        std::vector<ActiveLayer> layers;
        std::map<std::int32_t, PixelBuffer> frames;
        bool standardRange;
        bool mixed;
    };
    const std::map<std::int32_t, PixelBuffer> two{{1, frame}, {2, frame}};
    const Case cases[] = {
        {"a cross dissolve alone", joined(TransitionKind::crossDissolve), {}, two, true, true},
        {"a crop the fit ignores", joined(TransitionKind::crossDissolve, {trackLayer(1), croppedButFitted}), {}, two,
         true, true},
        {"HLG frames for HDR output", joined(TransitionKind::crossDissolve), {}, {{1, hlgFrame}, {2, frame}}, false,
         true},
        {"an overlay above", joined(TransitionKind::crossDissolve), {overlay}, two, true, false},
        {"an effect layer above", joined(TransitionKind::crossDissolve), {effect}, two, true, false},
        {"a duplicate print", joined(TransitionKind::crossDissolve, {trackLayer(1), trackLayer(2)}, RenderDupe{0, 9}),
         {}, two, true, false},
        {"a wipe", joined(TransitionKind::wipeLeft), {}, two, true, false},
        {"a cropped clip", joined(TransitionKind::crossDissolve, {trackLayer(1), cropped}), {}, two, true, false},
        {"a turned clip", joined(TransitionKind::crossDissolve, {trackLayer(1), turned}), {}, two, true, false},
        {"a still", joined(TransitionKind::crossDissolve, {trackLayer(1), still}), {}, two, true, false},
        {"a missing frame", joined(TransitionKind::crossDissolve), {}, {{1, frame}}, true, false},
        {"a smaller frame", joined(TransitionKind::crossDissolve), {},
         {{1, frame}, {2, PixelBuffer::allocate(32, 18, PixelFormat::nv12, ColorTags::bt709())}}, true, false},
        {"an RGB frame", joined(TransitionKind::crossDissolve), {}, {{1, frame}, {2, solidFrame(64, 36, {0.5f, 0.5f, 0.5f, 1})}},
         true, false},
        {"an HLG frame for SDR output", joined(TransitionKind::crossDissolve), {}, {{1, hlgFrame}, {2, frame}}, true,
         false},
        {"one clip", RenderInstruction(frames(0, 9), {trackLayer(1)}, std::nullopt, scene64()), {}, two, true, false},
    };
    for (const Case& c : cases) {
        Sources sources;
        sources.frames = c.frames;
        EXPECT_EQ(MixedFrame::of(c.instruction, 4, c.layers, sources.function(), c.standardRange).has_value(), c.mixed)
            << c.name;
    }
}

TEST(MixedFrame, DrawsOnlyIntoFourTwoZeroOfItsRange)
{
    Sources sources;
    sources.frames = {{1, codedFrame(PixelFormat::nv12, ColorTags::bt709(), 1)},
                      {2, codedFrame(PixelFormat::nv12, ColorTags::bt709(), 2)}};
    const auto mixed = MixedFrame::of(joined(TransitionKind::crossDissolve), 4, {}, sources.function(), true);
    ASSERT_TRUE(mixed);
    const auto& context = VideoCompositor::sharedContext();
    struct Case {
        PixelFormat format;
        int width, height;
        image::OutputColorSpace space;
        bool drawn;
    };
    const Case cases[] = {
        {PixelFormat::nv12, 64, 36, image::OutputColorSpace::sRGB, true},
        {PixelFormat::bgra8, 64, 36, image::OutputColorSpace::sRGB, false},
        {PixelFormat::nv12, 64, 36, image::OutputColorSpace::hlg, false},
        {PixelFormat::p010, 64, 36, image::OutputColorSpace::sRGB, false},
        {PixelFormat::nv12, 32, 18, image::OutputColorSpace::sRGB, false},
    };
    for (const Case& c : cases) {
        PixelBuffer out = PixelBuffer::allocate(c.width, c.height, c.format);
        EXPECT_EQ(mixed->render(out, c.space, context), c.drawn) << int(c.format) << " " << c.width;
        // The size is the frames' to match; the rest the compositor asks first.
        if (c.width == 64) {
            EXPECT_EQ(MixedFrame::drawsInto(c.format, c.space), c.drawn) << int(c.format);
        }
    }
}

// --- Through the compositor and the exporter ----------------------------------------

TEST(MixedFrame, TheCompositorDrawsADissolveStraightIntoTheWritersFrames)
{
    // Asked for 4:2:0 frames of the canvas's size, the compositor mixes the
    // two clips straight into them (the very codes MixedFrame writes for
    // HDR, those JoinedFrame makes on the CPU for SDR), tags them as its own
    // drawing does, and they show what the full drawing shows.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<VideoCompositor>()> make;
        PixelFormat format;
        bool hlg;
        ColorTags tags;
    };
    const Case cases[] = {
        {"SDR", [] { return std::make_unique<VideoCompositor>(); }, PixelFormat::nv12, false, ColorTags::bt709()},
        {"HLG", [] { return std::make_unique<HDRVideoCompositor>(); }, PixelFormat::p010, true, ColorTags::hlg()},
    };
    for (const Case& c : cases) {
        Sources sources;
        sources.frames = {{1, codedFrame(PixelFormat::nv12, ColorTags::bt709(), 1)},
                          {2, codedFrame(PixelFormat::yuv420p, ColorTags::bt709(), 2)}};
        auto instruction = std::make_shared<RenderInstruction>(joined(TransitionKind::crossDissolve));
        auto compositor = c.make();
        std::promise<av::AsynchronousVideoCompositionRequest::Result> done;
        compositor->startVideoCompositionRequest(std::make_shared<av::AsynchronousVideoCompositionRequest>(
            instruction, Time(4, 30), std::unordered_map<std::int32_t, PixelBuffer>(sources.frames.begin(), sources.frames.end()),
            av::VideoCompositionRenderContext{64, 36, c.format, {}},
            [&done](av::AsynchronousVideoCompositionRequest::Result r) { done.set_value(std::move(r)); }));
        const auto result = waitFor(done.get_future(), std::string("the dissolve from the compositor, ") + c.name);
        ASSERT_EQ(result.outcome, av::AsynchronousVideoCompositionRequest::Outcome::composed) << c.name;
        EXPECT_EQ(result.frame.tags(), c.tags) << c.name;
        const PixelBuffer expected =
            c.hlg ? drawnMixed(*instruction, 4, sources, c.hlg)
                  : JoinedFrame::made(*instruction, 4, {}, sources.function(), 64, 36, PixelFormat::nv12);
        EXPECT_EQ(difference(result.frame, expected).largest, 0) << c.name;
        const Difference d = difference(result.frame, drawnInFull(*instruction, 4, sources, c.hlg));
        EXPECT_LE(d.largest, c.hlg ? 4 : 1) << c.name << ", " << d.where;
    }
}

TEST(MixedFrame, AnExportedDissolveKeepsEveryFrameInOrder)
{
    // Two clips of one movie whose frames' luma names their index, joined by
    // a 6-frame cross dissolve: before and after it each written frame names
    // its source frame, and in it each is the two frames' mix in light.
    namespace fx = av::fixtures;
    const std::string folder = fx::temporaryFolder();
    fx::Movie movie;
    movie.frameCount = 60;
    const std::string path = folder + "/source.mov";
    ASSERT_EQ(fx::write(path, movie), "");
    MediaItem item = pipelinetest::videoItem(2);
    item.path = path;
    auto loaded = MediaImporter::load(path, item.id);
    ASSERT_TRUE(loaded.ok());
    Project project(64, 36, 30);
    project.media.append(item);
    project.clips.append(pipelinetest::clipOf(item, 0, 20));
    project.clips.append(pipelinetest::clipOf(item, 40, 20));
    project.clips.editAt(0).transitionOut = Transition{TransitionKind::crossDissolve, 6, std::nullopt, std::nullopt};
    MediaSources sources;
    sources.media.set(item.id, *loaded);
    auto built = CompositionBuilder::build(project, sources);
    ASSERT_TRUE(built.ok());
    const std::string output = folder + "/movie.mov";
    Exporter exporter(*built, project, {}, output);
    const auto done = exporter.exportMovie({});
    ASSERT_TRUE(done.ok()) << done.error().errorDescription();

    const auto file = pipelinetest::probe(output);
    const auto* video = file.stream(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    ASSERT_EQ(video->lumas.size(), 34u);
    auto light = [](int index) { return image::color::srgbToLinear((fx::lumaOfIndex(index) - 16) / 219.0); };
    for (int n = 0; n < 34; ++n) {
        const double luma = video->lumas[std::size_t(n)];
        if (n < 14 || n >= 20) {
            EXPECT_EQ(fx::indexOfLuma(luma), n < 14 ? n : 40 + n - 14) << "frame " << n << ", luma " << luma;
            continue;
        }
        // The outgoing clip's frame n and the incoming clip's frame 40 + (n − 14),
        // at progress (n − 14 + 1) / 7.
        const double p = (n - 14 + 1) / 7.0;
        const double mixed = 16 + 219 * image::color::linearToSrgb((1 - p) * light(n) + p * light(40 + n - 14));
        EXPECT_NEAR(luma, mixed, 1.5) << "frame " << n;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// This layer's kernels compile and render finite values through every way
// their pictures are decoded and written.
class PipelineKernelCheck : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(PipelineKernelCheck, compileAndRenderFiniteValues)
{
    const std::vector<std::string> ours{"mixLumaSDR", "mixChromaSDR", "mixLumaHLG", "mixChromaHLG", "rollOff"};
    std::size_t registered = 0;
    for (const image::Kernel* k : image::registeredKernels())
        registered += std::find(ours.begin(), ours.end(), k->name()) != ours.end();
    EXPECT_EQ(registered, ours.size());
    for (const auto& p : image::checkKernels(ours, GetParam())) ADD_FAILURE() << p.name << ": " << p.problem;
}

INSTANTIATE_TEST_SUITE_P(Groups, PipelineKernelCheck, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace mixedFrameTests
} // namespace ravelmoss
