#pragma once

// Every wait in a test has a deadline. A wait that outlives it ends the test
// program at once, naming the test and what it waited for: a hang shows as
// that test's failure, not as CTest's timeout of a whole batch of suites
// that names none. Ending the program is the only safe way out, since the
// thread that never answered may still hold the test's locals.
//
//   testing::Deadline deadline("the five jobs");   // a scope that must end
//   for (auto& t : tickets) t.wait();
//
//   auto result = testing::waitFor(std::move(future), "the frame");
//   testing::waitUntil(changed, lock, [&] { return done; }, "the answers");
//   testing::pollUntil([&] { return pool.idle(); }, "the pool to go idle");

#include "base/testing/ProcessFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <thread>
#include <utility>

namespace ravelmoss::testing {

// How long a wait may take unless it says otherwise: ample for a loaded
// two-core machine, and well inside CTest's limit for a batch of suites.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(120);

namespace detail {

inline std::string currentTestName()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return "(outside any test)";
    return std::string(test->test_suite_name()) + "." + test->name();
}

// Where a wait is written: its file and line.
struct Place {
    std::string file;
    unsigned line = 0;
    Place(const std::source_location& where = std::source_location::current())
        : file(where.file_name()), line(unsigned(where.line()))
    {
    }
    Place(std::string file, unsigned line) : file(std::move(file)), line(line) {}
};

[[noreturn]] inline void giveUp(const std::string& test, const std::string& what, std::chrono::milliseconds patience,
                                const Place& where)
{
    // Several waits of one test may run out together: one of them speaks.
    static std::atomic<bool> spoken{false};
    if (spoken.exchange(true))
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    std::fflush(stdout);
    std::fprintf(stderr,
                 "%s:%u: Failure\n%s gave up waiting for %s after %lld ms\n"
                 "[  FAILED  ] %s (the wait has no end: the program stops here)\n",
                 where.file.c_str(), where.line, test.c_str(), what.c_str(),
                 static_cast<long long>(patience.count()), test.c_str());
    std::fflush(stderr);
    removeProcessFolders();
    std::_Exit(1);
}

// One thread watches every deadline of the program. It is never stopped:
// it only sleeps when nothing is watched, and exit ends it.
class Watchdog {
public:
    struct Entry {
        std::chrono::steady_clock::time_point end;
        std::string test, what;
        std::chrono::milliseconds patience;
        Place where;
    };
    using Handle = std::list<Entry>::iterator;

    static Watchdog& shared()
    {
        static Watchdog* watchdog = new Watchdog; // outlives every static destructor
        return *watchdog;
    }

    Handle watch(Entry entry)
    {
        std::lock_guard guard(lock_);
        if (!started_) {
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        entries_.push_front(std::move(entry));
        changed_.notify_all();
        return entries_.begin();
    }

    void release(Handle handle)
    {
        std::lock_guard guard(lock_);
        entries_.erase(handle);
    }

private:
    void run()
    {
        std::unique_lock guard(lock_);
        for (;;) {
            if (entries_.empty()) {
                changed_.wait(guard);
                continue;
            }
            auto first = entries_.begin();
            for (auto e = entries_.begin(); e != entries_.end(); ++e)
                if (e->end < first->end)
                    first = e;
            if (std::chrono::steady_clock::now() >= first->end)
                giveUp(first->test, first->what, first->patience, first->where);
            // A copy: the wait reads its end again once it wakes, when a
            // deadline released meanwhile has taken its entry away.
            const auto end = first->end;
            changed_.wait_until(guard, end);
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::list<Entry> entries_;
    bool started_ = false;
};

} // namespace detail

// While it lives, the program ends (naming the test) if `patience` passes.
class Deadline {
public:
    explicit Deadline(std::string what, std::chrono::milliseconds patience = kPatience,
                      detail::Place where = std::source_location::current())
        : handle_(detail::Watchdog::shared().watch(
              {std::chrono::steady_clock::now() + patience, detail::currentTestName(), std::move(what), patience, where}))
    {
    }
    ~Deadline() { detail::Watchdog::shared().release(handle_); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    detail::Watchdog::Handle handle_;
};

// Whatever a test waits for without saying (a call that blocks inside the
// code under test), the test as a whole has a deadline too: the test
// programs' main functions add this to GoogleTest's listeners. A test may
// take ten minutes; under CTest, which ends the whole program after
// RAVELMOSS_TEST_TIME_LIMIT seconds, each test's deadline comes a little
// before that, so that the test running out of time is the one named.
inline constexpr std::chrono::milliseconds kTestPatience = std::chrono::minutes(10);

class EveryTestHasADeadline : public ::testing::EmptyTestEventListener {
public:
    EveryTestHasADeadline()
    {
        if (const char* limit = std::getenv("RAVELMOSS_TEST_TIME_LIMIT"); limit && std::atoi(limit) > 0)
            programEnd_ = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(limit))
                          - std::chrono::seconds(15);
    }
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        auto patience = kTestPatience;
        if (programEnd_)
            patience = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      *programEnd_ - std::chrono::steady_clock::now()),
                                  std::chrono::milliseconds(1000), kTestPatience);
        deadline_.emplace("the test to end", patience, detail::Place(test.file(), unsigned(test.line())));
    }
    void OnTestEnd(const ::testing::TestInfo&) override { deadline_.reset(); }

private:
    std::optional<std::chrono::steady_clock::time_point> programEnd_;
    std::optional<Deadline> deadline_;
};

// A future's value (or what it threw), within the deadline.
template <class T>
T waitFor(std::future<T> future, const std::string& what, std::chrono::milliseconds patience = kPatience,
          std::source_location where = std::source_location::current())
{
    if (future.wait_for(patience) != std::future_status::ready)
        detail::giveUp(detail::currentTestName(), what, patience, where);
    return future.get();
}

// Waits on `changed` (with `lock` held) until `done` holds, within the deadline.
template <class Lock, class Predicate>
void waitUntil(std::condition_variable& changed, Lock& lock, Predicate done, const std::string& what,
               std::chrono::milliseconds patience = kPatience,
               std::source_location where = std::source_location::current())
{
    if (!changed.wait_for(lock, patience, std::move(done)))
        detail::giveUp(detail::currentTestName(), what, patience, where);
}

// Looks at `done` every millisecond until it holds, within the deadline: for
// what other threads change without telling anyone.
template <class Predicate>
void pollUntil(Predicate done, const std::string& what, std::chrono::milliseconds patience = kPatience,
               std::source_location where = std::source_location::current())
{
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            detail::giveUp(detail::currentTestName(), what, patience, where);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace ravelmoss::testing
