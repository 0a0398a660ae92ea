// A test program that crashes names the signal, the test and, by name, the
// functions on the crashing thread's stack, and still ends by that signal.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace ravelmoss::crashReportTests {

// Kept out of line and named, so that the stack has a frame to find.
[[gnu::noipa]] void touchNothing(volatile int* nowhere)
{
    *nowhere = 1;
}

[[gnu::noipa]] void crashOnAThread()
{
    std::thread([] { touchNothing(nullptr); }).join();
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(CrashReportDeathTest, ACrashNamesItsSignalItsTestAndItsStack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The main thread and another: the report is of the thread that crashed.
    EXPECT_EXIT(touchNothing(nullptr), ::testing::KilledBySignal(SIGSEGV),
                "stopped on SIGSEGV \\(invalid memory access\\) in "
                "CrashReportDeathTest\\.ACrashNamesItsSignalItsTestAndItsStack"
                "[^*]*touchNothing");
    EXPECT_EXIT(crashOnAThread(), ::testing::KilledBySignal(SIGSEGV), "SIGSEGV[^*]*touchNothing");
    EXPECT_EXIT(std::abort(), ::testing::KilledBySignal(SIGABRT), "stopped on SIGABRT \\(aborted\\)");
}
#endif

} // namespace ravelmoss::crashReportTests
