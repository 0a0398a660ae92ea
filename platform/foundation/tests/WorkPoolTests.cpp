#include "platform/foundation/WorkPool.h"

#include "base/testing/Deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace ravelmoss::foundation {
namespace workPoolTests {
namespace {

TEST(WorkPool, FinishingForExitStopsRunningJobsAndDropsWaitingOnes)
{
    WorkPool pool("test", 1, false);
    std::promise<void> started;
    std::atomic<bool> stoppedEarly = false, waitingRan = false, ended = false;
    const std::atomic<bool>* ending = pool.endingFlag();
    ASSERT_FALSE(ending->load());

    // A long job that polls the flag, like a reversed copy between frames.
    pool.async([&] {
        started.set_value();
        while (!ending->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stoppedEarly = true;
        ended = true;
    });
    // The only thread is busy, so this one waits in the queue.
    pool.async([&] { waitingRan = true; });
    ravelmoss::testing::waitFor(started.get_future(), "the long job to start");

    // Generous patience: the job stops as soon as it sees the flag, and the
    // call returns when it has ended, not when the patience runs out.
    pool.finishForExit(std::chrono::minutes(5));
    EXPECT_TRUE(ending->load());
    EXPECT_TRUE(stoppedEarly);
    EXPECT_TRUE(ended) << "returned before the running job ended";
    EXPECT_FALSE(waitingRan);
}

TEST(WorkPool, FinishingAnIdlePoolReturnsAtOnce)
{
    WorkPool pool("test", 2, false);
    std::promise<int> answer;
    pool.async([&] { answer.set_value(7); });
    EXPECT_EQ(ravelmoss::testing::waitFor(answer.get_future(), "the job's answer"), 7);
    pool.finishForExit(std::chrono::minutes(5)); // would hang the test if it waited for idle threads
    SUCCEED();
}

} // namespace
} // namespace workPoolTests
} // namespace ravelmoss::foundation
