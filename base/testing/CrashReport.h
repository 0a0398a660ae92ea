#pragma once

// A test program that crashes says where: the signal, the test that was
// running and the crashing thread's stack, on standard error, before it
// ends by that signal as it would have. CTest alone reports a crash of a
// batch of suites as one word, which leaves a crash seen once on a loaded
// machine with nothing to go on. The stack names our functions because
// test programs export their symbols (cmake/Layers.cmake); the names are
// mangled, since nothing that allocates is safe in a crashing process.
//
// Sanitizer builds keep their own reports, which say more.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace ravelmoss::testing {

namespace crashReport {

// The running test's name, copied where the handler can read it without
// asking anything that might take a lock.
inline char runningTest[512] = "";

inline void setRunningTest(const std::string& name)
{
    const std::size_t length = std::min(name.size(), sizeof runningTest - 1);
    std::memcpy(runningTest, name.data(), length);
    runningTest[length] = '\0';
}

inline void write(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0)
            return;
        text.remove_prefix(std::size_t(written));
    }
}

inline std::string_view signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "a fatal signal";
    }
}

inline void onCrash(int signal)
{
    write("\n*** The test program stopped on ");
    write(signalName(signal));
    write(" in ");
    write(runningTest[0] ? std::string_view(runningTest) : std::string_view("no test (before or after the tests)"));
    write(". The crashing thread's stack:\n");
    void* frames[128];
    const int depth = backtrace(frames, 128);
    backtrace_symbols_fd(frames, depth, STDERR_FILENO);
    write("***\n");
    // Ends by the same signal, so that CTest and a core dump see the crash.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class NamesTheRunningTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        setRunningTest(std::string(test.test_suite_name()) + "." + test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { runningTest[0] = '\0'; }
};

} // namespace crashReport

// Installs the report; call once, from main, after InitGoogleTest.
inline void reportCrashes()
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The first backtrace loads the unwinder, which allocates: done here,
    // not in a crashing process.
    void* warmUp[1];
    backtrace(warmUp, 1);
    // A stack overflow leaves no stack to report on: the report runs on a
    // stack of its own (for the main thread, where deep recursion happens).
    static std::vector<char> alternate(std::size_t(1) << 16);
    stack_t stack{};
    stack.ss_sp = alternate.data();
    stack.ss_size = alternate.size();
    sigaltstack(&stack, nullptr);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        struct sigaction action {};
        action.sa_handler = crashReport::onCrash;
        action.sa_flags = SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new crashReport::NamesTheRunningTest);
    // A death test's child tells its listeners nothing; it runs the one
    // test its filter names.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty())
        crashReport::setRunningTest(GTEST_FLAG_GET(filter));
#endif
}

} // namespace ravelmoss::testing
