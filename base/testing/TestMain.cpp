// Entry point of the test programs without widgets: the program's own
// folders first, before anything reads where the cache or the settings are,
// and a deadline for every test.
#include "base/testing/CrashReport.h"
#include "base/testing/Deadline.h"
#include "base/testing/ProcessFolders.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    ravelmoss::testing::useOwnFolders();
    ::testing::InitGoogleTest(&argc, argv);
    ravelmoss::testing::reportCrashes();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ravelmoss::testing::EveryTestHasADeadline);
    return RUN_ALL_TESTS();
}
