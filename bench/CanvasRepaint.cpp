// CanvasRepaint: repaints of the canvas over the viewer while it draws a
// dragged title itself, on 2 cores unless told otherwise. A 3840 x 2160
// project holds one title with a see-through box (black at 55 %) and the
// default shadow; the canvas is 1920 x 1080 points, laid over a picture of
// its own size (a photo-like gradient at the screen's pixel ratio), with the
// title selected and left out of the picture as a drag leaves it, so that
// the canvas lays it over the picture itself.
//
// Rows, at normal density and at twice the density, each density in a
// child process of its own (twice the density through QT_SCALE_FACTOR=2,
// checked against the canvas's own pixel ratio):
//   whole  the whole canvas repainted;
//   40x40  40 x 40 points inside the title's box repainted, as a drag's
//          small update asks.
// Each is made with `QWidget::repaint` of the rectangle, through the
// window's backing store as the app repaints, and the canvas's paint event
// is checked to cover exactly that region. Figures are the median
// processor time of a repaint, warmed up first, against the baseline
// measured in the same process: the title's bitmap drawn once onto an
// image of the canvas's size with a plain painter, which is what a repaint
// cost before titles were laid over the picture in linear light. The
// process's resident size before the drag, at its end and after it is let
// go shows a buffer of the canvas's size kept after the canvas stops
// drawing the title.
//
//   CanvasRepaint [--cores N] [--repaints N]
// (--cores: the processors taken, 2 unless told.)
// (--repaints: timed repaints a row, 61 unless told; at least 30.)
// (--density D: one density alone, in this process; what the run without
//  it starts its children with.)

#include "CorePinning.h"
#include "FirstLaunch.h"
#include "ProcessTime.h"

#include "Ravelmoss/canvas/CanvasGeometry.h"
#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/CanvasHost.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/PreviewPort.h"
#include "Ravelmoss/editor/Selection.h"
#include "core/titles/TextRenderer.h"
#include "platform/foundation/CacheFolders.h"
#include "platform/foundation/ProcessMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace ravelmoss;

namespace {

int cores = 2;
int repaints = 61;
constexpr int warmUps = 5;
constexpr int canvasWidth = 1920, canvasHeight = 1080;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double megabytes(std::size_t bytes)
{
    return double(bytes) / double(1 << 20);
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// What the canvas's paint events covered since last asked: a repaint that
// painted more, or nothing, would time something else.
class PaintedRegion : public QObject {
public:
    QRegion region;
    int events = 0;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(event)->region();
            ++events;
        }
        return false;
    }
};

// A picture with the tones and edges of a photo: a sky's gradient over
// ground, with fine texture, so that the box's see-through part has
// something other than one colour under it.
QImage photoLike(QSize pixels, double ratio)
{
    QImage image(pixels, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double v = double(y) / pixels.height();
        for (int x = 0; x < pixels.width(); ++x) {
            const double u = double(x) / pixels.width();
            const double grain = 12 * std::sin(x * 0.37 + y * 0.11) * std::cos(y * 0.23 - x * 0.05);
            const bool ground = v > 0.62 + 0.05 * std::sin(u * 9);
            const double r = ground ? 70 + 60 * u : 120 + 110 * v;
            const double g = ground ? 95 + 40 * v : 160 + 70 * v;
            const double b = ground ? 40 + 30 * u : 235 - 40 * v;
            row[x] = qRgb(std::clamp(int(r + grain), 0, 255), std::clamp(int(g + grain), 0, 255),
                          std::clamp(int(b + grain), 0, 255));
        }
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

int densityRun(double density)
{
    ProjectDocument document;
    Project project(3840, 2160, 30);
    TextOverlay title = TextOverlay::make(UUID::random(), 0, 300, "Opening Night at the Harbour");
    title.backgroundColor = RGBAColor{0, 0, 0, 0.55};
    title.fadeIn = 0;
    title.fadeOut = 0;
    project.texts.append(title);
    document.setInitialProject(project);

    QMainWindow window;
    EditorWindowController editor(&document, &window, std::make_unique<NullPreview>());
    auto* canvas = new CanvasOverlayView;
    window.setCentralWidget(canvas);
    canvas->setFixedSize(canvasWidth, canvasHeight);
    auto host = std::make_shared<CanvasHost>(editor);
    canvas->setEditor(host);
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed())) {
        if (waited.elapsed() > 20000) {
            std::fprintf(stderr, "the window was never shown\n");
            return 2;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    settle();
    if (canvas->size() != QSize(canvasWidth, canvasHeight)) {
        std::fprintf(stderr, "the canvas is %d x %d points, not %d x %d\n", canvas->width(), canvas->height(),
                     canvasWidth, canvasHeight);
        return 3;
    }
    const double ratio = canvas->devicePixelRatioF();
    if (ratio != density) {
        std::fprintf(stderr, "the canvas's pixel ratio is %g, not the %g asked for\n", ratio, density);
        return 3;
    }
    const QSize pixels(int(std::ceil(canvasWidth * ratio)), int(std::ceil(canvasHeight * ratio)));

    // The viewer's picture, handed over as the viewer hands it: shared, not
    // copied, whenever the canvas asks.
    const QImage picture = photoLike(pixels, ratio);
    CanvasOverlayView::PictureSource source;
    source.image = [picture] { return picture; };
    canvas->setPictureSource(source);
    editor.setSelection({Selection::text(title.id)});
    settle();
    const std::size_t before = foundation::ProcessMemory::now().resident;

    // The drag: the preview leaves the title out, the canvas draws it.
    editor.setLiveTextID(title.id);
    settle();
    const std::vector<UUID> drawn = canvas->drawnTitles();
    if (std::find(drawn.begin(), drawn.end(), title.id) == drawn.end()) {
        std::fprintf(stderr, "the canvas doesn't draw the dragged title\n");
        return 4;
    }

    // Where the title lies on the canvas, in points; the small update sits
    // at its middle, inside the see-through box.
    const CanvasGeometry g = canvas->geometry();
    const Rect placed = g.titleTransform(title).apply(g.titleFrame(title));
    const QRect titleRect(int(std::floor(placed.x)), int(std::floor(placed.y)), int(std::ceil(placed.width)),
                          int(std::ceil(placed.height)));
    const QRect small(titleRect.center() - QPoint(20, 20), QSize(40, 40));
    if (!titleRect.contains(small) || titleRect.height() < 60) {
        std::fprintf(stderr, "the title (%d, %d) %d x %d has no room for a 40 x 40 update inside it\n",
                     titleRect.x(), titleRect.y(), titleRect.width(), titleRect.height());
        return 4;
    }

    PaintedRegion painted;
    canvas->installEventFilter(&painted);
    // Repaints of `rect`, the first `warmUps` untimed: the median processor
    // seconds of one.
    const auto timeRepaints = [&](const QRect& rect, double& seconds) {
        std::vector<double> times;
        for (int i = 0; i < warmUps + repaints; ++i) {
            painted.region = QRegion();
            painted.events = 0;
            const double start = bench::processorSeconds();
            canvas->repaint(rect);
            const double spent = bench::processorSeconds() - start;
            if (painted.events != 1 || painted.region != QRegion(rect)) {
                const QRect got = painted.region.boundingRect();
                std::fprintf(stderr,
                             "a repaint of (%d, %d) %d x %d painted the canvas %d times, over (%d, %d) %d x %d\n",
                             rect.x(), rect.y(), rect.width(), rect.height(), painted.events, got.x(), got.y(),
                             got.width(), got.height());
                return false;
            }
            if (i >= warmUps)
                times.push_back(spent);
        }
        seconds = median(times);
        return true;
    };

    double whole = 0, update = 0;
    if (!timeRepaints(canvas->rect(), whole) || !timeRepaints(small, update))
        return 5;
    canvas->removeEventFilter(&painted);
    const std::size_t dragging = foundation::ProcessMemory::now().resident;

    // The drag let go and the picture drawn with the title: the canvas
    // draws it no more, and keeps nothing for it.
    editor.setLiveTextID(std::nullopt);
    canvas->repaint();
    settle();
    const std::size_t after = foundation::ProcessMemory::now().resident;

    // The baseline: the title's bitmap drawn once onto an image of the
    // canvas's size, as the canvas drew it with the widget's painter.
    const auto bitmap = TextRenderer::bitmap(title, 3840, 2160);
    if (!bitmap || bitmap->isEmpty()) {
        std::fprintf(stderr, "the title drew nothing\n");
        return 4;
    }
    const QImage titleImage = QImage(bitmap->pixels.data(), bitmap->width, bitmap->height,
                                     int(bitmap->bytesPerRow()), QImage::Format_ARGB32_Premultiplied)
                                  .copy();
    QImage plain(pixels, QImage::Format_ARGB32_Premultiplied);
    plain.setDevicePixelRatio(ratio);
    plain.fill(Qt::transparent);
    const AffineTransform t = g.titleTransform(title);
    const Rect frame = g.titleFrame(title);
    std::vector<double> baselines;
    for (int i = 0; i < warmUps + repaints; ++i) {
        const double start = bench::processorSeconds();
        {
            QPainter painter(&plain);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setTransform(QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty));
            painter.drawImage(QRectF(frame.x, frame.y, frame.width, frame.height), titleImage);
        }
        const double spent = bench::processorSeconds() - start;
        if (i >= warmUps)
            baselines.push_back(spent);
    }
    const double baseline = median(baselines);

    std::printf("density %g: canvas %d x %d points, %d x %d pixels; title (%d, %d) %d x %d points; "
                "40x40 at (%d, %d)\n",
                ratio, canvasWidth, canvasHeight, pixels.width(), pixels.height(), titleRect.x(), titleRect.y(),
                titleRect.width(), titleRect.height(), small.x(), small.y());
    std::printf("%-8s %8s %12s %12s\n", "density", "repaint", "ms", "x baseline");
    std::printf("%-8g %8s %12.3f %12.2f\n", ratio, "baseline", baseline * 1e3, 1.0);
    std::printf("%-8g %8s %12.3f %12.2f\n", ratio, "whole", whole * 1e3, whole / baseline);
    std::printf("%-8g %8s %12.3f %12.2f\n", ratio, "40x40", update * 1e3, update / baseline);
    std::printf("resident MB at density %g: before the drag %.1f, dragging %.1f, let go %.1f\n", ratio,
                megabytes(before), megabytes(dragging), megabytes(after));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    foundation::ProcessMemory::configureHeap();
    std::optional<double> density;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cores" && i + 1 < argc)
            cores = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--repaints" && i + 1 < argc)
            repaints = std::max(30, std::atoi(argv[++i]));
        else if (arg == "--density" && i + 1 < argc)
            density = std::atof(argv[++i]);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (!density) {
        // Qt takes the pixel ratio when the application starts: each
        // density is a process of its own.
        std::printf("canvas repaints while it draws a dragged title, 3840 x 2160 project, %d cores, "
                    "median processor time of %d repaints\n",
                    cores, repaints);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        int status = 0;
        for (const int d : {1, 2}) {
            const std::string command = std::string("QT_SCALE_FACTOR=") + std::to_string(d) + " '" + self +
                                        "' --cores " + std::to_string(cores) + " --repaints " +
                                        std::to_string(repaints) + " --density " + std::to_string(d);
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "the run at density %d failed\n", d);
                status = 1;
            }
        }
        return status;
    }

    cores = bench::pinToFirstCores(cores);
    QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    bench::useFirstLaunchFolders(root);

    QApplication app(argc, argv);
    bench::nameApplication();
    const int status = densityRun(*density);
    std::fflush(stdout);
    std::fflush(stderr);
    folder.remove();
    // Without the process's teardown, as the other benchmarks end: nothing
    // measured is left to finish.
    std::_Exit(status);
}
