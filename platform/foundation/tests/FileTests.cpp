/*
 * Checks SHA-256 digests, a move that refuses to overwrite, the lookup of the cache folder and a
 * pool of worker threads. The move tests work on real files in a new temporary folder and delete
 * it as their last step. The cache folder test changes environment variables and the application
 * identifier, which belong to the whole process, so its steps depend on their order. The pool test
 * collects its results in locals that outlive the pool and judges them once the pool is gone.
 */
#include "platform/foundation/CacheFolders.h"
#include "platform/foundation/FileMoves.h"
#include "platform/foundation/SHA256.h"
#include "platform/foundation/WorkPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace fileTests {

using namespace ravelmoss::foundation;
namespace fs = std::filesystem;

namespace {

fs::path freshFolder()
{
    // mkdtemp writes the name it chose over the six X's, so it needs a buffer it may change.
    std::string pattern = (fs::temp_directory_path() / "ravelmoss-foundation-XXXXXX").string();
    return mkdtemp(pattern.data());
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// checks that the file is there.
std::string contents(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(SHA256, MatchesTheStandardsTestVectors)
{
    // FIPS 180-2, appendix B.
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // These 56 characters, the padding byte and the 8-byte length make 65, one more than a 64-byte
    // block holds, so a second block is hashed.
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(FileMoves, AMoveNeverReplacesAFileThatIsThere)
{
    const fs::path folder = freshFolder();
    std::ofstream(folder / "mine") << "mine";
    std::ofstream(folder / "theirs") << "theirs";
    const auto refused = moveWithoutReplacing(folder / "mine", folder / "theirs");
    EXPECT_EQ(refused, std::errc::file_exists);
    EXPECT_EQ(contents(folder / "theirs"), "theirs");
    EXPECT_EQ(contents(folder / "mine"), "mine");

    // The result is false as a condition when the move succeeded.
    EXPECT_FALSE(moveWithoutReplacing(folder / "mine", folder / "final"));
    EXPECT_EQ(contents(folder / "final"), "mine");
    EXPECT_FALSE(fs::exists(folder / "mine"));
    fs::remove_all(folder);
}

TEST(FileMoves, ManyRacingWritersLeaveExactlyOneWinnerAndEveryLoserTold)
{
    const fs::path folder = freshFolder();
    constexpr int writers = 8;
    for (int i = 0; i < writers; ++i)
        std::ofstream(folder / ("writing-" + std::to_string(i))) << i;
    std::atomic<int> won{0}, lost{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i)
        threads.emplace_back([&, i] {
            auto error = moveWithoutReplacing(folder / ("writing-" + std::to_string(i)), folder / "result");
            (error ? lost : won)++;
            if (error) {
                EXPECT_EQ(error, std::errc::file_exists);
            }
        });
    for (auto& t : threads)
        t.join();
    // Looking for the target first and renaming after would let two writers both find the name
    // free and both win.
    EXPECT_EQ(won, 1);
    EXPECT_EQ(lost, writers - 1);
    fs::remove_all(folder);
}

TEST(CacheFolders, FollowXDGCacheHomeThenTheHomeFolder)
{
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    // A copy, since the setenv calls below may invalidate what getenv returned; oldCache then only
    // tells whether the variable was set.
    const std::string savedCache = oldCache ? oldCache : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";

    setenv("XDG_CACHE_HOME", "/tmp/xdg-cache", 1);
    EXPECT_EQ(cacheFolder("Reversed"), fs::path("/tmp/xdg-cache") / applicationIdentifier() / "Reversed");
    // A relative value is not a valid XDG folder: the home folder's .cache serves.
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(cacheRoot(), fs::path("/home/ann/.cache") / applicationIdentifier());
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(cacheFolder("Mattes"), fs::path("/home/ann/.cache") / applicationIdentifier() / "Mattes");

    EXPECT_EQ(applicationIdentifier(), "Ravelmoss");
    setApplicationIdentifier("org.example.Editor");
    EXPECT_EQ(cacheRoot(), fs::path("/home/ann/.cache/org.example.Editor"));
    setApplicationIdentifier("");

    if (oldCache)
        setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
}

TEST(WorkPool, RunsJobsConcurrentlyAtLowPriorityAndWaitsForThemWhenDestroyed)
{
    std::atomic<int> running{0}, most{0}, done{0};
    std::mutex lock;
    std::vector<int> niceness;
    {
        WorkPool pool("Test.pool", 3, true);
        for (int i = 0; i < 9; ++i)
            pool.async([&] {
                const int now = ++running;
                int seen = most.load();
                // Raises the maximum without a lock. A failed exchange reloads seen: with now at 3
                // and seen at 1, another job storing 2 makes it fail, and 3 > 2 tries again.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                {
                    std::lock_guard guard(lock);
                    // Linux keeps niceness per thread, so the worker asks by its own thread id.
                    niceness.push_back(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                --running;
                ++done;
            });
    }
    EXPECT_EQ(done, 9);
    EXPECT_GE(most, 2);
    EXPECT_LE(most, 3);
    ASSERT_EQ(niceness.size(), 9u);
    // A higher nice value means a lower priority.
    for (int value : niceness)
        EXPECT_GT(value, getpriority(PRIO_PROCESS, 0));
}

} // namespace fileTests
