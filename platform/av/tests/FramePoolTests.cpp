#include "platform/av/internal/FramePool.h"
#include "platform/av/internal/TrackDecoder.h"
#include "platform/av/tests/MediaFixture.h"
#include "platform/foundation/MediaBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <random>
#include <thread>

namespace framePoolTests {

using namespace ravelmoss;
using namespace ravelmoss::av;
namespace fx = ravelmoss::av::fixtures;

namespace {

// 192×108 with B-frames: three times the shared movies' size.
void addLargeMovie()
{
    fx::Movie large;
    large.width = 192;
    large.height = 108;
    large.bFrames = 2;
    fx::library().add("large", large);
}

std::unique_ptr<TrackDecoder> decoderOf(const std::string& name, bool scrubbing, std::shared_ptr<FramePool> pool)
{
    auto asset = Asset::open(fx::library().path(name));
    EXPECT_TRUE(asset) << name;
    if (!asset)
        return nullptr;
    const AssetTrack* track = (*asset)->tracks(MediaType::video).at(0);
    const int threads = foundation::MediaBudget::shared().decodeThreads(scrubbing);
    auto decoder = TrackDecoder::make(*asset, track->trackID, threads, nullptr, std::move(pool));
    EXPECT_TRUE(decoder) << name;
    return decoder ? std::move(decoder).value() : nullptr;
}

} // namespace

// Recycled pictures are not cleared: a frame decoded into memory that held
// another frame, of another size or layout, must still come out whole. The
// decoders of four movies share one pool and are asked, in turns, for their
// frames in a shuffled order (seeks back and forth) and then in order; every
// frame is dropped once checked, so later ones decode into recycled memory.
TEST(FramePool, RecycledPicturesDecodeRightAcrossSeeksSizesAndLayouts)
{
    addLargeMovie();
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {{"plain", 64, 36}, {"large", 192, 108}, {"odd", 63, 35}, {"tenbit", 64, 36}};

    auto pool = FramePool::make(std::size_t(64) << 20);
    std::mt19937 random(11);
    std::vector<std::unique_ptr<TrackDecoder>> decoders;
    std::vector<std::vector<int>> orders;
    for (const Case& c : cases) {
        for (bool scrubbing : {false, true}) {
            decoders.push_back(decoderOf(c.name, scrubbing, pool));
            ASSERT_TRUE(decoders.back()) << c.name;
            std::vector<int> order(std::size_t(fx::library().movies.at(c.name).frameCount));
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), random);
            std::vector<int> sequential(order.size());
            std::iota(sequential.begin(), sequential.end(), 0);
            order.insert(order.end(), sequential.begin(), sequential.end());
            orders.push_back(std::move(order));
        }
    }
    std::int64_t decoded = 0;
    for (std::size_t step = 0; step < orders[0].size(); ++step) {
        for (std::size_t d = 0; d < decoders.size(); ++d) {
            const Case& c = cases[d / 2];
            if (step >= orders[d].size())
                continue;
            const int index = orders[d][step];
            auto frame = decoders[d]->frameAt(Time(index, 30));
            ASSERT_TRUE(frame) << c.name << " " << index;
            EXPECT_EQ(fx::frameIndex(frame->frame.get()), index) << c.name << " step " << step;
            EXPECT_EQ(frame->frame->width, c.width) << c.name;
            EXPECT_EQ(frame->frame->height, c.height) << c.name;
        }
    }
    for (const auto& decoder : decoders)
        decoded += decoder->decodedFrameCount();
    const FramePool::Statistics statistics = pool->statistics();
    // Each decoder holds a few pictures at once (its frame threads and
    // references); everything else decodes into memory handed back before.
    EXPECT_GT(statistics.reused, 4 * statistics.allocated) << statistics.allocated << " made for " << decoded;
}

// A picture keeps its memory, and the pool, after its decoder has closed and
// the pool's owner has let go; the last picture frees the pool.
TEST(FramePool, PicturesOutliveTheirDecoderAndPool)
{
    auto pool = FramePool::make(std::size_t(1) << 20);
    std::weak_ptr<FramePool> watched = pool;
    auto decoder = decoderOf("bframes", false, pool);
    ASSERT_TRUE(decoder);
    std::vector<std::shared_ptr<const AVFrame>> kept;
    for (int i = 0; i < 20; ++i) {
        auto frame = decoder->frameAt(Time(i, 30));
        ASSERT_TRUE(frame);
        kept.push_back(frame->frame);
    }
    decoder.reset();
    pool.reset();
    EXPECT_FALSE(watched.expired());
    // Another decoder on the shared pool writes over whatever it recycles.
    auto other = decoderOf("plain", false, nullptr);
    ASSERT_TRUE(other);
    for (int i = 29; i >= 0; --i)
        ASSERT_TRUE(other->frameAt(Time(i, 30)));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(fx::frameIndex(kept[std::size_t(i)].get()), i);
    kept.clear();
    EXPECT_TRUE(watched.expired());
}

// Returned memory beyond the idle limit goes back to the system, the longest
// idle first, and what stays is reused.
TEST(FramePool, KeepsNoMoreIdleMemoryThanItsLimit)
{
    const std::size_t limit = 256 * 1024;
    auto pool = FramePool::make(limit);
    addLargeMovie();
    {
        auto decoder = decoderOf("large", false, pool);
        ASSERT_TRUE(decoder);
        std::vector<std::shared_ptr<const AVFrame>> kept;
        for (int i = 0; i < 20; ++i) {
            auto frame = decoder->frameAt(Time(i, 30));
            ASSERT_TRUE(frame);
            kept.push_back(frame->frame);
        }
    }
    const FramePool::Statistics statistics = pool->statistics();
    EXPECT_GT(statistics.idleBytes, 0u);
    EXPECT_LE(statistics.idleBytes, limit);
}

// Memory a passed clip gave back is of no use to the clips of other sizes
// after it: once left idle a while, it goes back to the system at the next
// use of the pool, however far below the byte limit it is.
TEST(FramePool, MemoryLeftIdleAWhileGoesBack)
{
    auto pool = FramePool::make(std::size_t(64) << 20, std::chrono::milliseconds(100));
    addLargeMovie();
    {
        auto decoder = decoderOf("large", false, pool);
        ASSERT_TRUE(decoder);
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(decoder->frameAt(Time(i, 30)));
    }
    const std::size_t idleBefore = pool->statistics().idleBytes;
    ASSERT_GT(idleBefore, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    auto decoder = decoderOf("plain", false, pool);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->frameAt(Time(0, 30)));
    const FramePool::Statistics statistics = pool->statistics();
    // The small movie's own pictures are a fraction of the large one's.
    EXPECT_LT(statistics.idleBytes, idleBefore / 2) << "the large movie's pictures are still kept";
}

} // namespace framePoolTests
