#include "platform/foundation/BoundedCache.h"
#include "platform/foundation/MediaBudget.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace boundedCacheTests {

using ravelmoss::foundation::BoundedCache;

TEST(BoundedCache, EvictsTheLeastRecentlyUsedByCost)
{
    BoundedCache<int, std::string> cache(10);
    cache.insert(1, "one", 4);
    cache.insert(2, "two", 4);
    EXPECT_EQ(cache.value(1), "one"); // 1 is now the most recent
    cache.insert(3, "three", 4);      // 14 > 10: the oldest, 2, goes
    EXPECT_FALSE(cache.value(2));
    EXPECT_EQ(cache.value(1), "one");
    EXPECT_EQ(cache.value(3), "three");
    EXPECT_EQ(cache.totalCost(), 8u);

    cache.insert(1, "uno", 2); // replacing frees the old cost
    EXPECT_EQ(cache.totalCost(), 6u);
    EXPECT_EQ(cache.value(1), "uno");

    cache.insert(9, "huge", 11); // never fits: not kept, nothing else lost
    EXPECT_FALSE(cache.value(9));
    EXPECT_EQ(cache.count(), 2u);
}

TEST(BoundedCache, FindsByPredicateAndCountsItAsAUse)
{
    BoundedCache<int, int> cache(2);
    cache.insert(10, 100);
    cache.insert(20, 200);
    EXPECT_EQ(cache.find([](int key, int) { return key < 15; }), 100);
    cache.insert(30, 300); // 20 is the least recent after the find
    EXPECT_FALSE(cache.value(20));
    EXPECT_EQ(cache.value(10), 100);
    EXPECT_FALSE(cache.find([](int, int value) { return value == 5; }));
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
}

TEST(BoundedCache, ValueOrMakeMakesOnlyOnAMissAndEvictsTheOldestUse)
{
    BoundedCache<double, int> cache(2);
    int made = 0;
    auto make = [&made] { return ++made; };
    EXPECT_EQ(cache.valueOrMake(1.0, make), 1);
    EXPECT_EQ(cache.valueOrMake(1.0, make), 1);
    EXPECT_EQ(cache.valueOrMake(3.0, make), 2);
    EXPECT_EQ(cache.valueOrMake(1.0, make), 1); // 3 is now the least recent
    // A smaller key arriving last must not evict by key order: the least
    // recently used, 3, goes.
    EXPECT_EQ(cache.valueOrMake(0.5, make), 3);
    EXPECT_EQ(cache.valueOrMake(1.0, make), 1);
    EXPECT_FALSE(cache.value(3.0));
    EXPECT_EQ(made, 3);
}

TEST(MediaBudget, ScrubbingDecodersGetFewerThreadsThanPlaybackOnes)
{
    for (int cores : {1, 2, 4, 8, 16, 32, 64}) {
        ravelmoss::foundation::MediaBudget budget;
        budget.cores = cores;
        EXPECT_GE(budget.decodeThreads(true), 1) << cores;
        EXPECT_LE(budget.decodeThreads(true), budget.decodeThreads(false)) << cores;
        // An export's decoders do not grow with the machine: each frame
        // thread holds pictures beside the encoder's, the most for the
        // largest pictures.
        const std::size_t hd = std::size_t(1920) * 1088 * 3 / 2, uhd = std::size_t(3840) * 2176 * 3 / 2;
        // At most half the machine; but never a lone thread for UHD where
        // there are two cores: one thread decodes a phone's UHD HEVC at
        // some 17 fps.
        for (std::size_t picture : {std::size_t(0), hd, 2 * hd})
            EXPECT_LE(budget.decodeThreads(false, picture), std::max(1, cores / 2)) << cores;
        EXPECT_LE(budget.decodeThreads(false, 2 * uhd), std::max(std::min(cores, 2), cores / 2)) << cores;
        EXPECT_GE(budget.decodeThreads(false, 2 * uhd), std::min(cores, 2)) << cores;
        EXPECT_GE(budget.decodeThreads(false, 2 * uhd), budget.decodeThreads(false, hd)) << cores;
        for (std::size_t picture : {hd, 2 * hd, uhd}) {
            EXPECT_GE(budget.readingDecodeThreads(picture), 1) << cores;
            EXPECT_LE(budget.readingDecodeThreads(picture), budget.decodeThreads(false)) << cores;
            EXPECT_LE(budget.readingDecodeThreads(picture), std::max(1, cores / 2)) << cores;
        }
        EXPECT_LE(budget.readingDecodeThreads(hd), 4) << cores;
        // 1080p at 10 bits (an HLG phone clip) decodes as 1080p at 8 does.
        EXPECT_EQ(budget.readingDecodeThreads(2 * hd), budget.readingDecodeThreads(hd)) << cores;
        EXPECT_LE(budget.readingDecodeThreads(uhd), 2) << cores;
        EXPECT_GE(budget.encodeThreads(), 1) << cores;
    }
    const auto& shared = ravelmoss::foundation::MediaBudget::shared();
    // A scrubbing cache holds a 1080p 8-bit frame or more, and less than a playback one.
    EXPECT_GE(shared.trackCacheBytes(true), std::size_t(1920) * 1080 * 3 / 2);
    EXPECT_LT(shared.trackCacheBytes(true), shared.trackCacheBytes(false));
}

TEST(MediaBudget, H264FrameThreadsStopGrowingWithTheCoresAt1080pAndAbove)
{
    // Each x264 frame thread holds about 25 MB at 1080p (40 MB at UHD); an
    // export at 1080p peaks near 1.1 GB with eight, so a machine of 16 or
    // 32 cores must not add a frame thread a core.
    struct Case {
        int cores, width, height, threads;
    };
    const Case cases[] = {
        {1, 1920, 1080, 1},   {2, 1920, 1080, 2},   {6, 1920, 1080, 6},   {8, 1920, 1080, 8},
        {12, 1920, 1080, 8},  {16, 1920, 1080, 8},  {32, 1920, 1080, 8},  {128, 1920, 1080, 8},
        {16, 1080, 1920, 8},  // portrait, the same pixels
        {16, 3840, 2160, 8},  {32, 3840, 2160, 8},  {64, 7680, 4320, 8},  {4, 3840, 2160, 4},
        // Smaller pictures weigh less a thread: up to sixteen.
        {16, 1280, 720, 16},  {32, 1280, 720, 16},  {12, 1280, 720, 12},  {32, 640, 360, 16},
        {32, 1440, 1080, 10}, // 8 × 1920 ÷ 1440 = 10.7 pictures' worth
    };
    for (const Case& c : cases) {
        ravelmoss::foundation::MediaBudget budget;
        budget.cores = c.cores;
        EXPECT_EQ(budget.h264EncodeThreads(c.width, c.height), c.threads)
            << c.cores << " cores, " << c.width << "x" << c.height;
    }
    // A degenerate size is one picture, not a division by zero.
    ravelmoss::foundation::MediaBudget budget;
    budget.cores = 32;
    EXPECT_EQ(budget.h264EncodeThreads(0, 0), 16);
}

TEST(MediaBudget, CountsOnlyTheCoresTheProcessMayRunOn)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "needs two usable cores";
    std::vector<int> two;
    for (int cpu = 0; cpu < CPU_SETSIZE && two.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &all))
            two.push_back(cpu);

    // As under `taskset -c a,b` on a larger machine: the budget sees two
    // cores, so an encoder leaves one for rendering, a playback decoder
    // takes one frame thread (two for UHD) and an export's decoder one, not
    // a share of every core in the machine.
    ravelmoss::foundation::MediaBudget budget;
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : two)
            CPU_SET(cpu, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        budget = ravelmoss::foundation::MediaBudget::measure();
    }).join();
    EXPECT_EQ(budget.cores, 2);
    EXPECT_EQ(budget.encodeThreads(), 1);
    EXPECT_EQ(budget.decodeThreads(false), 1);
    EXPECT_EQ(budget.decodeThreads(false, std::size_t(3840) * 2176 * 3), 2);
    EXPECT_EQ(budget.readingDecodeThreads(ravelmoss::foundation::MediaBudget::hdPictureBytes), 1);
}

} // namespace boundedCacheTests
