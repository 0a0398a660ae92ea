#include "platform/image/Image.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"
#include "platform/image/internal/Node.h"
#include "TestSupport.h"
#include "base/testing/Deadline.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <thread>

namespace imageChainTests {

using namespace ravelmoss;
using namespace ravelmoss::image;
using namespace ravelmoss::image::testing;

TEST(ImageChain, infiniteConstantCroppedFillsOnlyTheCrop)
{
    Image red = Image::constant({0.2f, 0.4f, 0.6f, 1.0f}).cropped({10, 5, 20, 10});
    EXPECT_EQ(red.extent(), Extent(Rect{10, 5, 20, 10}));
    Frame f = renderFloat(red);
    expectPixel(f, 15, 10, {0.2f, 0.4f, 0.6f, 1});
    expectPixel(f, 10, 5, {0.2f, 0.4f, 0.6f, 1});
    expectPixel(f, 29, 14, {0.2f, 0.4f, 0.6f, 1});
    expectPixel(f, 30, 10, {0, 0, 0, 0});
    expectPixel(f, 15, 4, {0, 0, 0, 0});
    expectPixel(f, 15, 15, {0, 0, 0, 0});
}

TEST(ImageChain, cropTransformAndCompositeByHand)
{
    // A 4 x 2 picture: left half opaque red, right half half-transparent green
    // (premultiplied), scaled by 2 with nearest sampling, moved to (8, 4),
    // cropped to its left 6 columns and laid over blue.
    std::vector<std::array<float, 4>> rows;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) rows.push_back(x < 2 ? std::array<float, 4>{1, 0, 0, 1} : std::array<float, 4>{0, 0.5f, 0, 0.5f});
    Image picture = Image::fromPixelBuffer(floatPicture(4, 2, rows), ColorHandling::unmanaged);
    Image placed = picture.transformed(AffineTransform::scale(2, 2), Sampling::nearest)
                       .transformed(AffineTransform::translation(8, 4), Sampling::nearest)
                       .cropped({8, 4, 6, 4});
    EXPECT_EQ(placed.extent(), Extent(Rect{8, 4, 6, 4}));
    Image blue = Image::constant({0, 0, 1, 1});
    Frame f = renderFloat(placed.compositedOver(blue).cropped({0, 0, 64, 36}));
    expectPixel(f, 8, 4, {1, 0, 0, 1});      // red
    expectPixel(f, 11, 7, {1, 0, 0, 1});     // last red column (x 8...11)
    expectPixel(f, 12, 4, {0, 0.5f, 0.5f, 1}); // green 0.5 over blue: (0, 0.5, 0 + 1 * 0.5, 1)
    expectPixel(f, 14, 4, {0, 0, 1, 1});     // cropped away: blue
    expectPixel(f, 8, 8, {0, 0, 1, 1});      // above the picture
    expectPixel(f, 0, 0, {0, 0, 1, 1});
}

TEST(ImageChain, clampToExtentRepeatsTheEdges)
{
    // 2 x 2: top row (1,0,0) (0,1,0), bottom row (0,0,1) (1,1,1); placed at (10, 10).
    Image picture = Image::fromPixelBuffer(floatPicture(2, 2, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}}),
                                           ColorHandling::unmanaged)
                        .transformed(AffineTransform::translation(10, 10));
    Frame f = renderFloat(picture.clampedToExtent().cropped({0, 0, 64, 36}));
    expectPixel(f, 0, 0, {0, 0, 1, 1});     // below-left: bottom-left pixel
    expectPixel(f, 63, 0, {1, 1, 1, 1});    // below-right
    expectPixel(f, 0, 35, {1, 0, 0, 1});    // above-left: top-left
    expectPixel(f, 50, 35, {0, 1, 0, 1});
    expectPixel(f, 10, 11, {1, 0, 0, 1});   // inside stays itself
    expectPixel(f, 5, 10, {0, 0, 1, 1});    // left of the bottom row
    // Without the clamp, reads outside are transparent.
    Frame g = renderFloat(picture.cropped({0, 0, 64, 36}).compositedOver(Image::constant({0, 0, 0, 0}).cropped({0, 0, 64, 36})));
    expectPixel(g, 0, 0, {0, 0, 0, 0});
}

namespace {
// Reads its input 3 pixels to the left: out(x) = in(x - 3).
const Kernel shiftRight(KernelKind::general, "testShiftRight", R"(
vec4 testShiftRight(Sampler src, float by) { return sampleAt(src, destCoord() - vec2(by, 0.0)); }
)");
} // namespace

TEST(ImageChain, kernelReadingAtAnOffsetGetsItsRegionOfInterest)
{
    // A ramp with value x at column x, only inside 0...64; the kernel reads 3
    // pixels to the left, its ROI grown by 3 on the left: the output at x is x - 3.
    std::vector<std::array<float, 4>> rows;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) rows.push_back({float(x) / 64, 0, 0, 1});
    Image ramp = Image::fromPixelBuffer(floatPicture(64, 36, rows), ColorHandling::unmanaged, Alpha::premultiplied,
                                        Sampling::nearest);
    // Cropping the source to x >= 20 checks that the ROI reached left of the output.
    auto out = shiftRight.apply(Rect{30, 0, 34, 36}, {ramp.clampedToExtent(), 3.0f},
                                [](int, const Rect& r) { return Rect{r.x - 3, r.y, r.width + 3, r.height}; });
    ASSERT_TRUE(out);
    Frame f = renderFloat(*out, {30, 0, 34, 36});
    expectPixel(f, 0, 0, {27.0f / 64, 0, 0, 1});
    expectPixel(f, 10, 20, {37.0f / 64, 0, 0, 1});
    expectPixel(f, 33, 35, {60.0f / 64, 0, 0, 1});
}

TEST(ImageChain, ninetyDegreeTurnOfAnInfiniteImageStaysANumber)
{
    Image red = Image::constant({1, 0, 0, 1}).cropped({0, 0, INFINITY, 10}); // infinite to the right
    EXPECT_TRUE(red.extent().openMaxX());
    Image turned = red.transformed(AffineTransform::rotation(M_PI / 2));
    const Extent& e = turned.extent();
    EXPECT_FALSE(e.isEmpty());
    EXPECT_TRUE(e.openMaxY());
    EXPECT_FALSE(std::isnan(e.minX()));
    EXPECT_EQ(e.minX(), -10);
    EXPECT_EQ(e.maxX(), 0);
    Frame f = renderFloat(turned.transformed(AffineTransform::translation(20, 0)).cropped({0, 0, 64, 36}));
    expectPixel(f, 15, 30, {1, 0, 0, 1});
    expectPixel(f, 25, 30, {0, 0, 0, 0});
}

// What a recipe shows of its opacity: only what every pixel of the
// rectangle is sure to be. An 8 x 4 picture in memory, fully opaque but
// for one pixel whose alpha is 254 at (5, 1) in the second.
TEST(ImageChain, aRecipeKnowsItIsOpaqueOnlyWhereEveryPixelIs)
{
    auto bgra = [](bool hole) {
        PixelBuffer b = PixelBuffer::allocate(8, 4, PixelFormat::bgra8, ColorTags::sRGB());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                std::uint8_t* p = b.row(0, y) + 4 * x;
                p[0] = p[1] = p[2] = std::uint8_t(30 * x);
                p[3] = hole && x == 5 && y == 4 - 1 - 1 ? 254 : 255; // rows are stored top first
            }
        return Image::fromPixelBuffer(b);
    };
    const Image opaque = bgra(false), holed = bgra(true);
    PixelBuffer yuv = PixelBuffer::allocate(8, 4, PixelFormat::nv12, ColorTags::bt709());
    const Image video = Image::fromPixelBuffer(yuv);
    const Image clear = Image::constant({0.2f, 0.4f, 0.6f, 0.5f}).cropped({0, 0, 8, 4});
    const Rect all{0, 0, 8, 4};
    struct Case {
        const char* what;
        Image image;
        Rect rect;
        bool opaque;
    } cases[] = {
        {"an opaque colour", Image::constant({0.2f, 0.4f, 0.6f, 1}).cropped(all), all, true},
        {"beyond its crop", Image::constant({0.2f, 0.4f, 0.6f, 1}).cropped(all), {0, 0, 9, 4}, false},
        {"a translucent colour", clear, all, false},
        {"every alpha full", opaque, all, true},
        {"one alpha short of full", holed, all, false},
        {"beside that pixel", holed, {0, 0, 5, 4}, true},
        {"Y'CbCr", video, all, true},
        {"full alpha in floats", Image::fromPixelBuffer(floatPicture(2, 1, {{1, 0, 0, 1}, {0, 1, 0, 1}})), {0, 0, 2, 1}, true},
        {"its edges repeated", opaque.clampedToExtent(), {-20, -9, 50, 30}, true},
        {"halved", opaque.transformed(AffineTransform::scale(0.5, 0.5)), {0, 0, 4, 2}, true},
        // Enlarged, the edge pixels blend with the transparency beyond; the
        // middle does not.
        {"enlarged, at its edge", opaque.transformed(AffineTransform::scale(1.5, 1.5)), {0, 0, 12, 6}, false},
        {"enlarged, within", opaque.transformed(AffineTransform::scale(1.5, 1.5)), {2, 2, 8, 2}, true},
        {"moved by whole pixels", opaque.transformed(AffineTransform::translation(3, -2)), {3, -2, 8, 4}, true},
        {"moved by half a pixel, within", opaque.transformed(AffineTransform::translation(0.5, 0)), {1, 0, 7, 4}, true},
        {"moved by half a pixel, to its edge", opaque.transformed(AffineTransform::translation(0.5, 0)), {0, 0, 9, 4}, false},
        {"turned", opaque.transformed(AffineTransform::rotation(0.3)), {2, 2, 2, 2}, false},
        {"translucent over opaque", clear.compositedOver(opaque), all, true},
        {"opaque over translucent", opaque.compositedOver(clear), all, true},
        {"translucent over translucent", clear.compositedOver(clear), all, false},
        {"a kernel's output", colorMatrix(opaque, {}), all, false},
        {"an empty rectangle", opaque, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.image.isOpaqueWithin(c.rect), c.opaque) << c.what;
}

TEST(ImageChain, badInputIsRefusedNotCrashed)
{
    ImageContext context;
    Image red = Image::constant({1, 0, 0, 1});
    // NaN in a transform: refused at once, the empty image.
    EXPECT_TRUE(red.cropped({0, 0, 4, 4}).transformed({NAN, 0, 0, 1, 0, 0}).isEmpty());
    // Empty and degenerate extents render nothing.
    auto empty = context.render(Image(), {0, 0, 4, 4}, PixelFormat::bgra8, OutputColorSpace::sRGB);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind, RenderError::Kind::empty);
    EXPECT_FALSE(context.render(red, {0, 0, 0, 4}, PixelFormat::bgra8, OutputColorSpace::sRGB).ok());
    EXPECT_FALSE(context.render(red, {0, 0, NAN, 4}, PixelFormat::bgra8, OutputColorSpace::sRGB).ok());
    // A huge rectangle is an error, not an allocation.
    auto huge = context.render(red, {0, 0, 1e6, 1e6}, PixelFormat::bgra8, OutputColorSpace::sRGB);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().kind, RenderError::Kind::tooLarge);
    // A huge intermediate under a small output is refused too.
    auto wide = shiftRight.apply(Rect{-1e6, -1e6, 2e6, 2e6}, {red, 0.0f});
    ASSERT_TRUE(wide);
    auto blow = shiftRight.apply(Rect{0, 0, 64, 36}, {*wide, 0.0f},
                                 [](int, const Rect&) { return Rect{-1e6, -1e6, 2e6, 2e6}; });
    ASSERT_TRUE(blow);
    auto refused = context.render(*blow, {0, 0, 64, 36}, PixelFormat::bgra8, OutputColorSpace::sRGB);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, RenderError::Kind::tooLarge);
}

namespace {
const Kernel brighten(KernelKind::color, "testBrighten", "vec4 testBrighten(Sample c, float k) { return vec4(c.rgb * k, c.a); }",
                      withoutPrelude());
}

TEST(ImageContextFrame, aSubRenderInsideAFrameIsNotDrawnAgain)
{
    Image base = Image::constant({0.2f, 0.3f, 0.4f, 1}).cropped({0, 0, 64, 36});
    Image lower = *brighten.apply(base.extent(), {base, 2.0f});
    Image upper = *shiftRight.apply(lower.extent(), {lower.clampedToExtent(), 1.0f}, expandROI(1));
    ImageContext context;
    ImageContext::FrameScope frame;
    // A synchronous sub-render of the lower layers while the frame is built
    // (as a one-pixel average would read them)...
    auto sub = context.render(lower, {0, 0, 64, 36}, PixelFormat::rgbaFloat, OutputColorSpace::workingValues);
    ASSERT_TRUE(sub.ok());
    // ...then the frame: the lower layer is read from the memo, one pass remains.
    std::size_t before = ravelmoss::image::detail::passesDrawn();
    Frame f = renderFloat(*shiftRight.apply(Rect{0, 0, 64, 36}, {upper, 0.0f}), {0, 0, 64, 36});
    std::size_t passes = ravelmoss::image::detail::passesDrawn() - before;
    expectPixel(f, 10, 10, {0.4f, 0.6f, 0.8f, 1});
    // upper, the outer kernel and the output copy; lower came from the memo.
    EXPECT_EQ(passes, 3u);
}

TEST(ImageContextFrame, theSealedLastRenderDrawsItsLastKernelStraightIntoTheOutput)
{
    Image base = Image::constant({0.2f, 0.3f, 0.4f, 1}).cropped({0, 0, 64, 36});
    Image lower = *brighten.apply(base.extent(), {base, 2.0f});
    Image upper = *shiftRight.apply(lower.extent(), {lower.clampedToExtent(), 1.0f}, expandROI(1));
    Image frame = *shiftRight.apply(Rect{0, 0, 64, 36}, {upper, 0.0f});
    ImageContext context;
    ImageContext::FrameScope scope;
    // A nested scope's seal is not the frame's: the sub-render keeps what it draws.
    {
        ImageContext::FrameScope nested;
        nested.seal();
        ASSERT_TRUE(context.render(upper, {0, 0, 64, 36}, PixelFormat::rgbaFloat, OutputColorSpace::workingValues).ok());
    }
    scope.seal();
    std::size_t before = ravelmoss::image::detail::passesDrawn();
    Frame f = renderFloat(frame, {0, 0, 64, 36});
    // Only the outer kernel, drawing the output itself; upper from the memo.
    EXPECT_EQ(ravelmoss::image::detail::passesDrawn() - before, 1u);
    expectPixel(f, 10, 10, {0.4f, 0.6f, 0.8f, 1});
    expectPixel(f, 0, 10, {0.4f, 0.6f, 0.8f, 1}); // the clamp repeats the left edge
    // What the sealed render drew was not kept: a render of a new recipe
    // over the frame draws the frame again.
    Image over = *brighten.apply(frame.extent(), {frame, 0.5f});
    before = ravelmoss::image::detail::passesDrawn();
    Frame g = renderFloat(over, {0, 0, 64, 36});
    EXPECT_EQ(ravelmoss::image::detail::passesDrawn() - before, 2u);
    expectPixel(g, 10, 10, {0.2f, 0.3f, 0.4f, 1});
}

TEST(ImageContextFrame, aKernelHeldToTheFrameWithItsEdgesRepeatedStillDrawsTheSealedOutputItself)
{
    // An effect's result is cropped to the frame, clamped (its edges
    // repeated) and cropped again: the clamp holds the whole output, so the
    // kernel draws the output itself, with the pixels a pass and a copy give.
    std::vector<RGBA> rows;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) rows.push_back({x / 64.0f, y / 36.0f, 0.25f, 1});
    const Image ramp = Image::fromPixelBuffer(floatPicture(64, 36, rows), ColorHandling::unmanaged);
    const Rect frameRect{0, 0, 64, 36};
    const Image held = brighten.apply(frameRect, {ramp, 2.0f})->cropped(frameRect).clampedToExtent().cropped(frameRect);
    const Frame apart = renderFloat(held);
    ImageContext::FrameScope scope;
    scope.seal();
    const std::size_t before = ravelmoss::image::detail::passesDrawn();
    const Frame f = renderFloat(held);
    EXPECT_EQ(ravelmoss::image::detail::passesDrawn() - before, 1u) << "no pass of its own and no copy";
    EXPECT_LT(largestDifference(f, apart), 1e-6f);
    // Rows are listed top first: (x, y) holds 2 x (x / 64, (35 - y) / 36, 0.25).
    for (auto [x, y] : {std::pair{0, 0}, {63, 35}, {20, 9}}) expectPixel(f, x, y, {2 * x / 64.0f, 2 * (35 - y) / 36.0f, 0.5f, 1});
}

TEST(ImageContextFrame, aKernelUnderASmallPictureDrawsTheSealedOutputUnderIt)
{
    // A small picture over an effect's result (a kernel held to the frame,
    // its edges repeated): the kernel draws the output under the picture
    // itself and blends with it only where it lies. The pixels are those of
    // the kernel drawn into a pass and copied, as an unsealed render does.
    std::vector<RGBA> rows;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) rows.push_back({x / 64.0f, y / 36.0f, 0.25f, 1});
    const Image ramp = Image::fromPixelBuffer(floatPicture(64, 36, rows), ColorHandling::unmanaged);
    const Rect frameRect{0, 0, 64, 36};
    const Image held = brighten.apply(frameRect, {ramp, 2.0f})->cropped(frameRect).clampedToExtent().cropped(frameRect);
    // Half-transparent red, premultiplied; one on whole pixels, one moved by
    // fractions and enlarged, so that it is read between its pixels.
    const Image square = Image::fromPixelBuffer(floatPicture(2, 2, {{0.4f, 0, 0, 0.5f}, {0.4f, 0, 0, 0.5f},
                                                                    {0.4f, 0, 0, 0.5f}, {0.4f, 0, 0, 0.5f}}),
                                                ColorHandling::unmanaged);
    const Image tops[] = {square.transformed(AffineTransform::scale(6, 4), Sampling::nearest)
                              .transformed(AffineTransform::translation(10, 6), Sampling::nearest),
                          square.transformed(AffineTransform::scale(5.5, 3.25))
                              .transformed(AffineTransform::translation(40.5, 20.25))};
    for (const Image& top : tops) {
        const Image frame = top.compositedOver(held).cropped(frameRect);
        const Frame apart = renderFloat(frame);
        ImageContext::FrameScope scope;
        scope.seal();
        const Frame f = renderFloat(frame);
        EXPECT_LT(largestDifference(f, apart), 2e-3f);
        // Rows are listed top first: the ramp at (x, y) is (x / 64, (35 - y) / 36, 0.25), brightened twice.
        for (auto [x, y] : {std::pair{0, 0}, {63, 35}, {30, 30}, {9, 6}, {23, 9}})
            expectPixel(f, x, y, {2 * x / 64.0f, 2 * (35 - y) / 36.0f, 0.5f, 1});
    }
    // Inside the first square: red at half over the ramp.
    ImageContext::FrameScope scope;
    scope.seal();
    const Frame f = renderFloat(tops[0].compositedOver(held).cropped(frameRect));
    expectPixel(f, 12, 7, {0.4f + 0.5f * 2 * 12 / 64.0f, 0.5f * 2 * 28 / 36.0f, 0.25f, 1});
}

// A started render reads what the frame kept after the frame's scope has
// ended; until it has, those textures are not handed to anyone else, even a
// render that overtakes it in a higher lane and draws passes of their size.
TEST(ImageContextFrame, whatAStartedRenderReadsIsNotHandedOutBeforeItHasRead)
{
    gpu::Device* device = gpu::Device::shared();
    ASSERT_NE(device, nullptr);
    Image base = Image::constant({0.2f, 0.3f, 0.4f, 1}).cropped({0, 0, 64, 36});
    Image lower = *brighten.apply(base.extent(), {base, 2.0f});
    Image frame = *shiftRight.apply(Rect{0, 0, 64, 36}, {lower, 0.0f});
    ImageContext later(ImageContext::Options{gpu::Lane::background});
    ImageContext sooner(ImageContext::Options{gpu::Lane::interactive});
    PixelBuffer first = PixelBuffer::allocate(64, 36, PixelFormat::rgbaFloat);
    PendingRender pending;
    std::mutex lock;
    std::condition_variable changed;
    bool hold = true;
    gpu::Ticket holding;
    {
        ImageContext::FrameScope scope;
        ASSERT_TRUE(later.render(lower, {0, 0, 64, 36}, PixelFormat::rgbaFloat, OutputColorSpace::workingValues).ok());
        // The device waits, so the frame's render stays queued behind it.
        holding = device->post(gpu::Lane::interactive, [&] {
            std::unique_lock guard(lock);
            ravelmoss::testing::waitUntil(changed, guard, [&] { return !hold; }, "the test to let the device go");
        });
        auto started = later.start(frame, {0, 0, 64, 36}, first, OutputColorSpace::workingValues);
        ASSERT_TRUE(started.ok());
        pending = std::move(started.value());
    }
    // Overtakes the frame's render: its passes want textures of the kept one's size.
    Image other = *brighten.apply(Rect{0, 0, 64, 36}, {Image::constant({0.9f, 0.1f, 0.1f, 1}).cropped({0, 0, 64, 36}), 1.0f});
    Image otherFrame = *shiftRight.apply(Rect{0, 0, 64, 36}, {other, 0.0f});
    auto overtaking = sooner.start(otherFrame, {0, 0, 64, 36}, PixelBuffer::allocate(64, 36, PixelFormat::rgbaFloat),
                                   OutputColorSpace::workingValues);
    ASSERT_TRUE(overtaking.ok());
    {
        std::lock_guard guard(lock);
        hold = false;
    }
    changed.notify_all();
    ravelmoss::testing::Deadline deadline("the two renders");
    holding.wait();
    auto drawnOther = overtaking->wait();
    ASSERT_TRUE(drawnOther.ok());
    auto drawn = pending.wait();
    ASSERT_TRUE(drawn.ok()) << drawn.error().message;
    for (auto [x, y] : {std::pair{10, 10}, std::pair{63, 35}}) {
        const float* px = reinterpret_cast<const float*>(drawn->row(0, 35 - y)) + 4 * x;
        EXPECT_NEAR(px[0], 0.4f, 2e-3f) << x << "," << y;
        EXPECT_NEAR(px[2], 0.8f, 2e-3f) << x << "," << y;
    }
    const float* px = reinterpret_cast<const float*>(drawnOther->row(0, 17)) + 4 * 30;
    EXPECT_NEAR(px[0], 0.9f, 2e-3f);
    EXPECT_EQ(drawn->tags(), ColorTags{});
}

TEST(ImageContextFrame, rendersFromManyThreadsAtOnceAreRight)
{
    Image shared = *brighten.apply(Rect{0, 0, 64, 36}, {Image::constant({0.1f, 0.2f, 0.3f, 1}), 1.0f});
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            ImageContext context;
            for (int i = 0; i < 6; ++i) {
                float k = 1.0f + float(t * 6 + i) / 8;
                Image image = *brighten.apply(shared.extent(), {shared, k});
                auto out = context.render(image, {0, 0, 64, 36}, PixelFormat::rgbaFloat, OutputColorSpace::workingValues);
                if (!out.ok()) { ++wrong; continue; }
                const float* px = reinterpret_cast<const float*>(out->row(0, 17)) + 4 * 30;
                if (std::fabs(px[1] - 0.2f * k) > 2e-3f) ++wrong;
            }
        });
    {
        ravelmoss::testing::Deadline deadline("the four threads' renders");
        for (auto& th : threads) th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ImageChain, cropsAndClampsThatCannotFoldGetTheirOwnPass)
{
    // A 20 x 20 white square turned 45° about its centre, cropped to a band
    // in the turned space, then turned back: the crop cannot fold into one
    // view, so it is drawn on its own. The band keeps the square's middle rows.
    Image square = Image::constant({1, 1, 1, 1}).cropped({20, 8, 20, 20});
    AffineTransform turn = AffineTransform::translation(-30, -18).then(AffineTransform::rotation(M_PI / 4)).then(AffineTransform::translation(30, 18));
    AffineTransform back = *turn.inverted();
    Image band = square.transformed(turn).cropped({0, 16, 64, 4}).transformed(back);
    Frame f = renderFloat(band.cropped({0, 0, 64, 36}));
    expectPixel(f, 29, 17, {1, 1, 1, 1});      // the centre lies in the band
    expectPixel(f, 22, 10, {0, 0, 0, 0});      // a corner of the square does not
    expectPixel(f, 37, 25, {0, 0, 0, 0});
    // A clamp of a turned picture reads the turned picture's box edges.
    Image clamped = square.transformed(turn).clampedToExtent();
    Frame g = renderFloat(clamped.cropped({0, 0, 64, 36}));
    // Straight below the lowest corner the edge row repeats: the same partly
    // covered pixel all the way down.
    EXPECT_GT(g.at(30, 0)[3], 0.3f);
    expectPixel(g, 30, 1, g.at(30, 0));
    expectPixel(g, 30, 2, g.at(30, 0));
    expectPixel(g, 0, 0, {0, 0, 0, 0}); // the box's corner is outside the diamond
}

TEST(ImageChain, aKernelsPictureCroppedToWholePixelsAndClampedNeedsNoCopy)
{
    // A blurred two-colour picture, held to its own rectangle with its edges
    // repeated (as an effect's result is), then moved by half a pixel and
    // enlarged so that reads fall between pixels and far past the edges. The
    // clamp keeps every read inside the crop: no copy of the crop is drawn,
    // and the pixels are those of a crop drawn on its own first.
    std::vector<RGBA> rows;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) rows.push_back(x < 20 ? RGBA{0.9f, 0.1f, 0, 1} : RGBA{0, 0.2f, 0.8f, 1});
    const Rect kept{10, 8, 40, 20};
    const Image picture = Image::fromPixelBuffer(floatPicture(40, 20, rows), ColorHandling::unmanaged)
                              .transformed(AffineTransform::translation(kept.x, kept.y));
    const Image blurred = gaussianBlur(picture, 2);
    ASSERT_FALSE(kept.contains(blurred.extent().rect())) << "the blur reaches past the rectangle";
    const AffineTransform move = AffineTransform::translation(-30, -18)
                                     .then(AffineTransform::scale(1.5, 1.5))
                                     .then(AffineTransform::translation(30.5, 18.5));
    auto shown = [&](const Image& held) { return held.clampedToExtent().transformed(move).cropped({0, 0, 64, 36}); };

    std::size_t before = detail::passesDrawn();
    renderFloat(blurred.transformed(move).cropped({0, 0, 64, 36}));
    const std::size_t alone = detail::passesDrawn() - before;
    before = detail::passesDrawn();
    const Frame folded = renderFloat(shown(blurred.cropped(kept)));
    EXPECT_EQ(detail::passesDrawn() - before, alone) << "the blur's passes and the output, no copy";

    const Frame crop = render(blurred.cropped(kept), kept);
    std::vector<RGBA> drawn;
    for (std::size_t i = 0; i < crop.rgba.size(); i += 4)
        drawn.push_back({crop.rgba[i], crop.rgba[i + 1], crop.rgba[i + 2], crop.rgba[i + 3]});
    const Image copy = Image::fromPixelBuffer(floatPicture(crop.width, crop.height, drawn), ColorHandling::unmanaged)
                           .transformed(AffineTransform::translation(kept.x, kept.y));
    const Frame reference = renderFloat(shown(copy));
    EXPECT_LT(largestDifference(folded, reference), 1e-3f);
    // Far past the corners the corners repeat: the red side's at the lower
    // left, the blue side's at the upper right.
    EXPECT_GT(folded.at(0, 0)[0], 0.2f);
    EXPECT_LT(folded.at(0, 0)[2], 0.01f);
    EXPECT_GT(folded.at(63, 35)[2], 0.2f);
    EXPECT_LT(folded.at(63, 35)[0], 0.01f);
}

TEST(ImageChain, alphaOperationsByHand)
{
    // One pixel per case: premultiplied (0.4, 0.2, 0, 0.5).
    Image half = Image::fromPixelBuffer(floatPicture(1, 1, {{0.4f, 0.2f, 0, 0.5f}}), ColorHandling::unmanaged);
    struct Case { const char* name; Image image; std::array<float, 4> want; };
    const Case cases[] = {
        {"unpremultiplied", half.unpremultiplied(), {0.8f, 0.4f, 0, 0.5f}},
        {"premultiplied", half.unpremultiplied().premultiplied(), {0.4f, 0.2f, 0, 0.5f}},
        {"alpha one", half.settingAlphaOne(), {0.4f, 0.2f, 0, 1}},
        {"mask to alpha", Image::fromPixelBuffer(floatPicture(1, 1, {{0.25f, 0.25f, 0.25f, 1}}), ColorHandling::unmanaged)
                              .maskToAlpha(), {0.25f, 0.25f, 0.25f, 0.25f}},
        {"over white", half.compositedOver(Image::constant({1, 1, 1, 1})), {0.9f, 0.7f, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f = renderFloat(c.image, {0, 0, 1, 1});
        expectPixel(f, 0, 0, c.want);
    }
}

namespace {
// Draws its input as it is: a pass of its own when another kernel reads it.
const Kernel passThrough(KernelKind::color, "testPassThrough", R"(
vec4 testPassThrough(Sample c) { return c; }
)");
// out(x, y) = in(x, y + by).
const Kernel readAbove(KernelKind::general, "testReadAbove", R"(
vec4 testReadAbove(Sampler src, float by) { return sampleAt(src, destCoord() + vec2(0.0, by)); }
)");
} // namespace

TEST(ImageChain, aKernelReadOutsideItsExtentIsTransparentAfterAnEarlierRender)
{
    // Intermediates come from a pool, and a pooled texture is larger than
    // what a pass draws into it. The first render leaves a white 40 x 24
    // pass behind; the second draws a small green one into the same texture
    // and reads it well outside its 8 x 4 extent, where the white lies.
    const Image green = Image::constant({0, 1, 0, 1}).cropped({0, 0, 8, 4});
    auto leaveWhiteBehind = [] {
        auto white = passThrough.apply(Rect{0, 0, 40, 24}, {Image::constant({1, 1, 1, 1}).cropped({0, 0, 40, 24})});
        ASSERT_TRUE(white);
        auto read = readAbove.apply(Rect{0, 0, 40, 24}, {*white, 0.0f});
        ASSERT_TRUE(read);
        expectPixel(renderFloat(*read, {0, 0, 40, 24}), 20, 12, {1, 1, 1, 1});
    };
    auto small = passThrough.apply(green.extent(), {green});
    ASSERT_TRUE(small);

    // A kernel reading 10 pixels above: rows 0...3 of the output see the
    // picture through the same axes, the rows above read past its top.
    leaveWhiteBehind();
    auto above = readAbove.apply(Rect{0, -10, 16, 26}, {*small, 10.0f},
                                 [](int, const Rect& r) { return Rect{r.x, r.y, r.width, r.height + 10}; });
    ASSERT_TRUE(above);
    Frame a = renderFloat(*above, {0, -10, 16, 26}); // frame row = y + 10
    expectPixel(a, 3, 2, {0, 1, 0, 1});   // y -8 reads row 2
    expectPixel(a, 9, 2, {0, 0, 0, 0});   // right of the picture
    expectPixel(a, 3, 14, {0, 0, 0, 0});  // y 4 reads row 14
    expectPixel(a, 3, 20, {0, 0, 0, 0});
    expectPixel(a, 12, 25, {0, 0, 0, 0});

    // The same pass read through a quarter turn, by the output itself.
    leaveWhiteBehind();
    const Image turned = small->transformed(AffineTransform::rotation(M_PI / 2)); // extent (-4, 0, 4, 8)
    Frame t = renderFloat(turned, {-16, -4, 32, 24});                      // frame = (x + 16, y + 4)
    expectPixel(t, 14, 8, {0, 1, 0, 1});  // (-2, 4): inside
    expectPixel(t, 6, 7, {0, 0, 0, 0});   // (-10, 3) reads (3, 10)
    expectPixel(t, 14, 18, {0, 0, 0, 0}); // (-2, 14) reads (14, 2)
    expectPixel(t, 25, 20, {0, 0, 0, 0});
}

TEST(ImageChain, aRenderedTextureHoldsNothingOfTheOneBeforeIt)
{
    // A rendered texture goes back to the pool when let go, and the next
    // render of that size draws into it. The second picture covers only a
    // corner: the rest must be transparent, not the first one's white.
    ImageContext context;
    const Rect bounds{0, 0, 16, 16};
    {
        auto white = passThrough.apply(bounds, {Image::constant({1, 1, 1, 1})});
        ASSERT_TRUE(white);
        auto first = context.renderToTexture(*white, bounds, OutputColorSpace::workingValues);
        ASSERT_TRUE(first.ok());
        expectPixel(renderFloat(Image::fromTexture(first->texture, first->ticket), bounds), 10, 10, {1, 1, 1, 1});
    }
    auto green = passThrough.apply(Rect{0, 0, 4, 4}, {Image::constant({0, 1, 0, 1})});
    ASSERT_TRUE(green);
    auto second = context.renderToTexture(*green, bounds, OutputColorSpace::workingValues);
    ASSERT_TRUE(second.ok());
    Frame f = renderFloat(Image::fromTexture(second->texture, second->ticket), bounds);
    expectPixel(f, 1, 1, {0, 1, 0, 1});
    expectPixel(f, 10, 10, {0, 0, 0, 0});
    expectPixel(f, 2, 12, {0, 0, 0, 0});
    expectPixel(f, 15, 0, {0, 0, 0, 0});
}

// A picture moved by whole pixels (flipped or turned a quarter included)
// reads each texel exactly; one moved by half a pixel still blends its two
// neighbours. Both through the output's own read and through a kernel that
// reads at the output pixel (source-over of a transparent background).
TEST(ImageChain, wholePixelMovesReadTexelsExactlyAndHalfPixelMovesBlend)
{
    constexpr int W = 8, H = 4;
    // Pixel (x, y), y up, holds (x + 8 y) / 32: exact in half float, as is
    // the mean of two neighbours.
    auto value = [](int x, int y) { return float(x + 8 * y) / 32; };
    std::vector<std::array<float, 4>> rows;
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) rows.push_back({value(x, H - 1 - row), 0.5f, 0.25f, 1});
    const Image picture = Image::fromPixelBuffer(floatPicture(W, H, rows), ColorHandling::unmanaged);
    const Image clear = Image::constant({0, 0, 0, 0}).cropped({0, 0, 64, 36});
    struct Case {
        const char* name;
        AffineTransform move;
        std::function<float(int, int)> want; // at output pixel (x, y), inside the moved picture
        int x, y;                           // a pixel to probe
    };
    const Case cases[] = {
        {"whole pixels", AffineTransform::translation(5, 3), [&](int x, int y) { return value(x - 5, y - 3); }, 7, 5},
        {"flipped", AffineTransform::scale(-1, 1).then(AffineTransform::translation(10, 0)),
         [&](int x, int y) { return value(9 - x, y); }, 4, 2},
        {"quarter turn", AffineTransform::rotation(M_PI / 2).then(AffineTransform::translation(4, 0)),
         [&](int x, int y) { return value(y, 3 - x); }, 1, 6},
        {"half a pixel", AffineTransform::translation(5.5, 3),
         [&](int x, int y) { return (value(x - 6, y - 3) + value(x - 5, y - 3)) / 2; }, 9, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image moved = picture.transformed(c.move);
        for (const Image& drawn : {moved.cropped({0, 0, 64, 36}), moved.compositedOver(clear)}) {
            const Frame f = renderFloat(drawn);
            for (int dx = 0; dx < 2; ++dx)
                expectPixel(f, c.x + dx, c.y, {c.want(c.x + dx, c.y), 0.5f, 0.25f, 1}, 1e-6f);
        }
    }
}

// A small picture over a larger one blends only where it shows, its soft
// edge included (moved by half a pixel, its outermost pixels are half
// covered); everywhere else the output is the background, an sRGB picture
// read into sRGB output keeping every value.
TEST(ImageChain, aSmallPictureOverABackgroundBlendsOnlyWhereItShows)
{
    constexpr int W = 64, H = 36;
    PixelBuffer back = PixelBuffer::allocate(W, H, PixelFormat::bgra8, ColorTags::sRGB());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint8_t* p = static_cast<std::uint8_t*>(back.row(0, y)) + 4 * x;
            p[0] = std::uint8_t(3 * x);      // blue
            p[1] = std::uint8_t(100 + y);    // green
            p[2] = 150;                      // red
            p[3] = 255;
        }
    std::vector<std::array<float, 4>> red(16, {1, 0, 0, 1});
    const Image top = Image::fromPixelBuffer(floatPicture(4, 4, red), ColorHandling::unmanaged)
                          .transformed(AffineTransform::translation(10.5, 5));
    const Image frame = top.compositedOver(Image::fromPixelBuffer(back));
    ImageContext context;
    auto drawn = context.render(frame, {0, 0, W, H}, PixelFormat::bgra8, OutputColorSpace::sRGB);
    ASSERT_TRUE(drawn.ok());
    auto at = [&](const PixelBuffer& b, int x, int y) { // y up
        const std::uint8_t* p = static_cast<const std::uint8_t*>(b.row(0, H - 1 - y)) + 4 * x;
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    auto toLinear = [](double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); };
    auto toCode = [](double l) {
        const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        return int(std::lround(255 * e));
    };
    // Red at `cover` over the background's pixel, mixed in linear light.
    auto over = [&](int x, int y, double cover) {
        const auto b = at(back, x, y);
        std::array<int, 3> out{};
        for (int c = 0; c < 3; ++c)
            out[std::size_t(c)] = toCode(cover * (c == 0 ? 1.0 : 0.0) + (1 - cover) * toLinear(b[std::size_t(c)] / 255.0));
        return out;
    };
    struct Probe {
        int x, y;
        double cover;
    };
    // The picture's texels span x 10.5-14.5, y 5-9.
    for (const Probe& p : {Probe{12, 6, 1}, {10, 7, 0.5}, {14, 8, 0.5}, {15, 6, 0}, {9, 6, 0}, {40, 20, 0}, {63, 35, 0}, {0, 0, 0}}) {
        const auto got = at(*drawn, p.x, p.y), want = p.cover == 0 ? at(back, p.x, p.y) : over(p.x, p.y, p.cover);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[std::size_t(c)], want[std::size_t(c)], p.cover == 0 ? 0 : 1)
                << "(" << p.x << ", " << p.y << ") channel " << c;
    }
}

// Small pictures over a kernel's picture of the whole output (a title and
// an overlay over an effect): the kernel draws the output itself and only
// the pixels under the pictures go through a pass. What shows is the
// source-over of each, worked out here in linear light: the background
// a gradient halved by the kernel, one picture red at (10.5, 5) whose
// outer columns are half covered, the other green at half alpha at
// (40, 20), partly off the right edge when moved there.
TEST(ImageChain, smallPicturesOverAKernelsPictureBlendOnlyWhereTheyShow)
{
    static const Kernel halve(KernelKind::color, "chainTestHalve",
                              "vec4 chainTestHalve(Sample c) { return vec4(c.rgb * 0.5, c.a); }");
    constexpr int W = 64, H = 36;
    auto gradient = [](int x, int y) { return RGBA{float(x) / 64, float(y) / 36, 0.5f, 1}; };
    std::vector<RGBA> rows;
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) rows.push_back(gradient(x, H - 1 - row));
    const Image back = *halve.apply(Extent(Rect{0, 0, W, H}),
                                    {Image::fromPixelBuffer(floatPicture(W, H, rows), ColorHandling::unmanaged)});
    auto under = [&](int x, int y) {
        const RGBA g = gradient(x, y);
        return RGBA{g[0] * 0.5f, g[1] * 0.5f, 0.25f, 1};
    };
    auto over = [](RGBA top, RGBA bottom) {
        RGBA out;
        for (int c = 0; c < 4; ++c) out[std::size_t(c)] = top[std::size_t(c)] + bottom[std::size_t(c)] * (1 - top[3]);
        return out;
    };
    const RGBA red{1, 0, 0, 1}, halfRed{0.5f, 0, 0, 0.5f}, green{0, 0.5f, 0, 0.5f};
    const Image redSquare = Image::fromPixelBuffer(floatPicture(4, 4, std::vector<RGBA>(16, red)), ColorHandling::unmanaged)
                                .transformed(AffineTransform::translation(10.5, 5));
    const Image greenSquare = Image::fromPixelBuffer(floatPicture(6, 6, std::vector<RGBA>(36, green)),
                                                     ColorHandling::unmanaged);
    struct Probe {
        int x, y;
        RGBA want;
    };
    struct Case {
        const char* what;
        Image frame;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"one picture",
         redSquare.compositedOver(back),
         {{12, 6, red}, {10, 7, over(halfRed, under(10, 7))}, {14, 8, over(halfRed, under(14, 8))},
          {15, 6, under(15, 6)}, {40, 20, under(40, 20)}, {63, 35, under(63, 35)}, {0, 0, under(0, 0)}}},
        {"a picture over another",
         greenSquare.transformed(AffineTransform::translation(40, 20)).compositedOver(redSquare.compositedOver(back)),
         {{12, 6, red}, {10, 7, over(halfRed, under(10, 7))}, {42, 22, over(green, under(42, 22))},
          {45, 25, over(green, under(45, 25))}, {46, 22, under(46, 22)}, {30, 30, under(30, 30)}}},
        {"over the background held to the frame, its edges repeated",
         redSquare.compositedOver(back.clampedToExtent().cropped({0, 0, W, H})),
         {{12, 6, red}, {10, 7, over(halfRed, under(10, 7))}, {15, 6, under(15, 6)}, {63, 0, under(63, 0)}}},
        {"over the left half of the background, its edge repeated to the right",
         redSquare.compositedOver(back.cropped({0, 0, 32, H}).clampedToExtent().cropped({0, 0, W, H})),
         {{12, 6, red}, {10, 7, over(halfRed, under(10, 7))}, {31, 6, under(31, 6)}, {50, 6, under(31, 6)},
          {63, 30, under(31, 30)}}},
        {"the second partly off the frame",
         greenSquare.transformed(AffineTransform::translation(61, 33)).compositedOver(redSquare.compositedOver(back)),
         {{12, 6, red}, {63, 35, over(green, under(63, 35))}, {61, 33, over(green, under(61, 33))},
          {60, 33, under(60, 33)}, {0, 35, under(0, 35)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Frame f = renderFloat(c.frame);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(::testing::Message() << "at " << p.x << ", " << p.y);
            expectPixel(f, p.x, p.y, p.want);
        }
    }
}

} // namespace imageChainTests
