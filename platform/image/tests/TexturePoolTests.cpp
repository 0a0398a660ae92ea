#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/image/ImageContext.h"
#include "platform/image/internal/TexturePool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace texturePoolTests {

using namespace ravelmoss;
using gpu::TextureFormat;
using image::detail::TexturePool;

namespace {

// Runs `work` on the device thread, where textures are made.
template <typename F>
auto onDevice(F&& work)
{
    return gpu::Device::shared()->run(gpu::Lane::interactive, std::forward<F>(work));
}

std::size_t bytes(int w, int h, TextureFormat f)
{
    return std::size_t(w) * std::size_t(h) * std::size_t(gpu::bytesPerPixel(f));
}

} // namespace

TEST(TexturePool, aTextureGivenBackServesTheNextTakeOfItsSizeAndFormat)
{
    ASSERT_TRUE(image::imageRenderingAvailable()) << gpu::Device::unavailableReason();
    // A 100 x 50 intermediate lives in a 160 x 96 texture (the buckets of
    // 128 and 64, off their powers of two); what may reuse it.
    struct Case {
        const char* what;
        int w, h;
        TextureFormat format;
        bool exact;
        bool reused;
    };
    const Case cases[] = {
        {"the same bucket", 65, 1, TextureFormat::rgba16f, false, true},
        {"the bucket's exact size", 160, 96, TextureFormat::rgba16f, true, true},
        {"another format", 100, 50, TextureFormat::rgba32f, false, false},
        {"the next bucket", 129, 50, TextureFormat::rgba16f, false, false},
        {"an exact size inside the bucket", 100, 50, TextureFormat::rgba16f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TexturePool pool;
        onDevice([&] {
            auto first = pool.take(100, 50, TextureFormat::rgba16f);
            ASSERT_TRUE(first);
            EXPECT_EQ(first->width(), 160);
            EXPECT_EQ(first->height(), 96);
            const gpu::Texture* given = first.get();
            pool.give(std::move(first));
            EXPECT_EQ(pool.idleBytes(), bytes(160, 96, TextureFormat::rgba16f));
            auto next = c.exact ? pool.takeExact(c.w, c.h, c.format) : pool.take(c.w, c.h, c.format);
            ASSERT_TRUE(next);
            EXPECT_EQ(next.get() == given, c.reused);
            EXPECT_EQ(next->format(), c.format);
            EXPECT_GE(next->width(), c.w);
            EXPECT_GE(next->height(), c.h);
            // What was taken is no longer kept.
            EXPECT_EQ(pool.idleBytes(), c.reused ? 0 : bytes(160, 96, TextureFormat::rgba16f));
        });
    }
}

// The software renderer makes new machine code for a program whenever one of
// its textures' sides turns into a power of two or out of one: buckets that
// never are one let a picture drawn at size after size reuse the same code.
TEST(TexturePool, noSideOfAnIntermediateIsAPowerOfTwo)
{
    ASSERT_TRUE(image::imageRenderingAvailable()) << gpu::Device::unavailableReason();
    struct Case {
        int w, h;
        int bucketW, bucketH;
    };
    const Case cases[] = {
        {1, 1, 96, 96},           {64, 64, 96, 96},         {100, 50, 160, 96},   {200, 129, 256 + 32, 192},
        {257, 511, 320, 512 + 32}, {1000, 1024, 1024 + 32, 1024 + 32}, {1921, 1080, 1984, 1088},
        {4096, 3, 4096 + 32, 96},
        // Past the bucket's reach, sides stay as they are (a device may
        // take no more than 8192).
        {8192, 1, 8192, 96},
    };
    TexturePool pool;
    onDevice([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
            auto t = pool.take(c.w, c.h, TextureFormat::rgba8);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->width(), c.bucketW);
            EXPECT_EQ(t->height(), c.bucketH);
        }
    });
}

TEST(TexturePool, keepsNoMoreThanItsBudgetLettingTheLongestIdleGo)
{
    ASSERT_TRUE(image::imageRenderingAvailable()) << gpu::Device::unavailableReason();
    // 192 is a bucket of its own: a texture of it holds just those pixels.
    const std::size_t one = bytes(192, 192, TextureFormat::rgba8);
    TexturePool pool(3 * one);
    onDevice([&] {
        std::vector<std::shared_ptr<gpu::Texture>> held;
        std::vector<std::weak_ptr<gpu::Texture>> given;
        for (int i = 0; i < 4; ++i) held.push_back(pool.take(192, 192, TextureFormat::rgba8));
        for (auto& t : held) {
            ASSERT_TRUE(t);
            given.push_back(t);
        }
        for (auto& t : held) pool.give(std::move(t));
        EXPECT_EQ(pool.idleBytes(), 3 * one);
        EXPECT_TRUE(given[0].expired()) << "the first given back went when the fourth came";
        for (int i = 1; i < 4; ++i) EXPECT_FALSE(given[std::size_t(i)].expired()) << i;

        // A texture larger than the whole budget is not kept at all.
        auto large = pool.takeExact(768, 192, TextureFormat::rgba8);
        ASSERT_TRUE(large);
        std::weak_ptr<gpu::Texture> watch = large;
        pool.give(std::move(large));
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(pool.idleBytes(), 3 * one);
    });
}

// A size nobody asked for again within a moment (a still's reduction, a
// passed clip's frames) goes back at the next use of the pool, however far
// below its budget: it would otherwise stay beside an export's pictures.
TEST(TexturePool, texturesLeftIdleAWhileGoAtTheNextUse)
{
    ASSERT_TRUE(image::imageRenderingAvailable()) << gpu::Device::unavailableReason();
    TexturePool pool(std::size_t(256) << 20, std::chrono::milliseconds(100));
    std::weak_ptr<gpu::Texture> oneOff, frame;
    onDevice([&] {
        auto t = pool.takeExact(512, 384, TextureFormat::rgba32f);
        ASSERT_TRUE(t);
        oneOff = t;
        pool.give(std::move(t));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    onDevice([&] {
        auto t = pool.take(192, 192, TextureFormat::rgba8);
        ASSERT_TRUE(t);
        frame = t;
        pool.give(std::move(t));
        EXPECT_TRUE(oneOff.expired()) << "the one-off size is still kept";
        EXPECT_FALSE(frame.expired()) << "what was just given back stays for the next frame";
        EXPECT_EQ(pool.idleBytes(), bytes(192, 192, TextureFormat::rgba8));
    });
    // Left unused a while, with no take or give after it, as when frames
    // are made on the processor: asked to, the pool lets it go.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(frame.expired());
    pool.releaseStale();
    EXPECT_TRUE(frame.expired()) << "a texture left idle is still kept";
    EXPECT_EQ(pool.idleBytes(), 0u);
}

// A take that finds only stale textures lets them go before it makes its
// own: the two together would be the peak of a loaded machine, where one
// band of a large still's reduction comes after the last one's have aged.
TEST(TexturePool, staleTexturesGoBeforeANewOneIsMade)
{
    ASSERT_TRUE(image::imageRenderingAvailable()) << gpu::Device::unavailableReason();
    const auto age = std::chrono::milliseconds(5);
    TexturePool pool(std::size_t(256) << 20, age);
    onDevice([&] {
        auto band = pool.takeExact(512, 384, TextureFormat::rgba32f);
        ASSERT_TRUE(band);
        std::weak_ptr<gpu::Texture> watch = band;
        // The most that is alive from here on: the band, and what else the
        // process holds.
        const std::size_t before = gpu::Texture::liveBytes();
        gpu::Texture::resetMostLiveBytes();
        pool.give(std::move(band));
        const auto given = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - given <= 2 * age) std::this_thread::sleep_for(age);
        auto next = pool.takeExact(256, 384, TextureFormat::rgba32f);
        ASSERT_TRUE(next);
        EXPECT_TRUE(watch.expired());
        EXPECT_LE(gpu::Texture::mostLiveBytes(), before)
            << "the stale texture lived on beside the new one: "
            << (gpu::Texture::mostLiveBytes() - before) << " bytes more";
    });
}

TEST(TexturePool, releaseIdleLetsGoOfWhatItKeepsButNotOfWhatIsInUse)
{
    ASSERT_TRUE(image::imageRenderingAvailable()) << gpu::Device::unavailableReason();
    TexturePool pool;
    onDevice([&] {
        auto a = pool.take(192, 192, TextureFormat::rgba8);
        auto b = pool.take(192, 192, TextureFormat::rgba8);
        auto inUse = pool.take(192, 192, TextureFormat::rgba8);
        ASSERT_TRUE(a && b && inUse);
        std::weak_ptr<gpu::Texture> watchA = a, watchB = b;
        pool.give(std::move(a));
        pool.give(std::move(b));
        pool.releaseIdle();
        EXPECT_EQ(pool.idleBytes(), 0u);
        EXPECT_TRUE(watchA.expired());
        EXPECT_TRUE(watchB.expired());
        // A texture in use while the pool let go comes back as before.
        const gpu::Texture* held = inUse.get();
        pool.give(std::move(inUse));
        EXPECT_EQ(pool.idleBytes(), bytes(192, 192, TextureFormat::rgba8));
        EXPECT_EQ(pool.take(192, 192, TextureFormat::rgba8).get(), held);
    });
}

} // namespace texturePoolTests
