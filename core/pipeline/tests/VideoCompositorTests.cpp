#include "core/pipeline/VideoCompositor.h"

#include "FrameCodes.h"
#include "PipelineTestSupport.h"
#include "PipelineTesting.h"
#include "base/testing/Deadline.h"
#include "platform/av/PictureReduction.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gpu/Device.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

namespace ravelmoss {
namespace videoCompositorTests {
namespace {

using namespace testing;
using Request = av::AsynchronousVideoCompositionRequest;

// --- A two-clip project with a picture-in-picture overlay ------------------
//
// 64 × 36 at 30 fps. Clip A on track 1 over frames [0, 40), clip B on track 2
// from frame 30, a cross dissolve over [30, 40). The overlay (track 1000, a
// 16 × 8 picture) stands at centre (0.75, 0.25) with width 0.25: the rectangle
// (40, 23, 16, 8) in working space, unscaled; a 1-pixel white border, corners
// of 3 pixels and a shadow of radius 4 (sigma 2, 0.8 pixel down); it fades in
// over its first 10 frames.
const Pixel colourA{0.5f, 0.25f, 0.1f, 1};
const Pixel colourB{1.5f, 0.75f, 0.3f, 1}; // brighter than SDR white in red
const Pixel colourC{0.1f, 0.6f, 0.2f, 1};

struct TwoClipProject {
    std::shared_ptr<const RenderScene> scene;
    std::vector<std::shared_ptr<const RenderInstruction>> instructions;
    std::unordered_map<std::int32_t, image::PixelBuffer> sources{
        {1, solidFrame(64, 36, colourA)}, {2, solidFrame(64, 36, colourB)}, {1000, solidFrame(16, 8, colourC)}};

    TwoClipProject()
    {
        OverlayClip overlay(UUID::random(), UUID::random(), 0, 60, 0, 0, OverlayFrame{0.75, 0.25, 0.25});
        overlay.fadeIn = 9;
        overlay.corners = 3.0 / 36;
        overlay.border = OverlayBorder{1.0 / 36, RGBAColor::white()};
        overlay.shadowRadius = 4.0 / 36;
        scene = std::make_shared<RenderScene>(30, Size{64, 36}, RGBAColor::black(),
                                              LayerStack({}, {}, CowList<OverlayClip>{overlay}));
        RenderInstruction::Overlays overlays{{overlay.id, trackLayer(1000)}};
        RenderTransition dissolve;
        dissolve.kind = TransitionKind::crossDissolve;
        dissolve.startFrame = 30;
        dissolve.duration = 10;
        instructions.push_back(
            std::make_shared<RenderInstruction>(frames(0, 30), std::vector{trackLayer(1)}, std::nullopt, scene, overlays));
        instructions.push_back(std::make_shared<RenderInstruction>(
            frames(30, 40), std::vector{trackLayer(1), trackLayer(2)}, dissolve, scene, overlays));
        instructions.push_back(
            std::make_shared<RenderInstruction>(frames(40, 60), std::vector{trackLayer(2)}, std::nullopt, scene, overlays));
    }

    std::shared_ptr<const RenderInstruction> at(std::int64_t frame) const
    {
        return instructions[frame < 30 ? 0 : frame < 40 ? 1 : 2];
    }
};

// A request under way: get() gives how it finished.
struct Finishing {
    std::future<Request::Result> future;
    Request::Result get() { return waitFor(std::move(future), "a request to the compositor"); }
};

// Starts a request on the calling thread.
Finishing start(VideoCompositor& compositor,
                                   std::shared_ptr<const av::VideoCompositionInstruction> instruction, const Time& time,
                                   std::unordered_map<std::int32_t, image::PixelBuffer> sources = {},
                                   std::function<void()> onFinish = nullptr,
                                   std::optional<image::PixelFormat> format = std::nullopt,
                                   bool consumerConvertsRGB = false, int width = 64, int height = 36)
{
    av::VideoCompositionRenderContext context{width, height,
                                              format.value_or(compositor.requiredPixelBufferFormatForRenderContext()), {},
                                              consumerConvertsRGB};
    auto done = std::make_shared<std::promise<Request::Result>>();
    auto future = done->get_future();
    compositor.startVideoCompositionRequest(std::make_shared<Request>(
        instruction, time, std::move(sources), context, [done, onFinish](Request::Result result) {
            if (onFinish) onFinish();
            done->set_value(std::move(result));
        }));
    return {std::move(future)};
}

Request::Result draw(VideoCompositor& compositor, std::shared_ptr<const av::VideoCompositionInstruction> instruction,
                     const Time& time, std::unordered_map<std::int32_t, image::PixelBuffer> sources = {},
                     std::optional<image::PixelFormat> format = std::nullopt, bool consumerConvertsRGB = false)
{
    return start(compositor, std::move(instruction), time, std::move(sources), nullptr, format, consumerConvertsRGB).get();
}

float halfToFloat(std::uint16_t h)
{
    const int exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff;
    const float sign = (h & 0x8000) ? -1.f : 1.f;
    if (exponent == 0) return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return sign * INFINITY;
    return sign * std::ldexp(float(mantissa + 1024), exponent - 25);
}

// Output code values (0…1) of the pixel whose lower-left corner is (x, y).
Pixel outputAt(const image::PixelBuffer& b, int x, int y)
{
    const int row = b.height() - 1 - y;
    if (b.format() == image::PixelFormat::bgra8) {
        const std::uint8_t* p = b.row(0, row) + 4 * x;
        return {p[2] / 255.f, p[1] / 255.f, p[0] / 255.f, p[3] / 255.f};
    }
    const auto* p = reinterpret_cast<const std::uint16_t*>(b.row(0, row)) + 4 * x;
    return {halfToFloat(p[0]), halfToFloat(p[1]), halfToFloat(p[2]), halfToFloat(p[3])};
}

// What a working value should be written as in each mode.
Pixel encodedSDR(Pixel v)
{
    Pixel out = v;
    for (int c = 0; c < 3; ++c) out[c] = float(image::color::linearToSrgb(std::clamp(double(v[c]), 0.0, 1.0)));
    return out;
}

Pixel encodedHLG(Pixel v)
{
    const auto m = image::color::primariesConversion(image::ColorPrimaries::bt709, image::ColorPrimaries::bt2020);
    const auto wide = image::color::apply(m, {v[0], v[1], v[2]});
    Pixel out = v;
    for (int c = 0; c < 3; ++c) out[c] = float(image::color::sceneToHlg(std::max(wide[c], 0.0) * 0.2650));
    return out;
}

Pixel scaled(Pixel a, float k) { return {a[0] * k, a[1] * k, a[2] * k, 1}; }

double phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

struct Probe {
    std::int64_t frame;
    int x, y;
    Pixel working; // the expected working value
    const char* what;
};

std::vector<Probe> probes()
{
    const Pixel white{1, 1, 1, 1};
    // Just below the overlay the shadow's lower edge (at 22.2) lies 0.3 inside
    // the pixel centre: a blurred edge of sigma 2, at 35 %.
    const float shade = float(1 - 0.35 * phi(0.3 / 2));
    return {
        {15, 8, 8, colourA, "clip A away from the overlay"},
        {15, 48, 27, colourC, "overlay centre"},
        {15, 40, 27, white, "border, outer column"},
        {15, 41, 27, colourC, "just inside the border"},
        {15, 48, 22, scaled(colourA, shade), "shadow just below the overlay"},
        {15, 48, 14, colourA, "far below the shadow"},
        {0, 48, 27, mix(colourA, colourC, 0.1f), "first frame of the overlay's fade-in"},
        // A 10-frame dissolve: progress (f − 30 + 1) / 11.
        {30, 8, 8, mix(colourA, colourB, 1.0f / 11), "first frame of the dissolve"},
        {34, 8, 8, mix(colourA, colourB, 5.0f / 11), "middle of the dissolve"},
        {39, 8, 8, mix(colourA, colourB, 10.0f / 11), "last frame of the dissolve"},
        {45, 8, 8, colourB, "clip B"},
        {45, 48, 27, colourC, "overlay over clip B"},
    };
}

void expectProject(VideoCompositor& compositor, Pixel (*encode)(Pixel), float tolerance)
{
    const TwoClipProject project;
    for (const Probe& p : probes()) {
        const auto result = draw(compositor, project.at(p.frame), Time(p.frame, 30), project.sources);
        ASSERT_EQ(result.outcome, Request::Outcome::composed) << p.what;
        expectPixel(outputAt(result.frame, p.x, p.y), encode(p.working), tolerance,
                    std::string(p.what) + " at frame " + std::to_string(p.frame));
    }
}

TEST(VideoCompositor, twoClipProjectInSDR)
{
    VideoCompositor compositor;
    expectProject(compositor, encodedSDR, 3.f / 255);
}

// A preview asks for half the canvas's pixels: the whole frame arrives
// scaled, the overlay where it was relative to the frame.
TEST(VideoCompositor, drawsTheWholeCanvasIntoASmallerBuffer)
{
    VideoCompositor compositor;
    const TwoClipProject project;
    av::VideoCompositionRenderContext context{32, 18, compositor.requiredPixelBufferFormatForRenderContext(), {}};
    auto done = std::make_shared<std::promise<Request::Result>>();
    auto future = done->get_future();
    compositor.startVideoCompositionRequest(std::make_shared<Request>(
        project.at(15), Time(15, 30), project.sources, context,
        [done](Request::Result result) { done->set_value(std::move(result)); }));
    const Request::Result result = waitFor(std::move(future), "the smaller frame");
    ASSERT_EQ(result.outcome, Request::Outcome::composed);
    ASSERT_EQ(result.frame.width(), 32);
    ASSERT_EQ(result.frame.height(), 18);
    const float tolerance = 3.f / 255;
    // The overlay's rectangle (40, 23, 16, 8) becomes (20, 11.5, 8, 4).
    expectPixel(outputAt(result.frame, 4, 4), encodedSDR(colourA), tolerance, "clip A");
    expectPixel(outputAt(result.frame, 24, 13), encodedSDR(colourC), tolerance, "overlay centre");
    expectPixel(outputAt(result.frame, 4, 15), encodedSDR(colourA), tolerance, "clip A top left");
}

TEST(VideoCompositor, twoClipProjectInHLG)
{
    HDRVideoCompositor compositor;
    expectProject(compositor, encodedHLG, 0.01f);
}

TEST(VideoCompositor, cornerOfTheOverlayIsRoundedOff)
{
    // The corner pixel lies 0.54 pixel outside the 3-pixel rounding: neither
    // border nor picture, only the clip under the shadow.
    const TwoClipProject project;
    VideoCompositor compositor;
    const auto result = draw(compositor, project.at(15), Time(15, 30), project.sources);
    ASSERT_EQ(result.outcome, Request::Outcome::composed);
    const Pixel corner = outputAt(result.frame, 40, 23);
    const Pixel clip = encodedSDR(colourA);
    for (int c = 0; c < 3; ++c) {
        EXPECT_LE(corner[c], clip[c] + 2.f / 255) << "channel " << c;
        EXPECT_GE(corner[c], clip[c] * 0.8f) << "channel " << c;
    }
}

TEST(VideoCompositor, toneMappingRollsOffOnlyAboveTheKnee)
{
    const image::Image picture = image::Image::fromPixelBuffer(patternFrame(
        2, 1, {{0.5f, 0.4f, 0.2f, 1}, {2.0f, 1.0f, 0.0f, 1}}));
    const Frame f = renderWorking(VideoCompositor::toneMap(picture), {0, 0, 2, 1});
    expectPixel(f.at(0, 0), {0.5f, 0.4f, 0.2f, 1}, 1e-4f, "below the knee");
    // top 2: 0.8 + 0.2 (1 − e^(−6)) = 0.99950425, a factor of 0.49975212.
    expectPixel(f.at(1, 0), {0.99950f, 0.49975f, 0, 1}, 2e-4f, "above the knee");
}

// The drawn frames' roll-off is the colour mapping's, level by level over
// the whole range of light: from black through the knee and the HLG peak
// (3.77) to far beyond it, where it all but reaches white. Each pixel is a
// colour whose brightest channel is `top` (red, then green, then blue in
// turn), the others below it, one of them negative as a wide colour is.
TEST(VideoCompositor, toneMappingFollowsTheColourMappingsRollOffAtEveryLevel)
{
    constexpr int levels = 512;
    constexpr double highest = 8;
    std::vector<Pixel> row;
    for (int i = 0; i < levels; ++i) {
        const float top = float(highest * i / (levels - 1));
        const std::size_t k = std::size_t(i % 3);
        Pixel c{0, 0, 0, 1};
        c[k] = top;
        c[(k + 1) % 3] = 0.5f * top;
        c[(k + 2) % 3] = -0.05f * top;
        row.push_back(c);
    }
    const image::Image picture = image::Image::fromPixelBuffer(patternFrame(levels, 1, row));
    const Frame f = renderWorking(VideoCompositor::toneMap(picture), {0, 0, double(levels), 1});
    for (int i = 0; i < levels; ++i) {
        const Pixel& in = row[std::size_t(i)];
        const double top = std::max({in[0], in[1], in[2]});
        const double factor = image::color::rollOffFactor(top);
        const Pixel got = f.at(i, 0);
        // Half-float steps between the passes: a few parts in ten thousand.
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], in[c] * factor, 1e-4 + 1e-3 * std::abs(in[c] * factor))
                << "top " << top << ", channel " << c;
        EXPECT_NEAR(std::max({got[0], got[1], got[2]}), image::color::rolledOffTop(top), 1e-4 + 1e-3 * top)
            << "top " << top;
    }
}

TEST(VideoCompositor, modesTagTheirOutput)
{
    const TwoClipProject project;
    {
        ToneMappingVideoCompositor compositor;
        const auto result = draw(compositor, project.at(45), Time(45, 30), project.sources);
        ASSERT_EQ(result.outcome, Request::Outcome::composed);
        EXPECT_EQ(result.frame.format(), image::PixelFormat::bgra8);
        EXPECT_EQ(result.frame.tags().primaries, image::ColorPrimaries::bt709);
        EXPECT_EQ(result.frame.tags().transfer, image::TransferFunction::bt709);
        EXPECT_EQ(result.frame.tags().matrix, image::YCbCrMatrix::bt709);
        // Clip B's (1.5, 0.75, 0.3) is tone-mapped: red below white, hue kept.
        const double top = 0.8 + 0.2 * (1 - std::exp((0.8 - 1.5) / 0.2));
        const Pixel mapped = scaled(colourB, float(top / 1.5));
        expectPixel(outputAt(result.frame, 8, 8), encodedSDR(mapped), 3.f / 255, "tone-mapped clip B");
    }
    {
        HDRVideoCompositor compositor;
        const auto result = draw(compositor, project.at(45), Time(45, 30), project.sources);
        ASSERT_EQ(result.outcome, Request::Outcome::composed);
        EXPECT_EQ(result.frame.format(), image::PixelFormat::rgbaHalf);
        EXPECT_EQ(result.frame.tags().primaries, image::ColorPrimaries::bt2020);
        EXPECT_EQ(result.frame.tags().transfer, image::TransferFunction::hlg);
        EXPECT_EQ(result.frame.tags().matrix, image::YCbCrMatrix::bt2020);
    }
}

// The code values (0…1) of a 4:2:0 semi-planar pixel turned back into R′G′B′
// with the standard's luma weights, from limited-range codes.
Pixel fromSemiPlanar(const image::PixelBuffer& b, int x, int y, double kr, double kb)
{
    const int row = b.height() - 1 - y;
    const bool ten = b.format() == image::PixelFormat::p010;
    const auto sample = [&](int plane, int r, int index) {
        if (ten) return double(reinterpret_cast<const std::uint16_t*>(b.row(plane, r))[index] >> 6) / 4;
        return double(b.row(plane, r)[index]);
    };
    const double luma = (sample(0, row, x) - 16) / 219;
    const double cb = (sample(1, row / 2, 2 * (x / 2)) - 128) / 224;
    const double cr = (sample(1, row / 2, 2 * (x / 2) + 1) - 128) / 224;
    const double kg = 1 - kr - kb;
    const double r = luma + 2 * (1 - kr) * cr;
    const double bl = luma + 2 * (1 - kb) * cb;
    const double g = (luma - kr * r - kb * bl) / kg;
    return {float(r), float(g), float(bl), 1};
}

TEST(VideoCompositor, drawsStraightIntoYCbCrWithTheColoursOfItsOwnFormat)
{
    // Export asks for 4:2:0 frames: drawn so on the GPU, they must carry the
    // colours the RGB frame has, and say how they are coded. A consumer that
    // converts RGB itself may get RGB instead (on a software device, where
    // that is cheaper): the same colours again, tagged with the output's
    // primaries and curve.
    const TwoClipProject project;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<VideoCompositor>()> make;
        image::PixelFormat format;
        double kr, kb;
        image::YCbCrMatrix matrix;
        image::PixelFormat rgbFormat;
        image::ColorPrimaries primaries;
        image::TransferFunction transfer;
    };
    const Case cases[] = {
        {"SDR into NV12", [] { return std::make_unique<VideoCompositor>(); }, image::PixelFormat::nv12, 0.2126, 0.0722,
         image::YCbCrMatrix::bt709, image::PixelFormat::bgra8, image::ColorPrimaries::bt709,
         image::TransferFunction::bt709},
        {"HLG into P010", [] { return std::make_unique<HDRVideoCompositor>(); }, image::PixelFormat::p010, 0.2627, 0.0593,
         image::YCbCrMatrix::bt2020, image::PixelFormat::rgbaHalf, image::ColorPrimaries::bt2020,
         image::TransferFunction::hlg},
    };
    for (const Case& c : cases) {
        auto compositor = c.make();
        EXPECT_TRUE(compositor->rendersInto(c.format)) << c.name;
        EXPECT_FALSE(compositor->rendersInto(image::PixelFormat::yuv444p10)) << c.name;
        const auto rgb = draw(*compositor, project.at(45), Time(45, 30), project.sources);
        const auto yuv = draw(*compositor, project.at(45), Time(45, 30), project.sources, c.format);
        ASSERT_EQ(yuv.outcome, Request::Outcome::composed) << c.name;
        ASSERT_EQ(yuv.frame.format(), c.format) << c.name;
        EXPECT_EQ(yuv.frame.tags().matrix, c.matrix) << c.name;
        EXPECT_EQ(yuv.frame.tags().range, image::ColorRange::limited) << c.name;
        for (auto [x, y] : {std::pair{8, 8}, std::pair{48, 27}})
            expectPixel(fromSemiPlanar(yuv.frame, x, y, c.kr, c.kb), outputAt(rgb.frame, x, y), 4.f / 255,
                        std::string(c.name) + " at " + std::to_string(x) + "," + std::to_string(y));

        const auto handed = draw(*compositor, project.at(45), Time(45, 30), project.sources, c.format, true);
        ASSERT_EQ(handed.outcome, Request::Outcome::composed) << c.name;
        if (handed.frame.format() == c.format) continue; // a device that writes 4:2:0 faster keeps to it
        ASSERT_EQ(handed.frame.format(), c.rgbFormat) << c.name;
        EXPECT_EQ(handed.frame.tags().primaries, c.primaries) << c.name;
        EXPECT_EQ(handed.frame.tags().transfer, c.transfer) << c.name;
        // Where the colour is flat: 4:2:0 shares chroma between neighbours.
        for (auto [x, y] : {std::pair{8, 8}, std::pair{48, 27}, std::pair{20, 30}, std::pair{60, 4}})
            expectPixel(outputAt(handed.frame, x, y), fromSemiPlanar(yuv.frame, x, y, c.kr, c.kb), 4.f / 255,
                        std::string(c.name) + ", as RGB, at " + std::to_string(x) + "," + std::to_string(y));
    }
}

TEST(VideoCompositor, aPlainCutHandsOnItsDecodedFrameAndAnythingMoreIsDrawn)
{
    // A decoded 4:2:0 frame of the project's size, alone on the canvas, is
    // what the frame shows: it goes on as it is. With an overlay over it, or
    // asked for RGB, the frame is made anew (an overlay's on the processor,
    // into planar 4:2:0).
    image::PixelBuffer decoded = image::PixelBuffer::allocate(64, 36, image::PixelFormat::yuv420p,
                                                              image::ColorTags::bt709());
    for (int p = 0; p < decoded.planeCount(); ++p)
        for (int y = 0; y < decoded.planeHeight(p); ++y)
            std::memset(decoded.row(p, y), p == 0 ? 120 : 128, std::size_t(decoded.planeWidth(p)));
    const auto scene = std::make_shared<RenderScene>(30, Size{64, 36}, RGBAColor::black(), LayerStack({}, {}, {}));
    const auto cut = std::make_shared<RenderInstruction>(frames(0, 30), std::vector{trackLayer(1)}, std::nullopt, scene,
                                                         RenderInstruction::Overlays{});
    VideoCompositor compositor;
    const auto handedOn = draw(compositor, cut, Time(5, 30), {{1, decoded}}, image::PixelFormat::nv12);
    ASSERT_EQ(handedOn.outcome, Request::Outcome::composed);
    EXPECT_EQ(handedOn.frame.data(0), decoded.data(0));
    EXPECT_EQ(handedOn.frame.tags().matrix, image::YCbCrMatrix::bt709);
    EXPECT_EQ(handedOn.frame.tags().range, image::ColorRange::limited);

    const auto rgb = draw(compositor, cut, Time(5, 30), {{1, decoded}}, image::PixelFormat::bgra8);
    ASSERT_EQ(rgb.outcome, Request::Outcome::composed);
    EXPECT_EQ(rgb.frame.format(), image::PixelFormat::bgra8);

    // Twice the canvas's size: reduced as decoded to exactly the canvas, it
    // too goes on undrawn, with the source's codes.
    image::PixelBuffer large = image::PixelBuffer::allocate(128, 72, image::PixelFormat::yuv420p,
                                                            image::ColorTags::bt709());
    for (int p = 0; p < large.planeCount(); ++p)
        for (int y = 0; y < large.planeHeight(p); ++y)
            std::memset(large.row(p, y), p == 0 ? 120 : 128, std::size_t(large.planeWidth(p)));
    const auto reduced = draw(compositor, cut, Time(5, 30), {{1, large}}, image::PixelFormat::nv12);
    ASSERT_EQ(reduced.outcome, Request::Outcome::composed);
    EXPECT_EQ(reduced.frame.format(), image::PixelFormat::yuv420p);
    ASSERT_EQ(reduced.frame.width(), 64);
    ASSERT_EQ(reduced.frame.height(), 36);
    EXPECT_EQ(reduced.frame.row(0, 18)[32], 120);
    EXPECT_EQ(reduced.frame.row(1, 9)[16], 128);

    const TwoClipProject project;
    auto sources = project.sources;
    sources[1] = decoded;
    const auto overlaid = draw(compositor, project.at(15), Time(15, 30), sources, image::PixelFormat::nv12);
    ASSERT_EQ(overlaid.outcome, Request::Outcome::composed);
    EXPECT_TRUE(image::isYCbCr(overlaid.frame.format()));
    EXPECT_NE(overlaid.frame.data(0), decoded.data(0));
}

// The two-clip project's first clip as a decoded 64 × 36 BT.709 frame whose
// codes vary across it, so that a misplaced or mis-coded pixel shows.
image::PixelBuffer variedClipFrame(int width = 64, int height = 36)
{
    image::PixelBuffer decoded = image::PixelBuffer::allocate(width, height, image::PixelFormat::yuv420p,
                                                              image::ColorTags::bt709());
    for (int p = 0; p < decoded.planeCount(); ++p)
        for (int y = 0; y < decoded.planeHeight(p); ++y)
            for (int x = 0; x < decoded.planeWidth(p); ++x)
                decoded.row(p, y)[x] = std::uint8_t(p == 0 ? 60 + (7 * x + 13 * y) % 140 : 112 + (5 * x + 3 * y + 7 * p) % 32);
    return decoded;
}

TEST(VideoCompositor, aClipUnderAnOverlayIsMadeOnTheProcessorAsItIsDrawn)
{
    // The two-clip project's first clip as a decoded frame of varied codes
    // under its overlay, fading in (frame 4) and shown in full (frame 20),
    // two requests in flight at a time: the compositor's 4:2:0 frames hold
    // what the frame renderer draws for them, every code within one.
    const image::PixelBuffer decoded = variedClipFrame();
    const TwoClipProject project;
    auto sources = project.sources;
    sources[1] = decoded;
    VideoCompositor compositor;
    const std::int64_t frames[] = {4, 20};
    std::vector<Finishing> made;
    for (const std::int64_t f : frames)
        made.push_back(start(compositor, project.at(f), Time(f, 30), sources, nullptr, image::PixelFormat::nv12));
    for (std::size_t i = 0; i < made.size(); ++i) {
        const std::int64_t f = frames[i];
        const Request::Result got = made[i].get();
        ASSERT_EQ(got.outcome, Request::Outcome::composed);
        const image::PixelBuffer& out = got.frame;
        ASSERT_EQ(out.format(), image::PixelFormat::yuv420p);

        const image::RenderHeadroomScope headroom(1.0);
        const FrameRenderer::SourceFrames source = [&sources](std::int32_t t) {
            const auto found = sources.find(t);
            return found == sources.end() ? image::PixelBuffer() : found->second;
        };
        const auto layers = project.scene->layers().activeLayers(f);
        const image::Image picture = FrameRenderer::render(*project.at(f), f, layers, source, {});
        image::PixelBuffer drawn = image::PixelBuffer::allocate(64, 36, image::PixelFormat::nv12);
        ASSERT_TRUE(VideoCompositor::sharedContext().render(picture, {0, 0, 64, 36}, drawn, image::OutputColorSpace::sRGB).ok());
        int largest = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) largest = std::max(largest, std::abs(out.row(0, y)[x] - drawn.row(0, y)[x]));
        for (int c = 0; c < 2; ++c)
            for (int y = 0; y < 18; ++y)
                for (int x = 0; x < 32; ++x)
                    largest = std::max(largest, std::abs(out.row(1 + c, y)[x] - drawn.row(1, y)[2 * x + c]));
        EXPECT_LE(largest, 1) << "frame " << f;
        // The overlay shows: its white border at the top left of its
        // rectangle (40, 23, 16, 8) in working space, rows from the top
        // 5…12, once it has faded in.
        if (f == 20) {
            EXPECT_GT(out.row(0, 6)[41], 200);
        }
    }
}

TEST(VideoCompositor, aPreviewInYCbCrIsMadeOnTheProcessorWhereItCanAndDrawnInRGBElsewhere)
{
    // A 32 × 18 preview of the 64 × 36 canvas, asked for in Y′CbCr by a
    // consumer that takes RGB as well: a plain cut goes on as its frame
    // reduced, undrawn; the clip under its overlay is made on the processor
    // at the preview's size, as the drawn preview draws it; a frame that
    // only the GPU draws comes in RGB, with no conversion pass.
    const image::PixelBuffer decoded = variedClipFrame();
    const TwoClipProject project;
    auto sources = project.sources;
    sources[1] = decoded;
    VideoCompositor compositor;
    auto preview = [&](std::shared_ptr<const RenderInstruction> instruction, std::int64_t f) {
        return start(compositor, std::move(instruction), Time(f, 30), sources, nullptr, image::PixelFormat::nv12, true,
                     32, 18)
            .get();
    };
    // What the drawn preview shows, as 4:2:0 of the preview's size.
    auto drawn = [&](const RenderInstruction& instruction, std::int64_t f) {
        const image::RenderHeadroomScope headroom(1.0);
        const FrameRenderer::SourceFrames source = [&sources](std::int32_t t) {
            const auto found = sources.find(t);
            return found == sources.end() ? image::PixelBuffer() : found->second;
        };
        const auto layers = instruction.scene().layers().activeLayers(f);
        const image::Image picture = FrameRenderer::render(instruction, f, layers, source, {}, 0.5);
        image::PixelBuffer out = image::PixelBuffer::allocate(32, 18, image::PixelFormat::nv12);
        EXPECT_TRUE(VideoCompositor::sharedContext().render(picture, {0, 0, 32, 18}, out, image::OutputColorSpace::sRGB).ok());
        return out;
    };
    auto largestDifference = [](const image::PixelBuffer& out, const image::PixelBuffer& want) {
        int largest = 0;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 32; ++x) largest = std::max(largest, std::abs(out.row(0, y)[x] - want.row(0, y)[x]));
        for (int c = 0; c < 2; ++c)
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 16; ++x)
                    largest = std::max(largest, std::abs(out.row(1 + c, y)[x] - want.row(1, y)[2 * x + c]));
        return largest;
    };

    const auto scene = std::make_shared<RenderScene>(30, Size{64, 36}, RGBAColor::black(), LayerStack({}, {}, {}));
    const auto cut = std::make_shared<RenderInstruction>(frames(0, 30), std::vector{trackLayer(1)}, std::nullopt, scene,
                                                         RenderInstruction::Overlays{});
    const Request::Result plain = preview(cut, 5);
    ASSERT_EQ(plain.outcome, Request::Outcome::composed);
    ASSERT_EQ(plain.frame.format(), image::PixelFormat::yuv420p);
    ASSERT_EQ(plain.frame.width(), 32);
    EXPECT_LE(largestDifference(plain.frame, drawn(*cut, 5)), 1);

    const Request::Result overlaid = preview(project.at(20), 20);
    ASSERT_EQ(overlaid.outcome, Request::Outcome::composed);
    ASSERT_EQ(overlaid.frame.format(), image::PixelFormat::yuv420p);
    ASSERT_EQ(overlaid.frame.height(), 18);
    EXPECT_LE(largestDifference(overlaid.frame, drawn(*project.at(20), 20)), 1);
    // The overlay at half its place on the canvas: the rectangle
    // (20, 11.5, 8, 4), rows from the top 2.5…6.5. Its green (0.1, 0.6, 0.2)
    // coded: Y′ 0.679, Cb −0.105, Cr −0.210, far from the clip's chroma.
    EXPECT_NEAR(overlaid.frame.row(0, 4)[24], 165, 2);
    EXPECT_NEAR(overlaid.frame.row(1, 2)[12], 104, 2);
    EXPECT_NEAR(overlaid.frame.row(2, 2)[12], 81, 2);

    // A blur over the clip is drawn.
    const auto blurred = std::make_shared<RenderScene>(
        30, Size{64, 36}, RGBAColor::black(),
        LayerStack({}, CowList<EffectLayer>{pipelinetest::layer(EffectKind::blur, 0, 30)}, {}));
    const Request::Result drawnFrame = preview(std::make_shared<RenderInstruction>(frames(0, 30), std::vector{trackLayer(1)},
                                                                                   std::nullopt, blurred,
                                                                                   RenderInstruction::Overlays{}),
                                               5);
    ASSERT_EQ(drawnFrame.outcome, Request::Outcome::composed);
    EXPECT_EQ(drawnFrame.frame.format(), image::PixelFormat::bgra8);
    EXPECT_EQ(drawnFrame.frame.width(), 32);
}

TEST(VideoCompositor, aPreviewReducesEachClipOnceAFrameWithScalersSetUpOnce)
{
    // A 96 × 54 preview of a 128 × 72 canvas. A plain cut, which the
    // processor's ways try before handing the frame to the drawn path, and
    // a dissolve between clips of two sizes (the canvas's and twice it),
    // made on the processor: each clip reduced once a frame, whichever way
    // makes it, and the dissolve's two scalers set up once for all its
    // frames, not again for every clip of every frame.
    const auto scene = std::make_shared<RenderScene>(30, Size{128, 72}, RGBAColor::black(), LayerStack({}, {}, {}));
    const auto cut = std::make_shared<RenderInstruction>(frames(0, 30), std::vector{trackLayer(1)}, std::nullopt, scene,
                                                         RenderInstruction::Overlays{});
    RenderTransition dissolve;
    dissolve.kind = TransitionKind::crossDissolve;
    dissolve.startFrame = 30;
    dissolve.duration = 10;
    const auto joined = std::make_shared<RenderInstruction>(frames(30, 40), std::vector{trackLayer(1), trackLayer(2)},
                                                            dissolve, scene, RenderInstruction::Overlays{});
    const std::unordered_map<std::int32_t, image::PixelBuffer> sources{{1, variedClipFrame(128, 72)},
                                                                       {2, variedClipFrame(256, 144)}};
    VideoCompositor compositor;
    auto preview = [&](std::shared_ptr<const RenderInstruction> instruction, std::int64_t f) {
        const Request::Result made =
            start(compositor, std::move(instruction), Time(f, 30), sources, nullptr, image::PixelFormat::nv12, true, 96, 54)
                .get();
        EXPECT_EQ(made.outcome, Request::Outcome::composed) << f;
        EXPECT_EQ(made.frame.width(), 96) << f;
        return made;
    };
    const av::ReductionCounts before = av::reductionCounts();
    preview(cut, 5);
    EXPECT_EQ(av::reductionCounts().pictures - before.pictures, 1u) << "the plain cut";
    const av::ReductionCounts cutDone = av::reductionCounts();
    for (const std::int64_t f : {31, 34, 38}) {
        const Request::Result made = preview(joined, f);
        EXPECT_EQ(made.frame.format(), image::PixelFormat::yuv420p) << f;
    }
    EXPECT_EQ(av::reductionCounts().pictures - cutDone.pictures, 6u) << "three frames of the dissolve";
    // One for the clips of the canvas's size (the cut's, the dissolve's
    // first), one for the clip twice that.
    EXPECT_EQ(av::reductionCounts().scalers - before.scalers, 2u);
}

// A decoded 4:2:0 frame with hard edges, where one filter's reduction
// shows apart from another's: a dark left half and a bright right one,
// stripes three pixels wide along the bottom, a chroma step down the middle.
image::PixelBuffer hardEdgedFrame(int width, int height)
{
    image::PixelBuffer decoded =
        image::PixelBuffer::allocate(width, height, image::PixelFormat::yuv420p, image::ColorTags::bt709());
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < decoded.planeHeight(p); ++y)
            for (int x = 0; x < decoded.planeWidth(p); ++x) {
                const int lx = p == 0 ? x : 2 * x, ly = p == 0 ? y : 2 * y;
                const bool right = lx >= width / 2;
                int code = p == 0 ? (right ? 235 : 16) : p == 1 ? (right ? 90 : 160) : (right ? 170 : 100);
                if (p == 0 && ly >= height * 3 / 4) code = lx / 3 % 2 ? 200 : 40;
                decoded.row(p, y)[x] = std::uint8_t(code);
            }
    return decoded;
}

TEST(VideoCompositor, anExportReducesALargerClipAsBeforeAndAPreviewWithinWhatAPersonCanTell)
{
    // A clip twice the 128 × 72 canvas, made as a plain cut at the canvas's
    // size (an export) and at half of it (a preview), against the clip
    // reduced to that size by the export's filter. The export's frame keeps
    // its codes; the preview's is a little softer at the hard edges only,
    // every flat area as it was.
    const image::PixelBuffer clip = hardEdgedFrame(256, 144);
    const auto scene = std::make_shared<RenderScene>(30, Size{128, 72}, RGBAColor::black(), LayerStack({}, {}, {}));
    const auto cut = std::make_shared<RenderInstruction>(frames(0, 30), std::vector{trackLayer(1)}, std::nullopt, scene,
                                                         RenderInstruction::Overlays{});
    struct Case {
        const char* name;
        int width;
        bool preview;
        // The largest difference anywhere: at a preview's size the bicubic
        // filter rings less than Lanczos's beside a step from black to
        // white, by up to nine codes there.
        int atEdges;
    };
    for (const Case c : {Case{"export", 128, false, 1}, Case{"preview", 64, true, 10}}) {
        const int w = c.width, h = w * 72 / 128;
        VideoCompositor compositor;
        const Request::Result made =
            start(compositor, cut, Time(5, 30), {{1, clip}}, nullptr, image::PixelFormat::nv12, c.preview, w, h).get();
        ASSERT_EQ(made.outcome, Request::Outcome::composed) << c.name;
        const image::PixelBuffer& out = made.frame;
        ASSERT_EQ(out.width(), w) << c.name;
        ASSERT_EQ(out.height(), h) << c.name;
        const image::PixelBuffer want = av::reducedPicture(clip, w, h, av::ReductionFilter::lanczos);
        ASSERT_TRUE(want);
        // Luma and the two chroma planes, however the frame lays them out.
        const auto code = [](const image::PixelBuffer& b, int plane, int x, int y) {
            if (plane == 0 || b.planeCount() == 3) return int(b.row(plane, y)[x]);
            return int(b.row(1, y)[2 * x + plane - 1]);
        };
        int largest = 0;
        for (int p = 0; p < 3; ++p) {
            const int pw = p == 0 ? w : w / 2, ph = p == 0 ? h : h / 2;
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) largest = std::max(largest, std::abs(code(out, p, x, y) - code(want, p, x, y)));
        }
        EXPECT_LE(largest, c.atEdges) << c.name;
        // Flat areas, a quarter of the way in from either side, midway down.
        for (const int x : {w / 4, 3 * w / 4}) {
            EXPECT_NEAR(code(out, 0, x, h / 2), x < w / 2 ? 16 : 235, 1) << c.name << " at " << x;
            EXPECT_NEAR(code(out, 1, x / 2, h / 4), x < w / 2 ? 160 : 90, 1) << c.name << " at " << x;
            EXPECT_NEAR(code(out, 2, x / 2, h / 4), x < w / 2 ? 100 : 170, 1) << c.name << " at " << x;
        }
    }
}

TEST(VideoCompositor, anHDRProjectsClipAloneIsToneMappedOnTheProcessorAtItsSizeAndInAPreview)
{
    // The tone-mapping compositor (an HDR project's standard-range preview
    // or export) asked for Y′CbCr: an HLG clip alone is made on the
    // processor, at the canvas's size and at half of it, within two codes of
    // what it draws (decoded in extended range, rolled off as a whole,
    // clamped and coded).
    const image::PixelBuffer hlg =
        pipelinetest::codedHDRFrame(image::PixelFormat::yuv420p10, 1, image::ColorTags::hlg(), 64, 36);
    const auto scene = std::make_shared<RenderScene>(30, Size{64, 36}, RGBAColor::black(), LayerStack({}, {}, {}));
    const auto cut = std::make_shared<RenderInstruction>(frames(0, 30), std::vector{trackLayer(1)}, std::nullopt, scene,
                                                         RenderInstruction::Overlays{});
    ToneMappingVideoCompositor compositor;
    for (const int w : {64, 32}) {
        const int h = w * 36 / 64;
        const Request::Result made =
            start(compositor, cut, Time(5, 30), {{1, hlg}}, nullptr, image::PixelFormat::nv12, true, w, h).get();
        ASSERT_EQ(made.outcome, Request::Outcome::composed);
        ASSERT_EQ(made.frame.format(), image::PixelFormat::yuv420p) << w;
        EXPECT_EQ(made.frame.tags().matrix, image::YCbCrMatrix::bt709);

        const image::RenderHeadroomScope headroom(2.0);
        const FrameRenderer::SourceFrames source = [&hlg](std::int32_t) { return hlg; };
        const image::Image picture =
            VideoCompositor::toneMap(FrameRenderer::render(*cut, 5, {}, source, {}, VideoCompositor::drawingScale({64, 36}, w, h)));
        image::PixelBuffer drawn = image::PixelBuffer::allocate(w, h, image::PixelFormat::nv12);
        ASSERT_TRUE(VideoCompositor::sharedContext()
                        .render(picture, {0, 0, double(w), double(h)}, drawn, image::OutputColorSpace::sRGB)
                        .ok());
        int largest = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                largest = std::max(largest, std::abs(made.frame.row(0, y)[x] - drawn.row(0, y)[x]));
        for (int c = 0; c < 2; ++c)
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < w / 2; ++x)
                    largest = std::max(largest, std::abs(made.frame.row(1 + c, y)[x] - drawn.row(1, y)[2 * x + c]));
        EXPECT_LE(largest, 2) << w << " × " << h;
    }
}

TEST(VideoCompositor, modeSettings)
{
    struct Case {
        std::shared_ptr<VideoCompositor> compositor;
        VideoCompositor::Mode mode;
        image::PixelFormat format;
        bool hdr;
    };
    const Case cases[] = {
        {std::make_shared<VideoCompositor>(), VideoCompositor::Mode::sdr, image::PixelFormat::bgra8, false},
        {std::make_shared<HDRVideoCompositor>(), VideoCompositor::Mode::hdr, image::PixelFormat::rgbaHalf, true},
        {std::make_shared<ToneMappingVideoCompositor>(), VideoCompositor::Mode::toneMapped, image::PixelFormat::bgra8,
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.compositor->mode(), c.mode);
        EXPECT_EQ(c.compositor->requiredPixelBufferFormatForRenderContext(), c.format);
        EXPECT_EQ(c.compositor->supportsHDRSourceFrames(), c.hdr);
        EXPECT_EQ(c.compositor->supportsWideColorSourceFrames(), c.hdr);

        av::MutableVideoComposition composition;
        composition.colorPrimaries = image::ColorPrimaries::bt709;
        VideoCompositor::useCompositor(composition, c.mode);
        ASSERT_TRUE(composition.customVideoCompositorFactory);
        EXPECT_EQ(composition.customVideoCompositorFactory()->requiredPixelBufferFormatForRenderContext(), c.format);
        EXPECT_EQ(composition.colorPrimaries.has_value(), c.mode == VideoCompositor::Mode::hdr);
        EXPECT_EQ(composition.colorTransferFunction == image::TransferFunction::hlg,
                  c.mode == VideoCompositor::Mode::hdr);
    }
}

TEST(VideoCompositor, framesAreLimitedToTheSpan)
{
    const auto scene = std::make_shared<RenderScene>(30, Size{64, 36}, RGBAColor::black(), LayerStack());
    const RenderInstruction span(frames(30, 40), {}, std::nullopt, scene);
    const RenderInstruction whole(frames(0, 60), {}, std::nullopt, scene);
    const RenderInstruction endless(TimeRange{Time(30, 30), Time::invalid()}, {}, std::nullopt, scene);
    struct Case {
        const RenderInstruction* instruction;
        Time time;
        std::int64_t frame;
    };
    const Case cases[] = {
        {&span, Time(35, 30), 35},
        {&span, Time(45, 30), 39},  // after the span: its last frame
        {&span, Time(10, 30), 30},  // before it: its first
        {&whole, Time(299999995, 300000000), 30}, // 29.9999995 frames counts as frame 30
        {&whole, Time(299999900, 300000000), 29},
        {&endless, Time(50, 30), 30}, // an end that is not a number: the start frame
        {&span, Time::invalid(), 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoCompositor::timelineFrame(*c.instruction, c.time), c.frame) << c.time.description();
}

struct OtherInstruction : av::VideoCompositionInstruction {
    TimeRange timeRange() const override { return frames(0, 10); }
    std::optional<std::vector<std::int32_t>> requiredSourceTrackIDs() const override { return std::nullopt; }
};

TEST(VideoCompositor, anotherKindOfInstructionFailsWithCodeOneAndPostsNothing)
{
    std::atomic<int> posted = 0;
    auto observation = foundation::NotificationCenter::defaultCenter().addObserver(
        VideoCompositor::didFinishFrame, nullptr, foundation::NotificationCenter::Delivery::postingThread,
        [&](const auto&) { ++posted; });
    VideoCompositor compositor;
    const auto failed = draw(compositor, std::make_shared<OtherInstruction>(), Time(0, 30));
    EXPECT_EQ(failed.outcome, Request::Outcome::failed);
    EXPECT_EQ(failed.error, (av::VideoCompositionError{"VideoCompositor", 1}));
    EXPECT_EQ(posted.load(), 0);

    const TwoClipProject project;
    EXPECT_EQ(draw(compositor, project.at(5), Time(5, 30), project.sources).outcome, Request::Outcome::composed);
    // Posted just after the request is finished.
    pollUntil([&] { return posted.load() > 0; }, "the frame's notification");
    EXPECT_EQ(posted.load(), 1);
}

// A one-clip span whose source frames encode their index in red.
struct CountingFrames {
    std::shared_ptr<const RenderInstruction> cut;
    CountingFrames()
    {
        const auto scene = std::make_shared<RenderScene>(30, Size{64, 36}, RGBAColor::black(), LayerStack({}, {}, {}));
        cut = std::make_shared<RenderInstruction>(frames(0, 30), std::vector{trackLayer(1)}, std::nullopt, scene,
                                                  RenderInstruction::Overlays{});
    }
    static Pixel colour(int index) { return {0.05f + 0.1f * float(index), 0.3f, 0.2f, 1}; }
    std::unordered_map<std::int32_t, image::PixelBuffer> sources(int index) const
    {
        return {{1, solidFrame(64, 36, colour(index))}};
    }
};

// What finished, in the order it finished.
struct Finishes {
    std::mutex lock;
    std::vector<int> order;
};

TEST(VideoCompositor, framesInFlightFinishInOrderEachWithItsOwnPicture)
{
    const CountingFrames movie;
    VideoCompositor compositor;
    Finishes finishes;
    std::vector<Finishing> results;
    // Started all at once, as the player and the exporter ask for frames
    // ahead: the compositor builds one while the device draws another.
    for (int i = 0; i < 8; ++i)
        results.push_back(start(compositor, movie.cut, Time(i, 30), movie.sources(i), [&finishes, i] {
            std::lock_guard guard(finishes.lock);
            finishes.order.push_back(i);
        }));
    for (int i = 0; i < 8; ++i) {
        const Request::Result result = results[std::size_t(i)].get();
        ASSERT_EQ(result.outcome, Request::Outcome::composed) << "frame " << i;
        expectPixel(outputAt(result.frame, 32, 18), encodedSDR(CountingFrames::colour(i)), 2.f / 255,
                    "frame " + std::to_string(i));
    }
    EXPECT_EQ(finishes.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(VideoCompositor, cancellingDropsQueuedRequestsButNotTheOnesDrawing)
{
    const CountingFrames movie;
    VideoCompositor compositor;
    std::mutex lock;
    std::condition_variable wake;
    bool firstEntered = false, release = false;
    Finishes finishes;
    auto record = [&finishes](int i) {
        std::lock_guard guard(finishes.lock);
        finishes.order.push_back(i);
    };

    // The first request's completion holds the finishing of every later one
    // until released, so no more frames are taken than are in flight.
    auto first = start(compositor, movie.cut, Time(0, 30), movie.sources(0), [&] {
        record(0);
        std::unique_lock guard(lock);
        firstEntered = true;
        wake.notify_all();
        waitUntil(wake, guard, [&] { return release; }, "the test to release the first frame");
    });
    {
        std::unique_lock guard(lock);
        waitUntil(wake, guard, [&] { return firstEntered; }, "the first frame to finish");
    }
    // Started with the generation of now; the second may already be drawing
    // when the cancel comes, the others wait for room behind it.
    std::vector<Finishing> later;
    for (int i = 1; i < 6; ++i)
        later.push_back(start(compositor, movie.cut, Time(i, 30), movie.sources(i), [record, i] { record(i); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto before = compositor.generation();
    compositor.cancelAllPendingVideoCompositionRequests();
    EXPECT_EQ(compositor.generation(), before + 1);
    {
        std::lock_guard guard(lock);
        release = true;
    }
    wake.notify_all();
    EXPECT_EQ(first.get().outcome, Request::Outcome::composed);
    const Request::Result second = later[0].get();
    EXPECT_NE(second.outcome, Request::Outcome::failed);
    if (second.outcome == Request::Outcome::composed)
        expectPixel(outputAt(second.frame, 32, 18), encodedSDR(CountingFrames::colour(1)), 2.f / 255, "frame 1");
    for (std::size_t i = 1; i < later.size(); ++i)
        EXPECT_EQ(later[i].get().outcome, Request::Outcome::cancelled) << "request " << i + 1;
    // Cancelled ones finish in their turn too, never ahead of a frame still drawing.
    EXPECT_EQ(finishes.order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Requests started after the cancel draw again, with their own pictures.
    const auto again = draw(compositor, movie.cut, Time(7, 30), movie.sources(7));
    ASSERT_EQ(again.outcome, Request::Outcome::composed);
    expectPixel(outputAt(again.frame, 32, 18), encodedSDR(CountingFrames::colour(7)), 2.f / 255, "after the cancel");
}

TEST(VideoCompositor, aCompositorGoneWithFramesInFlightFinishesThemAll)
{
    const CountingFrames movie;
    std::vector<Finishing> results;
    {
        VideoCompositor compositor;
        for (int i = 0; i < 4; ++i) results.push_back(start(compositor, movie.cut, Time(i, 30), movie.sources(i)));
    }
    for (auto& r : results) EXPECT_EQ(r.get().outcome, Request::Outcome::composed);
}

TEST(EmptyFrame, nothingOverABlackBackgroundIsFilledOnTheProcessorAsItWouldBeDrawn)
{
    const auto blank = [](RGBAColor background) {
        const auto scene = std::make_shared<RenderScene>(30, Size{64, 36}, background, LayerStack({}, {}, {}));
        return std::make_shared<RenderInstruction>(frames(0, 30), std::vector<RenderLayer>{}, std::nullopt, scene,
                                                   RenderInstruction::Overlays{});
    };
    // In a process of its own, where nothing else has drawn: its empty
    // frames never bring up the device.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VideoCompositor compositor;
            const bool made = draw(compositor, blank(RGBAColor::black()), Time(3, 30), {}, image::PixelFormat::bgra8)
                                  .outcome == Request::Outcome::composed &&
                              draw(compositor, blank(RGBAColor::black()), Time(3, 30), {}, image::PixelFormat::nv12)
                                  .outcome == Request::Outcome::composed;
            std::fprintf(stderr, "%s", gpu::Device::sharedWasAsked() ? "device brought up" : "");
            std::fflush(stderr);
            std::_Exit(made ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");

    const auto black = blank(RGBAColor::black());
    VideoCompositor compositor;
    const auto rgb = draw(compositor, black, Time(3, 30), {}, image::PixelFormat::bgra8);
    const auto coded = draw(compositor, black, Time(3, 30), {}, image::PixelFormat::nv12);
    ASSERT_EQ(rgb.outcome, Request::Outcome::composed);
    ASSERT_EQ(coded.outcome, Request::Outcome::composed);
    ASSERT_EQ(rgb.frame.format(), image::PixelFormat::bgra8);
    ASSERT_EQ(coded.frame.format(), image::PixelFormat::yuv420p);
    EXPECT_EQ(coded.frame.tags().matrix, image::YCbCrMatrix::bt709);
    EXPECT_EQ(coded.frame.tags().range, image::ColorRange::limited);

    // What the frame renderer's picture of the same span gives when drawn.
    const FrameRenderer::SourceFrames none = [](std::int32_t) { return image::PixelBuffer(); };
    const image::Image picture = FrameRenderer::render(*black, 3, {}, none, {});
    const auto drawnRGB = VideoCompositor::sharedContext().render(picture, {0, 0, 64, 36}, image::PixelFormat::bgra8,
                                                                  image::OutputColorSpace::sRGB);
    const auto drawnCoded = VideoCompositor::sharedContext().render(picture, {0, 0, 64, 36}, image::PixelFormat::nv12,
                                                                    image::OutputColorSpace::sRGB);
    ASSERT_TRUE(drawnRGB.ok());
    ASSERT_TRUE(drawnCoded.ok());
    for (const auto& [x, y] : {std::pair{0, 0}, {63, 35}, {31, 17}, {5, 30}}) {
        const Pixel made = outputAt(rgb.frame, x, y);
        const Pixel drawn = outputAt(drawnRGB.value(), x, y);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(made[c], drawn[c], 1.0 / 255) << x << "," << y << " channel " << c;
        const int row = 35 - y;
        EXPECT_NEAR(coded.frame.row(0, row)[x], drawnCoded.value().row(0, row)[x], 1) << "luma at " << x << "," << y;
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(coded.frame.row(1 + c, row / 2)[x / 2], drawnCoded.value().row(1, row / 2)[2 * (x / 2) + c], 1)
                << "chroma " << c << " at " << x << "," << y;
    }

    // Any other background, or anything on the frame, is drawn: asked for
    // Y'CbCr, the drawn frame comes in the format asked for.
    const auto grey = draw(compositor, blank(RGBAColor{0.5, 0.5, 0.5, 1}), Time(3, 30), {}, image::PixelFormat::nv12);
    ASSERT_EQ(grey.outcome, Request::Outcome::composed);
    EXPECT_EQ(grey.frame.format(), image::PixelFormat::nv12);
    EXPECT_GT(grey.frame.row(0, 18)[32], 100);
    const TwoClipProject project;
    const auto clip = draw(compositor, project.at(15), Time(15, 30), project.sources, image::PixelFormat::bgra8);
    ASSERT_EQ(clip.outcome, Request::Outcome::composed);
    expectPixel(outputAt(clip.frame, 8, 8), encodedSDR(colourA), 0.01f, "clip A");
}

} // namespace
} // namespace videoCompositorTests
} // namespace ravelmoss
