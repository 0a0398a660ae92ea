// Watches of files share the process's one channel of the system's notices:
// two watches on one folder each hear of their own files, one going leaves
// the other hearing, a burst of changes to a file is told once, a path
// through links hears of what happens where they lead, and a watch let go
// on another thread goes on the main one.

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
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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

// A file reached through links: the system's watch of the folder the path
// names hears nothing of what happens where a link in it leads. Each step
// changes one thing on the way (a target renamed away or back, a link
// pointed elsewhere, then the new target written), and each is told of the
// path as it was added.
TEST(FileWatch, APathThroughLinksIsToldOfEveryChangeOnItsWay)
{
    mainloop::application();
    const struct {
        const char* name;
        std::string watched;                          // the path added, in the folder
        std::vector<std::pair<std::string, std::string>> links; // link, where it leads
        std::vector<std::function<void(const Folder&)>> steps;
    } cases[] = {
        {"a link to a file in another folder",
         "links/a.mov",
         {{"links/a.mov", "../real/a.mov"}},
         {[](const Folder& f) { fs::rename(f / "real/a.mov", f / "real/away.mov"); },
          [](const Folder& f) { fs::rename(f / "real/away.mov", f / "real/a.mov"); },
          [](const Folder& f) { write(f / "real/a.mov", "written over"); }}},
        {"a link to a link to a file",
         "links/a.mov",
         {{"links/a.mov", "../hops/a.mov"}, {"hops/a.mov", "../real/a.mov"}},
         {[](const Folder& f) { fs::rename(f / "real/a.mov", f / "real/away.mov"); },
          [](const Folder& f) { fs::rename(f / "real/away.mov", f / "real/a.mov"); },
          [](const Folder& f) { fs::remove(f / "hops/a.mov"); }}},
        {"a linked folder on the way",
         "links/in/a.mov",
         {{"links/in", "../real"}},
         {[](const Folder& f) { fs::rename(f / "real", f / "away"); },
          [](const Folder& f) { fs::rename(f / "away", f / "real"); },
          [](const Folder& f) { write(f / "real/a.mov", "written over"); }}},
        {"a link pointed elsewhere, then its new target written",
         "links/a.mov",
         {{"links/a.mov", "../real/a.mov"}},
         {[](const Folder& f) {
              // As `ln -sfn` does it: a new link renamed over the old one.
              fs::create_symlink("../real/b.mov", f / "links/next");
              fs::rename(f / "links/next", f / "links/a.mov");
          },
          [](const Folder& f) { write(f / "real/b.mov", "written over"); },
          [](const Folder& f) { fs::rename(f / "real/b.mov", f / "real/away.mov"); }}},
        {"a ring of links, then a file where one of them was",
         "links/a.mov",
         {{"links/a.mov", "b.mov"}, {"links/b.mov", "a.mov"}},
         {[](const Folder& f) {
             fs::remove(f / "links/b.mov");
             write(f / "links/b.mov", "a file now");
         }}},
        {"a link whose target is not there yet",
         "links/a.mov",
         {{"links/a.mov", "../later/a.mov"}},
         {[](const Folder& f) { fs::create_directories(f.path / "later"); },
          [](const Folder& f) { write(f / "later/a.mov", "there now"); }}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        for (const char* sub : {"links", "hops", "real"})
            fs::create_directories(folder.path / sub);
        write(folder / "real/a.mov", "a");
        write(folder / "real/b.mov", "b");
        for (const auto& [link, leads] : c.links)
            fs::create_symlink(leads, folder / link);
        const std::string watched = folder / c.watched;
        Heard heard;
        heard.watch->add(watched);
        ASSERT_TRUE(heard.watch->isComplete());
        for (std::size_t step = 0; step < c.steps.size(); ++step) {
            const std::size_t before = heard.bursts.size();
            c.steps[step](folder);
            // Each case says for itself whether it holds.
            if (!mainloop::runMainLoopUntil([&] { return heard.bursts.size() > before; }, kPatienceMs)) {
                ADD_FAILURE() << "step " << step + 1 << " never told";
                break;
            }
            EXPECT_EQ(heard.bursts.back(), std::vector<std::string>{watched});
            EXPECT_TRUE(heard.watch->isComplete());
        }
        heard.watch->remove(watched);
        EXPECT_EQ(heard.watch->folderWatchCount(), 0u) << "a watch on the way was kept";
    }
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
