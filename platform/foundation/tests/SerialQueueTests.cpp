#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace serialQueueTests {

using ravelmoss::foundation::SerialQueue;

TEST(SerialQueue, RunsJobsOneAtATimeInSubmissionOrderOffTheCallersThread)
{
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> ranElsewhere{true};
    {
        SerialQueue queue("Test.order");
        EXPECT_EQ(queue.label(), "Test.order");
        for (int i = 0; i < 200; ++i) {
            queue.async([&, i] {
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                if (std::this_thread::get_id() == caller)
                    ranElsewhere = false;
                order.push_back(i);
                running.fetch_sub(1);
            });
        }
        // Destruction waits for what was already submitted.
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(ranElsewhere);
}

TEST(SerialQueue, SyncWaitsForTheJobAndKnowsItsOwnThread)
{
    SerialQueue queue("Test.sync");
    EXPECT_FALSE(queue.isCurrent());
    std::atomic<int> value{0};
    queue.async([&] { value = 1; });
    bool inside = false;
    queue.sync([&] {
        inside = queue.isCurrent();
        value = value * 10 + 2;
    });
    EXPECT_EQ(value, 12);
    EXPECT_TRUE(inside);
}

TEST(SerialQueue, AJobMayDropTheLastReferenceToItsQueue)
{
    auto queue = std::make_shared<SerialQueue>("Test.self");
    std::weak_ptr<SerialQueue> watched = queue;
    std::atomic<bool> done{false};
    auto* raw = queue.get();
    std::shared_ptr<SerialQueue> held = queue;
    queue.reset();
    raw->async([&] {
        held.reset();
        done = true; // the last thing the job touches of this test
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done) << "the job ran";
    EXPECT_TRUE(watched.expired()) << "the queue went with its last reference";
}

} // namespace serialQueueTests
