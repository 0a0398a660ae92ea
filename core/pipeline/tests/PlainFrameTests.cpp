#include "core/pipeline/PlainFrame.h"

#include "core/pipeline/FrameRenderer.h"
#include "FrameCodes.h"
#include "PipelineTestSupport.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

namespace ravelmoss {
namespace plainFrameTests {
namespace {

using namespace testing;

// An HLG frame (10-bit limited range, BT.2020) in four flat quadrants of
// Y′, Cb, Cr codes: top left a dim grey, top right a mid skin tone, bottom
// left a highlight above the roll-off's knee, bottom right a green outside
// BT.709's gamut (its red goes below zero and is clamped).
image::PixelBuffer hlgQuadrants(int w, int h)
{
    const int codes[4][3] = {{300, 512, 512}, {520, 470, 560}, {900, 500, 530}, {560, 400, 380}};
    image::PixelBuffer frame = image::PixelBuffer::allocate(w, h, image::PixelFormat::yuv420p10, image::ColorTags::hlg());
    for (int plane = 0; plane < 3; ++plane) {
        const int pw = frame.planeWidth(plane), ph = frame.planeHeight(plane);
        for (int y = 0; y < ph; ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(frame.row(plane, y));
            for (int x = 0; x < pw; ++x)
                row[x] = std::uint16_t(codes[(y < ph / 2 ? 0 : 2) + (x < pw / 2 ? 0 : 1)][plane]);
        }
    }
    return frame;
}

std::shared_ptr<RenderInstruction> oneClip(std::vector<RenderLayer> layers = {trackLayer(1)},
                                           std::optional<RenderTransition> transition = std::nullopt,
                                           Size canvas = {64, 36}, RGBAColor background = RGBAColor::black())
{
    const auto scene = std::make_shared<RenderScene>(30, canvas, background, LayerStack({}, {}, {}));
    return std::make_shared<RenderInstruction>(frames(0, 30), std::move(layers), transition, scene,
                                               RenderInstruction::Overlays{});
}

// The frame as the drawn path makes it for a standard-range movie's 4:2:0.
image::PixelBuffer drawn(const RenderInstruction& instruction, const image::PixelBuffer& frame)
{
    const image::RenderHeadroomScope headroom(1.0);
    const FrameRenderer::SourceFrames source = [&frame](std::int32_t) { return frame; };
    const image::Image picture = FrameRenderer::renderInstruction(instruction, 0, source);
    const int w = int(instruction.scene().canvasSize().width), h = int(instruction.scene().canvasSize().height);
    auto out = image::PixelBuffer::allocate(w, h, image::PixelFormat::nv12);
    EXPECT_TRUE(image::ImageContext().render(picture, {0, 0, double(w), double(h)}, out, image::OutputColorSpace::sRGB).ok());
    return out;
}

// A picture with detail everywhere: every sample's codes differ from its
// neighbours', over the whole limited range (or, for PQ, up to about
// 1000 nits with moderate colour: its curve has no meaning past a signal
// of 1, which strong colours reach). With `flatChroma`, one colour
// difference (a warm tone) under the detailed luma.
// One clip of `layer` over `background` on `canvas`, made on the processor
// and drawn: every code of every plane within one.
void expectMadeAsDrawn(const RenderLayer& layer, const Size& canvas, const RGBAColor& background,
                       const image::PixelBuffer& frame, const std::string& what)
{
    const int w = int(canvas.width), h = int(canvas.height);
    const auto instruction = oneClip({layer}, std::nullopt, canvas, background);
    const FrameRenderer::SourceFrames source = [&frame](std::int32_t) { return frame; };
    const image::PixelBuffer made = PlainFrame::made(*instruction, {}, source, w, h, image::PixelFormat::nv12);
    ASSERT_TRUE(made) << what;
    ASSERT_EQ(made.width(), w) << what;
    ASSERT_EQ(made.height(), h) << what;
    const pipelinetest::Difference d = pipelinetest::difference(made, drawn(*instruction, frame));
    EXPECT_LE(d.largest, 1) << what << ", " << d.where;
}

image::PixelBuffer detailed(int w, int h, image::PixelFormat format, image::ColorTags tags, bool flatChroma = false)
{
    image::PixelBuffer frame = image::PixelBuffer::allocate(w, h, format, tags);
    const bool pq = tags.transfer == image::TransferFunction::pq;
    const int lumaCodes = pq ? 600 : 877, chromaCodes = pq ? 321 : 897;
    const int shift = image::bitDepth(format) == 8 ? 2 : 0;
    for (int plane = 0; plane < 3; ++plane) {
        const int first = plane == 0 ? 64 : pq ? 352 : 64, count = plane == 0 ? lumaCodes : chromaCodes;
        for (int y = 0; y < frame.planeHeight(plane); ++y)
            for (int x = 0; x < frame.planeWidth(plane); ++x) {
                const int varied = first + (x * 37 + y * 91 + x * y * 13 + plane * 301) % count;
                const int code = (plane > 0 && flatChroma ? (plane == 1 ? 470 : 560) : varied) >> shift;
                if (shift)
                    frame.row(plane, y)[x] = std::uint8_t(code);
                else
                    reinterpret_cast<std::uint16_t*>(frame.row(plane, y))[x] = std::uint16_t(code);
            }
    }
    return frame;
}

TEST(PlainFrame, anHDRClipAloneIsMadeAsTheDrawnPathDrawsIt)
{
    // At the frame's size and reduced from twice it: each quadrant's codes
    // as the drawn path writes them, within two codes (the drawn path
    // filters the reduction in light, and rounds through 8-bit RGB).
    for (int size : {1, 2}) {
        SCOPED_TRACE(size == 1 ? "same size" : "reduced");
        const auto instruction = oneClip();
        const image::PixelBuffer frame = hlgQuadrants(64 * size, 36 * size);
        const FrameRenderer::SourceFrames source = [&frame](std::int32_t) { return frame; };
        const image::PixelBuffer made =
            PlainFrame::made(*instruction, {}, source, 64, 36, image::PixelFormat::nv12);
        ASSERT_TRUE(made);
        EXPECT_EQ(made.format(), image::PixelFormat::yuv420p);
        EXPECT_EQ(made.tags().matrix, image::YCbCrMatrix::bt709);
        EXPECT_EQ(made.tags().range, image::ColorRange::limited);
        const image::PixelBuffer reference = drawn(*instruction, frame);
        // Buffer rows from the top: quadrant middles.
        for (auto [x, y] : {std::pair{16, 9}, std::pair{48, 9}, std::pair{16, 27}, std::pair{48, 27}}) {
            const std::string at = std::to_string(x) + ", " + std::to_string(y);
            EXPECT_NEAR(made.row(0, y)[x], reference.row(0, y)[x], 2) << "luma at " << at;
            EXPECT_NEAR(made.row(1, y / 2)[x / 2], reference.row(1, y / 2)[2 * (x / 2)], 2) << "Cb at " << at;
            EXPECT_NEAR(made.row(2, y / 2)[x / 2], reference.row(1, y / 2)[2 * (x / 2) + 1], 2) << "Cr at " << at;
        }
        // The highlight is rolled off below white, not clipped to it.
        EXPECT_LT(made.row(0, 27)[16], 235);
        EXPECT_GT(made.row(0, 27)[16], 200);
    }
}

TEST(PlainFrame, everySampleOfADetailedPictureIsWhatTheDrawnPathGives)
{
    // Both ways through a row (the processor's vectors take eight columns
    // at a time, then samples finish the row), in bands across threads. At
    // 61 × 35 rows end with five columns left over and a last column and
    // row alone under their chroma samples. (There the chroma is flat: the
    // drawn path spreads an odd picture's chroma samples over it in
    // proportion, rather than one to each two rows and columns.)
    struct Case {
        const char* what;
        image::PixelFormat format;
        image::ColorTags tags;
        int w, h;
        bool flatChroma = false;
    };
    const image::ColorTags pq{image::ColorPrimaries::bt2020, image::TransferFunction::pq, image::YCbCrMatrix::bt2020,
                              image::ColorRange::limited};
    const Case cases[] = {
        {"HLG, 10 bits", image::PixelFormat::yuv420p10, image::ColorTags::hlg(), 64, 36},
        {"HLG, 8 bits", image::PixelFormat::yuv420p, image::ColorTags::hlg(), 64, 36},
        {"PQ, 10 bits", image::PixelFormat::yuv420p10, pq, 64, 36},
        {"HLG, odd size", image::PixelFormat::yuv420p10, image::ColorTags::hlg(), 61, 35, true},
    };
    for (const Case& c : cases) {
        const image::PixelBuffer frame = detailed(c.w, c.h, c.format, c.tags, c.flatChroma);
        const image::PixelBuffer reference = drawn(*oneClip({trackLayer(1)}, std::nullopt, Size{double(c.w), double(c.h)}), frame);
        for (auto samples : {PlainFrame::Samples::vectorsWhereAvailable, PlainFrame::Samples::oneAtATime}) {
            const std::string what = std::string(c.what) +
                                     (samples == PlainFrame::Samples::oneAtATime ? ", a sample at a time" : ", in vectors");
            const image::PixelBuffer made = image::StandardRange::converted(frame, samples);
            ASSERT_TRUE(made) << what;
            // The largest difference of each plane, and where it is.
            const pipelinetest::Difference d = pipelinetest::difference(made, reference);
            EXPECT_LE(d.largest, 2) << what << ", " << d.where;
        }
    }
}

TEST(PlainFrame, aClipOnBarsOrCroppedIsPlacedAsTheDrawnPathPlacesIt)
{
    // At 192 × 108: a 4:3 clip scaled to fit (48 pixels of bars each side,
    // black or the project's blue), as stored and, an HLG one, reduced from
    // twice its size; an HLG square and a standard-range 4:3 clip scaled to
    // fill, cropped top and bottom. Every code of every plane against the
    // drawn frame, within one.
    constexpr int w = 192, h = 108;
    const RGBAColor blue{0.2, 0.3, 0.6, 1};
    using pipelinetest::codedFrame;
    using pipelinetest::codedHDRFrame;
    struct Case {
        const char* what;
        image::PixelBuffer frame;
        FitMode fit;
        RGBAColor background;
    };
    const Case cases[] = {
        {"4:3 fitted, black bars", codedFrame(image::PixelFormat::yuv420p, 1, image::ColorTags::bt709(), 144, 108),
         FitMode::fit, RGBAColor::black()},
        {"4:3 semi-planar fitted, blue bars", codedFrame(image::PixelFormat::nv12, 2, image::ColorTags::bt709(), 144, 108),
         FitMode::fit, blue},
        {"4:3 HLG twice the size fitted, blue bars",
         codedHDRFrame(image::PixelFormat::yuv420p10, 3, image::ColorTags::hlg(), 288, 216), FitMode::fit, blue},
        {"an HLG square filling", codedHDRFrame(image::PixelFormat::yuv420p10, 4, image::ColorTags::hlg(), 216, 216),
         FitMode::fill, blue},
        {"4:3 filling", codedFrame(image::PixelFormat::nv12, 5, image::ColorTags::bt709(), 192, 144), FitMode::fill,
         RGBAColor::black()},
    };
    for (const Case& c : cases) expectMadeAsDrawn(trackLayer(1, c.fit), Size{w, h}, c.background, c.frame, c.what);
}

TEST(PlainFrame, aClipWhoseFitFallsBetweenPixelsIsPlacedAsTheDrawnPathPlacesIt)
{
    // Phone footage in a portrait canvas (74 × 160, near a 886 × 1920
    // project's shape) and a portrait clip in a landscape one, where the
    // exact fit lands between pixels; both paths put each such edge on the
    // nearest even pixel. Every code of every plane against the drawn
    // frame, within one.
    using pipelinetest::codedFrame;
    using pipelinetest::codedHDRFrame;
    const RGBAColor blue{0.2, 0.3, 0.6, 1};
    struct Case {
        const char* what;
        Size canvas;
        image::PixelBuffer frame;
        FitMode fit;
        RGBAColor background;
    };
    const Case cases[] = {
        // 41.6 rows high from row 59.2: rows 60 to 100.
        {"landscape in portrait", {74, 160}, codedFrame(image::PixelFormat::yuv420p, 1, image::ColorTags::bt709(), 192, 108),
         FitMode::fit, RGBAColor::black()},
        // 131.6 rows high from row 14.2: rows 14 to 146.
        {"HLG portrait twice the size in portrait, blue bars", {74, 160},
         codedHDRFrame(image::PixelFormat::yuv420p10, 2, image::ColorTags::hlg(), 216, 384), FitMode::fit, blue},
        // 88.9 columns wide from −7.4: −8 to 82, cropped.
        {"HLG portrait filling a portrait canvas", {74, 160},
         codedHDRFrame(image::PixelFormat::yuv420p10, 3, image::ColorTags::hlg(), 200, 360), FitMode::fill, blue},
        // 60.75 columns wide from 65.6: columns 66 to 126.
        {"portrait in landscape", {192, 108}, codedFrame(image::PixelFormat::nv12, 4, image::ColorTags::bt709(), 108, 192),
         FitMode::fit, blue},
        {"HLG portrait twice the size in landscape", {192, 108},
         codedHDRFrame(image::PixelFormat::yuv420p10, 5, image::ColorTags::hlg(), 216, 384), FitMode::fit,
         RGBAColor::black()},
        // As stored, 96 columns from −11: both lay it from column −12.
        {"a wider portrait clip filling as stored", {74, 160},
         codedFrame(image::PixelFormat::yuv420p, 6, image::ColorTags::bt709(), 96, 160), FitMode::fill, blue},
    };
    for (const Case& c : cases) expectMadeAsDrawn(trackLayer(1, c.fit), c.canvas, c.background, c.frame, c.what);
}

TEST(PlainFrame, aTurnedClipIsMadeAsTheDrawnPathDrawsIt)
{
    // Phones store portrait footage landscape, turned a quarter for showing
    // (and cameras sometimes half, or mirrored). Every orientation of
    // landscape footage filling a portrait canvas as stored, an HLG frame
    // twice the size fitted between pixels on bars, and one filling a
    // landscape canvas cropped: every code against the drawn frame, within
    // one. A frame turned the wrong way shows in the first row or column.
    using pipelinetest::codedFrame;
    using pipelinetest::codedHDRFrame;
    const RGBAColor blue{0.2, 0.3, 0.6, 1};
    struct Case {
        const char* what;
        Size canvas;
        image::PixelBuffer frame; // as stored, landscape
        FitMode fit;
        RGBAColor background;
    };
    const Case cases[] = {
        {"standard range, filling as stored", {108, 192},
         codedFrame(image::PixelFormat::yuv420p, 1, image::ColorTags::bt709(), 192, 108), FitMode::fit, blue},
        {"semi-planar, filling reduced", {54, 96}, codedFrame(image::PixelFormat::nv12, 2, image::ColorTags::bt709(), 192, 108),
         FitMode::fill, RGBAColor::black()},
        // Upright 216 × 384 in 74 × 160: 131.6 rows high from row 14.2, laid
        // from 14 to 146 (a quarter turn); across, 74 × 41.6 laid on 60 to 100.
        {"HLG twice the size fitted on bars", {74, 160},
         codedHDRFrame(image::PixelFormat::yuv420p10, 3, image::ColorTags::hlg(), 384, 216), FitMode::fit, blue},
        {"HLG filling a landscape canvas", {192, 108},
         codedHDRFrame(image::PixelFormat::yuv420p10, 4, image::ColorTags::hlg(), 384, 216), FitMode::fill,
         RGBAColor::black()},
    };
    using O = image::Orientation;
    for (const Case& c : cases)
        for (O o : {O::right, O::left, O::down, O::upMirrored, O::downMirrored, O::leftMirrored, O::rightMirrored}) {
            RenderLayer layer = trackLayer(1, c.fit);
            layer.orientation = o;
            expectMadeAsDrawn(layer, c.canvas, c.background, c.frame,
                              std::string(c.what) + ", orientation " + std::to_string(int(o)));
        }
}

TEST(PlainFrame, anHDRClipInAPreviewIsWhatTheDrawnPreviewGives)
{
    // A 128 × 72 canvas previewed at 64 × 36, the clip at the canvas's size
    // and at twice it, upright or stored turned a quarter: each reduced once
    // to the preview's size, then every sample within two codes of the
    // drawn preview.
    for (const auto turn : {image::Orientation::up, image::Orientation::left})
        for (int size : {1, 2}) {
            SCOPED_TRACE(size == 1 ? "at the canvas's size" : "twice the canvas's size");
            SCOPED_TRACE(turn == image::Orientation::up ? "upright" : "turned");
            RenderLayer layer = trackLayer(1);
            layer.orientation = turn;
            const auto instruction = oneClip({layer}, std::nullopt, Size{128, 72});
            const bool quarter = turn != image::Orientation::up;
            const image::PixelBuffer frame = detailed((quarter ? 72 : 128) * size, (quarter ? 128 : 72) * size,
                                                      image::PixelFormat::yuv420p10, image::ColorTags::hlg());
            const FrameRenderer::SourceFrames source = [&frame](std::int32_t) { return frame; };
            const image::PixelBuffer made = PlainFrame::made(*instruction, {}, source, 64, 36, image::PixelFormat::nv12);
            ASSERT_TRUE(made);
            ASSERT_EQ(made.width(), 64);
            ASSERT_EQ(made.height(), 36);
            const image::RenderHeadroomScope headroom(1.0);
            const image::Image picture =
                FrameRenderer::render(*instruction, 0, {}, source, FrameRenderer::previousSource(*instruction, source), 0.5);
            auto reference = image::PixelBuffer::allocate(64, 36, image::PixelFormat::nv12);
            ASSERT_TRUE(image::ImageContext().render(picture, {0, 0, 64, 36}, reference, image::OutputColorSpace::sRGB).ok());
            const pipelinetest::Difference d = pipelinetest::difference(made, reference);
            EXPECT_LE(d.largest, 2) << d.where;
        }
    // A size the canvas drawn smaller does not fill at whole pixels is drawn.
    const auto instruction = oneClip({trackLayer(1)}, std::nullopt, Size{128, 72});
    const image::PixelBuffer frame = detailed(128, 72, image::PixelFormat::yuv420p10, image::ColorTags::hlg());
    const FrameRenderer::SourceFrames source = [&frame](std::int32_t) { return frame; };
    EXPECT_FALSE(PlainFrame::made(*instruction, {}, source, 64, 40, image::PixelFormat::nv12));
}

TEST(PlainFrame, aClipOnBarsInAPreviewIsWhatTheDrawnPreviewGives)
{
    // Canvases previewed at half their size, the clip fitted between the
    // preview's pixels and laid by both paths with its edges on even ones:
    // every code against the drawn preview, within one.
    using pipelinetest::codedFrame;
    using pipelinetest::codedHDRFrame;
    struct Case {
        const char* what;
        Size canvas;
        image::PixelBuffer frame;
        RGBAColor background;
    };
    const Case cases[] = {
        // At 96 × 54: 30.4 columns wide from 32.8, laid from 32 to 64.
        {"a portrait clip in a landscape canvas", {192, 108},
         codedFrame(image::PixelFormat::yuv420p, 1, image::ColorTags::bt709(), 108, 192), RGBAColor{0.2, 0.3, 0.6, 1}},
        {"an HLG portrait clip twice the size in a landscape canvas", {192, 108},
         codedHDRFrame(image::PixelFormat::yuv420p10, 2, image::ColorTags::hlg(), 216, 384), RGBAColor::black()},
        // At 74 × 160: 41.6 rows high from 59.2, laid from 60 to 100.
        {"a landscape clip in a portrait canvas", {148, 320},
         codedFrame(image::PixelFormat::nv12, 3, image::ColorTags::bt709(), 192, 108), RGBAColor{0.2, 0.3, 0.6, 1}},
    };
    for (const Case& c : cases) {
        const int w = int(c.canvas.width) / 2, h = int(c.canvas.height) / 2;
        const auto instruction = oneClip({trackLayer(1, FitMode::fit)}, std::nullopt, c.canvas, c.background);
        const FrameRenderer::SourceFrames source = [&c](std::int32_t) { return c.frame; };
        const image::PixelBuffer made = PlainFrame::made(*instruction, {}, source, w, h, image::PixelFormat::nv12);
        ASSERT_TRUE(made) << c.what;
        ASSERT_EQ(made.width(), w);
        ASSERT_EQ(made.height(), h);
        const image::RenderHeadroomScope headroom(1.0);
        const image::Image picture =
            FrameRenderer::render(*instruction, 0, {}, source, FrameRenderer::previousSource(*instruction, source), 0.5);
        auto reference = image::PixelBuffer::allocate(w, h, image::PixelFormat::nv12);
        ASSERT_TRUE(image::ImageContext()
                        .render(picture, {0, 0, double(w), double(h)}, reference, image::OutputColorSpace::sRGB)
                        .ok());
        const pipelinetest::Difference d = pipelinetest::difference(made, reference);
        EXPECT_LE(d.largest, 1) << c.what << ", " << d.where;
    }
}

TEST(PlainFrame, anythingMoreThanOneHDRClipFillingTheFrameIsDrawn)
{
    const image::PixelBuffer hlg = hlgQuadrants(64, 36);
    image::PixelBuffer sdr = image::PixelBuffer::allocate(64, 36, image::PixelFormat::yuv420p, image::ColorTags::bt709());
    const image::PixelBuffer sdrFourByThree =
        image::PixelBuffer::allocate(48, 36, image::PixelFormat::yuv420p, image::ColorTags::bt709());
    RenderLayer cropped = trackLayer(1);
    cropped.crop = CropRect{0, 0, 0.5, 0.5};
    RenderLayer turned = trackLayer(1);
    turned.orientation = image::Orientation::down;
    RenderTransition dissolve;
    dissolve.duration = 10;
    struct Case {
        const char* what;
        std::shared_ptr<RenderInstruction> instruction;
        image::PixelBuffer frame;
        image::PixelFormat format;
        bool made;
    };
    const Case cases[] = {
        {"an HLG clip alone", oneClip(), hlg, image::PixelFormat::nv12, true},
        {"a standard-range clip", oneClip(), sdr, image::PixelFormat::nv12, false},
        {"asked for RGB", oneClip(), hlg, image::PixelFormat::bgra8, false},
        {"cropped", oneClip({cropped}), hlg, image::PixelFormat::nv12, false},
        {"turned upside down", oneClip({turned}), hlg, image::PixelFormat::nv12, true},
        {"in a transition", oneClip({trackLayer(1), trackLayer(2)}, dissolve), hlg, image::PixelFormat::nv12, false},
        {"smaller than the canvas", oneClip(), hlgQuadrants(32, 18), image::PixelFormat::nv12, false},
        {"of another shape, cropped at a whole row", oneClip(), hlgQuadrants(64, 48), image::PixelFormat::nv12, true},
        {"of another shape, cropped from an odd row", oneClip(), hlgQuadrants(64, 50), image::PixelFormat::nv12, true},
        {"of another shape, cropped between rows", oneClip(), hlgQuadrants(64, 51), image::PixelFormat::nv12, false},
        {"a standard-range clip on bars", oneClip({trackLayer(1, FitMode::fit)}), sdrFourByThree,
         image::PixelFormat::nv12, true},
    };
    for (const Case& c : cases) {
        const FrameRenderer::SourceFrames source = [&c](std::int32_t) { return c.frame; };
        EXPECT_EQ(bool(PlainFrame::made(*c.instruction, {}, source, 64, 36, c.format)), c.made) << c.what;
    }
    const std::vector<ActiveLayer> title{TextOverlay()};
    const FrameRenderer::SourceFrames source = [&hlg](std::int32_t) { return hlg; };
    EXPECT_FALSE(PlainFrame::made(*oneClip(), title, source, 64, 36, image::PixelFormat::nv12)) << "under a title";
}

} // namespace
} // namespace plainFrameTests
} // namespace ravelmoss
