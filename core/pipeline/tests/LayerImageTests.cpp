#include "core/pipeline/LayerImage.h"
#include "core/pipeline/ReducedStill.h"

#include "PipelineTestSupport.h"
#include "core/media/MediaImporter.h"
#include "platform/av/StillImage.h"
#include "platform/av/StillPicture.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/image/ColorSpace.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/image/PooledMemory.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"

#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <thread>

namespace ravelmoss {
namespace layerImageTests {
namespace {

using namespace testing;

const Pixel A{0.8f, 0.2f, 0.1f, 1}, B{0.1f, 0.3f, 0.9f, 1};

RenderLayer still(Rect extent, FitMode fit)
{
    RenderLayer layer;
    layer.source = RenderLayer::ImageSource{image::Image::constant({0.5f, 0.5f, 0.5f, 1}).cropped(extent)};
    layer.fit = fit;
    return layer;
}

std::optional<Rect> placedExtent(const RenderLayer& layer, Rect canvas, const Sources& sources = {})
{
    const auto source = sources.function();
    const auto placed = FrameRenderer::layerImage(layer, 0, canvas, source);
    if (!placed) return std::nullopt;
    return placed->extent().rect();
}

TEST(LayerImage, placementByFitAndFill)
{
    const Rect hd{0, 0, 1920, 1080};
    struct Case {
        Rect picture;
        FitMode fit;
        Rect placed;
        const char* what;
    };
    const Case cases[] = {
        {hd, FitMode::fit, hd, "the canvas's size fits exactly"},
        {hd, FitMode::fill, hd, "and fills exactly"},
        {{0, 0, 1080, 1920}, FitMode::fit, {656.25, 0, 607.5, 1080}, "portrait fitted: bands left and right"},
        {{0, 0, 1080, 1920}, FitMode::fill, hd, "portrait filled"},
        // s ≈ 0.99948 is within 0.001 of 1: not resampled, only centred (half a
        // pixel hangs over each side) and cropped; the height stays whole.
        {{0, 0, 1921, 1080}, FitMode::fit, hd, "a pixel wider"},
        {{100, 50, 1920, 1080}, FitMode::fit, hd, "an extent away from the origin"},
    };
    for (const Case& c : cases) {
        const auto placed = placedExtent(still(c.picture, c.fit), hd);
        ASSERT_TRUE(placed.has_value()) << c.what;
        EXPECT_NEAR(placed->x, c.placed.x, 1e-9) << c.what;
        EXPECT_NEAR(placed->y, c.placed.y, 1e-9) << c.what;
        EXPECT_NEAR(placed->width, c.placed.width, 1e-9) << c.what;
        EXPECT_NEAR(placed->height, c.placed.height, 1e-9) << c.what;
    }
}

TEST(LayerImage, fixedCropsApplyOnlyWhenFilling)
{
    // 4 × 4 distinct values; the crop (0.25, 0.25, 0.5, 0.5) is the middle 2 × 2,
    // which fills a 2 × 2 canvas unscaled.
    std::vector<Pixel> pattern;
    for (int i = 0; i < 16; ++i) pattern.push_back({float(i) / 16, 0, 0, 1});
    Sources sources;
    sources.frames = {{1, patternFrame(4, 4, pattern)}};
    RenderLayer layer = trackLayer(1);
    layer.crop = CropRect{0.25, 0.25, 0.5, 0.5};
    const auto source = sources.function();
    const Frame f = renderWorking(*FrameRenderer::layerImage(layer, 0, {0, 0, 2, 2}, source), {0, 0, 2, 2});
    // y up: canvas row 1 is the middle block's top row, source row 1.
    EXPECT_NEAR(f.at(0, 1)[0], 5.f / 16, 1e-4);
    EXPECT_NEAR(f.at(1, 1)[0], 6.f / 16, 1e-4);
    EXPECT_NEAR(f.at(0, 0)[0], 9.f / 16, 1e-4);
    EXPECT_NEAR(f.at(1, 0)[0], 10.f / 16, 1e-4);

    layer.crop = CropRect{1.2, 0, 0.5, 0.5};
    EXPECT_FALSE(FrameRenderer::layerImage(layer, 0, {0, 0, 2, 2}, source).has_value()) << "a crop outside";
    layer.fit = FitMode::fit;
    EXPECT_EQ(placedExtent(layer, {0, 0, 2, 2}, sources), (Rect{0, 0, 2, 2})) << "fit mode ignores the crop";
}

TEST(LayerImage, cropMovesRunFromTheFillingRectangleAndStretchEdges)
{
    // 4 × 3: the left half A, the right half B.
    std::vector<Pixel> pattern;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) pattern.push_back(x < 2 ? A : B);
    Sources sources;
    sources.frames = {{1, patternFrame(4, 3, pattern)}};
    RenderLayer layer = trackLayer(1);
    layer.clipStart = 100;
    layer.cropMove = CropMove{CropRect{0, 0, 0.25, 1}, 10, 0, Easing::linear};
    const auto source = sources.function();
    auto at = [&](std::int64_t frame, int x) {
        return renderWorking(*FrameRenderer::layerImage(layer, frame, {0, 0, 64, 36}, source)).at(x, 18);
    };
    // A move of no length: the filling rectangle (the whole width here) before
    // its start, the end rectangle (the left quarter) from it.
    expectPixel(at(109, 63), B, 2e-3f, "before the move");
    expectPixel(at(110, 63), A, 2e-3f, "from the move's start");
    // A rectangle past the picture's left edge shows its edge column, opaque.
    layer.cropMove->end = CropRect{-0.5, 0, 0.25, 1};
    expectPixel(at(110, 32), A, 2e-3f, "stretched edge");
}

// A photo far larger than the canvas: four quadrants, top left A, top right
// B, bottom left C, bottom right D. Such stills are reduced once and kept;
// what is placed from the kept copy must land where the still would.
const Pixel C{0.2f, 0.7f, 0.2f, 1}, D{0.9f, 0.9f, 0.1f, 1};

image::Image quadrantPhoto(int w, int h)
{
    std::vector<Pixel> pattern;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pattern.push_back(y < h / 2 ? (x < w / 2 ? A : B) : (x < w / 2 ? C : D));
    return image::Image::fromPixelBuffer(patternFrame(w, h, pattern));
}

TEST(LayerImage, largeStillsAreReducedOnceAndLandWhereTheyWould)
{
    const image::Image photo = quadrantPhoto(640, 480);
    const Pixel clear{0, 0, 0, 0};
    struct Probe {
        int x, y;
        Pixel want;
    };
    struct Case {
        const char* what;
        FitMode fit;
        std::optional<CropRect> crop;
        std::optional<CropMove> move;
        std::int64_t frame;
        std::vector<Probe> probes;
    };
    // 64 × 36 canvas. Filling: scale 0.1, 64 × 48, six rows cut top and
    // bottom. Fitting: scale 0.075, 48 × 36 from x = 8. The crop (0, 0, 0.5,
    // 0.5) is the top-left quadrant; a move ending on the bottom-right one
    // shows D everywhere from its last frame.
    const Case cases[] = {
        {"fill", FitMode::fill, {}, {}, 0, {{10, 30, A}, {54, 30, B}, {10, 5, C}, {54, 5, D}}},
        {"fit", FitMode::fit, {}, {}, 0, {{3, 18, clear}, {60, 18, clear}, {20, 30, A}, {44, 5, D}}},
        {"crop", FitMode::fill, CropRect{0, 0, 0.5, 0.5}, {}, 0, {{5, 5, A}, {60, 30, A}}},
        {"crop move", FitMode::fill, {}, CropMove{CropRect{0.5, 0.5, 0.5, 0.5}, 10, 0, Easing::linear}, 10,
         {{5, 5, D}, {60, 30, D}}},
    };
    for (const Case& c : cases) {
        RenderLayer layer;
        layer.source = RenderLayer::ImageSource{photo};
        layer.fit = c.fit;
        layer.crop = c.crop;
        layer.cropMove = c.move;
        for (int repeat = 0; repeat < 2; ++repeat) { // the second from the kept copy
            const auto placed = FrameRenderer::layerImage(layer, c.frame, {0, 0, 64, 36}, {});
            ASSERT_TRUE(placed.has_value()) << c.what;
            const Frame f = renderWorking(*placed);
            for (const Probe& p : c.probes)
                expectPixel(f.at(p.x, p.y), p.want, 3e-3f, std::string(c.what) + " at " + std::to_string(p.x) + ", " +
                                                             std::to_string(p.y));
        }
    }

    // The kept copy is the one drawn the first time.
    EXPECT_EQ(ReducedStill::exact(photo, 0.1, true).shared(), ReducedStill::exact(photo, 0.1, true).shared());
    // Changing placements take the power-of-two step above what they show.
    const auto [step, level] = ReducedStill::atLeast(photo, 0.2);
    EXPECT_EQ(level, 0.25);
    EXPECT_EQ(step.extent().rect(), (Rect{0, 0, 160, 120}));
    const Frame f = renderWorking(step, {0, 0, 160, 120});
    expectPixel(f.at(20, 100), A, 3e-3f, "step: top left");
    expectPixel(f.at(140, 20), D, 3e-3f, "step: bottom right");
    EXPECT_EQ(ReducedStill::atLeast(photo, 0.6).second, 1.0) << "nothing to gain above half size";
}

// A phone's panorama, wider than the renderer holds, imported from its file
// and fitted to a 64 × 36 canvas: 16,384 × 999 at 1/256 is a band 3.9 rows
// tall from y = 16.05, its left half on the left, clear above and below.
TEST(LayerImage, anImportedPanoramaIsDrawnAcrossTheCanvasAtItsAspect)
{
    const std::string folder = av::fixtures::temporaryFolder();
    auto linear = [](std::array<int, 3> c) {
        auto l = [](int v) { return float(image::color::srgbToLinear(v / 255.0)); };
        return Pixel{l(c[0]), l(c[1]), l(c[2]), 1};
    };
    const Pixel clear{0, 0, 0, 0};
    // The reduction's filter rings a little in a band four rows tall, and
    // JPEG's few code values of error weigh more in linear light.
    const float tolerance = 0.05f;
    for (const char* name : {"panorama.jpg", "panorama.png"}) {
        const std::string path = folder + "/" + name;
        ASSERT_EQ(av::fixtures::writeBands(path, 16400, 1000), "") << name;
        auto media = MediaImporter::load(path, UUID::random());
        ASSERT_TRUE(media.ok()) << name;
        ASSERT_TRUE((*media)->image) << name;
        RenderLayer layer;
        layer.source = RenderLayer::ImageSource{*(*media)->image};
        layer.fit = FitMode::fit;
        const auto placed = FrameRenderer::layerImage(layer, 0, {0, 0, 64, 36}, {});
        ASSERT_TRUE(placed.has_value()) << name;
        const Frame f = renderWorking(*placed);
        expectPixel(f.at(8, 17), linear(av::fixtures::kBandsLeft), tolerance, std::string(name) + ": left half");
        expectPixel(f.at(56, 17), linear(av::fixtures::kBandsRight), tolerance, std::string(name) + ": right half");
        expectPixel(f.at(32, 10), clear, 2e-3f, std::string(name) + ": below");
        expectPixel(f.at(32, 26), clear, 2e-3f, std::string(name) + ": above");
    }
    // The panoramas' copies and textures go, as when a project closes, so
    // that the tests after this one measure the pools from nothing.
    ReducedStill::forgetUnused();
    image::PooledMemory::releaseIdle();
}

// A 2400 × 1800 JPEG photo: smooth ramps (red across, green down as
// stored), or a fine texture (a checker of light and dark pixels, which a
// reduction averaging codes rather than light would darken), turned by its
// file's orientation.
std::string writePhoto(const std::filesystem::path& file, QImageIOHandler::Transformations turn, bool textured = false)
{
    QImage picture(2400, 1800, QImage::Format_RGB32);
    for (int y = 0; y < 1800; ++y)
        for (int x = 0; x < 2400; ++x) {
            const int fine = (x + y) % 2 ? 230 : 20;
            picture.setPixel(x, y, textured ? qRgb(fine, fine, fine) : qRgb(x * 255 / 2399, y * 255 / 1799, 90));
        }
    QImageWriter writer(QString::fromStdString(file.string()));
    writer.setQuality(92);
    writer.setTransformation(turn);
    EXPECT_TRUE(writer.write(picture));
    return file.string();
}

// The three photos the photo-look tests draw, written into a folder of
// their own that goes with the fixture (a failed check included).
struct PhotoFiles {
    const std::filesystem::path folder;
    const std::string level = writePhoto(folder / "level.jpg", QImageIOHandler::TransformationNone);
    const std::string turned = writePhoto(folder / "turned.jpg", QImageIOHandler::TransformationRotate90);
    const std::string textured = writePhoto(folder / "textured.jpg", QImageIOHandler::TransformationNone, true);

    PhotoFiles() : folder(av::fixtures::temporaryFolder()) {}
    ~PhotoFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// The sRGB code of a linear value, as a display shows it.
double code(float linear)
{
    const double l = std::clamp(double(linear), 0.0, 1.0);
    return 255 * (l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055);
}

// Two frames of `area` look alike to within `codes` of sRGB at 81 probes
// spread over it.
void expectAlike(const Frame& got, const Frame& want, const Rect& area, double codes)
{
    for (int i = 1; i < 10; ++i)
        for (int j = 1; j < 10; ++j) {
            const double x = area.width * i / 10.0, y = area.height * j / 10.0;
            const Pixel pa = got.at(x, y), pb = want.at(x, y);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(code(pa[std::size_t(k)]), code(pb[std::size_t(k)]), codes)
                    << "at " << x << ", " << y << " channel " << k;
            EXPECT_NEAR(pa[3], pb[3], 1e-3f);
        }
}

// A photo opened from its file is read when drawn; it must look exactly as
// the photo read whole and held did. Smooth ramps (red across, green down
// as stored) and a fine texture (a checker of light and dark pixels, which
// a decoder's reduction while reading, averaging codes rather than light,
// would darken) under probes all over the frame, at several sizes, moving
// and turned by its file's orientation.
TEST(LayerImage, aPhotoReadWhenDrawnLooksAsTheWholePhotoHeld)
{
    const PhotoFiles photos;
    const std::string &level = photos.level, &turned = photos.turned, &textured = photos.textured;
    struct Case {
        const char* what;
        const std::string& path;
        int width, height;
        FitMode fit;
        std::optional<CropMove> move;
    };
    const Case cases[] = {
        {"half", level, 960, 540, FitMode::fill, {}},
        {"quarter", level, 480, 270, FitMode::fill, {}},
        {"eighth", level, 256, 144, FitMode::fill, {}},
        {"an eighth then halved again", level, 64, 36, FitMode::fit, {}},
        {"turned", turned, 320, 180, FitMode::fit, {}},
        {"textured, a quarter", textured, 480, 270, FitMode::fill, {}},
        {"textured, an eighth", textured, 200, 112, FitMode::fit, {}},
        {"moving", level, 480, 270, FitMode::fill, CropMove{CropRect{0.2, 0.1, 0.5, 0.5}, 10, 0, Easing::linear}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto opened = MediaImporter::load(c.path, UUID::random());
        ASSERT_TRUE(opened);
        auto whole = av::readStillImage(c.path);
        ASSERT_TRUE(whole);
        ASSERT_EQ((*opened)->image->extent().rect(), (Rect{0, 0, double(whole->width()), double(whole->height())}));
        RenderLayer onDemand, held;
        onDemand.source = RenderLayer::ImageSource{*(*opened)->image};
        held.source = RenderLayer::ImageSource{image::Image::fromPixelBuffer(*whole)};
        for (RenderLayer* layer : {&onDemand, &held}) {
            layer->fit = c.fit;
            layer->cropMove = c.move;
        }
        const Rect canvas{0, 0, double(c.width), double(c.height)};
        const auto a = FrameRenderer::layerImage(onDemand, 5, canvas, {});
        const auto b = FrameRenderer::layerImage(held, 5, canvas, {});
        ASSERT_TRUE(a && b);
        expectAlike(renderWorking(*a, canvas), renderWorking(*b, canvas), canvas, 2.0);
    }
}

// A preview draws a photo opened from its file from a read reduced in
// light as it is decoded, to no less than twice the size it shows it: a
// quarter of the photo's pixels or fewer are read (all of them were, and
// reduced, for every photo a preview reached), and it looks as the whole
// photo held does, drawn at that size, within a code and a half: ramps, a
// fine checker of light and dark pixels (which averaging codes would
// darken), turned by its file's orientation, moving, at a half and a
// quarter of the canvas.
TEST(LayerImage, aPreviewReadsAPhotoReducedAndLooksAsTheWholePhoto)
{
    const PhotoFiles photos;
    const std::string &level = photos.level, &turned = photos.turned, &textured = photos.textured;
    struct Case {
        const char* what;
        const std::string& path;
        double scale;
        FitMode fit;
        std::optional<CropMove> move;
    };
    const Case cases[] = {
        {"filling, a half", level, 0.5, FitMode::fill, {}},
        {"fitted, a quarter", level, 0.25, FitMode::fit, {}},
        {"turned, a half", turned, 0.5, FitMode::fit, {}},
        // (Standing, it fills the frame at four times what shows of it.)
        {"turned, filling, a half", turned, 0.5, FitMode::fill, {}},
        {"textured, a half", textured, 0.5, FitMode::fill, {}},
        {"textured, a quarter", textured, 0.25, FitMode::fit, {}},
        {"moving, a half", level, 0.5, FitMode::fill, CropMove{CropRect{0.2, 0.1, 0.5, 0.5}, 10, 0, Easing::linear}},
    };
    const Rect canvas{0, 0, 960, 540};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto opened = MediaImporter::load(c.path, UUID::random());
        ASSERT_TRUE(opened);
        auto whole = av::readStillImage(c.path);
        ASSERT_TRUE(whole);
        RenderLayer onDemand, held;
        onDemand.source = RenderLayer::ImageSource{*(*opened)->image};
        held.source = RenderLayer::ImageSource{image::Image::fromPixelBuffer(*whole)};
        for (RenderLayer* layer : {&onDemand, &held}) {
            layer->fit = c.fit;
            layer->cropMove = c.move;
        }
        ReducedStill::forgetUnused(); // and with them the photos read before, which leave the cache
        const std::size_t before = av::stillPictureCacheBytes();
        const auto a = FrameRenderer::layerImage(onDemand, 5, canvas, {}, c.scale);
        const std::size_t read = av::stillPictureCacheBytes() - before;
        const auto b = FrameRenderer::layerImage(held, 5, canvas, {}, c.scale);
        ASSERT_TRUE(a && b);
        EXPECT_GT(read, 0u);
        // A quarter of the pixels, its rows a little padded. (A crop move
        // keeps a copy of up to twice the size shown, and reads twice that.)
        if (!c.move) {
            EXPECT_LT(read, std::size_t(whole->stride(0)) * std::size_t(whole->height()) / 3) << "read whole";
        }
        const Rect drawn{0, 0, canvas.width * c.scale, canvas.height * c.scale};
        expectAlike(renderWorking(*a, drawn), renderWorking(*b, drawn), drawn, 1.5);
    }
    ReducedStill::forgetUnused();
}

TEST(LayerImage, largeStillsAreReducedInBandsThatMeetWithoutASeam)
{
    // A 3-megapixel still is reduced a band of rows at a time, so that its
    // decoded copy is never whole in memory; the bands must put together
    // the reduction drawn at once. Rows and columns are ramps with a fine
    // stripe pattern, so a band off by a row or missing its neighbours'
    // rows at its edge shows.
    const int w = 2048, h = 1536;
    const image::Image still = image::testing::picture(w, h, [](int x, int y) {
        const float stripe = (x / 3 + y / 2) % 2 ? 0.2f : 0.0f;
        return image::testing::RGBA{float(x) / w, float(y) / h * 0.8f + stripe, stripe, 1};
    });
    const Frame banded = renderWorking(ReducedStill::exact(still, 0.125, true), {0, 0, 256, 192});
    const Frame whole =
        renderWorking(image::lanczosScaleTransform(still.clampedToExtent(), 0.125), {0, 0, 256, 192});
    EXPECT_LT(image::testing::largestDifference(banded, whole), 1e-4f);
    expectPixel(banded.at(128, 96), whole.at(128, 96), 1e-4f, "centre");
}

TEST(LayerImage, aLargeStillsReductionLeavesNothingIdleInThePools)
{
    // The upload of a large still and the bands of its reduction have sizes
    // no frame asks for again: the texture pool must not keep them once the
    // copy is drawn (a 12-megapixel photo left some 200 MB idle there).
    const int w = 2048, h = 1536;
    image::PixelBuffer pixels = image::PixelBuffer::allocate(w, h, image::PixelFormat::bgra8);
    for (int y = 0; y < h; ++y) std::fill_n(pixels.row(0, y), std::size_t(w) * 4, std::uint8_t(y < h / 2 ? 60 : 220));
    const image::Image still = image::Image::fromPixelBuffer(pixels);
    image::PooledMemory::releaseIdle();
    const image::Image copy = ReducedStill::exact(still, 0.125, true);
    const std::size_t idle = image::PooledMemory::now().idleTextureBytes;
    EXPECT_LT(idle, std::size_t(w) * h) << "a quarter of the still's upload";
    // The copy itself is kept, and right: the top half dark, the bottom light
    // (the bytes as they are: no colour tags; y up).
    const Frame f = renderWorking(copy, {0, 0, 256, 192});
    expectPixel(f.at(128, 150), {60 / 255.f, 60 / 255.f, 60 / 255.f, 60 / 255.f}, 3e-3f, "top");
    expectPixel(f.at(128, 40), {220 / 255.f, 220 / 255.f, 220 / 255.f, 220 / 255.f}, 3e-3f, "bottom");
}

TEST(LayerImage, aLargeStillsReductionTakesLittleMoreOfTheDeviceThanItsCopy)
{
    // The bands of a still's reduction are put together in memory, not on
    // the device, where they would pass through ever taller intermediates
    // that the texture pool keeps until the copy is drawn: at its height a
    // reduction holds the still's upload, one band's work and its copy
    // (floats) twice, not several copies' worth (a 12-megapixel photo took
    // some 290 MB).
    const int w = 2048, h = 3072;
    image::PixelBuffer pixels = image::PixelBuffer::allocate(w, h, image::PixelFormat::bgra8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = pixels.row(0, y) + 4 * x;
            p[0] = std::uint8_t(x * 255 / w), p[1] = std::uint8_t(y * 255 / h), p[2] = 90, p[3] = 255;
        }
    const image::Image still = image::Image::fromPixelBuffer(pixels);
    image::PooledMemory::releaseIdle();
    const std::size_t before = gpu::Texture::liveBytes();
    gpu::Texture::resetMostLiveBytes();
    const double scale = 0.7;
    const image::Image copy = ReducedStill::exact(still, scale, true);
    const std::size_t most = gpu::Texture::mostLiveBytes() - before;
    const std::size_t copyBytes = std::size_t(std::lround(w * scale)) * std::size_t(std::lround(h * scale)) * 16;
    const std::size_t upload = std::size_t(w) * h * 4;
    EXPECT_LT(most, upload + 2 * copyBytes) << (most >> 20) << " MB for a copy of " << (copyBytes >> 20) << " MB";
    // The bands in their places: green rises down the still (top row first),
    // so the copy (y up) is dark at its top and bright at its bottom.
    const Frame bottom = renderWorking(copy, {0, 0, 64, 64});
    const Frame top = renderWorking(copy, {0, h * scale - 64, 64, 64});
    EXPECT_GT(bottom.at(32, 32)[1], 0.9f) << "bottom rows: the still's last";
    EXPECT_LT(top.at(32, 32)[1], 0.02f) << "top rows: the still's first";
}

TEST(LayerImage, framesDrawnSideBySideShareOneReductionOfAStill)
{
    // An export draws a few frames at once: the first frames of a photo all
    // ask for its copy together. One reduction is drawn, every frame gets
    // it, and no second copy is left idle in the pools.
    const int w = 2048, h = 1536;
    image::PixelBuffer pixels = image::PixelBuffer::allocate(w, h, image::PixelFormat::bgra8);
    for (int y = 0; y < h; ++y) std::fill_n(pixels.row(0, y), std::size_t(w) * 4, std::uint8_t(y < h / 2 ? 60 : 220));
    const image::Image still = image::Image::fromPixelBuffer(pixels);
    // Copies of earlier tests' stills would go back to the pool when this
    // one's pushes them out of the cache.
    ReducedStill::forgetUnused();
    image::PooledMemory::releaseIdle();
    std::vector<image::Image> copies(3);
    {
        std::vector<std::thread> frames;
        for (image::Image& copy : copies) frames.emplace_back([&] { copy = ReducedStill::exact(still, 0.125, true); });
        for (std::thread& frame : frames) frame.join();
    }
    for (const image::Image& copy : copies) EXPECT_EQ(copy.shared(), copies[0].shared());
    EXPECT_LT(image::PooledMemory::now().idleTextureBytes, std::size_t(256) * 192 * 16) << "a second copy left idle";
}

TEST(LayerImage, reducedCopiesGoWithTheirStill)
{
    // A closed project's photo: once nothing but the copies' keys holds it,
    // the copies and the still's pixels go; a still still held keeps its copy.
    auto photoOf = [](int w, int h) {
        image::PixelBuffer pixels = image::PixelBuffer::allocate(w, h, image::PixelFormat::bgra8);
        for (int y = 0; y < h; ++y) std::fill_n(pixels.row(0, y), std::size_t(w) * 4, std::uint8_t(200));
        return image::Image::fromPixelBuffer(pixels);
    };
    image::Image kept = photoOf(640, 480);
    std::optional<image::Image> gone = photoOf(800, 600);
    const auto keptCopy = ReducedStill::exact(kept, 0.1, true).shared();
    std::weak_ptr<const image::detail::Node> goneNode = gone->shared();
    // Drawn and read back, as a shown frame would be: its render has run.
    const Frame drawn = renderWorking(ReducedStill::exact(*gone, 0.1, true), {0, 0, 80, 60});
    const float v = 200.0f / 255.0f; // the bytes as they are: no colour tags
    expectPixel(drawn.at(40, 30), {v, v, v, v}, 3e-3f, "the copy");
    gone.reset();
    EXPECT_FALSE(goneNode.expired()) << "the copy's key holds the still";
    ReducedStill::forgetUnused();
    EXPECT_TRUE(goneNode.expired()) << "nothing holds the still any more";
    EXPECT_EQ(ReducedStill::exact(kept, 0.1, true).shared(), keptCopy) << "a held still keeps its copy";
}

// Reduces a photo that stays held, releases the graphics device as the
// editor does once no project is open, and reduces and draws it again: the
// kept copy was a texture of the old device. The exit code says what the
// second draw did.
[[noreturn]] void reduceAcrossARelease()
{
    image::PixelBuffer pixels = image::PixelBuffer::allocate(640, 480, image::PixelFormat::bgra8);
    for (int y = 0; y < 480; ++y) std::fill_n(pixels.row(0, y), std::size_t(640) * 4, std::uint8_t(200));
    const image::Image photo = image::Image::fromPixelBuffer(pixels);
    const float v = 200.0f / 255.0f;
    auto probe = [&](int code) {
        const Frame drawn = renderWorking(ReducedStill::exact(photo, 0.1, true), {0, 0, 64, 48});
        const Pixel p = drawn.at(32, 24);
        if (std::abs(p[0] - v) > 3e-3f || std::abs(p[3] - v) > 3e-3f) {
            std::fprintf(stderr, "drew %f %f\n", p[0], p[3]);
            _exit(code);
        }
    };
    probe(2);
    if (!gpu::Device::releaseShared()) _exit(3);
    try {
        probe(4);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "threw: %s\n", e.what());
        _exit(5);
    }
    std::fprintf(stderr, "drawn again\n");
    _exit(0);
}

TEST(LayerImage, aKeptStillsCopyIsDrawnAgainOnTheDeviceAfterARelease)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(reduceAcrossARelease(), ::testing::ExitedWithCode(0), "drawn again");
}

TEST(LayerImage, hdrFramesEnterStandardRangeFramesBelowWhite)
{
    // An HLG frame at full signal is far brighter than standard white. Drawn
    // for standard-range output it must arrive rolled off below white, so
    // that what is laid over it blends with what will be shown; drawn for
    // HDR output it keeps its light.
    // 10-bit limited-range codes: Y′ 940 is full signal, Cb = Cr = 512 grey.
    image::PixelBuffer frame = image::PixelBuffer::allocate(8, 8, image::PixelFormat::yuv420p10);
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane ? 4 : 8); ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(frame.row(plane, y));
            for (int x = 0; x < (plane ? 4 : 8); ++x) row[x] = plane ? 512 : 940;
        }
    frame.setTags({image::ColorPrimaries::bt2020, image::TransferFunction::hlg, image::YCbCrMatrix::bt2020});
    Sources sources;
    sources.frames = {{1, frame}};
    const RenderLayer layer = trackLayer(1);
    const auto source = sources.function();
    auto brightest = [&] {
        const auto placed = FrameRenderer::layerImage(layer, 0, {0, 0, 8, 8}, source);
        EXPECT_TRUE(placed.has_value());
        if (!placed) return 0.f;
        const Pixel p = renderWorking(*placed, {0, 0, 8, 8}).at(4, 4);
        return std::max({p[0], p[1], p[2]});
    };
    float hdr = 0;
    {
        const image::RenderHeadroomScope headroom(2.0);
        hdr = brightest();
    }
    EXPECT_GT(hdr, 1.5f) << "HDR output keeps the highlight";
    // Rolled off: 0.8 + 0.2 (1 − e^((0.8 − top) / 0.2)) for the HDR value.
    const float sdr = brightest();
    EXPECT_NEAR(sdr, 0.8f + 0.2f * (1 - std::exp((0.8f - hdr) / 0.2f)), 2e-3f);
    EXPECT_LE(sdr, 1.f);

    // Untagged extended values are the caller's own and pass unchanged.
    sources.frames = {{1, solidFrame(8, 8, {1.5f, 1.5f, 1.5f, 1})}};
    const auto plain = sources.function();
    const auto placed = FrameRenderer::layerImage(layer, 0, {0, 0, 8, 8}, plain);
    ASSERT_TRUE(placed.has_value());
    EXPECT_NEAR(renderWorking(*placed, {0, 0, 8, 8}).at(4, 4)[0], 1.5f, 1e-3f);
}

TEST(LayerImage, trackFramesTurnUprightButStillsDrawAsStored)
{
    Sources sources;
    sources.frames = {{1, solidFrame(64, 36, A)}};
    RenderLayer turned = trackLayer(1, FitMode::fit);
    turned.orientation = image::Orientation::right;
    // Turned upright the frame is 36 × 64: fitted it is 20.25 wide from
    // column 21.875, laid like an upright frame on even columns 22 to 42.
    const auto placed = placedExtent(turned, {0, 0, 64, 36}, sources);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(*placed, (Rect{22, 0, 20, 36}));

    RenderLayer picture = still({0, 0, 64, 36}, FitMode::fit);
    picture.orientation = image::Orientation::right;
    EXPECT_EQ(placedExtent(picture, {0, 0, 64, 36}), (Rect{0, 0, 64, 36}));

    RenderLayer missing;
    EXPECT_FALSE(placedExtent(missing, {0, 0, 64, 36}).has_value());
    EXPECT_FALSE(placedExtent(trackLayer(2), {0, 0, 64, 36}, sources).has_value()) << "no frame delivered";
}


TEST(LayerImage, aTrackFrameReducedBetweenPixelsLandsOnEvenOnes)
{
    // Where phone and camera footage lands in common projects: each edge
    // of a reduction that falls between pixels moves to the nearest even
    // pixel; whole placements and enlargements stay exact.
    struct Case {
        const char* what;
        Size picture;
        FitMode fit;
        Size canvas;
        Rect placed;
    };
    const Size portrait{886, 1920}, hd{1920, 1080};
    const Case cases[] = {
        // 1575.1 rows high from row 172.4 (to 1747.5).
        {"a phone clip in a portrait project", {1080, 1920}, FitMode::fit, portrait, {0, 172, 886, 1576}},
        {"a 4K phone clip in a portrait project", {2160, 3840}, FitMode::fit, portrait, {0, 172, 886, 1576}},
        // 498.4 rows high from row 710.8 (to 1209.2).
        {"a landscape clip in a portrait project", {1920, 1080}, FitMode::fit, portrait, {0, 710, 886, 500}},
        // 607.5 columns wide from 656.25 (to 1263.75).
        {"a phone clip in a 1080p project", {1080, 1920}, FitMode::fit, hd, {656, 0, 608, 1080}},
        // 3413.3 rows high from −1166.7 (to 2246.7).
        {"a 4K phone clip filling a 1080p project", {2160, 3840}, FitMode::fill, hd, {0, -1166, 1920, 3412}},
        {"4K in 1080p", {3840, 2160}, FitMode::fit, hd, {0, 0, 1920, 1080}},
        // As stored at whole pixels: from an odd column or row, moved to the
        // even one below; from an even one, kept.
        {"a phone clip filling a portrait project", {1080, 1920}, FitMode::fill, portrait, {-98, 0, 1080, 1920}},
        {"a clip two rows short fitted as stored", {886, 1918}, FitMode::fit, portrait, {0, 0, 886, 1918}},
        {"a clip four columns narrower fitted as stored", {882, 1920}, FitMode::fit, portrait, {2, 0, 882, 1920}},
        // Enlarged: resampled anyway, kept exact.
        {"a 720p phone clip in a portrait project", {720, 1280}, FitMode::fit, portrait,
         {0, (1920 - 1280 * 886.0 / 720) / 2, 886, 1280 * 886.0 / 720}},
    };
    for (const Case& c : cases) {
        const Rect r = FrameRenderer::trackPlacement(c.picture, c.fit, c.canvas);
        EXPECT_NEAR(r.x, c.placed.x, 1e-9) << c.what;
        EXPECT_NEAR(r.y, c.placed.y, 1e-9) << c.what;
        EXPECT_NEAR(r.width, c.placed.width, 1e-9) << c.what;
        EXPECT_NEAR(r.height, c.placed.height, 1e-9) << c.what;
    }

    // Drawn, such a frame has clean edges: the last pixel of bars is clear
    // and the first of the picture opaque. A Y′CbCr frame (reduced on the
    // processor) and a float one (reduced by the drawn filter); a portrait
    // frame in a landscape canvas (60.75 columns from 65.6: 66 to 126) and
    // a landscape one in a portrait canvas (41.6 rows from 59.2: 60 to 100,
    // from the bottom). The drawn filter's outermost taps read a little of
    // the clear beyond the picture: its edge pixels are a few percent short
    // of opaque, where between pixels they would be a third to two thirds.
    struct Edge {
        const char* what;
        image::PixelBuffer frame;
        Size canvas;
        bool acrossColumns;
        int first, last; // the picture's first and last pixel
        float opaque;    // how near to opaque those are
    };
    const Edge edges[] = {
        {"portrait, Y′CbCr", quadrantFrame(108, 192), {192, 108}, true, 66, 125, 1e-3f},
        {"portrait, float", solidFrame(108, 192, A), {192, 108}, true, 66, 125, 0.1f},
        {"landscape, Y′CbCr", quadrantFrame(192, 108), {74, 160}, false, 60, 99, 1e-3f},
        {"landscape, float", solidFrame(192, 108, A), {74, 160}, false, 60, 99, 0.1f},
    };
    for (const Edge& c : edges) {
        Sources sources;
        sources.frames = {{1, c.frame}};
        const Rect canvas{0, 0, c.canvas.width, c.canvas.height};
        const auto placed = FrameRenderer::layerImage(trackLayer(1, FitMode::fit), 0, canvas, sources.function());
        ASSERT_TRUE(placed) << c.what;
        const Frame f = renderWorking(*placed, canvas);
        const int across = c.acrossColumns ? int(c.canvas.height) / 2 : int(c.canvas.width) / 2;
        auto alphaAt = [&](int along) { return c.acrossColumns ? f.at(along, across)[3] : f.at(across, along)[3]; };
        EXPECT_NEAR(alphaAt(c.first - 1), 0, 1e-3) << c.what << ", before";
        EXPECT_NEAR(alphaAt(c.first), 1, c.opaque) << c.what << ", first";
        EXPECT_NEAR(alphaAt(c.last), 1, c.opaque) << c.what << ", last";
        EXPECT_NEAR(alphaAt(c.last + 1), 0, 1e-3) << c.what << ", after";
    }
}

TEST(LayerImage, framesLargerThanTheirPlacementAreReducedAsADrawnReductionWould)
{
    // A decoded frame shown smaller than it is gets reduced on the processor;
    // the same frame placed as a still is reduced by the drawn Lanczos
    // filter. Both must land on the same pixels with the same colours: the
    // quadrants' middles, the canvas's corners (edges repeated when the
    // picture covers it), the quadrants' meeting lines (where the two
    // filters, one on codes and one on light, ring a little differently) and
    // the bars beside a fitted picture.
    struct Case {
        const char* what;
        int width, height;
        FitMode fit;
        image::Orientation orientation;
        Size canvas;
        double scale;
        Rect shown;          // where the picture lies in the 64 × 36 drawn
        float lineTolerance; // on the quadrants' meeting lines
    };
    const Case cases[] = {
        // 256 × 144 to 64 × 36: a quarter each way.
        {"fill", 256, 144, FitMode::fill, image::Orientation::up, {64, 36}, 1, {0, 0, 64, 36}, 0.06f},
        // 256 × 256 fitted: 36 × 36 from x = 14, bars either side.
        {"fit", 256, 256, FitMode::fit, image::Orientation::up, {64, 36}, 1, {14, 0, 36, 36}, 0.06f},
        // Stored on its side, shown upright: 256 × 144 once turned.
        {"turned", 144, 256, FitMode::fill, image::Orientation::right, {64, 36}, 1, {0, 0, 64, 36}, 0.06f},
        // A preview of a 128 × 72 canvas drawn at half size: 64 × 36 in all.
        // A preview reduces with a bicubic filter rather than Lanczos's,
        // which along a hard edge lands a code further from the drawn one.
        {"preview", 512, 288, FitMode::fill, image::Orientation::up, {128, 72}, 0.5, {0, 0, 64, 36}, 0.08f},
        // Not a whole ratio: 200 × 120 filled is 64 × 38.4, cut top and
        // bottom. The processor's copy is 64 × 38, stretched by the fraction
        // of a pixel that rounding took, which softens a hard edge a little.
        {"fraction", 200, 120, FitMode::fill, image::Orientation::up, {64, 36}, 1, {0, 0, 64, 36}, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const image::PixelBuffer frame = quadrantFrame(c.width, c.height);
        Sources sources;
        sources.frames = {{1, frame}};
        RenderLayer track = trackLayer(1, c.fit);
        track.orientation = c.orientation;
        RenderLayer still;
        still.source = RenderLayer::ImageSource{FrameRenderer::sourcePicture(frame).oriented(c.orientation)};
        still.fit = c.fit;
        const Rect canvas{0, 0, c.canvas.width, c.canvas.height};
        const auto source = sources.function();
        const auto fast = FrameRenderer::layerImage(track, 0, canvas, source, c.scale);
        const auto drawn = FrameRenderer::layerImage(still, 0, canvas, source, c.scale);
        ASSERT_TRUE(fast && drawn);
        const Rect out{0, 0, 64, 36};
        const Frame a = renderWorking(*fast, out), b = renderWorking(*drawn, out);
        ASSERT_EQ(a.width, 64);
        ASSERT_EQ(b.width, 64);
        struct Probe {
            int x, y;
            float tolerance;
        };
        // Quarters and halves of the picture as shown.
        auto px = [&](int quarters) { return int(c.shown.x + c.shown.width * quarters / 4); };
        auto py = [&](int quarters) { return int(c.shown.y + c.shown.height * quarters / 4); };
        const float line = c.lineTolerance;
        std::vector<Probe> probes{{px(1), py(1), 0.01f},     {px(3), py(1), 0.01f},     {px(1), py(3), 0.01f},
                                  {px(3), py(3), 0.01f},     {px(2) - 1, py(1), line}, {px(2), py(1), line},
                                  {px(1), py(2) - 1, line}, {px(1), py(2), line}};
        if (c.fit == FitMode::fill)
            probes.insert(probes.end(), {{0, 0, 0.02f}, {63, 0, 0.02f}, {0, 35, 0.02f}, {63, 35, 0.02f}});
        else
            probes.insert(probes.end(), {{2, 18, 0.0f}, {61, 18, 0.0f}});
        for (const Probe& p : probes)
            expectPixel(a.at(p.x, p.y), b.at(p.x, p.y), p.tolerance,
                        std::string(c.what) + " at " + std::to_string(p.x) + ", " + std::to_string(p.y));
    }
}

} // namespace
} // namespace layerImageTests
} // namespace ravelmoss
