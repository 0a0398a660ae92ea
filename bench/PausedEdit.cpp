// PausedEdit: an edit made while the preview is paused on a 1080p30 clip
// (its crop changed back and forth, which swaps the video composition and
// draws the paused frame again), with 2 and 4 cores, each in its own process
// pinned to that many cores. The paused frame lies deep in its run of
// frames (frame 55 after a key frame at 0), as a user stopping somewhere in
// camera footage finds it.
//
// Per edit: the processor time from the edit to the redrawn frame on
// screen, and the source frames decoded for it. The baseline, measured in
// the same run, is the same frame drawn with the same video composition by
// a renderer with fresh decoders, which decode it from its key frame: what
// an edit costs when it decodes the frame again. A ratio well under 1 says
// the edits reuse the decoded frame.

#include "CorePinning.h"
#include "ProcessTime.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "base/CpuCount.h"
#include "core/media/MediaImporter.h"
#include "platform/av/FrameSource.h"
#include "platform/av/Player.h"
#include "platform/av/VideoCompositionRenderer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace ravelmoss;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kPausedFrame = 55;
constexpr int kEdits = 12;
constexpr int kBaselineRounds = 4;

// Asleep until something happens, as the application's loop is.
void pump(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool settle(PreviewEngine& engine)
{
    QElapsedTimer waited;
    waited.start();
    while (engine.isBuilding() || engine.isSeeking() || engine.player().currentImage().isNull()) {
        if (waited.elapsed() > 60000)
            return false;
        pump(5);
    }
    return true;
}

int one(int argc, char** argv, int cores)
{
    cores = bench::pinToFirstCores(cores);
    QCoreApplication app(argc, argv);

    const fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-pausededit-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "source.mov").string();
    if (bench::runQuietly("ffmpeg -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=4 -c:v libx264 -preset ultrafast -crf 18"
            " -pix_fmt yuv420p -g 120 " + file) != 0) {
        std::printf("PausedEdit: could not make the source with ffmpeg\n");
        fs::remove_all(folder);
        return 1;
    }
    Project project(1920, 1080, 30);
    MediaSources sources;
    MediaItem item;
    item.id = UUID::random();
    item.kind = MediaKind::video;
    item.path = file;
    item.pixelWidth = 1920;
    item.pixelHeight = 1080;
    item.duration = 4;
    auto loaded = MediaImporter::load(file, item.id);
    if (!loaded) {
        std::printf("PausedEdit: %s\n", errorDescription(loaded.error()).c_str());
        fs::remove_all(folder);
        return 1;
    }
    sources.media.set(item.id, *loaded);
    project.media.append(item);
    project.clips.append(Clip(UUID::random(), item.id, 0, 120));

    PreviewEngine::Options options;
    options.systemAudio = false;
    PreviewEngine engine(options);
    engine.update(project, sources);
    if (!settle(engine)) {
        std::printf("PausedEdit: the project did not build\n");
        fs::remove_all(folder);
        return 1;
    }
    engine.seekToFrame(kPausedFrame);
    if (!settle(engine)) {
        std::printf("PausedEdit: the seek did not end\n");
        fs::remove_all(folder);
        return 1;
    }

    double editProcessor = 0, editWall = 0;
    std::int64_t decoded = 0;
    for (int edit = 0; edit < kEdits; ++edit) {
        project.clips.editAt(0).crop = edit % 2 == 0 ? CropRect{0.1, 0.1, 0.8, 0.8} : CropRect{0.05, 0.05, 0.9, 0.9};
        const std::int64_t decodedBefore = engine.player().decodedFrameCount();
        const double cpu = bench::processorSeconds();
        QElapsedTimer wall;
        wall.start();
        engine.update(project, sources);
        // The build starts after the engine's short debounce; the edit is
        // done when the frame is on screen again.
        while (!engine.isBuilding() && !engine.isSeeking() && wall.elapsed() < 5000)
            pump(1);
        if (!settle(engine)) {
            std::printf("PausedEdit: an edit did not settle\n");
            fs::remove_all(folder);
            return 1;
        }
        editProcessor += bench::processorSeconds() - cpu;
        editWall += wall.elapsed() / 1000.0;
        decoded += engine.player().decodedFrameCount() - decodedBefore;
    }

    // Baseline: the paused frame drawn with the last video composition by a
    // renderer of its own, whose decoders start at the key frame: what an
    // edit costs when it decodes the frame again.
    double freshProcessor = 0;
    {
        auto current = engine.player().currentItem();
        for (int i = 0; i < kBaselineRounds; ++i) {
            av::VideoCompositionRenderer renderer(current->composition(), current->videoComposition(),
                                                  av::FrameSource::Use::playback, current->preferredPixelFormat());
            renderer.setConsumerConvertsRGB(true);
            const double cpu = bench::processorSeconds();
            (void)renderer.renderFrame(Time(kPausedFrame, 30));
            freshProcessor += bench::processorSeconds() - cpu;
        }
    }
    const double perEdit = editProcessor / kEdits, perFresh = freshProcessor / kBaselineRounds;
    std::printf("%d cores: an edit while paused took %.1f ms of processor time (%.0f ms on the clock, with the"
                " debounce) and decoded %.1f source frames; the frame drawn with fresh decoders %.1f ms"
                " (ratio edit / fresh %.2f)\n",
                cores, 1000 * perEdit, 1000 * editWall / kEdits, double(decoded) / kEdits, 1000 * perFresh,
                perFresh > 0 ? perEdit / perFresh : 0.0);
    std::fflush(stdout);
    fs::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--cores")
        return one(argc, argv, std::atoi(argv[2]));
    std::printf("PausedEdit: edits while paused on frame %lld of a 1080p30 clip, %d usable cores\n",
                static_cast<long long>(kPausedFrame), ravelmoss::usableCores());
    std::fflush(stdout);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    int failures = 0;
    for (int cores : {2, 4})
        failures += std::system((self + " --cores " + std::to_string(cores)).c_str()) != 0;
    return failures == 0 ? 0 : 1;
}
