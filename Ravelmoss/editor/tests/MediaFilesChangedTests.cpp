// The project's media files changed in a file manager beside the open
// editor: renamed away and back, missing when the project opened and put
// back, replaced by another movie, taken away or touched while the movie is
// exported.
// What a person sees follows at once, without reopening: the clip's
// "Missing:" and the tile's warning while a file is away, the project's
// background in the viewer where its picture was, the picture again once it
// is back; an export says which file it lacks and leaves nothing behind.

#include "EditorFixtures.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/ExportSheetController.h"
#include "Ravelmoss/library/LibraryGridController.h"
#include "Ravelmoss/library/LibraryItemView.h"
#include "Ravelmoss/library/LibraryViewController.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "Ravelmoss/viewer/PreviewEngine.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaImporter.h"
#include "core/media/tests/MediaTesting.h"
#include "platform/av/Player.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace ravelmoss {
namespace mediaFilesChangedTests {
namespace {

namespace fs = std::filesystem;
namespace fx = av::fixtures;
using namespace std::chrono_literals;

// A file the watch sees go or come is shown so within a couple of seconds;
// this leaves room for two busy cores, and is far below any other way the
// editor could come to look (none, in these tests).
constexpr auto kNoticed = 10s;

std::string missing(const std::string& name)
{
    return "The media file \u201C" + name + "\u201D can't be found.";
}

// A file's name as labels show it among their own words, its direction
// isolated.
std::string named(const std::string& name)
{
    return "\u2068" + name + "\u2069";
}

fx::Movie framesOf(int count)
{
    fx::Movie shape;
    shape.width = 128;
    shape.height = 72;
    shape.frameCount = count;
    return shape;
}

// Made beside and renamed into place, as a program that saves safely does.
void put(const std::string& path, const fx::Movie& shape)
{
    ASSERT_EQ(fx::write(path + ".part", shape), "");
    fs::rename(path + ".part", path);
}

// The fixture index a picture shows at its centre; -1 for none.
int indexShown(const QImage& frame)
{
    if (frame.isNull())
        return -1;
    const QColor c(frame.pixel(frame.width() / 2, frame.height() / 2));
    return fx::indexOfLuma(16 + c.green() * 219.0 / 255);
}

bool isBackground(const QImage& frame)
{
    if (frame.isNull())
        return false;
    const QColor c(frame.pixel(frame.width() / 2, frame.height() / 2));
    return c.red() > 180 && c.green() < 70 && c.blue() < 70;
}

// A window on a 128 × 72 project on a red background: a one-second clip of
// first.mov, then one of second.mov, real movies whose frame i shows index i.
struct SourcesWindow {
    std::string folder = fx::temporaryFolder();
    MediaItem first, second;
    std::shared_ptr<MediaCatalog> catalog;
    DocumentController documents;
    EditorWindow* window = nullptr;

    explicit SourcesWindow(bool firstThere = true, std::optional<foundation::FileWatch::Options> watch = {})
    {
        Project project(128, 72, 30);
        project.backgroundColor = RGBAColor{1, 0, 0, 1};
        for (MediaItem* item : {&first, &second}) {
            const std::string name = item == &first ? "first.mov" : "second.mov";
            *item = testing::mediaItem(MediaKind::video, 1, false, name);
            item->path = folder + "/" + name;
            item->pixelWidth = 128;
            item->pixelHeight = 72;
            if (item == &second || firstThere) {
                EXPECT_EQ(fx::write(item->path, framesOf(30)), "");
            }
            project.media.append(*item);
            project.insertClip(*item, std::int64_t(project.clips.size()));
        }
        MediaWorkers workers = MediaWorkers::standard();
        if (watch)
            workers.watch = *watch;
        catalog = MediaCatalog::make(std::move(workers));
        auto document = std::make_unique<ProjectDocument>(ProjectDocument::Clock{}, catalog);
        document->setInitialProject(project);
        window = new EditorWindow(std::move(document), documents);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        catalog->load({first, second});
    }
    ~SourcesWindow()
    {
        delete window;
        fs::remove_all(folder);
    }
    EditorWindowController& editor() { return window->controller(); }
    ProjectDocument& document() { return window->document(); }
    av::Player& player() { return editor().previewEngine()->player(); }

    // What the timeline writes on the clip of `item`.
    std::string clipLabel(const MediaItem& item)
    {
        return editor()
            .timeline()
            ->timelineView()
            ->clipMediaLabel(document().project().mediaItem(item.id), item.id)
            .toStdString();
    }
    // The library tile of the first medium: its warning's text, empty
    // without one.
    std::optional<std::string> tileWarning()
    {
        GridCollectionView* grid = editor().library()->mediaGrid().view();
        grid->viewport()->repaint();
        const LibraryItemView* tile = grid->tile(0);
        if (!tile)
            return std::nullopt;
        return tile->picture.warning ? tile->picture.warningText.toStdString() : std::string();
    }
    std::optional<QString> tileBadge()
    {
        const LibraryItemView* tile = editor().library()->mediaGrid().view()->tile(0);
        return tile ? tile->picture.badge : std::nullopt;
    }
    bool shows(const std::function<bool(const QImage&)>& picture, std::chrono::milliseconds patience = testing::kPatience)
    {
        return testing::turnUntil([&] { return picture(player().currentImage()); }, patience);
    }
    // Everything the person sees of first.mov as missing, or as there.
    bool showsFirstMissing(std::chrono::milliseconds patience)
    {
        return testing::turnUntil(
            [&] { return clipLabel(first) == "Missing: " + named("first.mov") && tileWarning() == missing("first.mov"); },
            patience);
    }
    bool showsFirstThere(std::chrono::milliseconds patience)
    {
        return testing::turnUntil([&] { return clipLabel(first) == named("first.mov") && tileWarning() == ""; }, patience);
    }
};

TEST(EditorMediaFilesChanged, ASourceAwayIsShownMissingAndShownAgainOnceBackWithoutReopening)
{
    const struct {
        const char* name;
        bool firstThere;             // at open
        bool watched;                // or seen only as the window comes to the front
    } cases[] = {
        {"renamed away and back", true, true},
        {"renamed away and back, seen as the window comes to the front", true, false},
        {"missing at open, then put back", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourcesWindow open(c.firstThere, c.watched ? std::nullopt
                                                   : std::optional(foundation::FileWatch::Options{1h, 1h}));
        const std::string moved = open.folder + "/first (old).mov";
        const auto comesToFront = [&] {
            if (c.watched)
                return;
            QEvent activate(QEvent::WindowActivate);
            QCoreApplication::sendEvent(open.window, &activate);
        };
        open.editor().setPlayhead(12);
        if (c.firstThere) {
            ASSERT_TRUE(open.showsFirstThere(testing::kPatience)) << "as opened";
            ASSERT_TRUE(open.shows([](const QImage& frame) { return indexShown(frame) == 12; }))
                << "frame 12 of first.mov";
            fs::rename(open.first.path, moved);
            comesToFront();
        }
        EXPECT_TRUE(open.showsFirstMissing(c.firstThere ? kNoticed : testing::kPatience))
            << open.clipLabel(open.first) << " / " << open.tileWarning().value_or("no tile");
        EXPECT_TRUE(open.shows(isBackground)) << "the viewer shows the background where the clip's picture was";
        EXPECT_EQ(open.clipLabel(open.second), named("second.mov"));

        if (c.firstThere)
            fs::rename(moved, open.first.path);
        else
            put(open.first.path, framesOf(30));
        comesToFront();
        EXPECT_TRUE(open.showsFirstThere(kNoticed)) << open.clipLabel(open.first);
        EXPECT_TRUE(open.shows([](const QImage& frame) { return indexShown(frame) == 12; }))
            << "the picture is back where the playhead stands";
        EXPECT_FALSE(open.document().isModified()) << "the file is as its record says";
    }
}

// A file replaced by a shorter movie of the same name: the tile's length and
// the clip's held frames follow the file, and its export shows the new
// file's last picture where the old file went on, never black.
TEST(EditorMediaFilesChanged, ASourceReplacedByAShorterMovieExportsItsLastPicturePastItsEnd)
{
    SourcesWindow open;
    ASSERT_TRUE(open.showsFirstThere(testing::kPatience));
    EXPECT_EQ(open.tileBadge(), QStringLiteral("1s"));
    put(open.first.path, framesOf(10));
    ASSERT_TRUE(testing::turnUntil([&] { return open.tileBadge() == QStringLiteral("0.3s"); }))
        << "the tile still says " << open.tileBadge().value_or("nothing").toStdString();
    EXPECT_TRUE(open.document().isModified());
    EXPECT_EQ(open.document().project().clips[0].duration, 30) << "the clip keeps its length";
    open.editor().setPlayhead(20);
    EXPECT_TRUE(open.shows([](const QImage& frame) { return indexShown(frame) == 9; }))
        << "the viewer holds the last picture";

    const std::string movie = open.folder + "/out.mov";
    open.editor().perform("exportVideo:");
    QPointer<ExportSheetController> sheet = open.editor().exportSheet();
    ASSERT_TRUE(sheet);
    QString revealed;
    sheet->chooseFile = [&](const QString&, ExportContainer) { return QString::fromStdString(movie); };
    sheet->revealFile = [&](const QString& shown) { revealed = shown; };
    sheet->chooseDestination();
    ASSERT_TRUE(testing::turnUntil([&] { return !revealed.isEmpty() || !sheet || !sheet->isRunning(); }));
    ASSERT_EQ(revealed.toStdString(), movie) << (sheet ? sheet->statusText().toStdString() : "");

    auto written = MediaImporter::load(movie, UUID::random());
    ASSERT_TRUE(written.ok());
    const auto frames = mediatest::decodeFrames(**written);
    ASSERT_EQ(frames.size(), 60u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int meant = i < 10 ? int(i) : i < 30 ? 9 : int(i) - 30;
        EXPECT_NEAR(fx::indexOfLuma(frames[i].mean), meant, 1) << "frame " << i;
    }
}

// An export needs every file its movie shows: one away before it starts is
// named in the catalog's words, and one taken away while the movie is
// written ends the run in them; neither leaves a movie, whole or in part,
// where the user asked for it.
TEST(EditorMediaFilesChanged, AnExportWithoutASourceSaysWhichAndLeavesNothingBehind)
{
    const struct {
        const char* name;
        bool whileWriting;
    } cases[] = {
        {"away before the export", false},
        {"taken away while the movie is written", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourcesWindow open;
        ASSERT_TRUE(open.showsFirstThere(testing::kPatience));
        const std::string moved = open.folder + "/elsewhere.mov";
        if (!c.whileWriting) {
            fs::rename(open.first.path, moved);
            ASSERT_TRUE(open.showsFirstMissing(kNoticed));
        }

        // The export is held at its first frame written until the file has
        // gone and been seen gone.
        std::promise<void> goOn;
        std::shared_future<void> released = goOn.get_future().share();
        std::atomic<bool> writing = false;
        ExportSheetController::exportProgressed = [&, released](double) {
            if (!writing.exchange(true))
                released.wait();
        };
        const std::string movie = open.folder + "/out.mov";
        open.editor().perform("exportVideo:");
        QPointer<ExportSheetController> sheet = open.editor().exportSheet();
        ASSERT_TRUE(sheet);
        sheet->chooseFile = [&](const QString&, ExportContainer) { return QString::fromStdString(movie); };
        QString revealed;
        sheet->revealFile = [&](const QString& shown) { revealed = shown; };
        sheet->chooseDestination();
        if (c.whileWriting) {
            ASSERT_TRUE(testing::turnUntil([&] { return writing.load(); })) << "the movie is never written";
            fs::rename(open.first.path, moved);
            EXPECT_TRUE(open.showsFirstMissing(kNoticed));
        }
        goOn.set_value();
        ASSERT_TRUE(testing::turnUntil([&] { return !sheet || !sheet->isRunning(); }));
        ExportSheetController::exportProgressed = nullptr;
        ASSERT_TRUE(sheet) << "the sheet closed as if cancelled";
        EXPECT_EQ(sheet->statusText().toStdString(), missing("first.mov"));
        EXPECT_TRUE(revealed.isEmpty());
        EXPECT_EQ(mediatest::Folder::names(open.folder),
                  (std::vector<std::string>{"elsewhere.mov", "second.mov"}))
            << "something written was left behind";
        sheet->cancel();
    }
}

// Syncing and backup tools touch files: a source touched while the movie is
// written reads as it did, and the export goes on and writes the movie
// whole. One written over in place with as many other bytes is no longer
// what the movie began with, and ends the run in words.
TEST(EditorMediaFilesChanged, AnExportGoesOnThroughATouchOfASourceButNotThroughOtherBytes)
{
    const auto later = [](const std::string& path) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::minutes(1));
    };
    const struct {
        const char* name;
        std::function<void(const std::string& path)> change;
        bool written;
    } cases[] = {
        {"touched", later, true},
        {"written over in place with as many other bytes",
         [&](const std::string& path) {
             // The same pictures turned upside down: only the track's
             // matrix differs, so the file keeps its size throughout.
             fx::Movie turned = framesOf(30);
             turned.transform = std::array<int, 4>{-1, 0, 0, -1};
             const std::string other = path + ".turned";
             ASSERT_EQ(fx::write(other, turned), "");
             ASSERT_EQ(fs::file_size(other), fs::file_size(path));
             std::ifstream in(other, std::ios::binary);
             const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
                 .write(bytes.data(), std::streamsize(bytes.size()));
             fs::remove(other);
             later(path);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourcesWindow open;
        ASSERT_TRUE(open.showsFirstThere(testing::kPatience));
        // A file of the catalog that the movie doesn't read: renamed after
        // the change, and seen missing, it says the watch's news of the
        // change has been looked at.
        MediaItem sentinel = testing::mediaItem(MediaKind::video, 1, false, "sentinel.mov");
        sentinel.path = open.folder + "/sentinel.mov";
        ASSERT_EQ(fx::write(sentinel.path, framesOf(30)), "");
        open.catalog->load({sentinel});
        ASSERT_TRUE(testing::turnUntil([&] { return open.catalog->loaded().contains(sentinel.id); }));

        std::promise<void> goOn;
        std::shared_future<void> released = goOn.get_future().share();
        std::atomic<bool> writing = false;
        ExportSheetController::exportProgressed = [&, released](double) {
            if (!writing.exchange(true))
                released.wait();
        };
        const std::string movie = open.folder + "/out.mov";
        open.editor().perform("exportVideo:");
        QPointer<ExportSheetController> sheet = open.editor().exportSheet();
        ASSERT_TRUE(sheet);
        sheet->chooseFile = [&](const QString&, ExportContainer) { return QString::fromStdString(movie); };
        QString revealed;
        sheet->revealFile = [&](const QString& shown) { revealed = shown; };
        sheet->chooseDestination();
        ASSERT_TRUE(testing::turnUntil([&] { return writing.load(); })) << "the movie is never written";
        c.change(open.first.path);
        fs::rename(sentinel.path, open.folder + "/sentinel (old).mov");
        EXPECT_TRUE(testing::turnUntil(
            [&] { return open.catalog->failed().contains(sentinel.id) && !open.catalog->isLoading(open.first.id); },
            kNoticed));
        goOn.set_value();
        ASSERT_TRUE(testing::turnUntil([&] { return !sheet || !sheet->isRunning(); }));
        ExportSheetController::exportProgressed = nullptr;
        if (!c.written) {
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->statusText().toStdString(),
                      "The movie wasn't exported: \u201Cfirst.mov\u201D was changed while the movie was being "
                      "written. Export again to try once more.");
            EXPECT_TRUE(revealed.isEmpty());
            EXPECT_FALSE(fs::exists(movie)) << "a part of the movie was left behind";
            sheet->cancel();
            continue;
        }
        ASSERT_EQ(revealed.toStdString(), movie) << (sheet ? sheet->statusText().toStdString() : "");
        auto written = MediaImporter::load(movie, UUID::random());
        ASSERT_TRUE(written.ok());
        const auto frames = mediatest::decodeFrames(**written);
        ASSERT_EQ(frames.size(), 60u);
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_NEAR(fx::indexOfLuma(frames[i].mean), int(i % 30), 1) << "frame " << i;
    }
}

} // namespace
} // namespace mediaFilesChangedTests
} // namespace ravelmoss
