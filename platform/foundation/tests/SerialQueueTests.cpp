/*
 * Checks a queue that runs its jobs one after another away from the caller's thread, including
 * when its last owner lets go inside a job and when the program waits for it at exit. Jobs use the
 * tests' locals by reference, so each test waits for them: by destroying the queue, by sync, by
 * polling a flag or through finishAllForExit. That last call is static and covers the queues of
 * the whole process, so a job left blocked elsewhere would count against it.
 */
#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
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
                // fetch_add returns the count before this job, so anything but 0 means another job
                // was still inside.
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                if (std::this_thread::get_id() == caller)
                    ranElsewhere = false;
                // The vector has no lock: it relies on jobs not overlapping, and is read only
                // after the queue is destroyed.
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
    // 1 * 10 + 2 shows the earlier job ran first; the other order would give 2, or 1 once the
    // async job followed.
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
        // Destroys the queue on its own thread, which cannot join itself.
        held.reset();
        done = true; // the last thing the job touches of this test
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done) << "the job ran";
    EXPECT_TRUE(watched.expired()) << "the queue went with its last reference";
}

// Holds the jobs it is handed until opened.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    void pass()
    {
        std::unique_lock guard(lock);
        // The predicate lets a job through when the gate was opened before it arrived, and sends
        // it back to sleep on a spurious wake.
        opened.wait(guard, [&] { return open; });
    }
    void openUp()
    {
        std::lock_guard guard(lock);
        open = true;
        opened.notify_all();
    }
};

TEST(SerialQueue, FinishingForExitWaitsForARunningJobWithinItsPatience)
{
    // Declared before the queue so that it is destroyed after it, as the job still uses it.
    Gate gate;
    std::atomic<int> finished{0};
    SerialQueue owned("Test.exit.owned");
    owned.async([&] {
        gate.pass();
        ++finished;
    });
    // Still blocked: the wait gives up after its patience and says so.
    EXPECT_FALSE(SerialQueue::finishAllForExit(std::chrono::milliseconds(50)))
        << "a job still runs";
    EXPECT_EQ(finished, 0);
    gate.openUp();
    ASSERT_TRUE(SerialQueue::finishAllForExit(std::chrono::seconds(10)))
        << "every queue's jobs ran within the deadline";
    EXPECT_EQ(finished, 1);
}

// A queue whose last owner goes from its own job has its thread run on,
// detached, through the jobs submitted after: nobody joins it.
TEST(SerialQueue, FinishingForExitWaitsForAQueueLetGoFromItsOwnJob)
{
    Gate gate;
    std::atomic<int> finished{0};
    std::shared_ptr<SerialQueue> orphan = std::make_shared<SerialQueue>("Test.exit.behind");
    SerialQueue* raw = orphan.get();
    // The job holds the only reference, and is mutable so that it can reset it.
    raw->async([&, held = std::move(orphan)]() mutable {
        gate.pass();
        held.reset(); // the queue goes; the jobs behind still run
    });
    // The closed gate keeps the first job from releasing the queue, so raw stays valid while these
    // are submitted.
    for (int i = 0; i < 3; ++i)
        raw->async([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++finished;
        });
    gate.openUp();
    ASSERT_TRUE(SerialQueue::finishAllForExit(std::chrono::seconds(10)))
        << "the detached queue's jobs ran within the deadline";
    EXPECT_EQ(finished, 3);
}

} // namespace serialQueueTests
