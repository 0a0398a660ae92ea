// PreviewEditMemory: what the preview holds as one field of a title is
// edited over and over while it is paused, the picture drawn again after
// each edit: a 320 × 180 project with 40 titles, previewed at its own size
// (a small project in a large viewer) and at 160 × 90.
//
// Per size: the resident size after 100 edits (the baseline, measured in the
// same run) and after all of them (5,000 unless --edits says otherwise), the
// difference, and the ratio of the two; and the time one look-up of what
// the picture on screen was drawn from takes (the canvas asks on every
// repaint), after 100 edits and after all of them, and their ratio. Neither
// should grow with the number of edits.
//
//   PreviewEditMemory [--edits N]

#include "ProcessTime.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "core/model/Project.h"
#include "core/model/TextOverlay.h"
#include "platform/av/Player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

using namespace ravelmoss;

namespace {

constexpr double MB = 1024.0 * 1024.0;
constexpr int kBaselineEdits = 100;
constexpr int kLookUps = 200000;

double residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) * 1024;
    return 0;
}

// Resident size with the allocator's free pages given back, so that what is
// measured is what is held.
double heldBytes()
{
    malloc_trim(0);
    return residentBytes();
}

Project fortyTitles()
{
    Project project(320, 180, 30);
    for (int i = 0; i < 40; ++i) {
        TextOverlay title = TextOverlay::make(UUID::random(), 0, 90, "Title " + std::to_string(i));
        title.centerY = 0.05 + 0.022 * i;
        title.fontSize = 0.05;
        project.texts.append(std::move(title));
    }
    return project;
}

// Waits for events (the engine's timers and the main-queue jobs wake it)
// until the engine has installed the edit and drawn its picture.
bool settle(PreviewEngine& engine, const std::shared_ptr<const av::MutableVideoComposition>& before)
{
    QElapsedTimer waited;
    waited.start();
    while (engine.isBuilding() || engine.isSeeking() || !engine.player().currentItem() ||
           engine.player().currentItem()->videoComposition() == before ||
           engine.player().currentImageSource().videoComposition != engine.player().currentItem()->videoComposition()) {
        if (waited.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Nanoseconds of one look-up of what the picture on screen was drawn from.
double lookUpNanoseconds(PreviewEngine& engine)
{
    const auto& shown = engine.player().currentImageSource().videoComposition;
    std::size_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLookUps; ++i)
        found += engine.drawn(shown) != nullptr;
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (found != std::size_t(kLookUps))
        std::printf("  (the picture on screen has no record)\n");
    return ns / kLookUps;
}

struct Figures {
    double baseline = 0, after = 0;
    double baselineLookUp = 0, afterLookUp = 0;
    double editMilliseconds = 0;
};

std::optional<Figures> run(std::optional<std::pair<int, int>> limit, int edits)
{
    PreviewEngine engine(PreviewEngine::Options{false, 4});
    engine.setMaximumRenderSize(limit);
    Project project = fortyTitles();
    engine.update(project, {});
    if (!settle(engine, nullptr))
        return std::nullopt;
    engine.seekToFrame(45);
    QElapsedTimer sought;
    sought.start();
    while ((engine.isSeeking() || engine.player().currentTime() != Time(45, 30)) && sought.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    Figures figures;
    const double cpu = bench::processorSeconds();
    for (int edit = 1; edit <= edits; ++edit) {
        // One field, back and forth: every edit differs from the one before.
        project.texts.editAt(0).centerX = edit % 2 == 0 ? 0.4 : 0.6;
        const auto before = engine.player().currentItem()->videoComposition();
        engine.update(project, {});
        if (!settle(engine, before))
            return std::nullopt;
        if (edit == kBaselineEdits) {
            figures.baseline = heldBytes();
            figures.baselineLookUp = lookUpNanoseconds(engine);
        }
    }
    figures.editMilliseconds = 1000 * (bench::processorSeconds() - cpu) / edits;
    figures.after = heldBytes();
    figures.afterLookUp = lookUpNanoseconds(engine);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    int edits = 5000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--edits")
            edits = std::max(kBaselineEdits, std::atoi(argv[i + 1]));
    QCoreApplication app(argc, argv);
    std::printf("PreviewEditMemory: %d edits of one title's position among 40, paused, 320 x 180\n", edits);
    std::fflush(stdout);
    struct Size {
        const char* name;
        std::optional<std::pair<int, int>> limit;
    };
    int failures = 0;
    for (const Size& size : {Size{"at the project's size", std::nullopt}, Size{"at 160 x 90", std::pair{160, 90}}}) {
        const auto figures = run(size.limit, edits);
        if (!figures) {
            std::printf("  %s: an edit did not settle\n", size.name);
            ++failures;
            continue;
        }
        std::printf("  %s: resident %.1f MB after %d edits, %.1f MB after %d (%+.1f MB, ratio %.3f);"
                    " a look-up of the picture's record %.0f ns, then %.0f ns (ratio %.2f);"
                    " %.1f ms of processor time an edit\n",
                    size.name, figures->baseline / MB, kBaselineEdits, figures->after / MB, edits,
                    (figures->after - figures->baseline) / MB, figures->after / figures->baseline,
                    figures->baselineLookUp, figures->afterLookUp, figures->afterLookUp / figures->baselineLookUp,
                    figures->editMilliseconds);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
