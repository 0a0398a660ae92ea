// Memory: what the editor holds, resident and at its peak, through a session
// a user has: the first launch of an empty project while the library renders
// its icons (no caches yet), an import of sixteen files (phone HLG, UHD,
// 59.94 fps, photos with a 12-megapixel one), five of them on the timeline,
// five 1080p exports in one process, and closing the project.
//
// Each figure is printed beside its goal and as a ratio to it (below 1 is
// within the goal). The media are made at the start with the ffmpeg command,
// in a temporary folder that is also the cache folder, so every run is a
// first launch. The editor window is shown offscreen at 1600 × 1000.
//
//   Memory [--exports N] [--stop-after launch|files|import] [--cache FOLDER] [--keep]
//   Memory --photos | --holiday
// (--photos: a project of a hundred 12-megapixel phone photos, fifty on the
// timeline; --holiday: the same photos with 300 clips of 1080p and ten songs,
// 250 items on the timeline. Each gives the time the import takes to show
// its files, the resident size once the project has settled, again after
// 20 s of play and a skim, and an export's peak.)
// (--stop-after ends the run early without letting anything go, so that a
// heap profiler's leaks are what that phase holds; with --photos or
// --holiday, "import" ends it once the files are in. --cache uses a cache
// folder that an earlier run filled, a later launch.)

#include "FirstLaunch.h"
#include "PhonePhotos.h"

#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/library/IconHelper.h"
#include "Ravelmoss/library/RenderedIcons.h"
#include "Ravelmoss/library/Thumbnailer.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaSources.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/Exporter.h"
#include "platform/av/PooledMemory.h"
#include "platform/av/StillPicture.h"
#include "platform/foundation/CacheFolders.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/WorkPool.h"
#include "platform/gpu/Device.h"

#include <QApplication>
#include <QImage>
#include <QImageWriter>
#include <QPointer>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace ravelmoss;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double MB = 1024.0 * 1024.0;

// VmRSS and VmHWM of this process, in bytes.
struct Resident {
    double now = 0;
    double peak = 0;
};

Resident resident()
{
    Resident r;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            r.now = std::atof(line.c_str() + 6) * 1024;
        else if (line.rfind("VmHWM:", 0) == 0)
            r.peak = std::atof(line.c_str() + 6) * 1024;
    }
    return r;
}

// Starts a new peak from the present resident size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

bool run(const std::string& command)
{
    const std::string quiet = command + " >/dev/null 2>&1";
    if (std::system(quiet.c_str()) == 0)
        return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

// Sixteen files a phone and a camera give, short so that the run stays short.
std::vector<std::string> makeMedia(const std::string& folder)
{
    const std::string ff = "ffmpeg -y -nostdin -loglevel error ";
    struct Made {
        std::string name;
        std::string args;
    };
    const std::string sound = " -f lavfi -i sine=frequency=440:sample_rate=48000 -c:a aac -b:a 128k -shortest ";
    std::vector<Made> made = {
        {"uhd.mp4", "-f lavfi -i testsrc2=size=3840x2160:rate=30:duration=5" + sound +
                        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
        {"phone-hlg-1.mov", "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=3" + sound +
                                "-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -tag:v hvc1 "
                                "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc "
                                "-x265-params log-level=error"},
        {"phone-hlg-2.mov", "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=3" + sound +
                                "-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -tag:v hvc1 "
                                "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc "
                                "-x265-params log-level=error"},
        {"fast-1.mp4", "-f lavfi -i testsrc2=size=1920x1080:rate=60000/1001:duration=3" + sound +
                           "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
        {"fast-2.mp4", "-f lavfi -i testsrc2=size=1920x1080:rate=60000/1001:duration=3" + sound +
                           "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
        {"photo-12mp.jpg", "-f lavfi -i testsrc2=size=4032x3024:duration=1 -frames:v 1 -q:v 3"},
    };
    for (int i = 1; i <= 6; ++i)
        made.push_back({"clip-" + std::to_string(i) + ".mp4",
                        "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=3" + sound +
                            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"});
    for (int i = 1; i <= 4; ++i)
        made.push_back({"photo-" + std::to_string(i) + ".jpg",
                        "-f lavfi -i testsrc2=size=2048x1536:duration=1 -frames:v 1 -q:v 3"});
    std::vector<std::string> paths;
    for (const Made& m : made) {
        const std::string path = folder + "/" + m.name;
        if (!run(ff + m.args + " \"" + path + "\""))
            return {};
        paths.push_back(path);
    }
    return paths;
}

// Runs the event loop until `done` or the deadline; false at the deadline.
template <typename Done>
bool pump(Done done, std::chrono::seconds deadline)
{
    const auto end = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Lets the editor settle: the event loop runs for `seconds`.
void settle(double seconds)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    pump([&] { return Clock::now() > end; }, std::chrono::seconds(3600));
}

void waitForCatalog(EditorWindow& window)
{
    bool idle = false;
    window.document().catalog().waitUntilIdle([&idle] { idle = true; });
    pump([&] { return idle; }, std::chrono::seconds(600));
}

void line(const char* what, double bytes, double goal)
{
    if (goal > 0)
        std::printf("  %-44s %8.0f MB   goal < %5.0f MB   ratio %5.2f\n", what, bytes / MB, goal / MB, bytes / goal);
    else
        std::printf("  %-44s %8.0f MB\n", what, bytes / MB);
    std::fflush(stdout);
}

// Ends a run cut short at once: what is held now is what a heap profiler
// reports as never freed.
[[noreturn]] void stopHere()
{
    std::fflush(stdout);
    std::_Exit(0);
}

// Anonymous (heap, textures, pictures) and file-backed (code) resident bytes.
std::pair<double, double> anonymousAndFiles()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    double rss = 0, anonymous = 0;
    while (std::getline(rollup, line)) {
        if (line.rfind("Rss:", 0) == 0)
            rss = std::atof(line.c_str() + 4) * 1024;
        else if (line.rfind("Anonymous:", 0) == 0)
            anonymous = std::atof(line.c_str() + 10) * 1024;
    }
    return {anonymous, rss - anonymous};
}

// The mappings holding the most resident memory, summed by what they map
// (a library, or "anonymous"): which libraries a phase brought in.
void largestMappings(int count)
{
    std::ifstream smaps("/proc/self/smaps");
    std::vector<std::pair<std::string, double>> sums;
    std::string line, name;
    while (std::getline(smaps, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            const double bytes = std::atof(line.c_str() + 4) * 1024;
            auto found = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == name; });
            if (found == sums.end())
                sums.emplace_back(name, bytes);
            else
                found->second += bytes;
            continue;
        }
        // A mapping's first line: address range, permissions, offset, device, inode, then the path.
        const auto dash = line.find('-');
        if (dash == std::string::npos || dash == 0 || !std::isxdigit(static_cast<unsigned char>(line[0])))
            continue;
        std::size_t at = 0;
        for (int field = 0; field < 5 && at != std::string::npos; ++field)
            at = line.find_first_not_of(' ', line.find(' ', at));
        name = at == std::string::npos ? "anonymous" : line.substr(at);
        if (name.rfind("[stack", 0) == 0 || name == "[heap]")
            name = "anonymous";
        if (const auto slash = name.rfind('/'); slash != std::string::npos)
            name = name.substr(slash + 1);
    }
    std::sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::printf("    largest:");
    for (int i = 0; i < count && i < int(sums.size()); ++i)
        std::printf(" %s %.0f MB%s", sums[i].first.c_str(), sums[i].second / MB, i + 1 < count ? "," : "");
    std::printf("\n");
}

// Who holds it: the pools below the pipeline and the thumbnails.
void holders()
{
    const auto [anonymous, files] = anonymousAndFiles();
    std::printf("    anonymous %.0f MB, mapped files %.0f MB\n", anonymous / MB, files / MB);
    largestMappings(8);
    const av::PooledMemory pools = av::PooledMemory::now();
    std::printf("    decoded pictures %.0f MB in use, %.0f MB kept; textures %.0f MB (%.0f idle), pixel buffers %.0f MB "
                "idle; thumbnails %.0f MB, %zu decoders open\n",
                pools.usedFrameBytes / MB, pools.idleFrameBytes / MB, pools.image.liveTextureBytes / MB,
                pools.image.idleTextureBytes / MB, pools.image.idlePixelBufferBytes / MB,
                Thumbnailer::shared().cachedCost() / MB, Thumbnailer::shared().openGenerators());
    std::fflush(stdout);
}

// Samples the resident size while an export runs and keeps who held what at
// its highest: the figures after the export only show what was left.
class PeakWatch {
public:
    PeakWatch() : start_(Clock::now()), thread_([this] { run(); }) {}
    ~PeakWatch()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    // The export's progress, 0 to 1: where in the movie the peak falls.
    void progressed(double fraction) { progress_ = fraction; }

    void print()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        std::printf("    at its peak (%.1f s in, %.0f%% through the movie, %.0f MB resident, %d threads): anonymous %.0f MB; "
                    "decoded pictures %.0f MB in use, %.0f MB kept; textures %.0f MB (%.0f idle), pixel buffers %.0f MB idle\n",
                    at_, atProgress_ * 100, peak_ / MB, threads_, anonymous_ / MB, pools_.usedFrameBytes / MB,
                    pools_.idleFrameBytes / MB,
                    pools_.image.liveTextureBytes / MB, pools_.image.idleTextureBytes / MB,
                    pools_.image.idlePixelBufferBytes / MB);
        std::fflush(stdout);
    }

private:
    static int threads()
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Threads:", 0) == 0)
                return std::atoi(line.c_str() + 8);
        return 0;
    }

    void run()
    {
        while (!stopping_) {
            const double now = resident().now;
            if (now > peak_) {
                peak_ = now;
                at_ = std::chrono::duration<double>(Clock::now() - start_).count();
                atProgress_ = progress_;
                pools_ = av::PooledMemory::now();
                anonymous_ = anonymousAndFiles().first;
                threads_ = threads();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::atomic<bool> stopping_ = false;
    const Clock::time_point start_;
    double peak_ = 0;
    double at_ = 0;
    std::atomic<double> progress_ = 0;
    double atProgress_ = 0;
    double anonymous_ = 0;
    int threads_ = 0;
    av::PooledMemory pools_;
    std::thread thread_; // last: starts once the rest exists
};

int finish(QPointer<EditorWindow> window)
{
    delete window.data();
    foundation::WorkPool::utility().finishForExit(std::chrono::seconds(10));
    RenderedIcons::shared().stop();
    return 0;
}

// The resident size of this process and its children (the icon helper, a
// process of its own that the editor starts), summed: what a user who looks
// at the editor's processes sees. Also their proportional sizes summed, where
// a library's pages that both map count once. Sampled every 20 ms; the
// highest sums.
class FamilyWatch {
public:
    FamilyWatch() : thread_([this] { run(); }) {}
    ~FamilyWatch() { stop(); }
    struct Peaks {
        double resident = 0;
        double proportional = 0;
    };
    Peaks stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        return peaks_;
    }

private:
    static double field(const std::string& file, const char* name)
    {
        std::ifstream in(file);
        const std::size_t length = std::strlen(name);
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, length, name) == 0)
                return std::atof(line.c_str() + length) * 1024;
        return 0;
    }

    void run()
    {
        while (!stopping_) {
            std::vector<std::string> processes = {"/proc/self"};
            // Children are listed under the thread that started them.
            std::error_code status;
            for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", status)) {
                std::ifstream children(task.path() / "children");
                for (std::string pid; children >> pid;)
                    processes.push_back("/proc/" + pid);
            }
            Peaks now;
            for (const std::string& process : processes) {
                now.resident += field(process + "/status", "VmRSS:");
                now.proportional += field(process + "/smaps_rollup", "Pss:");
            }
            peaks_.resident = std::max(peaks_.resident, now.resident);
            peaks_.proportional = std::max(peaks_.proportional, now.proportional);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::atomic<bool> stopping_ = false;
    Peaks peaks_;
    std::thread thread_; // last: starts once the rest exists
};

// The files of a holiday: `photos` phone photos of 4032 × 3024 (JPEG, as a
// phone writes them, a few turned by their EXIF orientation), and, when
// asked, `clips` 1080p clips with sound of 3 to 10 s and `songs` songs. A few
// distinct files are made and copied under many names, which keeps the
// making short; each copy is a medium of its own to the editor.
std::vector<std::string> makeHoliday(const std::string& folder, int photos, int clips, int songs)
{
    const std::vector<std::string> distinctPhotos = bench::makePhonePhotos(folder, 4);
    if (distinctPhotos.empty())
        return {};
    std::vector<std::string> distinctClips, distinctSongs;
    const std::string ff = "ffmpeg -y -nostdin -loglevel error ";
    const std::string sound = " -f lavfi -i sine=frequency=440:sample_rate=48000 -c:a aac -b:a 128k -shortest ";
    if (clips > 0)
        for (int seconds : {3, 6, 10}) {
            const std::string path = folder + "/made-clip-" + std::to_string(seconds) + ".mp4";
            if (!run(ff + "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(seconds) + sound +
                     "-c:v libx264 -preset ultrafast -pix_fmt yuv420p \"" + path + "\""))
                return {};
            distinctClips.push_back(path);
        }
    if (songs > 0) {
        const std::string path = folder + "/made-song.m4a";
        if (!run(ff + "-f lavfi -i sine=frequency=330:sample_rate=48000:duration=60 -c:a aac -b:a 128k \"" + path +
                 "\""))
            return {};
        distinctSongs.push_back(path);
    }
    std::vector<std::string> paths;
    auto copies = [&](const std::vector<std::string>& from, int count, const std::string& name,
                      const std::string& extension) {
        for (int i = 0; i < count; ++i) {
            char number[8];
            std::snprintf(number, sizeof number, "%03d", i + 1);
            const std::string path = folder + "/" + name + "-" + number + extension;
            std::error_code failed;
            std::filesystem::copy_file(from[std::size_t(i) % from.size()], path,
                                       std::filesystem::copy_options::overwrite_existing, failed);
            if (failed)
                return false;
            paths.push_back(path);
        }
        return true;
    };
    if (!copies(distinctPhotos, photos, "photo", ".jpg") || (clips > 0 && !copies(distinctClips, clips, "clip", ".mp4"))
        || (songs > 0 && !copies(distinctSongs, songs, "song", ".m4a")))
        return {};
    return paths;
}

// A holiday's project: its files imported at once, some on the timeline,
// settled, then a stretch of it exported.
int holidaySession(QPointer<EditorWindow> window, const std::string& root, bool full, const std::string& stopAfter)
{
    const int photos = 100, clips = full ? 300 : 0, songs = full ? 10 : 0;
    const int photosOnTimeline = 50, clipsOnTimeline = full ? 200 : 0;
    std::printf("Making %d photos of 4032 x 3024%s ...\n", photos,
                full ? ", 300 clips of 1080p and 10 songs" : "");
    std::fflush(stdout);
    const std::vector<std::string> paths = makeHoliday(root, photos, clips, songs);
    if (paths.size() != std::size_t(photos + clips + songs))
        return 1;

    resetPeak();
    const Resident before = resident();
    std::vector<MediaItem> items;
    bool imported = false;
    QStringList list;
    for (const std::string& path : paths)
        list << QString::fromStdString(path);
    const auto importing = Clock::now();
    window->controller().importFiles(list, [&](std::vector<MediaItem> made) {
        items = std::move(made);
        imported = true;
    });
    if (!pump([&] { return imported; }, std::chrono::seconds(1800)) || items.size() != paths.size()) {
        std::fprintf(stderr, "import failed: %zu of %zu\n", items.size(), paths.size());
        return 1;
    }
    const double importSeconds = std::chrono::duration<double>(Clock::now() - importing).count();
    waitForCatalog(*window);
    const double catalogSeconds = std::chrono::duration<double>(Clock::now() - importing).count();
    std::printf("%zu files imported (%d photos, %d clips, %d songs)\n", items.size(), photos, clips, songs);
    std::printf("  %-44s %8.1f s\n", "the library shows them after", importSeconds);
    std::printf("  %-44s %8.1f s\n", "the catalog is idle after", catalogSeconds);
    line("resident before the import", before.now, 0);
    line("peak during the import", resident().peak, 0);
    if (stopAfter == "import")
        stopHere();

    std::vector<UUID> onTimeline;
    int photosAdded = 0, clipsAdded = 0;
    for (const MediaItem& item : items) {
        if (item.kind == MediaKind::image && photosAdded < photosOnTimeline) {
            onTimeline.push_back(item.id);
            ++photosAdded;
        } else if (item.kind == MediaKind::video && clipsAdded < clipsOnTimeline) {
            onTimeline.push_back(item.id);
            ++clipsAdded;
        }
    }
    window->controller().addClips(onTimeline, 0);
    waitForCatalog(*window);
    settle(8);
    const Resident settled = resident();
    // Kept with --keep, to be opened in the application.
    window->document().save(QString::fromStdString(root + (full ? "/Holiday.ravelmoss" : "/Photos.ravelmoss")));
    std::printf("%d photos and %d clips on the timeline, settled\n", photosAdded, clipsAdded);
    line("resident", settled.now, (full ? 1024 : 500) * MB);
    line("peak since the import began", settled.peak, 0);
    holders();

    // Played from the start for 20 s, then skimmed across what play did not
    // reach, as a user looks through a slideshow; settled again.
    if (PreviewEngine* engine = window->controller().previewEngine()) {
        engine->seekToFrame(0);
        pump([&] { return !engine->isSeeking(); }, std::chrono::seconds(60));
        resetPeak();
        engine->togglePlay();
        settle(20);
        engine->pause();
        const std::int64_t fps = engine->fps();
        for (std::int64_t frame = 22 * fps; frame < std::min<std::int64_t>(engine->totalFrames(), 40 * fps);
             frame += fps / 4) {
            engine->seekToFrame(frame);
            settle(0.03);
        }
        pump([&] { return !engine->isSeeking(); }, std::chrono::seconds(60));
        settle(8);
        const Resident played = resident();
        std::printf("After 20 s of play and a skim across 18 s more, settled\n");
        line("resident", played.now, (full ? 1024 : 500) * MB);
        line("peak while playing and skimming", played.peak, 0);
        std::printf("    photos read and kept %.0f MB (at most %.0f MB)\n", av::stillPictureCacheBytes() / MB,
                    av::stillPictureCacheCapacity() / MB);
        holders();
    }

    // A stretch of the timeline exported at 1080p: its first forty items
    // (photos, then clips), each cut to ten frames.
    std::optional<Project> project = window->document().project();
    const MediaSources sources = window->controller().catalogSnapshot();
    {
        auto& edited = project->clips.edit();
        if (edited.size() > 40)
            edited.erase(edited.begin() + 40, edited.end());
        for (Clip& clip : edited)
            clip.duration = std::min<std::int64_t>(clip.duration, 10);
    }
    project->audioClips = {};
    resetPeak();
    bool ok = false;
    std::atomic<bool> finished = false;
    const auto start = Clock::now();
    PeakWatch watch;
    std::thread worker([&] {
        auto built = CompositionBuilder::build(*project, sources);
        if (built.ok()) {
            Exporter exporter(*built, *project, {}, root + "/holiday.mp4");
            ok = exporter.exportMovie([&watch](double fraction) { watch.progressed(fraction); }).ok();
        }
        finished = true;
    });
    pump([&] { return finished.load(); }, std::chrono::seconds(3600));
    worker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Resident after = resident();
    std::printf("Export of the first 40 items, 10 frames each (%lld frames), %s in %.1f s\n",
                static_cast<long long>(project->totalFrames()), ok ? "written" : "FAILED", seconds);
    line("peak", after.peak, 0);
    line("resident after", after.now, 0);
    watch.print();
    project.reset();
    delete window.data();
    foundation::WorkPool::utility().finishForExit(std::chrono::seconds(10));
    RenderedIcons::shared().stop();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // As the application's main starts.
    if (const int helped = IconHelper::serve(argc, argv); helped >= 0)
        return helped;
    foundation::ProcessMemory::configureHeap();
    int exports = 5;
    bool keep = false;
    std::string stopAfter;
    std::string cache;
    std::optional<bool> holiday; // the full holiday or only its photos
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--exports" && i + 1 < argc)
            exports = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--stop-after" && i + 1 < argc)
            stopAfter = argv[++i];
        else if (arg == "--cache" && i + 1 < argc)
            cache = argv[++i];
        else if (arg == "--keep")
            keep = true;
        else if (arg == "--photos")
            holiday = false;
        else if (arg == "--holiday")
            holiday = true;
    }
    QTemporaryDir folder;
    folder.setAutoRemove(!keep);
    const std::string root = folder.path().toStdString();
    bench::useFirstLaunchFolders(root, cache);

    QApplication app(argc, argv);
    bench::nameApplication();
    const auto quietRelease = av::PooledMemory::releaseWhenQuiet(std::chrono::seconds(3));
    resetPeak();

    // --- First launch: an empty project while the library renders its icons.
    FamilyWatch family;
    const Clock::time_point launched = Clock::now();
    DocumentController documents;
    QPointer<EditorWindow> window = documents.openUntitled(Project(1920, 1080, 30));
    window->resize(1600, 1000);
    settle(1);
    {
        std::atomic<bool> idle = false;
        std::thread waiter([&idle] {
            RenderedIcons::shared().waitUntilIdle();
            idle = true;
        });
        pump([&] { return idle.load(); }, std::chrono::seconds(1200));
        waiter.join();
    }
    const double iconSeconds = std::chrono::duration<double>(Clock::now() - launched).count();
    settle(2);
    const FamilyWatch::Peaks familyPeak = family.stop();
    const Resident launch = resident();
    std::printf("First launch, empty 1080p project, library icons rendered\n");
    line("resident", launch.now, 500 * MB);
    line("peak", launch.peak, 0);
    holders();
    // An empty project draws nothing, so nothing should have brought up the
    // graphics device; the library holds only the icons its tiles showed.
    std::printf("    graphics device brought up: %s; library icons held: %zu (%.1f MB)\n",
                gpu::Device::sharedWasAsked() ? "yes" : "no", RenderedIcons::shared().memoryCount(),
                RenderedIcons::shared().memoryBytes() / MB);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    if (children.ru_maxrss > 0)
        line("largest icon helper's peak", double(children.ru_maxrss) * 1024, 0);
    line("editor and icon helper together, peak", familyPeak.resident, 500 * MB);
    line("the same, proportional (shared pages once)", familyPeak.proportional, 500 * MB);
    std::printf("  %-44s %8.1f s  (%llu rendered)\n", "icons rendered in", iconSeconds,
                static_cast<unsigned long long>(RenderedIcons::shared().renderCount()));
    if (stopAfter == "launch")
        stopHere();
    if (holiday)
        return holidaySession(window, root, *holiday, stopAfter);

    std::printf("Making the media ...\n");
    std::fflush(stdout);
    const std::vector<std::string> paths = makeMedia(root);
    if (paths.size() != 16)
        return 1;

    // --- Sixteen files imported, five on the timeline.
    resetPeak();
    std::vector<MediaItem> items;
    bool imported = false;
    QStringList list;
    for (const std::string& path : paths)
        list << QString::fromStdString(path);
    window->controller().importFiles(list, [&](std::vector<MediaItem> made) {
        items = std::move(made);
        imported = true;
    });
    if (!pump([&] { return imported; }, std::chrono::seconds(600)) || items.size() != paths.size()) {
        std::fprintf(stderr, "import failed: %zu of %zu\n", items.size(), paths.size());
        return 1;
    }
    waitForCatalog(*window);
    settle(3);
    const Resident afterImport = resident();
    std::printf("Sixteen files imported\n");
    line("resident", afterImport.now, 0);
    line("peak", afterImport.peak, 0);
    holders();
    if (stopAfter == "files")
        stopHere();

    auto byName = [&](const std::string& name) {
        for (const MediaItem& item : items)
            if (item.displayName.find(name) != std::string::npos)
                return item.id;
        return UUID();
    };
    const std::vector<UUID> onTimeline = {byName("uhd"), byName("photo-12mp"), byName("phone-hlg-1"),
                                          byName("fast-1"), byName("clip-1")};
    window->controller().addClips(onTimeline, 0);
    waitForCatalog(*window);
    settle(5);
    const Resident withClips = resident();
    std::printf("Five clips on the timeline (UHD, 12-MP photo, HLG, 59.94 fps, 1080p)\n");
    line("resident", withClips.now, 1024 * MB);
    line("peak since the import began", withClips.peak, 1024 * MB);
    holders();
    if (stopAfter == "import")
        stopHere();

    // --- Exports at 1080p, one after the other in this process.
    // Each clip cut to its first 20 frames, so that five exports take minutes.
    // The project's copy and media snapshot go before the project closes:
    // what it holds then must be the editor's alone.
    double afterFirst = 0;
    double worstPeak = 0;
    std::string warmExportSeconds;
    std::optional<Project> project = window->document().project();
    std::optional<MediaSources> sources = window->controller().catalogSnapshot();
    for (Clip& clip : project->clips.edit())
        clip.duration = std::min<std::int64_t>(clip.duration, 20);
    std::printf("1080p exports of the timeline, each clip cut to 20 frames (%lld frames)\n",
                static_cast<long long>(project->totalFrames()));
    for (int i = 0; i < exports; ++i) {
        resetPeak();
        bool ok = false;
        std::atomic<bool> finished = false;
        const auto start = Clock::now();
        PeakWatch watch;
        std::thread worker([&] {
            auto built = CompositionBuilder::build(*project, *sources);
            if (built.ok()) {
                Exporter exporter(*built, *project, {}, root + "/export.mp4");
                ok = exporter.exportMovie([&watch](double fraction) { watch.progressed(fraction); }).ok();
            }
            finished = true;
        });
        pump([&] { return finished.load(); }, std::chrono::seconds(3600));
        worker.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const Resident after = resident();
        if (i == 0)
            afterFirst = after.now;
        worstPeak = std::max(worstPeak, after.peak);
        warmExportSeconds += (i ? ", " : "") + std::to_string(seconds).substr(0, 4) + " s";
        std::printf("  export %d %s in %5.1f s: peak %6.0f MB, resident after %6.0f MB\n", i + 1,
                    ok ? "written" : "FAILED", seconds, after.peak / MB, after.now / MB);
        std::fflush(stdout);
        watch.print();
    }
    project.reset();
    sources.reset();
    const Resident afterExports = resident();
    line("worst export peak", worstPeak, 1.2 * 1024 * MB);
    std::printf("  resident after the last export over after the first: %.3f (goal < 1.10)\n",
                afterFirst > 0 ? afterExports.now / afterFirst : 0.0);
    holders();

    // --- Closing the project: back to the empty editor.
    const QString package = QString::fromStdString(root + "/Memory.ravelmoss");
    window->document().save(package);
    window->close();
    pump([&] { return window.isNull(); }, std::chrono::seconds(60));
    settle(3);
    const Resident closed = resident();
    std::printf("Project closed\n");
    line("resident", closed.now, 0);
    std::printf("  over the empty editor: %+.0f MB (goal < +150 MB)\n", (closed.now - launch.now) / MB);
    holders();
    malloc_trim(0);
    std::printf("  after malloc_trim: %.0f MB\n", resident().now / MB);

    // --- Reopening it: what the first export costs when everything the
    // closed project left (the graphics device, its programs, the pools) has
    // to be made again, against the warm exports above.
    const bool deviceUp = gpu::Device::sharedIsUp();
    const auto reopening = Clock::now();
    QPointer<EditorWindow> reopened = documents.openDocument(package);
    if (!reopened)
        return finish(window);
    reopened->resize(1600, 1000);
    const std::size_t mediaCount = reopened->document().project().media.size();
    pump([&] { return reopened->document().catalog().loaded().size() >= mediaCount; }, std::chrono::seconds(600));
    waitForCatalog(*reopened);
    const double openSeconds = std::chrono::duration<double>(Clock::now() - reopening).count();
    {
        Project again = reopened->document().project();
        const MediaSources againSources = reopened->controller().catalogSnapshot();
        for (Clip& clip : again.clips.edit())
            clip.duration = std::min<std::int64_t>(clip.duration, 20);
        bool ok = false;
        std::atomic<bool> finished = false;
        const auto start = Clock::now();
        std::thread worker([&] {
            auto built = CompositionBuilder::build(again, againSources);
            if (built.ok()) {
                Exporter exporter(*built, again, {}, root + "/export.mp4");
                ok = exporter.exportMovie([](double) {}).ok();
            }
            finished = true;
        });
        pump([&] { return finished.load(); }, std::chrono::seconds(3600));
        worker.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("Project reopened (graphics device up before: %s) in %.2f s\n", deviceUp ? "yes" : "no",
                    openSeconds);
        std::printf("  export %s in %5.1f s (warm exports above: %s)\n", ok ? "written" : "FAILED", seconds,
                    warmExportSeconds.c_str());
    }
    delete reopened.data();

    return finish(window);
}
