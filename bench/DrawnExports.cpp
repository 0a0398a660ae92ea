// Drawn exports: the two drawn projects of DrawnProjects.h (six clips joined
// by five transitions; two clips under a title, a glow layer and an overlay)
// exported at 1080p30 with x264's medium preset, against melt rendering the
// same edits as near as it can express them, to the same codec, preset and
// bit rate, in this one run. Each figure is our frames per second over
// melt's (above 1: ours is faster), by wall clock and by processor time.
// Needs `melt` (Debian's melt package); without it only our figures print.
//
// Arguments: "joins" or "layered" runs one project; "ours" after it skips
// melt (for a profiler).

#include "DrawnProjects.h"

#include "base/CpuCount.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/Exporter.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace ravelmoss;
namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

double loadAverage()
{
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

int measure(const std::string& name, const std::optional<bench::DrawnProject>& made, const fs::path& folder,
            bool withMelt)
{
    if (!made) {
        std::printf("%s: could not make the sources with ffmpeg\n", name.c_str());
        return 1;
    }
    const bench::DrawnProject& p = *made;
    const std::int64_t bitRate = ExportSettings::suggestedBitRate(p.project);
    const int cores = usableCores();

    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpuSeconds(RUSAGE_SELF);
    auto built = CompositionBuilder::build(p.project, p.sources);
    if (!built) {
        std::printf("%s: %s\n", name.c_str(), built.error().message().c_str());
        return 1;
    }
    const double frames = built->duration.seconds() * 30;
    ExportSettings settings;
    settings.videoBitRate = bitRate;
    Exporter exporter(*built, p.project, settings, (folder / (name + "-ours.mov")).string());
    auto done = exporter.exportMovie({});
    const double ours = seconds(start), oursCPU = cpuSeconds(RUSAGE_SELF) - cpuStart;
    if (!done) {
        std::printf("%s: %s\n", name.c_str(), done.error().errorDescription().c_str());
        return 1;
    }
    std::printf("%-8s ours: %.0f frames in %.2f s (%.1f fps), %.1f processor seconds; load %.1f\n", name.c_str(),
                frames, ours, frames / ours, oursCPU, loadAverage());
    std::fflush(stdout);
    if (!withMelt) return 0;
    if (bench::quietly("command -v melt") != 0) {
        std::printf("melt is not installed: no ratio\n");
        return 0;
    }
    start = std::chrono::steady_clock::now();
    cpuStart = cpuSeconds(RUSAGE_CHILDREN);
    const int rc = bench::quietly("melt" + p.melt + " -consumer avformat:" + (folder / (name + "-melt.mov")).string() +
                                  " vcodec=libx264 preset=medium vb=" + std::to_string(bitRate) +
                                  " g=30 pix_fmt=yuv420p acodec=aac ab=256k ar=48000 channels=2 real_time=-" +
                                  std::to_string(cores));
    const double theirs = seconds(start), theirsCPU = cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
    if (rc != 0) {
        std::printf("%s: melt failed\n", name.c_str());
        return 1;
    }
    const double meltFrames = p.meltFrames;
    std::printf("%-8s melt: %.0f frames in %.2f s (%.1f fps), %.1f processor seconds; load %.1f\n", name.c_str(),
                meltFrames, theirs, meltFrames / theirs, theirsCPU, loadAverage());
    std::printf("%-8s ratio of frames per second (ours / melt's): %.2f; per processor second: %.2f\n", name.c_str(),
                (frames / ours) / (meltFrames / theirs), (frames / oursCPU) / (meltFrames / theirsCPU));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    const bool withMelt = !(argc > 2 && std::string(argv[2]) == "ours");
    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-drawn-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::printf("Drawn exports: 1920x1080 at 30 fps, H.264 High, x264 preset medium, %d cores\n", usableCores());
    int failures = 0;
    if (only.empty() || only == "joins")
        failures += measure("joins", bench::joinsProject(folder / "joins"), folder, withMelt);
    if (only.empty() || only == "layered")
        failures += measure("layered", bench::layeredProject(folder / "layered"), folder, withMelt);
    fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
