#include "core/render/KeyedCache.h"

#include "base/testing/Deadline.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace ravelmoss {
namespace keyedCacheTests {
namespace {

struct Thing {
    int made;
};

std::vector<int> keysOf(const KeyedCache<int, Thing>& cache)
{
    std::vector<int> out;
    for (const auto& e : cache.entries()) out.push_back(e.first);
    return out;
}

TEST(KeyedCache, keepsTheNewestInInsertionOrder)
{
    KeyedCache<int, Thing> cache(4);
    int builds = 0;
    auto make = [&builds] { return std::make_shared<Thing>(Thing{++builds}); };
    for (int k = 1; k <= 5; ++k) cache.value(k, make);
    EXPECT_EQ(keysOf(cache), (std::vector<int>{2, 3, 4, 5}));
    auto two = cache.value(2, make);
    EXPECT_EQ(two->made, 2);
    EXPECT_EQ(builds, 5);
    EXPECT_EQ(keysOf(cache), (std::vector<int>{2, 3, 4, 5})); // a hit does not reorder
    // First in, first out: with limit 2, A and B, a hit on A, then C leaves B and C.
    KeyedCache<int, Thing> small(2);
    small.value(1, make);
    small.value(2, make);
    small.value(1, make);
    small.value(3, make);
    EXPECT_EQ(keysOf(small), (std::vector<int>{2, 3}));
}

TEST(KeyedCache, aCostLimitEvictsTheOldestUntilTheRestFit)
{
    // Things cost their `made` number: limits of 10 entries and a cost of 6.
    KeyedCache<int, Thing> cache(10, 6, [](const Thing& t) { return std::size_t(t.made); });
    struct Step {
        int key, cost;
        std::vector<int> kept;
    } const steps[] = {
        {1, 1, {1}},
        {2, 2, {1, 2}},
        {3, 3, {1, 2, 3}}, // 6: fits exactly
        {4, 4, {4}},       // 10: dropping 1, 2 and 3 leaves 4
        {5, 7, {}},        // 11: dropping 4 leaves 7, alone over the limit
    };
    for (const Step& s : steps) {
        auto got = cache.value(s.key, [&] { return std::make_shared<Thing>(Thing{s.cost}); });
        ASSERT_TRUE(got);
        EXPECT_EQ(got->made, s.cost) << "the asker gets its value, kept or not";
        EXPECT_EQ(keysOf(cache), s.kept) << "after key " << s.key;
    }
    // The count limit still holds beside the cost.
    KeyedCache<int, Thing> counted(2, 100, [](const Thing&) { return std::size_t(1); });
    for (int k = 0; k < 4; ++k) counted.value(k, [] { return std::make_shared<Thing>(Thing{0}); });
    EXPECT_EQ(keysOf(counted), (std::vector<int>{2, 3}));
    EXPECT_THROW((KeyedCache<int, Thing>(2, 10, nullptr)), std::invalid_argument);
}

TEST(KeyedCache, aFailedBuildStoresNothingAndIsTriedAgain)
{
    KeyedCache<int, Thing> cache(3);
    int tries = 0;
    EXPECT_EQ(cache.value(7, [&] { ++tries; return std::shared_ptr<Thing>(); }), nullptr);
    EXPECT_TRUE(cache.entries().empty());
    EXPECT_TRUE(cache.value(7, [&] { ++tries; return std::make_shared<Thing>(Thing{1}); }));
    EXPECT_EQ(tries, 2);
}

TEST(KeyedCache, floatKeysWithNaNNeverMatch)
{
    KeyedCache<std::array<float, 4>, Thing> cache(3);
    int builds = 0;
    auto make = [&builds] { return std::make_shared<Thing>(Thing{++builds}); };
    const std::array<float, 4> key{1, 2, std::nanf(""), 4};
    cache.value(key, make);
    cache.value(key, make);
    EXPECT_EQ(builds, 2);
    cache.value({1, 2, 3, 4}, make);
    cache.value({1, 2, 3, 4}, make);
    EXPECT_EQ(builds, 3);
}

TEST(KeyedCache, trimming)
{
    using Cache = KeyedCache<int, Thing>;
    std::vector<Cache::Entry> entries;
    for (int k = 0; k < 3; ++k) entries.emplace_back(k, std::make_shared<Thing>(Thing{k}));
    EXPECT_TRUE(Cache::trimmed(0, entries).empty());
    EXPECT_EQ(Cache::trimmed(5, entries), entries);
    auto two = Cache::trimmed(2, entries);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].first, 1);
    EXPECT_EQ(two[1].first, 2);
    EXPECT_THROW(Cache::trimmed(-1, entries), std::invalid_argument);
    EXPECT_THROW(Cache(-1), std::invalid_argument);
}

// Whether a thread of this process is blocked (asleep in the kernel), read
// from /proc: how a test knows that a second caller has reached the cache's
// lock, or a gate, without guessing at a time.
bool blocked(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state == 'S' || state == 'D';
}

TEST(KeyedCache, twoThreadsAskingForOneKeyBuildItOnce)
{
    KeyedCache<int, Thing> cache(3);
    std::atomic<int> builds = 0;
    std::promise<void> firstBuildStarted;
    std::promise<void> gate;
    const std::shared_future<void> open = gate.get_future().share();
    // Every build waits at the gate, so the second caller arrives while the
    // first build is still under way, however the threads are scheduled.
    auto gatedMake = [&] {
        if (++builds == 1) firstBuildStarted.set_value();
        open.wait();
        return std::make_shared<Thing>(Thing{builds.load()});
    };
    std::shared_ptr<Thing> seen[2];
    std::thread a([&] { seen[0] = cache.value(1, gatedMake); });
    testing::waitFor(firstBuildStarted.get_future(), "the first build to start");
    std::atomic<pid_t> second = 0;
    std::thread b([&] {
        second = pid_t(::gettid());
        seen[1] = cache.value(1, gatedMake);
    });
    // The second caller now sleeps either on the cache's lock or, if the
    // cache let it build too, at the gate.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool secondWaits = false;
    while (!secondWaits && std::chrono::steady_clock::now() < deadline) {
        secondWaits = second != 0 && blocked(second);
        if (!secondWaits) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gate.set_value();
    {
        testing::Deadline deadline("the two callers");
        a.join();
        b.join();
    }
    ASSERT_TRUE(secondWaits) << "the second caller never came to wait within 30 s";
    EXPECT_EQ(builds.load(), 1);
    EXPECT_EQ(seen[0], seen[1]);
    // A caller may search and build under the lock itself.
    const std::size_t n = cache.withEntries([](auto& entries) { return entries.size(); });
    EXPECT_EQ(n, 1u);
    // Whatever it appends, the cache keeps to its limit.
    cache.withEntries([](auto& entries) {
        for (int k = 10; k < 15; ++k) entries.emplace_back(k, std::make_shared<Thing>(Thing{k}));
    });
    EXPECT_EQ(keysOf(cache), (std::vector<int>{12, 13, 14}));
}

} // namespace
} // namespace keyedCacheTests
} // namespace ravelmoss
