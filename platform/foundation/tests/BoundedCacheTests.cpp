#include "platform/foundation/BoundedCache.h"
#include "platform/foundation/MediaBudget.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(MediaBudget, ScrubbingDecodersGetFewerThreadsThanPlaybackOnes)
{
    for (int cores : {1, 2, 4, 8, 32}) {
        ravelmoss::foundation::MediaBudget budget;
        budget.cores = cores;
        EXPECT_GE(budget.decodeThreads(true), 1) << cores;
        EXPECT_LE(budget.decodeThreads(true), budget.decodeThreads(false)) << cores;
        EXPECT_LE(budget.decodeThreads(false), std::max(1, cores / 2)) << cores;
        EXPECT_GE(budget.encodeThreads(), 1) << cores;
    }
    EXPECT_GT(ravelmoss::foundation::MediaBudget::shared().trackCacheBytes(), 0u);
}
