// The media catalog's watch of a project's files, over 2,000 sources in 20
// folders: what it costs while nothing changes, and what noticing a change
// costs, against looking at every file again (what the catalog does when
// the window comes to the front, and what watching by looking at intervals
// would pay at each look).
//
//   idle: the processor time of the whole process over 3 s in which nothing
//   changes on disk, with the catalog watching (the baseline: the same 3 s
//   looking at every file once a second, as a poll would);
//   one file: the main thread's time from a file renamed away to the post
//   that shows it missing, against one look at every file;
//   a folder: the same for a folder of 100 files renamed away.
// Figures are the baseline's time over ours, measured in this one run
// (above 1: the watch is cheaper).

#include "ProcessTime.h"
#include "core/media/MediaCatalog.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace ravelmoss;

namespace {

double threadSeconds()
{
    return bench::processorSeconds(RUSAGE_THREAD);
}

// Runs the event loop for `seconds`, or until a change of the catalog makes
// `done` hold: nothing else wakes it, so that what it costs is what the
// application costs.
struct Loop {
    std::function<bool()> done;
    QEventLoop* running = nullptr;

    bool run(std::function<bool()> until, double seconds)
    {
        done = std::move(until);
        if (done && done())
            return true;
        QEventLoop loop;
        running = &loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        running = nullptr;
        return done && done();
    }
    void wait(double seconds) { run({}, seconds); }
    // Called at each post of the catalog.
    void changed()
    {
        if (running && done && done())
            running->quit();
    }
};

} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    QCoreApplication application(argc, argv);
    const fs::path root = fs::temp_directory_path() / ("ravelmoss-bench-watch-" + std::to_string(getpid()));
    fs::create_directories(root);
    constexpr int kFolders = 20, kPerFolder = 100, kFiles = kFolders * kPerFolder;
    const std::string movie = (root / "movie.mov").string();
    if (bench::runQuietly("ffmpeg -y -f lavfi -i testsrc2=s=64x36:r=30:d=1 -c:v libx264 -preset ultrafast " + movie) != 0) {
        std::printf("Catalog watch: could not make the movie with ffmpeg\n");
        return 1;
    }
    std::vector<MediaItem> items;
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = root / ("folder" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < kPerFolder; ++i) {
            const fs::path to = folder / ("clip" + std::to_string(i) + ".mov");
            fs::create_hard_link(movie, to);
            MediaItem item;
            item.id = UUID::random();
            item.displayName = to.filename().string();
            item.path = to.string();
            item.duration = 1;
            item.pixelWidth = 64;
            item.pixelHeight = 36;
            items.push_back(item);
        }
    }
    std::printf("Catalog watch: %d sources in %d folders\n", kFiles, kFolders);

    auto catalog = MediaCatalog::make();
    int posts = 0;
    Loop loop;
    auto observation = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(MediaCatalog::didChange), catalog.get(), foundation::NotificationCenter::Delivery::mainQueue,
        [&](const auto&) {
            ++posts;
            loop.changed();
        });
    catalog->load(items);
    if (!loop.run([&] { return catalog->loaded().size() == std::size_t(kFiles); }, 600)) {
        std::printf("Catalog watch: the sources never loaded (%zu of %d)\n", catalog->loaded().size(), kFiles);
        return 1;
    }
    std::printf("every file watched: %s\n", catalog->watchesEveryFile() ? "yes" : "no");
    // Whatever loading left (the pool's threads ending their work) settles.
    loop.wait(1);

    // Idle: nothing changes on disk.
    const int postsBefore = posts;
    double start = bench::processorSeconds();
    loop.wait(3);
    const double idle = bench::processorSeconds() - start;
    start = bench::processorSeconds();
    for (int second = 0; second < 3; ++second) {
        for (const MediaItem& item : items) {
            std::error_code status;
            (void)fs::last_write_time(item.path, status);
        }
        loop.wait(1);
    }
    const double polled = bench::processorSeconds() - start;
    std::printf("idle 3 s: %.2f ms of processor time watching, %.2f ms polling once a second, %d posts, ratio %.1f\n",
                idle * 1000, polled * 1000, posts - postsBefore, polled / std::max(idle, 1e-6));

    // One look at every file, as the window coming to the front makes.
    start = threadSeconds();
    constexpr int kLooks = 20;
    for (int i = 0; i < kLooks; ++i)
        catalog->lookAgain();
    const double look = (threadSeconds() - start) / kLooks;

    // One file renamed away.
    const MediaItem& renamed = items[kFiles / 2];
    QElapsedTimer wall;
    start = threadSeconds();
    wall.start();
    fs::rename(renamed.path, renamed.path + ".away");
    const bool noticed = loop.run([&] { return catalog->failed().contains(renamed.id); }, 30);
    const double one = threadSeconds() - start;
    std::printf("one file renamed away: %s after %lld ms, %.3f ms of the main thread; one look at every file "
                "%.3f ms, ratio %.2f\n",
                noticed ? "shown missing" : "NEVER shown missing", static_cast<long long>(wall.elapsed()), one * 1000,
                look * 1000, look / std::max(one, 1e-9));

    // A folder of 100 renamed away.
    const fs::path folder = fs::path(items.front().path).parent_path();
    start = threadSeconds();
    wall.restart();
    fs::rename(folder, folder.string() + " (old)");
    const bool allNoticed = loop.run(
        [&] {
            for (int i = 0; i < kPerFolder; ++i)
                if (!catalog->failed().contains(items[std::size_t(i)].id))
                    return false;
            return true;
        },
        30);
    const double many = threadSeconds() - start;
    std::printf("a folder of %d renamed away: %s after %lld ms, %.3f ms of the main thread; ratio %.2f\n", kPerFolder,
                allNoticed ? "shown missing" : "NEVER shown missing", static_cast<long long>(wall.elapsed()),
                many * 1000, look / std::max(many, 1e-9));

    catalog.reset();
    fs::remove_all(root);
    return noticed && allNoticed ? 0 : 1;
}
