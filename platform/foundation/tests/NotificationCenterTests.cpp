/*
 * Checks how posts reach observers, matched by name and object and run either on the poster's
 * thread or on the main one, until the observation returned by addObserver ends. It also checks
 * delayed jobs on the main queue. Work queued from another thread runs only when the test turns
 * the event loop, so the tests that need it create the application object first.
 */
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/tests/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace notificationCenterTests {

using namespace ravelmoss::foundation;
using Delivery = NotificationCenter::Delivery;

TEST(NotificationCenter, DeliversByNameAndObjectUntilTheObservationEnds)
{
    NotificationCenter centre;
    int first = 0, second = 0;
    std::vector<const void*> anyObject;
    // The counter's address doubles as the object to match; the centre is handed it as a plain
    // pointer.
    auto forFirst = centre.addObserver("Thing.didChange", &first, Delivery::postingThread,
                                       [&](const auto&) { ++first; });
    auto forAny = centre.addObserver("Thing.didChange", nullptr, Delivery::postingThread,
                                     [&](const auto& n) { anyObject.push_back(n.object); });
    centre.post("Thing.didChange", &first);
    centre.post("Thing.didChange", &second);
    centre.post("Other.didChange", &first);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(anyObject, (std::vector<const void*>{&first, &second}));

    forFirst.reset();
    centre.post("Thing.didChange", &first);
    EXPECT_EQ(first, 1);
    // Two earlier posts and this one: the observer of any object goes on hearing after the other
    // has ended.
    EXPECT_EQ(anyObject.size(), 3u);

    // An observation moved into another variable keeps observing.
    NotificationCenter::Observation kept;
    kept = centre.addObserver("Thing.didChange", &first, Delivery::postingThread, [&](const auto&) { ++first; });
    // Covers move construction after the move assignment above; the emptied variable must not end
    // the observation.
    NotificationCenter::Observation movedAgain(std::move(kept));
    centre.post("Thing.didChange", &first);
    EXPECT_EQ(first, 2);
}

TEST(NotificationCenter, MainQueueObserversRunOnTheMainThreadWhateverThePoster)
{
    mainloop::application();
    NotificationCenter centre;
    std::vector<bool> onMain;
    auto observation = centre.addObserver("Job.didEnd", nullptr, Delivery::mainQueue,
                                          [&](const auto&) { onMain.push_back(isMainThread()); });
    // Posted on the main thread: delivered at once.
    centre.post("Job.didEnd", nullptr);
    EXPECT_EQ(onMain, std::vector<bool>{true});

    // The join would hang if post waited for the main thread to run the observer.
    std::thread([&] { centre.post("Job.didEnd", nullptr); }).join();
    // Posted elsewhere: queued to the main thread, not run on the poster's.
    EXPECT_EQ(onMain.size(), 1u);
    ASSERT_TRUE(mainloop::runMainLoopUntil([&] { return onMain.size() == 2; }));
    EXPECT_TRUE(onMain[1]);

    // A queued delivery to an observer that ended meanwhile is dropped.
    std::thread([&] { centre.post("Job.didEnd", nullptr); }).join();
    observation.reset();
    // Gives the delivery, already queued when the observation ended, time to show itself.
    mainloop::runMainLoopFor(50);
    EXPECT_EQ(onMain.size(), 2u);
}

TEST(MainQueue, DelayedJobsRunOnTheMainThreadAfterTheirDelay)
{
    mainloop::application();
    std::atomic<bool> ran{false};
    bool wasMain = false;
    QElapsedTimer clock;
    clock.start();
    std::thread([&] {
        runOnMainQueueAfter(std::chrono::milliseconds(60), [&] {
            wasMain = isMainThread();
            // Set last, so that whoever sees ran also sees wasMain.
            ran = true;
        });
    }).join();
    ASSERT_TRUE(mainloop::runMainLoopUntil([&] { return ran.load(); }));
    EXPECT_TRUE(wasMain);
    // Leaves 5 ms of slack for a timer that fires a little early.
    EXPECT_GE(clock.elapsed(), 55);
    EXPECT_TRUE(isMainThread());
}

} // namespace notificationCenterTests
