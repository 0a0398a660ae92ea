// TypingLight: letters typed into a title over an HDR movie, through the
// whole editor window (offscreen at 1600 x 1000: the viewer, its canvas and
// the preview as the application has them, and the application's release of
// decoders idle for 3 s), on 2 cores unless told otherwise. An HLG movie
// (HEVC Main 10, written by the benchmark: upright bands of white, cyan and
// yellow at the signal's peak and grey at light 2.0, all of which the
// preview shows at or near its white, and grainy dark ones) fills an HDR
// project of 1920 x 1080 and one of 3840 x 2160, paused between key frames;
// over it a title in a black box at 55 %.
//
// A typing: the title, not selected, is double-clicked as a person does
// (pressed, let go and pressed again at its middle, the first press
// selecting it: the inspector's row for it appears and the viewer shrinks
// under the pointer) once the picture has been still a while; a letter is
// typed 0.5 s or 6 s after the double-click, then two more, each once the one before has been watched. A
// key is timed from its press until the typing view lays the title on the
// movie's light under all it reaches (the box the key widened), for good:
// the last moment within 4 s of the key that it did not. Without the light
// the box's new ends show darker than the preview draws them. Keys 4 s
// apart outlast the 3 s after which a paused player lets its decoders go.
//
// Rows, each in a process of its own: each size with the picture still 1 s
// before the double-click (the player's decoders open) and 5 s (let go: the
// preview draws the picture without the title from what the player kept
// decoded, or from a fresh decode, which a key typed before it comes waits
// for). A first typing, just after the project opened, is timed apart, from
// its double-click to the typing view's light, and not counted with the
// keys. Baseline, in the same process: the light of the whole typing view
// drawn once from the frame the player holds decoded (PictureLight alone);
// the worst key is also given as a ratio to it. Goal: every key under 0.3 s.
//
//   TypingLight [--cores N] [--busy] [--typings N]
// (--busy: a loop spins on the first of the cores taken throughout, as
//  another program might.)
// (--project HEIGHT FOLDER: writes the movie and a project package of that
//  height, 1080 or 2160, into FOLDER, to look at in the application.)
// (--row HEIGHT STILL MOVIE: one row alone, in this process; what the run
//  without it starts its children with.)

#include "CorePinning.h"
#include "FirstLaunch.h"

#include "Ravelmoss/canvas/CanvasGeometry.h"
#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/TitleTextEditor.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/Selection.h"
#include "Ravelmoss/library/IconHelper.h"
#include "Ravelmoss/library/RenderedIcons.h"
#include "Ravelmoss/viewer/PictureLight.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaImporter.h"
#include "core/model/Project.h"
#include "core/model/TextOverlay.h"
#include "platform/av/Player.h"
#include "platform/av/PooledMemory.h"
#include "platform/av/testing/HLGMovie.h"
#include "platform/foundation/ProcessMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QWindow>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace ravelmoss;

namespace {

int cores = 2;
int typings = 2;

constexpr int movieFrames = 30;
constexpr double watchedSeconds = 4;

// Upright bands a fifth of a letter of the title wide.
std::string writeMovie(const std::string& path, int width, int height)
{
    return av::testing::writeHLGMovie(path, width, height, movieFrames, [&](int x, int y) {
        // Grain in the dark bands, as a camera's picture has, which its
        // decoder works through.
        const std::uint32_t hash = (std::uint32_t(x) * 73856093u) ^ (std::uint32_t(y) * 19349663u);
        const float grain = 0.08f * float(hash % 1024u) / 1024.0f;
        switch ((x * 48 / width) % 5) {
        case 0: return std::array<float, 3>{1.0f, 1.0f, 1.0f};
        case 1: return std::array<float, 3>{0.0f, 1.0f, 1.0f};
        case 2: return std::array<float, 3>{0.8826f, 0.8826f, 0.8826f};
        case 3: return std::array<float, 3>{1.0f, 1.0f, 0.0f};
        default: return std::array<float, 3>{0.3f + grain, 0.3f + grain, 0.3f + grain};
        }
    });
}

// The HDR project of one movie, the title over it in a black box at 55 %.
std::optional<Project> makeProject(const std::string& moviePath, int width, int height, UUID* titleID)
{
    auto opened = MediaImporter::load(moviePath, UUID::random());
    if (!opened.ok())
        return std::nullopt;
    Project project(width, height, 30);
    project.dynamicRange = DynamicRange::hdr;
    const MediaItem movie = MediaImporter::makeItem(**opened);
    project.media.append(movie);
    project.insertClip(movie, 0);
    TextOverlay title = TextOverlay::make(UUID::random(), 0, movieFrames, "Ti");
    title.fadeIn = title.fadeOut = 0;
    title.fontSize = 0.1;
    title.shadow = false;
    title.backgroundColor = RGBAColor{0, 0, 0, 0.55};
    project.texts.append(title);
    if (titleID)
        *titleID = title.id;
    return project;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Turns the event loop until `done` holds, or `seconds` pass: whether it held.
bool turnUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (double(clock.elapsed()) > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

void turnFor(double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (double(clock.elapsed()) < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Session {
    QPointer<EditorWindow> window;
    CanvasOverlayView* canvas = nullptr;
    UUID titleID;

    TitleTextEditor* typing() const { return canvas ? canvas->textEditor() : nullptr; }
    ViewerViewController& viewer() const { return *window->controller().viewer(); }

    // The canvas's pixels the typing view covers, within the movie, less
    // the pixel at each edge of the movie that the viewer's smooth scaling
    // blends with what lies around it.
    QRect typingReach() const
    {
        TitleTextEditor* view = typing();
        if (!view)
            return {};
        const double ratio = view->devicePixelRatioF();
        const QRect reach(QPoint(int(std::floor(view->x() * ratio)), int(std::floor(view->y() * ratio))),
                          QPoint(int(std::ceil((view->x() + view->width()) * ratio)) - 1,
                                 int(std::ceil((view->y() + view->height()) * ratio)) - 1));
        const Rect movie = canvas->geometry().canvasRect();
        const QRect moviePixels(QPoint(int(std::ceil(movie.x * ratio)) + 1, int(std::ceil(movie.y * ratio)) + 1),
                                QPoint(int(std::floor(movie.maxX() * ratio)) - 2,
                                       int(std::floor(movie.maxY() * ratio)) - 2));
        return reach & moviePixels;
    }
    // The typing view lays the title over a picture that lacks it, on the
    // movie's light everywhere it reaches.
    bool lightCovers() const
    {
        TitleTextEditor* view = typing();
        if (!view || !view->laysTitle() || !view->picture().hasLight())
            return false;
        return view->picture().lightPixels().contains(typingReach());
    }
};

bool open(DocumentController& documents, Session& session, const std::string& moviePath, int width, int height)
{
    auto project = makeProject(moviePath, width, height, &session.titleID);
    if (!project)
        return false;
    std::vector<MediaItem> media(project->media.begin(), project->media.end());
    session.window = documents.openUntitled(std::move(*project));
    if (!session.window)
        return false;
    session.window->setClosePrompt([](QWidget*, const EditorWindow::CloseQuestion&) {
        return EditorWindow::CloseAnswer::discard;
    });
    session.window->document().catalog().load(media);
    session.window->resize(1600, 1000);
    session.window->show();
    if (!turnUntil([&] { return session.window->windowHandle() && session.window->windowHandle()->isExposed(); }, 20))
        return false;
    if (!turnUntil([&] { return session.window->document().catalog().loaded().size() == media.size(); }, 60))
        return false;
    // Paused in the movie's middle, between its key frames.
    session.window->controller().setPlayhead(movieFrames * 2 / 3);
    session.canvas = session.viewer().canvas();
    // The library's icons are drawn by helper processes on the same cores:
    // let them finish before anything is timed.
    RenderedIcons::shared().prepare();
    RenderedIcons::shared().stop();
    turnUntil([] { return RenderedIcons::shared().isIdle(); }, 60);
    return session.canvas != nullptr;
}

// The preview shows the title again, and the canvas draws nothing.
bool handedBack(Session& session)
{
    return turnUntil(
        [&] {
            PreviewEngine* engine = session.window->controller().previewEngine();
            const PreviewEngine::Drawn* drawn =
                engine ? engine->drawn(session.viewer().playerView()->frameDrawnWith()) : nullptr;
            return drawn && drawn->titles.has(session.titleID) && session.canvas->drawnTitles().empty();
        },
        60);
}

// The title double-clicked at its middle, each click as long as a person's
// and the second 0.1 s after the first: the time of the double-click.
QElapsedTimer doubleClickTitle(Session& session)
{
    const Project project = session.window->document().project();
    const TextOverlay& title = project.texts[*project.textIndex(session.titleID)];
    const Rect movie = session.canvas->geometry().canvasRect();
    const QPoint middle(int(movie.x + title.centerX * movie.width), int(movie.y + title.centerY * movie.height));
    static QElapsedTimer events;
    if (!events.isValid())
        events.start();
    const auto send = [&](QEvent::Type type) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, middle, session.canvas->mapToGlobal(middle), Qt::LeftButton, held, Qt::NoModifier);
        event.setTimestamp(quint64(events.elapsed()));
        QApplication::sendEvent(session.canvas, &event);
    };
    send(QEvent::MouseButtonPress);
    turnFor(0.08);
    send(QEvent::MouseButtonRelease);
    turnFor(0.1);
    QElapsedTimer clicked;
    clicked.start();
    send(QEvent::MouseButtonDblClick);
    turnFor(0.08);
    send(QEvent::MouseButtonRelease);
    return clicked;
}

void typeLetter(QWidget* widget, char letter)
{
    const QString text = QString(QChar(letter));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (letter - 'a'), {}, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (letter - 'a'), {}, text);
    QApplication::sendEvent(widget, &release);
}

// From the key to the typing view's light covering what it reaches for
// good: the last moment within the watch that it did not.
double keyToLight(Session& session, char letter)
{
    QElapsedTimer clock;
    clock.start();
    typeLetter(session.typing(), letter);
    double uncovered = double(clock.nsecsElapsed()) / 1e9;
    while (double(clock.nsecsElapsed()) / 1e9 < watchedSeconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (!session.lightCovers())
            uncovered = double(clock.nsecsElapsed()) / 1e9;
    }
    return uncovered;
}

// The light of the whole typing view drawn once, from the frame the player
// holds decoded.
std::optional<double> baseline(Session& session)
{
    PreviewEngine* engine = session.window->controller().previewEngine();
    PlayerView* player = session.viewer().playerView();
    const PreviewEngine::Drawn* drawn = engine ? engine->drawn(player->frameDrawnWith()) : nullptr;
    if (!drawn || !drawn->movie || !drawn->composition || !player->player())
        return std::nullopt;
    const double ratio = player->devicePixelRatioF();
    const Rect movie = player->movieRect();
    const QRectF where(movie.x * ratio, movie.y * ratio, movie.width * ratio, movie.height * ratio);
    const QSize size = PictureLight::sizeFor(drawn->movie->renderWidth, drawn->movie->renderHeight, where.width());
    const QRect region = MovieLight::partRead(session.typingReach(), size, where);
    if (region.isEmpty())
        return std::nullopt;
    PictureLight light;
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        std::optional<QImage> got;
        QElapsedTimer clock;
        clock.start();
        light.draw({drawn->composition, drawn->movie, player->frameTime(), size, region,
                    player->player()->frameSource(), {}},
                   [&](PictureLight::Part part) { got = std::move(part.light); });
        if (!turnUntil([&] { return got.has_value(); }, 60) || got->isNull())
            return std::nullopt;
        times.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    return median(times);
}

int runRow(const std::string& moviePath, int height, double still)
{
    const int width = height * 16 / 9;
    DocumentController documents;
    Session session;
    if (!open(documents, session, moviePath, width, height)) {
        std::fprintf(stderr, "the project did not open\n");
        return 2;
    }
    if (!handedBack(session)) {
        std::fprintf(stderr, "the preview never drew the title\n");
        return 3;
    }
    // A first typing, not counted with the keys: the light's programs are
    // made on the first one of the process, while the editor is still busy
    // with what opening the project set going (the timeline's pictures of
    // the movie). Timed from its double-click to the typing view's light.
    QElapsedTimer opening;
    opening.start();
    session.canvas->beginEditingTitle(session.titleID, false);
    if (!turnUntil([&] { return session.lightCovers(); }, 60)) {
        std::fprintf(stderr, "the typing view never had the movie's light\n");
        return 4;
    }
    const double firstTyping = double(opening.nsecsElapsed()) / 1e9;
    session.canvas->finishEditing();
    settle();
    std::optional<double> base;
    std::vector<double> firsts[2], laters[2];
    const double afters[] = {0.5, 6};
    for (int t = 0; t < typings; ++t) {
        for (int a = 0; a < 2; ++a) {
            const double after = afters[a];
            if (!handedBack(session)) {
                std::fprintf(stderr, "the preview never took the title back\n");
                return 3;
            }
            // The picture stays still a while before the double-click, the
            // title not selected.
            session.window->controller().setSelection({});
            turnFor(still);
            const QElapsedTimer clock = doubleClickTitle(session);
            if (session.canvas->editingID() != session.titleID) {
                std::fprintf(stderr, "the double-click did not begin the typing\n");
                return 6;
            }
            turnFor(std::max(0.0, after - double(clock.elapsed()) / 1000));
            const char letters[] = {'w', 'm', 'w'};
            for (int k = 0; k < 3; ++k) {
                const double seconds = keyToLight(session, letters[k]);
                (k == 0 ? firsts[a] : laters[a]).push_back(seconds);
                std::fprintf(stderr, "%dp still %.0f s, typing %d, %.1f s after the double-click, key %d: %.3f s\n",
                             height, still, t, after, k + 1, seconds);
            }
            session.canvas->finishEditing();
            settle();
            // The letters go again, so that every typing widens the same box.
            Project project = session.window->document().project();
            project.texts.editAt(*project.textIndex(session.titleID)).string = "Ti";
            session.window->document().replaceProject(project, QStringLiteral("Retitle"));
            settle();
        }
    }
    // The baseline: a typing left until its view has the light.
    if (!handedBack(session)) {
        std::fprintf(stderr, "the preview never took the title back\n");
        return 3;
    }
    session.canvas->beginEditingTitle(session.titleID, false);
    if (!turnUntil([&] { return session.lightCovers(); }, 60)) {
        std::fprintf(stderr, "the typing view never had the movie's light\n");
        return 4;
    }
    base = baseline(session);
    session.canvas->finishEditing();
    settle();
    if (!base) {
        std::fprintf(stderr, "the baseline could not be drawn\n");
        return 5;
    }
    const auto worst = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    std::printf("%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", *base, firstTyping, median(firsts[0]), worst(firsts[0]),
                median(laters[0]), worst(laters[0]), median(firsts[1]), worst(firsts[1]), median(laters[1]),
                worst(laters[1]));
    session.window->close();
    return 0;
}

// Writes the movie and a project package of it, for the application.
int writeProject(const std::string& folder, int height)
{
    std::filesystem::create_directories(folder);
    const std::string movie = folder + "/bands" + std::to_string(height) + ".mov";
    if (const std::string failed = writeMovie(movie, height * 16 / 9, height); !failed.empty()) {
        std::fprintf(stderr, "the movie could not be written: %s\n", failed.c_str());
        return 1;
    }
    auto project = makeProject(movie, height * 16 / 9, height, nullptr);
    if (!project)
        return 1;
    ProjectDocument document;
    document.setInitialProject(*project);
    const QString package = QString::fromStdString(folder + "/bands" + std::to_string(height) + ".ravelmoss");
    if (document.save(package)) {
        std::fprintf(stderr, "the project could not be saved\n");
        return 1;
    }
    std::printf("%s\n", package.toStdString().c_str());
    return 0;
}

// A loop spinning on the first processor taken, in a process of its own,
// until this one ends.
pid_t spinOnFirstCore()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return -1;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed))
        ++first;
    const pid_t child = ::fork();
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        sched_setaffinity(0, sizeof(one), &one);
        for (;;)
            if (::getppid() == 1)
                std::_Exit(0);
    }
    return child;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const int helped = IconHelper::serve(argc, argv); helped >= 0)
        return helped;
    foundation::ProcessMemory::configureHeap();
    bool busy = false;
    struct Row {
        int height = 0;
        double still = 0;
        std::string movie;
    };
    std::optional<Row> row;
    std::optional<std::pair<int, std::string>> project;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cores" && i + 1 < argc)
            cores = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--typings" && i + 1 < argc)
            typings = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--busy")
            busy = true;
        else if (arg == "--project" && i + 2 < argc) {
            project = std::pair{std::atoi(argv[i + 1]), std::string(argv[i + 2])};
            i += 2;
        } else if (arg == "--row" && i + 3 < argc) {
            row = Row{std::atoi(argv[i + 1]), std::max(0.0, std::atof(argv[i + 2])), argv[i + 3]};
            i += 3;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    cores = bench::pinToFirstCores(cores);
    if (project) {
        QCoreApplication application(argc, argv);
        return writeProject(project->second, project->first);
    }
    if (row) {
        QTemporaryDir folder;
        bench::useFirstLaunchFolders(folder.path().toStdString());
        QApplication app(argc, argv);
        bench::nameApplication();
        // As the application does: decoders idle 3 s are closed.
        const auto quietRelease = av::PooledMemory::releaseWhenQuiet(std::chrono::seconds(3));
        const int status = runRow(row->movie, row->height, row->still);
        std::fflush(stdout);
        std::fflush(stderr);
        folder.remove();
        // Without the process's teardown: the preview may still be drawing.
        std::_Exit(status);
    }

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("typing-light-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct Removed {
        std::filesystem::path path;
        ~Removed() { std::filesystem::remove_all(path); }
    } removed{folder};
    const pid_t spinner = busy ? spinOnFirstCore() : -1;
    std::printf("a letter typed into a title over an HDR movie: from the key to the typing view's light under all "
                "it reaches, %d cores%s, %d typings a row\n",
                cores, busy ? " (one of them busy)" : "", typings);
    std::printf("%-6s %-7s %8s %8s | %-22s %-22s | %-22s %-22s | %s\n", "", "", "", "first", "first key, after 0.5 s",
                "keys after it", "first key, after 6 s", "keys after it", "worst");
    std::printf("%-6s %-7s %8s %8s | %10s %11s %10s %11s | %10s %11s %10s %11s | %s\n", "size", "still", "base s",
                "typing s", "median s", "worst s", "median s", "worst s", "median s", "worst s", "median s", "worst s",
                "/ base");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int status = 0;
    for (const int height : {1080, 2160}) {
        const std::string movie = (folder / ("bands" + std::to_string(height) + ".mov")).string();
        if (const std::string written = writeMovie(movie, height * 16 / 9, height); !written.empty()) {
            std::printf("the movie could not be written: %s\n", written.c_str());
            status = 1;
            break;
        }
        for (const int still : {1, 5}) {
            const std::string command = "'" + self + "' --cores " + std::to_string(cores) + " --typings " +
                                        std::to_string(typings) + " --row " + std::to_string(height) + " " +
                                        std::to_string(still) + " '" + movie + "'";
            FILE* child = ::popen(command.c_str(), "r");
            char line[512] = {};
            double f[10] = {};
            const bool read = child && std::fgets(line, sizeof line, child) &&
                              std::sscanf(line, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &f[0], &f[1], &f[2], &f[3],
                                          &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]) == 10;
            const int ended = child ? ::pclose(child) : -1;
            const char* name = height == 1080 ? "1080p" : "4K";
            const std::string stillFor = std::to_string(still) + " s";
            if (!read || ended != 0) {
                std::printf("%-6s %-7s failed\n", name, stillFor.c_str());
                status = 1;
                continue;
            }
            std::printf("%-6s %-7s %8.3f %8.3f | %10.3f %11.3f %10.3f %11.3f | %10.3f %11.3f %10.3f %11.3f | %.1f\n",
                        name, stillFor.c_str(), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9],
                        std::max({f[3], f[5], f[7], f[9]}) / f[0]);
        }
    }
    if (spinner > 0) {
        ::kill(spinner, SIGKILL);
        ::waitpid(spinner, nullptr, 0);
    }
    return status;
}
