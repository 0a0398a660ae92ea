// PictureLight: the light an HDR movie's frame had before the preview
// rolled it off, drawn again for a title laid over the picture, on 2 cores
// unless told otherwise. An HDR project of one HLG movie (HEVC Main 10, a
// gradient with highlights up to the signal's peak, written by the
// benchmark) at 1920 x 1080 and at 3840 x 2160.
//
// Rows, each in a child process of its own so that its peak resident size
// is its own:
//   whole  the whole frame at the project's size, as the light was drawn
//          before it followed what is laid over the picture (the baseline);
//   part   what a lower-third title reaches (60 % of the movie's width,
//          20 % of its height) at the scale a viewer 1280 pixels wide
//          shows the movie, from the frame the player decoded to show it
//          (decoded before each ask, outside the figures), as the canvas
//          asks for it now.
// Figures: the wall time of the first ask (the device brought up and its
// programs made for it), then the median wall and processor time of the
// next asks (each of another frame), and the most resident size an ask
// of them added (the device's own bring-up aside). The
// ratio part / whole is of the medians of the same size in one run.
//
//   PictureLight [--cores N] [--asks N]
// (--row SIZE KIND: one row alone, in this process; what the run without it
//  starts its children with.)

#include "CorePinning.h"
#include "ProcessTime.h"

#include "Ravelmoss/viewer/PictureLight.h"
#include "core/media/MediaImporter.h"
#include "core/media/MediaSources.h"
#include "core/model/Project.h"
#include "core/pipeline/BuiltComposition.h"
#include "core/pipeline/CompositionBuilder.h"
#include "platform/av/FrameSource.h"
#include "platform/av/VideoComposition.h"
#include "platform/av/testing/HLGMovie.h"
#include "platform/foundation/ProcessMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace ravelmoss;

namespace {

int cores = 2;
int asks = 5;

struct Row {
    double firstSeconds = 0;
    double wallSeconds = 0;
    double processorSeconds = 0;
    double peakMB = 0;
    QSize drawn;
};

// Runs the main loop until `done` holds or `seconds` pass; whether it held.
bool waitFor(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (double(clock.elapsed()) > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

constexpr int frames = 8;

// A ramp from black to the signal's peak across, warmer towards the top.
std::string writeMovie(const std::string& path, int width, int height)
{
    return av::testing::writeHLGMovie(path, width, height, frames, [&](int x, int y) {
        const float s = float(x) / float(width - 1);
        const float warm = 1.0f - 0.3f * float(y) / float(height);
        return std::array<float, 3>{s, s * warm, s * warm * warm};
    });
}

int runRow(const std::string& path, int width, int height, bool whole)
{
    auto opened = MediaImporter::load(path, UUID::random());
    if (!opened.ok()) {
        std::fprintf(stderr, "the movie could not be opened\n");
        return 1;
    }
    MediaSources sources;
    Project project(width, height, 30);
    const MediaItem item = MediaImporter::makeItem(**opened);
    sources.media.set(item.id, *opened);
    project.dynamicRange = DynamicRange::hdr;
    project.media.append(item);
    project.clips.append(Clip(UUID::random(), item.id, 0, frames));
    auto built = CompositionBuilder::build(project, sources);
    if (!built.ok()) {
        std::fprintf(stderr, "the composition could not be built\n");
        return 1;
    }

    QSize size(width, height);
    QRect region(0, 0, width, height);
    if (!whole) {
        size = PictureLight::sizeFor(width, height, 1280);
        region = QRect(int(size.width() * 0.2), int(size.height() * 0.72), int(size.width() * 0.6),
                       int(size.height() * 0.2));
    }
    // The player that showed each frame holds it decoded; the light drawn
    // as before opened decoders of its own for every frame.
    std::shared_ptr<av::FrameSource> player;
    if (!whole)
        player = std::make_shared<av::FrameSource>(av::FrameSource::Use::playback);
    const auto tracks = built->videoComposition->instructionAt(Time::zero())->requiredSourceTrackIDs();
    // The player decoded the frames it showed before the typing began.
    if (player && tracks)
        for (int i = 0; i < frames; ++i)
            (void)player->frames(*built->composition, *tracks, Time(i, 30));
    Row row;
    row.drawn = region.size();
    std::vector<double> walls, processors;
    {
        PictureLight light;
        for (int i = 0; i <= asks; ++i) {
            const Time time(i % frames, 30);
            if (player && tracks)
                (void)player->frames(*built->composition, *tracks, time);
            // What the ask adds, the player's decoding aside: the peak
            // resident size is counted from here.
            foundation::ProcessMemory::trim();
            const std::size_t before = foundation::ProcessMemory::now().resident;
            std::ofstream("/proc/self/clear_refs") << "5";
            std::optional<QImage> got;
            QElapsedTimer clock;
            clock.start();
            const double processor = bench::processorSeconds();
            light.draw({built->composition, built->videoComposition, time, size, region, player, {}},
                       [&](PictureLight::Part part) { got = std::move(part.light); });
            if (!waitFor([&] { return got.has_value(); }, 120) || got->isNull()) {
                std::fprintf(stderr, "the light was not drawn\n");
                return 1;
            }
            const double wall = double(clock.nsecsElapsed()) / 1e9;
            const std::size_t peak = foundation::ProcessMemory::now().peak;
            if (i == 0) {
                row.firstSeconds = wall;
                continue;
            }
            // The first ask brings the device up and makes its programs.
            row.peakMB = std::max(row.peakMB, double(peak - std::min(before, peak)) / (1024.0 * 1024.0));
            walls.push_back(wall);
            processors.push_back(bench::processorSeconds() - processor);
        }
    }
    row.wallSeconds = median(walls);
    row.processorSeconds = median(processors);
    std::printf("%d %d %.4f %.4f %.4f %.1f\n", row.drawn.width(), row.drawn.height(), row.firstSeconds,
                row.wallSeconds, row.processorSeconds, row.peakMB);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    foundation::ProcessMemory::configureHeap();
    struct Only {
        int height = 0;
        bool whole = false;
        std::string path;
    };
    std::optional<Only> only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cores" && i + 1 < argc)
            cores = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--asks" && i + 1 < argc)
            asks = std::max(3, std::atoi(argv[++i]));
        else if (arg == "--row" && i + 3 < argc) {
            const int height = std::atoi(argv[++i]);
            const bool whole = std::string(argv[++i]) == "whole";
            only = Only{height, whole, argv[++i]};
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (only) {
        cores = bench::pinToFirstCores(cores);
        QCoreApplication application(argc, argv);
        return runRow(only->path, only->height * 16 / 9, only->height, only->whole);
    }

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("picture-light-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct Removed {
        std::filesystem::path path;
        ~Removed() { std::filesystem::remove_all(path); }
    } removed{folder};
    std::printf("the light before the roll-off, drawn again for a title, %d cores, median of %d asks\n", cores, asks);
    std::printf("%-6s %-6s %11s %9s %9s %9s %9s\n", "size", "row", "drawn", "first s", "wall s", "cpu s", "peak MB");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const int height : {1080, 2160}) {
        const std::string path = (folder / ("hlg" + std::to_string(height) + ".mov")).string();
        if (const std::string written = writeMovie(path, height * 16 / 9, height); !written.empty()) {
            std::printf("the movie could not be written: %s\n", written.c_str());
            return 1;
        }
        double wall[2] = {0, 0}, cpu[2] = {0, 0};
        for (const bool whole : {true, false}) {
            const std::string command = "'" + self + "' --cores " + std::to_string(cores) + " --asks " +
                                        std::to_string(asks) + " --row " + std::to_string(height) + " " +
                                        (whole ? "whole" : "part") + " '" + path + "'";
            FILE* child = ::popen(command.c_str(), "r");
            char line[256] = {};
            int w = 0, h = 0;
            double first = 0, medianWall = 0, medianCpu = 0, peak = 0;
            const bool read = child && std::fgets(line, sizeof line, child) &&
                              std::sscanf(line, "%d %d %lf %lf %lf %lf", &w, &h, &first, &medianWall, &medianCpu,
                                          &peak) == 6;
            const int status = child ? ::pclose(child) : -1;
            if (!read || status != 0) {
                std::printf("%-6s %-6s failed\n", height == 1080 ? "1080p" : "4K", whole ? "whole" : "part");
                return 1;
            }
            wall[whole ? 0 : 1] = medianWall;
            cpu[whole ? 0 : 1] = medianCpu;
            std::printf("%-6s %-6s %5d x %-4d %9.3f %9.3f %9.3f %9.1f\n", height == 1080 ? "1080p" : "4K",
                        whole ? "whole" : "part", w, h, first, medianWall, medianCpu, peak);
        }
        std::printf("%-6s part / whole: wall %.3f, cpu %.3f\n", height == 1080 ? "1080p" : "4K", wall[1] / wall[0],
                    cpu[1] / cpu[0]);
    }
    return 0;
}
