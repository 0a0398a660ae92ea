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

// Long enough that a call waiting out its patience is told apart from one
// that returned at once, even on a loaded machine.
constexpr std::chrono::seconds patience{60};
constexpr std::chrono::seconds returnsWithin{20};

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
    const auto began = std::chrono::steady_clock::now();
    pool.finishForExit(patience);
    EXPECT_LT(std::chrono::steady_clock::now() - began, returnsWithin);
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
    // Idle threads run no job, so there is nothing to wait for.
    const auto began = std::chrono::steady_clock::now();
    pool.finishForExit(patience);
    EXPECT_LT(std::chrono::steady_clock::now() - began, returnsWithin);
}

} // namespace
} // namespace workPoolTests
} // namespace ravelmoss::foundation
