/*
 * Checks what the planner decides for small image recipes, without drawing them or comparing pixel
 * values. Each test builds a recipe from an 8 x 4 picture and plans it over the same 8 x 4 frame.
 * It then looks up producers by node and kind to check which are drawn as passes, in what order,
 * and what the output reads. Indices tie a plan together: `passes`, `fused` and the `producer` of
 * a view all point into `producers`. A refused recipe shows up as a thrown `PlanError`.
 */
#include "platform/gpu/Device.h"
#include "platform/image/ImageContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/internal/Planner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace plannerTests {

using namespace ravelmoss;
using namespace ravelmoss::image;
using detail::Plan;
using detail::PlanError;
using detail::Planner;
using detail::Producer;

namespace {

// Takes a `Sample`, not a `Sampler`, so it reads its input once for each pixel and only at that
// pixel's place.
const Kernel half(KernelKind::color, "plannerTestHalf", "vec4 plannerTestHalf(Sample c) { return c * 0.5; }");

KernelOptions manyReads()
{
    KernelOptions options;
    options.readsManyTimes = true;
    return options;
}

// The mean of the pixels either side: reads its input many times.
const Kernel spread(KernelKind::general, "plannerTestSpread", R"(
vec4 plannerTestSpread(Sampler s)
{
    return 0.5 * (sampleAt(s, destCoord() - vec2(1.0, 0.0)) + sampleAt(s, destCoord() + vec2(1.0, 0.0)));
}
)", manyReads());

// The pictures' own extent. A full pass is therefore 8 × 4 = 32 pixels, the number the limits in
// the last test are built on.
const Rect frame{0, 0, 8, 4};

// 8 x 4 pictures: float values read as they are, or sRGB bytes that each
// read must decode.
Image floatPicture()
{
    return Image::fromPixelBuffer(PixelBuffer::allocate(8, 4, PixelFormat::rgbaFloat), ColorHandling::unmanaged);
}

// The sRGB tags and the default colour handling make this source costly to read; `floatPicture` is
// read unmanaged.
Image sRGBPicture()
{
    return Image::fromPixelBuffer(PixelBuffer::allocate(8, 4, PixelFormat::bgra8, ColorTags::sRGB()));
}

Image halved(const Image& in)
{
    return *half.apply(in.extent(), {in});
}

// The default reach of one pixel matches the offsets in the shader of `spread`; a caller may pass
// another to test how the planner takes it.
Image spreadOf(const Image& in, RegionOfInterest roi = expandROI(1))
{
    return *spread.apply(in.extent(), {in}, std::move(roi));
}

// The default limit is far above the 32 pixels of a pass, so size matters only to tests that set
// their own. A plan may point into `memo`, which must then outlive it.
Plan planOf(const Image& image, bool mayFuse, double maxPixels = 1e6, const detail::MemoEntries* memo = nullptr)
{
    return Planner(maxPixels, memo).plan(image, frame, mayFuse);
}

// The index of the producer of `image`'s own pixels of the given kind; -1
// when the plan has none.
int producerOf(const Plan& plan, const Image& image, Producer::Kind kind)
{
    // The node alone is not enough: a picture's source and the decoded copy of it both carry the
    // picture's node.
    for (std::size_t i = 0; i < plan.producers.size(); ++i)
        if (plan.producers[i].node == image.node() && plan.producers[i].kind == kind) return int(i);
    return -1;
}

} // namespace

TEST(Planner, aKernelReadWhereTheOutputIsDrawnDrawsTheOutputItselfWhenItMay)
{
    // Without image rendering the test fails here with the device's reason; it is not skipped. The
    // other tests begin the same way.
    ASSERT_TRUE(imageRenderingAvailable()) << gpu::Device::unavailableReason();
    const Image picture = floatPicture();
    const Image top = halved(picture);
    for (bool mayFuse : {true, false}) {
        SCOPED_TRACE(mayFuse ? "may fuse" : "may not fuse");
        const Plan plan = planOf(top, mayFuse);
        const int kernel = producerOf(plan, top, Producer::Kind::kernel);
        const int source = producerOf(plan, picture, Producer::Kind::source);
        // Stops the test before a -1 could be cast to `std::size_t` and used as an index.
        ASSERT_GE(kernel, 0);
        ASSERT_GE(source, 0);
        EXPECT_EQ(plan.output.producer, kernel);
        // A fused kernel is run by the output's own draw, so it is still the output's producer but
        // leaves `passes` empty and is not marked as drawn.
        EXPECT_EQ(plan.fused, mayFuse ? kernel : -1);
        EXPECT_EQ(plan.passes, mayFuse ? std::vector<int>{} : std::vector<int>{kernel});
        EXPECT_EQ(plan.producers[std::size_t(kernel)].drawn, !mayFuse);
        EXPECT_EQ(plan.producers[std::size_t(kernel)].area, frame);
        // The source is last read by the first draw: the pass, or the output.
        EXPECT_EQ(plan.producers[std::size_t(source)].lastUse, 0);
    }
}

TEST(Planner, passesRunInputsFirstAndEachInputIsKeptUntilItsLastReader)
{
    ASSERT_TRUE(imageRenderingAvailable()) << gpu::Device::unavailableReason();
    const Image picture = floatPicture();
    const Image inner = halved(picture);
    // A reach of one pixel asks for columns -1 to 8 of `inner`, which has only 0 to 7.
    const Image outer = spreadOf(inner);
    const Plan plan = planOf(outer, false);
    const int first = producerOf(plan, inner, Producer::Kind::kernel);
    const int second = producerOf(plan, outer, Producer::Kind::kernel);
    EXPECT_EQ(plan.passes, (std::vector<int>{first, second}));
    // `lastUse` counts draws in order, the passes first and then the output: here 0 and 1 are the
    // passes and 2 is the output.
    EXPECT_EQ(plan.producers[std::size_t(first)].lastUse, 1);  // read by the second pass
    EXPECT_EQ(plan.producers[std::size_t(second)].lastUse, 2); // read by the output
    // The outer kernel reads a pixel either side, but no more than the inner one holds.
    EXPECT_EQ(plan.producers[std::size_t(first)].area, frame);
}

TEST(Planner, movesCropsAndClampsFoldIntoTheViewThatReadsThem)
{
    ASSERT_TRUE(imageRenderingAvailable()) << gpu::Device::unavailableReason();
    const Image picture = floatPicture();
    const Image cropped = picture.cropped({2, 1, 4, 2});
    struct Case {
        const char* what;
        Image recipe;
        std::vector<Producer::Kind> passes;
        Sampling sampling;
    };
    // A whole-pixel move still lands on pixel centres, so nearest sampling is exact; half a pixel
    // falls between two of them and needs linear.
    const Case cases[] = {
        {"the picture as it is", picture, {}, Sampling::nearest},
        {"moved by whole pixels", picture.transformed(AffineTransform::translation(3, 1)), {}, Sampling::nearest},
        {"moved by half a pixel", picture.transformed(AffineTransform::translation(0.5, 0)), {}, Sampling::linear},
        {"cropped", cropped, {}, Sampling::nearest},
        {"clamped", picture.clampedToExtent(), {}, Sampling::nearest},
        // A crop cannot be read through a turn: it is drawn first.
        {"cropped, then turned", cropped.transformed(AffineTransform::rotation(0.5)), {Producer::Kind::copy},
         Sampling::linear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Plan plan = planOf(c.recipe, true);
        std::vector<Producer::Kind> passes;
        for (int i : plan.passes) passes.push_back(plan.producers[std::size_t(i)].kind);
        EXPECT_EQ(passes, c.passes);
        // Fusing is allowed, but these recipes hold no kernel to fuse.
        EXPECT_EQ(plan.fused, -1);
        ASSERT_GE(plan.output.producer, 0);
        EXPECT_EQ(plan.output.sampling, c.sampling);
        if (c.passes.empty()) {
            EXPECT_EQ(plan.producers[std::size_t(plan.output.producer)].node, picture.node());
        }
    }
    const Plan moved = planOf(picture.transformed(AffineTransform::translation(3, 1)), true);
    // The view maps output to picture, the inverse of the move: output pixel (3, 1) reads picture
    // pixel (0, 0).
    EXPECT_EQ(moved.output.toProducer.tx, -3.0);
    EXPECT_EQ(moved.output.toProducer.ty, -1.0);
    EXPECT_EQ(planOf(cropped, true).output.crop, Extent(Rect{2, 1, 4, 2}));
    const Plan clamped = planOf(picture.clampedToExtent(), true);
    EXPECT_TRUE(clamped.output.clamp);
    EXPECT_EQ(clamped.output.clampRect, frame);
    const Plan turned = planOf(cropped.transformed(AffineTransform::rotation(0.5)), true);
    // The pass draws the crop, not the turned image; the turn stays in the output's view of it.
    EXPECT_EQ(turned.producers[std::size_t(turned.output.producer)].node, cropped.node());
}

TEST(Planner, aReaderOfManyPixelsDecodesACostlySourceOnceFirst)
{
    ASSERT_TRUE(imageRenderingAvailable()) << gpu::Device::unavailableReason();
    struct Case {
        const char* what;
        Image picture;
        bool manyReads;
        bool decodedFirst;
    };
    const Case cases[] = {
        {"sRGB bytes read many times", sRGBPicture(), true, true},
        {"sRGB bytes read once a pixel", sRGBPicture(), false, false},
        {"float values read many times", floatPicture(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image top = c.manyReads ? spreadOf(c.picture) : halved(c.picture);
        const Plan plan = planOf(top, true);
        const int kernel = producerOf(plan, top, Producer::Kind::kernel);
        // The top kernel fuses in every case, so a decoding copy is the only pass there can be.
        ASSERT_EQ(plan.fused, kernel);
        const int copy = producerOf(plan, c.picture, Producer::Kind::copy);
        EXPECT_EQ(copy >= 0, c.decodedFirst);
        EXPECT_EQ(plan.passes, c.decodedFirst ? std::vector<int>{copy} : std::vector<int>{});
        const int read = plan.producers[std::size_t(kernel)].views.at(0).producer;
        EXPECT_EQ(read, c.decodedFirst ? copy : producerOf(plan, c.picture, Producer::Kind::source));
    }
}

TEST(Planner, aKernelTheFrameDrewIsReadAgainIfItHoldsEnough)
{
    ASSERT_TRUE(imageRenderingAvailable()) << gpu::Device::unavailableReason();
    const Image inner = halved(floatPicture());
    const Image outer = spreadOf(inner);
    // The outer kernel needs all eight columns of `inner`. The second entry holds only columns 0
    // to 3, so `inner` is drawn again.
    for (const Rect& held : {frame, Rect{0, 0, 4, 4}}) {
        SCOPED_TRACE(held == frame ? "all of it" : "half of it");
        detail::MemoEntries memo;
        memo[inner.node()] = detail::MemoEntry{inner.shared(), nullptr, held, Rect{-1, -1, 0, 0}};
        const Plan plan = planOf(outer, false, 1e6, &memo);
        const int first = producerOf(plan, inner, Producer::Kind::kernel);
        const int second = producerOf(plan, outer, Producer::Kind::kernel);
        const bool reused = held == frame;
        // Compares addresses: the plan refers to the caller's entry itself.
        EXPECT_EQ(plan.producers[std::size_t(first)].memo, reused ? &memo.at(inner.node()) : nullptr);
        EXPECT_EQ(plan.producers[std::size_t(first)].drawn, !reused);
        const std::vector<int> passes = reused ? std::vector<int>{second} : std::vector<int>{first, second};
        EXPECT_EQ(plan.passes, passes);
    }
}

TEST(Planner, refusesIntermediatesBeyondTheLimitAndReachesThatAreNotNumbers)
{
    ASSERT_TRUE(imageRenderingAvailable()) << gpu::Device::unavailableReason();
    // Each 8 x 4 pass is 32 pixels; all of them together may be four times the limit.
    auto chain = [](int kernels) {
        Image image = floatPicture();
        for (int i = 0; i < kernels; ++i) image = halved(image);
        return image;
    };
    // Every ordered comparison with NaN is false, so a check of the form "larger than the limit"
    // would not catch it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<Image()> recipe;
        double maxPixels;
        std::optional<RenderError::Kind> refused;
    };
    // Both limits are inclusive. With a limit of 32 the total may reach 4 × 32 = 128: four passes
    // make exactly 128, five make 160.
    const Case cases[] = {
        {"one pass within the limit", [&] { return chain(1); }, 32, std::nullopt},
        {"one pass beyond it", [&] { return chain(1); }, 31, RenderError::Kind::tooLarge},
        {"four passes within four times the limit", [&] { return chain(4); }, 32, std::nullopt},
        {"five passes beyond it", [&] { return chain(5); }, 32, RenderError::Kind::tooLarge},
        {"a reach that is not a number",
         [&] { return spreadOf(floatPicture(), [nan](int, const Rect&) { return Rect{nan, 0, 1, 1}; }); }, 1e6,
         RenderError::Kind::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<RenderError::Kind> refused;
        try {
            // Fusing is off so that the top kernel counts as a pass too; fused, a chain of one
            // would have no pass to measure.
            planOf(c.recipe(), false, c.maxPixels);
        } catch (const PlanError& e) {
            refused = e.error.kind;
        }
        // An empty `refused` means planning went through, which is what the cases with
        // `std::nullopt` expect.
        EXPECT_EQ(refused, c.refused);
    }
}

} // namespace plannerTests
