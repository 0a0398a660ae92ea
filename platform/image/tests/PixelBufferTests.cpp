#include "platform/image/PixelBuffer.h"
#include "platform/image/PooledMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace pixelBufferTests {

using namespace ravelmoss;
using namespace ravelmoss::image;

TEST(PixelBuffer, planesFollowTheFormat)
{
    struct Case { PixelFormat format; int planes; int chromaWidth; int chromaHeight; int chromaBytes; };
    const Case cases[] = {
        {PixelFormat::bgra8, 1, 0, 0, 0},
        {PixelFormat::nv12, 2, 3, 2, 2},
        {PixelFormat::p010, 2, 3, 2, 4},
        {PixelFormat::yuv420p, 3, 3, 2, 1},
        {PixelFormat::yuv422p10, 3, 3, 3, 2},
        {PixelFormat::yuv444p, 3, 5, 3, 1},
    };
    for (const Case& c : cases) {
        PixelBuffer b = PixelBuffer::allocate(5, 3, c.format, ColorTags::bt709()); // odd sizes round chroma up
        ASSERT_FALSE(b.isNull());
        EXPECT_EQ(b.planeCount(), c.planes);
        if (c.planes > 1) {
            EXPECT_EQ(b.planeWidth(1), c.chromaWidth);
            EXPECT_EQ(b.planeHeight(1), c.chromaHeight);
            EXPECT_EQ(b.bytesPerSample(1), c.chromaBytes);
            EXPECT_GE(b.stride(1), c.chromaWidth * c.chromaBytes);
        }
        // Every row of every plane is writable without touching another plane.
        for (int p = 0; p < b.planeCount(); ++p)
            for (int y = 0; y < b.planeHeight(p); ++y)
                std::fill_n(b.row(p, y), b.planeWidth(p) * b.bytesPerSample(p), std::uint8_t(p + 1));
        for (int p = 0; p < b.planeCount(); ++p) EXPECT_EQ(*b.row(p, b.planeHeight(p) - 1), p + 1);
    }
}

TEST(PixelBuffer, refusesDegenerateAndHugeSizes)
{
    EXPECT_TRUE(PixelBuffer::allocate(0, 10, PixelFormat::bgra8).isNull());
    EXPECT_TRUE(PixelBuffer::allocate(10, -1, PixelFormat::bgra8).isNull());
    EXPECT_TRUE(PixelBuffer::allocate(1 << 20, 1 << 20, PixelFormat::rgbaFloat).isNull());
    EXPECT_TRUE(PixelBuffer::wrap(4, 4, PixelFormat::nv12, {Plane{nullptr, 4}}, nullptr).isNull());
}

TEST(PixelBuffer, wrappedMemoryLivesAsLongAsAnyCopy)
{
    auto memory = std::make_shared<std::vector<std::uint8_t>>(16, 9);
    std::weak_ptr<std::vector<std::uint8_t>> watch = memory;
    PixelBuffer copy;
    {
        PixelBuffer b = PixelBuffer::wrap(2, 2, PixelFormat::bgra8, {Plane{memory->data(), 8}}, memory);
        memory.reset();
        copy = b;
    }
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(copy.data()[0], 9);
    copy = PixelBuffer();
    EXPECT_TRUE(watch.expired());
}

// The pool follows the sizes in use now: once it is full of one size (the
// largest pictures it ever saw), a buffer of another size still comes back
// to it, the longest idle leave, and the next buffer of that size reuses it.
TEST(PixelBuffer, thePoolKeepsTheSizesInUseNow)
{
    PooledMemory::releaseIdle();
    const auto idle = [] { return PooledMemory::now().idlePixelBufferBytes; };
    {
        // 36 × 8 MB, more than any budget of idle pictures; never written,
        // so never resident.
        std::vector<PixelBuffer> large;
        for (int i = 0; i < 36; ++i)
            large.push_back(PixelBuffer::allocate(1024, 512, PixelFormat::rgbaFloat));
    }
    const std::size_t full = idle();
    ASSERT_GT(full, 0u);
    ASSERT_LT(full, std::size_t(36) * 8 << 20) << "the pool is bounded";
    {
        PixelBuffer small = PixelBuffer::allocate(640, 360, PixelFormat::bgra8);
    }
    const std::size_t withSmall = idle();
    EXPECT_LE(withSmall, full);
    PixelBuffer again = PixelBuffer::allocate(640, 360, PixelFormat::bgra8);
    EXPECT_LT(idle(), withSmall) << "the small buffer was kept and is reused";
    PooledMemory::releaseIdle();
    EXPECT_EQ(idle(), 0u);
}

// A size nobody asks for again within moments (an export's passed clip, a
// still's reduction) is not held until the budget pushes it out: it goes at
// the pool's next use once idle past the pool's age. A size asked for again
// within a slow frame's time is still there to be reused.
TEST(PixelBuffer, buffersLeftIdlePastTheirAgeGoBackButOneFramesWaitDoesNot)
{
    PooledMemory::releaseIdle();
    const auto idle = [] { return PooledMemory::now().idlePixelBufferBytes; };
    const std::size_t large = std::size_t(8) << 20;
    {
        PixelBuffer picture = PixelBuffer::allocate(1024, 512, PixelFormat::rgbaFloat);
    }
    ASSERT_GE(idle(), large);
    // A drawn 1080p frame on a processor: the next one asks again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        PixelBuffer small = PixelBuffer::allocate(64, 36, PixelFormat::bgra8);
    }
    EXPECT_GE(idle(), large) << "a size in use a frame ago went back";
    {
        PixelBuffer again = PixelBuffer::allocate(1024, 512, PixelFormat::rgbaFloat);
        EXPECT_LT(idle(), large) << "the kept buffer was not reused";
    }
    // Idle well past the pool's age, and no longer than half a second:
    // what an export's passed clip left goes before it weighs on a peak.
    ASSERT_LE(PooledMemory::idleAge, std::chrono::milliseconds(500));
    std::this_thread::sleep_for(PooledMemory::idleAge + std::chrono::milliseconds(100));
    PixelBuffer small = PixelBuffer::allocate(64, 36, PixelFormat::bgra8);
    EXPECT_LT(idle(), large) << "the large buffer left idle is still kept";
}

} // namespace pixelBufferTests
