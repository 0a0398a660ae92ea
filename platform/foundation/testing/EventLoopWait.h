#pragma once

// The wait of tests that run on an event loop: for a picture the preview
// draws, a repaint, a load, a menu that opens. The loop turns while the test
// waits, since what it waits for comes about there. The patience is the one
// of every wait in the tests (base/testing/Deadline.h): it only bounds a
// hang, so it is ample for a loaded machine of two cores, where a load that
// takes a second alone may take twenty. A wait for something that must not
// happen (a notice that stays away) has a patience of its own, short.
//
//   EXPECT_TRUE(testing::turnUntil([&] { return catalog.loaded().size() == 1; })) << "the movie loads";

#include "base/testing/Deadline.h"

#include <QtCore/qtestsupport_core.h>

#include <chrono>
#include <utility>

namespace ravelmoss::testing {

// Turns the event loop until `done` holds; false if it still does not once
// `patience` has passed. Main thread only.
template <class Predicate>
[[nodiscard]] bool turnUntil(Predicate&& done, std::chrono::milliseconds patience = kPatience)
{
    return QTest::qWaitFor(std::forward<Predicate>(done), int(patience.count()));
}

} // namespace ravelmoss::testing
