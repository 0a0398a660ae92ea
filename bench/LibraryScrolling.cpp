// LibraryScrolling: frame times of scrolling the library's Transitions grid
// (96 tiles, 83 of them rendered icons) from top to bottom and back, one
// frame every 24 points, as a trackpad scrolls it. Three icon caches:
//   cold  — nothing in memory or on disk: the background renders while the
//           user scrolls, and tiles draw empty until their icon arrives;
//   disk  — a later run: icons are read back from the cache folder;
//   warm  — every icon in memory.
// The baseline is the same grid whose tiles draw a flat colour, measured in
// the same run; ratios are frame time over the baseline's. Also reported:
// how long the background took until the last icon had arrived.

#include "Ravelmoss/library/LibraryViewController.h"
#include "base/CpuCount.h"
#include "Ravelmoss/library/RenderedIcons.h"
#include "Ravelmoss/library/Thumbnailer.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

using namespace ravelmoss;

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double mean = 0, median = 0, p95 = 0, worst = 0;
    int frames = 0;
};

Figures figures(std::vector<double> ms)
{
    Figures f;
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    f.frames = int(ms.size());
    f.mean = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
    f.median = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, std::size_t(double(ms.size()) * 0.95))];
    f.worst = ms.back();
    return f;
}

// Scrolls the grid down and up again, painting each frame at once.
std::vector<double> scroll(GridCollectionView& view)
{
    std::vector<double> ms;
    QScrollBar* bar = view.verticalScrollBar();
    std::vector<int> positions;
    for (int y = 0; y <= bar->maximum(); y += 24)
        positions.push_back(y);
    for (int y = bar->maximum(); y >= 0; y -= 24)
        positions.push_back(y);
    for (int y : positions) {
        QApplication::processEvents(); // arrivals of icons ask for repaints
        const auto start = Clock::now();
        bar->setValue(y);
        view.viewport()->repaint();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
}

void print(const char* what, const Figures& f, double baseline)
{
    std::printf("  %-9s %4d frames  mean %6.2f ms  median %6.2f  p95 %6.2f  worst %7.2f   ratio %5.2f\n", what,
                f.frames, f.mean, f.median, f.p95, f.worst, baseline > 0 ? f.mean / baseline : 0.0);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    std::printf("LibraryScrolling: Transitions grid, 130-point tiles in a 520 x 700 pane, %d cores\n",
                ravelmoss::usableCores());

    RenderedIcons::Options options;
    options.diskFolder = folder.path().toStdString();
    options.build = "bench";
    Thumbnailer thumbnailer({});

    // Baseline: the same grid, tiles of one colour.
    double baseline = 0;
    {
        RenderedIcons icons(RenderedIcons::Options{});
        LibraryViewController pane(std::weak_ptr<LibraryEditor>(), nullptr, &icons, &thumbnailer);
        LibraryGridController& grid = pane.transitionsGrid();
        grid.configure = [&grid](LibraryItemView& tile, int i) {
            tile.title = grid.name(i);
            tile.picture.image = TileImage::drawn(QSizeF(160, 90), [](QPainter& painter, const QRectF& rect) {
                painter.fillRect(rect, QColor(64, 115, 217));
            });
        };
        pane.resize(520, 700);
        pane.show();
        pane.switchTab(2);
        QApplication::processEvents();
        const Figures f = figures(scroll(*grid.view()));
        baseline = f.mean;
        print("baseline", f, baseline);
    }

    // Cold: a first run.
    {
        RenderedIcons icons(options);
        const auto start = Clock::now();
        LibraryViewController pane(std::weak_ptr<LibraryEditor>(), nullptr, &icons, &thumbnailer);
        pane.resize(520, 700);
        pane.show();
        pane.switchTab(2);
        QApplication::processEvents();
        GridCollectionView& view = *pane.transitionsGrid().view();
        const Figures cold = figures(scroll(view));
        print("cold", cold, baseline);
        // The rest of the background pass, then everything in memory.
        icons.waitUntilIdle();
        const double allIcons = std::chrono::duration<double>(Clock::now() - start).count();
        QApplication::processEvents();
        const Figures warm = figures(scroll(view));
        print("warm", warm, baseline);
        std::printf("  cold: all %zu icons rendered in %.1f s (%llu renders)\n", icons.renders().allJobs().size(), allIcons,
                    static_cast<unsigned long long>(icons.renderCount()));
    }

    // Disk: a later run with the icons on disk, none in memory.
    {
        RenderedIcons icons(options);
        const auto start = Clock::now();
        LibraryViewController pane(std::weak_ptr<LibraryEditor>(), nullptr, &icons, &thumbnailer);
        pane.resize(520, 700);
        pane.show();
        pane.switchTab(2);
        QApplication::processEvents();
        const Figures disk = figures(scroll(*pane.transitionsGrid().view()));
        print("disk", disk, baseline);
        icons.waitUntilIdle();
        const double allIcons = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("  disk: all icons read back in %.2f s (%llu reads, %llu renders)\n", allIcons,
                    static_cast<unsigned long long>(icons.diskReadCount()),
                    static_cast<unsigned long long>(icons.renderCount()));
    }
    return 0;
}
