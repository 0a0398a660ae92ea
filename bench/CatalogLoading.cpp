// Loading a project's media: the media catalog opening 200 files (until the
// last has loaded and posted its change) against probing the same files with
// the ffprobe command line one after another, as a script would. The catalog
// opens files on its utility pool at once; each probe reads the same header
// the catalog reads. The figure is ffprobe's time over ours, measured in this
// one run (above 1: ours is faster).

#include "core/media/MediaCatalog.h"
#include "base/CpuCount.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ravelmoss;

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    QCoreApplication application(argc, argv);
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-catalog-" + std::to_string(getpid()));
    fs::create_directories(folder);
    constexpr int kFiles = 200;
    std::printf("Catalog loading: %d files (5 s 1280x720 movies with sound, sound files, pictures), %d cores\n",
                kFiles, ravelmoss::usableCores());
    const std::string movie = (folder / "movie.mov").string();
    const std::string sound = (folder / "sound.m4a").string();
    const std::string picture = (folder / "picture.jpg").string();
    if (run("ffmpeg -y -f lavfi -i testsrc2=s=1280x720:r=30:d=5 -f lavfi -i sine=f=440:d=5:r=48000 -c:v libx264 "
            "-preset ultrafast -c:a aac -shortest " + movie) != 0 ||
        run("ffmpeg -y -f lavfi -i sine=f=440:d=30:r=48000 -c:a aac " + sound) != 0 ||
        run("ffmpeg -y -f lavfi -i testsrc2=s=1920x1080 -frames:v 1 " + picture) != 0) {
        std::printf("Catalog loading: could not make the files with ffmpeg\n");
        return 1;
    }
    std::vector<MediaItem> items;
    for (int i = 0; i < kFiles; ++i) {
        const std::string& from = i % 10 == 9 ? picture : i % 5 == 4 ? sound : movie;
        const fs::path to = folder / ("file" + std::to_string(i) + fs::path(from).extension().string());
        fs::copy_file(from, to);
        MediaItem item;
        item.id = UUID::random();
        item.displayName = to.filename().string();
        item.path = to.string();
        items.push_back(item);
    }

    auto start = std::chrono::steady_clock::now();
    int failures = 0;
    for (const MediaItem& item : items)
        failures += run("ffprobe -v error -show_format -show_streams " + item.path) != 0;
    const double baseline = seconds(start);
    std::printf("ffprobe one after another: %.2f s (%.1f ms a file)%s\n", baseline, 1000 * baseline / kFiles,
                failures ? " with failures" : "");

    auto catalog = MediaCatalog::make();
    int posts = 0;
    auto observation = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(MediaCatalog::didChange), catalog.get(), foundation::NotificationCenter::Delivery::mainQueue,
        [&](const auto&) { ++posts; });
    start = std::chrono::steady_clock::now();
    catalog->load(items);
    while (posts < kFiles)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ours = seconds(start);
    std::printf("MediaCatalog::load: %.2f s (%.1f ms a file), %zu loaded, %zu failed, ratio %.2f\n", ours,
                1000 * ours / kFiles, catalog->loaded().size(), catalog->failed().size(), baseline / ours);
    fs::remove_all(folder);
    return catalog->loaded().size() == std::size_t(kFiles) ? 0 : 1;
}
