// Watches of files share the process's one channel of the system's notices:
// two watches on one folder each hear of their own files, one going leaves
// the other hearing, a burst of changes to a file is told once, and a watch
// let go on another thread goes on the main one.

#include "platform/foundation/FileWatch.h"
#include "platform/foundation/tests/MainLoop.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fileWatchTests {

using namespace ravelmoss::foundation;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kPatienceMs = 120000;

struct Folder {
    fs::path path;
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "ravelmoss-watch-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

void write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::trunc) << text;
}

// A watch and every burst it told, in order.
struct Heard {
    std::vector<std::vector<std::string>> bursts;
    std::unique_ptr<FileWatch> watch;
    explicit Heard(FileWatch::Options options = {20ms, 200ms})
        : watch(std::make_unique<FileWatch>([this](const std::vector<std::string>& paths) { bursts.push_back(paths); },
                                            options))
    {
    }
    // Some burst named `path`.
    bool told(const std::string& path) const
    {
        for (const auto& burst : bursts)
            if (std::find(burst.begin(), burst.end(), path) != burst.end())
                return true;
        return false;
    }
};

} // namespace

// One folder asked by one watch for its files' changes, and by another
// only for itself being renamed (a folder on the way to its file): each
// hears what it asked, and neither's asking or going takes from the other.
TEST(FileWatch, TwoWatchesOfOneFolderEachHearWhatTheyAskedAndOneGoingLeavesTheOther)
{
    mainloop::application();
    Folder folder;
    fs::create_directories(folder.path / "sub");
    const std::string a = folder / "a.mov", deep = folder / "sub/deep.mov";
    write(a, "a");
    write(deep, "deep");
    Heard first, second;
    first.watch->add(a);
    second.watch->add(deep);
    ASSERT_TRUE(first.watch->isComplete());
    ASSERT_TRUE(second.watch->isComplete());

    write(a, "changed");
    ASSERT_TRUE(mainloop::runMainLoopUntil([&] { return first.told(a); }, kPatienceMs))
        << "the folder was asked for less by the second watch";
    EXPECT_TRUE(second.bursts.empty()) << "told of a file it doesn't watch";

    // The second goes: the first still hears.
    second.watch.reset();
    fs::remove(a);
    ASSERT_TRUE(mainloop::runMainLoopUntil([&] { return first.bursts.size() >= 2 && first.told(a); }, kPatienceMs));

    // The first lets its file go, and another watch takes the folder on.
    first.watch->remove(a);
    Heard third;
    third.watch->add(deep);
    fs::rename(folder.path / "sub", folder.path / "moved");
    ASSERT_TRUE(mainloop::runMainLoopUntil([&] { return third.told(deep); }, kPatienceMs))
        << "a folder on the way renamed";
    EXPECT_EQ(first.bursts.size(), 2u);
}

TEST(FileWatch, ABurstOfChangesIsToldOnce)
{
    mainloop::application();
    Folder folder;
    const std::string movie = folder / "movie.mov";
    write(movie, "");
    // Gathered for long enough that the changes below, each seen in a turn
    // of the event loop of its own, fall in one burst whatever else the
    // machine does meanwhile.
    Heard heard({3s, 30s});
    heard.watch->add(movie);
    for (int i = 0; i < 10; ++i) {
        std::ofstream(movie, std::ios::app) << "more of the movie";
        mainloop::runMainLoopFor(10);
    }
    fs::rename(movie, folder / "movie (old).mov");
    mainloop::runMainLoopFor(10);
    write(movie, "another movie");
    ASSERT_TRUE(mainloop::runMainLoopUntil([&] { return !heard.bursts.empty(); }, kPatienceMs));
    mainloop::runMainLoopFor(300);
    ASSERT_EQ(heard.bursts.size(), 1u);
    EXPECT_EQ(heard.bursts.front(), (std::vector<std::string>{movie}));
}

namespace {

std::atomic<int> timersStoppedElsewhere{0};

void countTimersStoppedElsewhere(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QStringLiteral("another thread")))
        ++timersStoppedElsewhere;
}

} // namespace

// The last owner of a watch may let it go on a worker thread (a job that
// held the catalog ends there) while the main thread runs its events. The
// watch's timers, started by a change it is gathering, are stopped on the
// main thread however the two threads interleave.
TEST(FileWatch, AWatchLetGoOnAnotherThreadGoesOnTheMainThread)
{
    mainloop::application();
    Folder folder;
    const std::string movie = folder / "movie.mov";
    write(movie, "");
    timersStoppedElsewhere = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countTimersStoppedElsewhere);
    for (int round = 0; round < 200; ++round) {
        auto alive = std::make_shared<int>(round);
        std::weak_ptr<int> told = alive;
        auto watch = std::make_unique<FileWatch>([alive](const std::vector<std::string>&) {}, FileWatch::Options{1h, 1h});
        alive.reset();
        watch->add(movie);
        std::ofstream(movie, std::ios::app) << "more of the movie";
        mainloop::runMainLoopFor(1);
        std::atomic<bool> letGo{false};
        std::thread worker([&] {
            watch.reset();
            letGo = true;
        });
        // The main thread keeps running its events meanwhile, as the
        // application does.
        const bool gone = mainloop::runMainLoopUntil([&] { return letGo && told.expired(); }, kPatienceMs);
        worker.join();
        ASSERT_TRUE(gone) << "round " << round;
        ASSERT_EQ(timersStoppedElsewhere.load(), 0) << "round " << round;
    }
    qInstallMessageHandler(previous);
}

} // namespace fileWatchTests
