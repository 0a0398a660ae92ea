// TitleTyping: keystrokes typed in place into a credits title, through the
// whole editor window (shown offscreen at 1600 × 1000, a 1920 × 1080
// project, the "Opening Credit" preset title: spaced capitals with the
// default shadow), on 2 cores unless told otherwise.
//
// 1. One keystroke into titles of 1, 10, 30, 100 and 300 credit lines (and
//    of 100 and 300 lines whose name and credit a tab parts): the
//    processor time from the key to the window painted again, against the
//    baseline measured in the same run, one drawing of the same title by
//    the title renderer (`TextRenderer::rasterise`, what a frame query cost
//    when it drew the title). The keystroke must not grow with the drawing:
//    at 100 lines its ratio to the drawing stays well under 1, a key at 100
//    lines costs a small multiple of a key at 1 (the editor's shadow covers
//    more of the viewer until the title fills it), and a key at 300 lines
//    about what one at 100 does.
// 2. Keeping up: 30 keys due every 100 ms (10 keys a second) into the
//    100-line title, each handled in turn as the window's event queue hands
//    them over; the lag of the last key from when it was due to when the
//    window showed it (goal: under 0.3 s).
// 3. A typing begun on a 3840 x 2160 project: the wall time from the call
//    to the typing view shown over a picture the preview drew without the
//    title (goal: under 0.1 s).
// 4. Memory (each in a process of its own, `--paste N`): N credit lines
//    pasted into the title being typed, then the editing ended so that the
//    canvas and the preview draw it; the peak resident size over the paste
//    and over the end, above the size before the paste, and the paste's
//    wall time. 3,000 lines parted by tabs (`--tabs`) should paste as fast
//    as the same lines parted by spaces.
//
//   TitleTyping [--cores N] [--paste LINES [--tabs]] [--no-memory] [--profile] [--start]
// (--cores: the processors taken, 2 unless told.)
// (--profile: only keys into the 100-line title, for a profiler.)
// (--start: only the typing begun on a 3840 x 2160 project.)

#include "CorePinning.h"
#include "FirstLaunch.h"
#include "ProcessTime.h"

#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/TitleTextEditor.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/library/IconHelper.h"
#include "Ravelmoss/library/RenderedIcons.h"
#include "Ravelmoss/viewer/ViewerViewController.h"
#include "core/model/TitlePreset.h"
#include "core/titles/TextRenderer.h"
#include "platform/foundation/CacheFolders.h"
#include "platform/foundation/ProcessMemory.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace ravelmoss;

namespace {

int cores = 2;

// Lines of credits, the credit and the name parted by two spaces or a tab.
std::string credits(int lines, bool tabs = false)
{
    std::string text;
    for (int i = 1; i <= lines; ++i) {
        if (i > 1)
            text += '\n';
        char line[64];
        std::snprintf(line, sizeof line, tabs ? "Credit line %02d\tJane Q. Doe" : "Credit line %02d  Jane Q. Doe", i);
        text += line;
    }
    return text;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double megabytes(std::size_t bytes)
{
    return double(bytes) / double(1 << 20);
}

// Everything the key set going: posted events, deferred calls and the
// repaint of what they marked dirty.
void settle();

// A key pressed and let go in the widget, as the window system delivers it.
void keyClick(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

void typeLetter(QWidget* widget, char letter)
{
    keyClick(widget, Qt::Key_A + (letter - 'a'), {}, QString(QChar(letter)));
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The library's icons are drawn by helper processes on the same cores: the
// background pass is dropped, and the icons its tiles asked for are let
// finish, before anything is measured.
void quietIcons()
{
    RenderedIcons::shared().prepare();
    RenderedIcons::shared().stop();
    QElapsedTimer waited;
    waited.start();
    do {
        settle();
        RenderedIcons::shared().stop();
    } while (!RenderedIcons::shared().isIdle() && waited.elapsed() < 60000);
}

struct Session {
    QPointer<EditorWindow> window;
    CanvasOverlayView* canvas = nullptr;
    UUID titleID;

    TitleTextEditor* editor() const { return canvas ? canvas->textEditor() : nullptr; }
    TextOverlay title() const
    {
        const Project& project = window->document().project();
        return project.texts[*project.textIndex(titleID)];
    }
};

bool open(DocumentController& documents, Session& session, int width = 1920, int height = 1080)
{
    session.window = documents.openUntitled(Project(width, height, 30));
    if (!session.window)
        return false;
    session.window->setClosePrompt([](QWidget*, const EditorWindow::CloseQuestion&) {
        return EditorWindow::CloseAnswer::discard;
    });
    session.window->resize(1600, 1000);
    session.window->show();
    QElapsedTimer waited;
    waited.start();
    while (!(session.window->windowHandle() && session.window->windowHandle()->isExposed())) {
        if (waited.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    settle();
    EditorWindowController& controller = session.window->controller();
    const auto& presets = TitlePreset::all();
    const auto credit = std::find_if(presets.begin(), presets.end(),
                                     [](const TitlePreset& p) { return p.name == "Opening Credit"; });
    if (credit == presets.end())
        return false;
    controller.insertTitle(credit->make, 0, std::nullopt, std::nullopt);
    settle();
    session.canvas = controller.viewer() ? controller.viewer()->canvas() : nullptr;
    if (!session.editor() || !session.canvas->editingID())
        return false;
    session.titleID = *session.canvas->editingID();
    quietIcons();
    return true;
}

// The title's text replaced as a paste replaces a selection, with the
// insertion point left at its end.
void replaceText(Session& session, const std::string& text)
{
    TitleTextEditor* editor = session.editor();
    editor->selectAll();
    editor->insertPlainText(QString::fromStdString(text));
    settle();
}

// One key typed and shown: the processor seconds it took.
double typeKey(Session& session, char key)
{
    const double start = bench::processorSeconds();
    typeLetter(session.editor(), key);
    settle();
    return bench::processorSeconds() - start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The drawing a frame query used to make: the title rasterised whole.
double drawingSeconds(const TextOverlay& title)
{
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        const double start = bench::processorSeconds();
        auto drawn = TextRenderer::rasterise(title, std::nullopt, true, 1920, 1080);
        times.push_back(bench::processorSeconds() - start);
        if (!drawn)
            std::fprintf(stderr, "the title drew nothing\n");
    }
    return median(times);
}

int pasteRun(int lines, bool tabs)
{
    DocumentController documents;
    Session session;
    if (!open(documents, session)) {
        std::fprintf(stderr, "no title to type into\n");
        return 2;
    }
    replaceText(session, "Credits");
    const std::size_t before = foundation::ProcessMemory::now().resident;
    resetPeak();
    QApplication::clipboard()->setText(QString::fromStdString(credits(lines, tabs)));
    QElapsedTimer wall;
    wall.start();
    const double cpu = bench::processorSeconds();
    session.editor()->selectAll();
    keyClick(session.editor(), Qt::Key_V, Qt::ControlModifier);
    settle();
    const double pasteWall = double(wall.elapsed()) / 1000, pasteCpu = bench::processorSeconds() - cpu;
    const std::size_t pastePeak = foundation::ProcessMemory::now().peak;
    if (session.title().string.size() < credits(lines, tabs).size()) {
        std::fprintf(stderr, "the paste didn't reach the title\n");
        return 3;
    }

    // Editing ends: the canvas draws the title while the preview takes it back.
    resetPeak();
    session.canvas->finishEditing();
    settle();
    QElapsedTimer lingering;
    lingering.start();
    while (lingering.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const std::size_t endPeak = foundation::ProcessMemory::now().peak;
    std::printf("%6d %6s %12.2f %12.2f %14.0f %14.0f %12.0f\n", lines, tabs ? "tabs" : "spaces", pasteWall, pasteCpu,
                megabytes(pastePeak > before ? pastePeak - before : 0),
                megabytes(endPeak > before ? endPeak - before : 0), megabytes(before));
    std::fflush(stdout);
    session.window->close();
    return 0;
}

// Keys alone into the 100-line title, for a profiler.
int profileRun()
{
    DocumentController documents;
    Session session;
    if (!open(documents, session))
        return 2;
    replaceText(session, credits(100));
    for (int i = 0; i < 40; ++i)
        typeKey(session, char('a' + i % 26));
    std::fflush(stdout);
    session.window->close();
    return 0;
}

int typingRun()
{
    DocumentController documents;
    Session session;
    if (!open(documents, session)) {
        std::fprintf(stderr, "no title to type into\n");
        return 2;
    }

    std::printf("one keystroke into the Opening Credit title on a 1920 x 1080 project, %d cores, processor time\n",
                cores);
    std::printf("%6s %6s %12s %14s %12s\n", "lines", "parted", "key ms", "drawing ms", "key/drawing");
    double keyAt1 = 0, keyAt100 = 0, keyAt300 = 0, ratioAt100 = 0;
    const struct Row {
        int lines;
        bool tabs;
    } rows[] = {{1, false}, {10, false}, {30, false}, {100, false}, {300, false}, {100, true}, {300, true}};
    for (const Row& row : rows) {
        replaceText(session, credits(row.lines, row.tabs));
        std::vector<double> keys;
        for (int i = 0; i < 9; ++i)
            keys.push_back(typeKey(session, char('a' + i)));
        const double key = median(keys);
        const double drawing = drawingSeconds(session.title());
        std::printf("%6d %6s %12.2f %14.2f %12.3f\n", row.lines, row.tabs ? "tabs" : "spaces", key * 1e3,
                    drawing * 1e3, key / drawing);
        if (row.tabs)
            continue;
        if (row.lines == 1)
            keyAt1 = key;
        if (row.lines == 100) {
            keyAt100 = key;
            ratioAt100 = key / drawing;
        }
        if (row.lines == 300)
            keyAt300 = key;
    }
    std::printf("ratio, key at 100 lines / key at 1 line:      %.2f\n", keyAt100 / keyAt1);
    std::printf("ratio, key at 300 lines / key at 100 lines:   %.2f\n", keyAt300 / keyAt100);
    std::printf("ratio, key at 100 lines / drawing at 100:     %.3f (under 1: the key doesn't draw)\n", ratioAt100);

    // Ten keys a second into the 100-line title: each key is handled once
    // it is due and the one before it has been shown, as the window's event
    // queue hands keys over.
    replaceText(session, credits(100));
    constexpr int keys = 30;
    constexpr qint64 spacing = 100;
    QElapsedTimer clock;
    clock.start();
    double lastLag = 0, worstLag = 0;
    for (int i = 0; i < keys; ++i) {
        const qint64 due = i * spacing;
        while (clock.elapsed() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, int(due - clock.elapsed()));
        typeLetter(session.editor(), char('a' + i % 26));
        settle();
        lastLag = double(clock.elapsed() - due) / 1000;
        worstLag = std::max(worstLag, lastLag);
    }
    std::printf("10 keys a second into 100 lines: the last key shown %.3f s after it was due (worst %.3f s; goal 0.3 s)\n",
                lastLag, worstLag);
    std::fflush(stdout);
    session.window->close();
    return 0;
}

// A typing begun on a 3840 x 2160 project: from the double-click's call to
// the typing view shown over a picture the preview drew without the title,
// the picture taken from the viewer included (goal: under 0.1 s).
int startRun()
{
    DocumentController documents;
    Session session;
    if (!open(documents, session, 3840, 2160)) {
        std::fprintf(stderr, "no title to type into\n");
        return 2;
    }
    replaceText(session, "Opening Night");
    std::vector<double> starts;
    for (int i = 0; i < 7; ++i) {
        // The preview draws the title again before the next typing begins.
        session.canvas->finishEditing();
        QElapsedTimer handedBack;
        handedBack.start();
        while ((!session.canvas->drawnTitles().empty() || handedBack.elapsed() < 300) && handedBack.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QElapsedTimer wall;
        wall.start();
        session.canvas->beginEditingTitle(session.titleID, false);
        // Shown: the typing view lays the title over a picture drawn without it.
        while (!(session.editor() && session.editor()->laysTitle() && !session.editor()->picture().isNull()) &&
               wall.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        settle();
        starts.push_back(double(wall.nsecsElapsed()) / 1e9);
        if (!session.editor() || session.editor()->picture().isNull() || !session.editor()->laysTitle()) {
            std::fprintf(stderr, "the typing view was never shown over a picture without the title\n");
            return 3;
        }
    }
    std::printf("a typing begun on a 3840 x 2160 project, shown: %.3f s (median of 7; goal 0.1 s)\n", median(starts));
    std::fflush(stdout);
    session.window->close();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const int helped = IconHelper::serve(argc, argv); helped >= 0)
        return helped;
    foundation::ProcessMemory::configureHeap();
    int paste = 0;
    bool tabs = false;
    bool memory = true;
    bool profile = false;
    bool start = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cores" && i + 1 < argc)
            cores = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--paste" && i + 1 < argc)
            paste = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--tabs")
            tabs = true;
        else if (arg == "--no-memory")
            memory = false;
        else if (arg == "--profile")
            profile = true;
        else if (arg == "--start")
            start = true;
    }
    cores = bench::pinToFirstCores(cores);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A first launch, in folders of its own, which the paste runs share.
    std::optional<QTemporaryDir> folder;
    if (paste == 0) {
        folder.emplace();
        const std::string root = folder->path().toStdString();
        bench::useFirstLaunchFolders(root);
    }
    bench::useOffscreenPlatform();

    QApplication app(argc, argv);
    bench::nameApplication();
    // Each run ends without the process's teardown: the preview's compositor
    // may still be drawing a frame of the title on its own thread, and the
    // static font tables it reads would go from under it.
    const auto end = [&](int status) {
        std::fflush(stdout);
        std::fflush(stderr);
        if (folder)
            folder->remove();
        std::_Exit(status);
    };
    if (paste > 0)
        end(pasteRun(paste, tabs));
    if (profile)
        end(profileRun());
    if (start)
        end(startRun());

    const int typed = typingRun();
    if (typed != 0)
        end(typed);
    const int started = startRun();
    if (started != 0 || !memory)
        end(started);

    std::printf("\nlines pasted into the title being typed, each in a process of its own\n");
    std::printf("%6s %6s %12s %12s %14s %14s %12s\n", "lines", "parted", "paste s", "paste cpu s", "paste peak MB",
                "end peak MB", "before MB");
    std::fflush(stdout);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const struct Paste {
        int lines;
        bool tabs;
    } pastes[] = {{30, false}, {300, false}, {3000, false}, {3000, true}};
    for (const Paste& p : pastes) {
        const std::string command = "'" + self + "' --cores " + std::to_string(cores) + " --paste " +
                                    std::to_string(p.lines) + (p.tabs ? " --tabs" : "");
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "the paste of %d lines failed\n", p.lines);
    }
    end(0);
}
