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
#include "Ravelmoss/viewer/ViewerViewController.h"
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
#include <cstdlib>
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

// An export of the window's movie into `movie`, held at its first frame
// written until it is let go, so that a source can change while the movie
// is being written. Let go however the test ends.
class HeldExport {
public:
    HeldExport(EditorWindowController& editor, std::string movie) : movie_(std::move(movie))
    {
        ExportSheetController::exportProgressed = [this, released = released_](double) {
            if (!writing_.exchange(true))
                released.wait();
        };
        editor.perform("exportVideo:");
        sheet = editor.exportSheet();
        if (!sheet)
            return;
        sheet->chooseFile = [this](const QString&, ExportContainer) { return QString::fromStdString(movie_); };
        sheet->revealFile = [this](const QString& shown) { revealed = shown; };
        sheet->chooseDestination();
    }
    ~HeldExport()
    {
        letGo();
        if (sheet) {
            EXPECT_TRUE(testing::turnUntil([&] { return !sheet || !sheet->isRunning(); })) << "the export never ends";
        }
        ExportSheetController::exportProgressed = nullptr;
    }
    HeldExport(const HeldExport&) = delete;
    HeldExport& operator=(const HeldExport&) = delete;

    // The first frame is being written.
    bool writes() { return testing::turnUntil([&] { return writing_.load(); }); }
    // Lets the export go on; true once it has ended.
    bool ends()
    {
        letGo();
        return testing::turnUntil([&] { return !sheet || !sheet->isRunning(); });
    }

    QPointer<ExportSheetController> sheet;
    // Where the movie written was shown in the file manager.
    QString revealed;

private:
    void letGo()
    {
        if (!lettingGo_.exchange(true))
            goOn_.set_value();
    }

    std::string movie_;
    std::promise<void> goOn_;
    std::shared_future<void> released_ = goOn_.get_future().share();
    std::atomic<bool> writing_ = false;
    std::atomic<bool> lettingGo_ = false;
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
        HeldExport held(open.editor(), open.folder + "/out.mov");
        ASSERT_TRUE(held.sheet);
        if (c.whileWriting) {
            ASSERT_TRUE(held.writes()) << "the movie is never written";
            fs::rename(open.first.path, moved);
            EXPECT_TRUE(open.showsFirstMissing(kNoticed));
        }
        ASSERT_TRUE(held.ends());
        QPointer<ExportSheetController>& sheet = held.sheet;
        ASSERT_TRUE(sheet) << "the sheet closed as if cancelled";
        EXPECT_EQ(sheet->statusText().toStdString(), missing("first.mov"));
        EXPECT_TRUE(held.revealed.isEmpty());
        EXPECT_EQ(mediatest::Folder::names(open.folder),
                  (std::vector<std::string>{"elsewhere.mov", "second.mov"}))
            << "something written was left behind";
        sheet->cancel();
    }
}


// A movie and a photo written over in place (as `cp` does: the same file of
// the disk, cut short and written again): every picture the viewer shows of
// them is drawn again from the file there now, with no other step of the
// user's; once the file is gone, nothing of either file stays. A 64 × 36
// movie of dark grey is written over by one of light grey of the same
// length; a red 64 × 36 photo by a blue one of half its size.
struct ReplacedFiles {
    std::string folder = fx::temporaryFolder();
    MediaItem movie = testing::mediaItem(MediaKind::video, 1, false, "movie.mov");
    MediaItem photo = testing::mediaItem(MediaKind::image, 0, false, "photo.png");
    std::shared_ptr<MediaCatalog> catalog = MediaCatalog::make();
    DocumentController documents;
    EditorWindow* window = nullptr;

    static constexpr int kDark = 60, kLight = 200; // luma codes of the two movies

    static fx::Movie flat(int luma)
    {
        fx::Movie shape;
        shape.flatLuma = luma;
        return shape;
    }
    static QImage filled(int width, int height, Qt::GlobalColor colour)
    {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(colour);
        return picture;
    }

    ReplacedFiles()
    {
        Project project(64, 36, 30);
        project.backgroundColor = RGBAColor{0, 0, 0, 1};
        movie.path = folder + "/movie.mov";
        photo.path = folder + "/photo.png";
        EXPECT_EQ(fx::write(movie.path, flat(kDark)), "");
        EXPECT_TRUE(filled(64, 36, Qt::red).save(QString::fromStdString(photo.path)));
        EXPECT_EQ(fx::write(folder + "/light.mov", flat(kLight)), "");
        EXPECT_TRUE(filled(32, 18, Qt::blue).save(QString::fromStdString(folder + "/blue.png")));
        project.media.append(movie);
        project.media.append(photo);
        project.insertClip(movie, 0);
        project.insertClip(photo, 1, 30);
        auto document = std::make_unique<ProjectDocument>(ProjectDocument::Clock{}, catalog);
        document->setInitialProject(project);
        window = new EditorWindow(std::move(document), documents);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        catalog->load({movie, photo});
    }
    ~ReplacedFiles()
    {
        delete window;
        fs::remove_all(folder);
    }
    EditorWindowController& editor() { return window->controller(); }

    void writeOver(const MediaItem& item)
    {
        const std::string from = folder + (item.kind == MediaKind::image ? "/blue.png" : "/light.mov");
        fs::copy_file(from, item.path, fs::copy_options::overwrite_existing);
    }
    bool isLoaded(const MediaItem& item) { return catalog->loaded().contains(item.id); }

    // Whether the centre of `picture` is the old file's (red, dark grey) or
    // the new one's (blue, light grey).
    static bool shows(const MediaItem& item, const QImage& picture, bool replaced)
    {
        if (picture.isNull())
            return false;
        const QColor c(picture.pixel(picture.width() / 2, picture.height() / 2));
        if (item.kind == MediaKind::image) {
            const int colour = replaced ? c.blue() : c.red(), other = replaced ? c.red() : c.blue();
            return colour > 200 && other < 50 && c.green() < 50;
        }
        // Limited-range luma shown full range: (Y − 16) × 255 / 219.
        const int grey = ((replaced ? kLight : kDark) - 16) * 255 / 219;
        return std::abs(c.green() - grey) < 20 && std::abs(c.red() - c.blue()) < 20;
    }
    static bool showsOld(const MediaItem& item, const QImage& picture) { return shows(item, picture, false); }
    static bool showsNew(const MediaItem& item, const QImage& picture) { return shows(item, picture, true); }
};

TEST(EditorMediaFilesChanged, EveryPictureTheViewerShowsOfAFileWrittenOverIsDrawnAgainFromTheNewFile)
{
    enum class Shown { libraryPreview, transitionPreview, selectedClip, pausedPlayer };
    const struct {
        const char* name;
        Shown shown;
        bool photo;
    } cases[] = {
        {"the library's preview of the movie under the pointer", Shown::libraryPreview, false},
        {"the library's preview of the photo under the pointer", Shown::libraryPreview, true},
        // A dissolve between the two clips under the pointer: wholly the
        // movie's last frame at its start, wholly the photo at its end.
        {"the library's dissolve from the movie", Shown::transitionPreview, false},
        {"the library's dissolve into the photo", Shown::transitionPreview, true},
        {"the selected movie clip's frame", Shown::selectedClip, false},
        {"the selected photo clip's picture", Shown::selectedClip, true},
        {"the paused player on the movie", Shown::pausedPlayer, false},
        {"the paused player on the photo", Shown::pausedPlayer, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplacedFiles open;
        const MediaItem& item = c.photo ? open.photo : open.movie;
        ASSERT_TRUE(testing::turnUntil([&] { return open.isLoaded(open.movie) && open.isLoaded(open.photo); }));
        const UUID clipID = open.window->document().project().clips[c.photo ? 1 : 0].id;
        ViewerViewController& viewer = *open.editor().viewer();
        const auto picture = [&]() -> QImage {
            if (c.shown == Shown::pausedPlayer)
                return open.editor().previewEngine()->player().currentImage();
            return viewer.playerView()->isShowingStill() ? viewer.playerView()->still() : QImage();
        };
        switch (c.shown) {
        case Shown::libraryPreview: open.editor().skimLibraryMedia(item.id, 0.5); break;
        case Shown::transitionPreview:
            open.editor().setLibraryPreview(
                LibraryPreview{LibraryPreview::Transition{TransitionKind::crossDissolve, c.photo ? 1.0 : 0.0}});
            break;
        case Shown::selectedClip: open.editor().setSelection({Selection::clip(clipID)}); break;
        case Shown::pausedPlayer: open.editor().setPlayhead(c.photo ? 45 : 15); break;
        }
        ASSERT_TRUE(testing::turnUntil([&] { return ReplacedFiles::showsOld(item, picture()); }))
            << "the old file's picture is shown first";
        if (c.shown == Shown::selectedClip) {
            ASSERT_TRUE(viewer.cropTarget()) << "a selected clip is shown whole, in crop mode";
        }

        open.writeOver(item);
        EXPECT_TRUE(testing::turnUntil([&] { return ReplacedFiles::showsNew(item, picture()); }, kNoticed))
            << "the new file's picture is shown";
        if (c.shown == Shown::libraryPreview && c.photo) {
            EXPECT_EQ(viewer.playerView()->stillAspect(), (Size{32, 18})) << "in the new file's own shape";
        }

        // Gone: nothing of either file stays.
        fs::remove(item.path);
        EXPECT_TRUE(testing::turnUntil(
            [&] { return !ReplacedFiles::showsOld(item, picture()) && !ReplacedFiles::showsNew(item, picture()); },
            kNoticed))
            << "the file gone is no longer shown";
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

        const std::string movie = open.folder + "/out.mov";
        HeldExport held(open.editor(), movie);
        ASSERT_TRUE(held.sheet);
        ASSERT_TRUE(held.writes()) << "the movie is never written";
        c.change(open.first.path);
        fs::rename(sentinel.path, open.folder + "/sentinel (old).mov");
        EXPECT_TRUE(testing::turnUntil(
            [&] { return open.catalog->failed().contains(sentinel.id) && !open.catalog->isLoading(open.first.id); },
            kNoticed));
        ASSERT_TRUE(held.ends());
        QPointer<ExportSheetController>& sheet = held.sheet;
        const QString& revealed = held.revealed;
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
