// Files and folders whose names are bytes that aren't UTF-8 (a Latin-1
// "é", a stray 0xFF), met where the editor takes paths in: drops on the
// library and the timeline, a voiceover's folder, the window's title.
#include "MovieWindow.h"
#include "PaneWindow.h"
#include "ScriptedVoiceover.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/editor/EditorVoiceover.h"
#include "Ravelmoss/editor/FileReveal.h"
#include "platform/av/Asset.h"
#include "Ravelmoss/library/LibraryGridController.h"
#include "Ravelmoss/library/LibraryViewController.h"
#include "Ravelmoss/timeline/TimelineLayout.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "Ravelmoss/viewer/VoiceoverRecorder.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QDesktopServices>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>

#include <filesystem>

namespace ravelmoss {
namespace otherByteNamesTests {
namespace {

using testing::MovieWindow;
using testing::PaneWindow;

// "é" in Latin-1, then a byte that begins nothing in UTF-8.
const std::string otherBytes = "\xe9\xff";
// How a name holding them reads: each byte a U+FFFD (EF BF BD in UTF-8).
const QString readableOtherBytes = QStringLiteral("\uFFFD\uFFFD");

// A file manager drops a text/uri-list whose escapes are the name's bytes.
std::unique_ptr<QMimeData> droppedFile(const std::string& path)
{
    auto data = std::make_unique<QMimeData>();
    // Every byte outside the unreserved ASCII set is escaped and "/" is spared, so
    // ".../Caf\xe9\xff.mov" goes into the list as ".../Caf%E9%FF.mov". Going through a QString
    // first would already have lost the two bytes.
    data->setData(QStringLiteral("text/uri-list"),
                  "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n");
    return data;
}

// Compares paths byte for byte and returns null when none matches. The pointer leads into the
// project passed in, so that project has to outlive it.
const MediaItem* mediaAt(const Project& project, const std::string& path)
{
    for (const MediaItem& item : project.media)
        if (item.path == path)
            return &item;
    return nullptr;
}

TEST(NamesInOtherBytes, AFileDroppedOnTheLibraryOrTheTimelineIsImported)
{
    const std::string folder = av::fixtures::temporaryFolder();
    const std::string path = folder + "/Caf" + otherBytes + ".mov";
    ASSERT_EQ(av::fixtures::write(path, av::fixtures::Movie{}), "");
    // Makes sure the file stands under the exact bytes before any drop is tried; otherwise a
    // failed import could be the fixture's doing.
    ASSERT_TRUE(std::filesystem::is_regular_file(path));

    enum class Target { library, timeline };
    for (const Target target : {Target::library, Target::timeline}) {
        SCOPED_TRACE(target == Target::library ? "library" : "timeline");
        // A new window for each target: the file imported in the library round would otherwise
        // satisfy the timeline round's wait at once.
        PaneWindow f;
        const std::size_t clipsBefore = f.document().project().clips.size();
        const auto data = droppedFile(path);
        if (target == Target::library) {
            // Qt delivers a drop to the widget that took the drag's entry.
            QWidget* grid = f.editor().library()->mediaGrid().view()->viewport();
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(grid, &enter);
            ASSERT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(grid, &drop);
            EXPECT_TRUE(drop.isAccepted());
        } else {
            TimelineView* view = f.editor().timeline()->timelineView();
            // At the very start of the clip row: the file goes in as the first clip.
            const TimelineLayout layout(f.document().project(), view->pointsPerSecond());
            // Just inside the row's left end and halfway down its height. The layout is built from
            // the view's own scale, so that the point means the same place to both.
            const Point start{2, layout.clipRowY() + TimelineLayout::clipRowHeight / 2};
            // performDrop is given no point, so updateDrop has to come first with the place.
            ASSERT_TRUE(view->updateDrop(*data, start));
            EXPECT_TRUE(view->performDrop(*data));
        }
        // The import ends in a later turn of the event loop, so the project is asked for afresh at
        // each check.
        if (!testing::turnUntil([&] { return mediaAt(f.document().project(), path); })) {
            // Recorded without leaving the test, as an ASSERT would, so that a failure on the
            // library still lets the timeline be tried.
            ADD_FAILURE() << "the dropped file was never imported";
            continue;
        }
        // A named copy, because mediaAt's results point into it and are read in the lines below.
        const Project project = f.document().project();
        // The path keeps the two raw bytes while the shown name has one U+FFFD for each: "Caf",
        // two marks, ".mov".
        EXPECT_EQ(mediaAt(project, path)->displayName, "Caf" + readableOtherBytes.toStdString() + ".mov");
        if (target == Target::timeline) {
            // One clip more, and the new one at index 0, tells an insertion at the front from a
            // clip added at the end or one replaced.
            ASSERT_EQ(project.clips.size(), clipsBefore + 1);
            EXPECT_EQ(project.clips[0].mediaID, mediaAt(project, path)->id);
        }
    }
}

TEST(NamesInOtherBytes, AVoiceoverRecordedIntoSuchAFolderIsPlaced)
{
    // Just a name at this point: the test never creates this folder, so recording has to.
    const std::string data = av::fixtures::temporaryFolder() + "/Donn" + otherBytes + "es";
    // Put back however the test ends.
    struct DataHome {
        // qgetenv returns an empty array both for an unset variable and for one set to nothing;
        // this flag keeps the two apart when restoring.
        bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        QByteArray saved = qgetenv("XDG_DATA_HOME");
        ~DataHome()
        {
            if (wasSet)
                qputenv("XDG_DATA_HOME", saved);
            else
                qunsetenv("XDG_DATA_HOME");
        }
    } restored;
    // Set before the window opens, and still set when voiceoverFolder() is compared below, so both
    // see the same data folder.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data));
    {
        PaneWindow f;
        const av::CaptureDevice microphone{av::CaptureDevice::Kind::microphone, "usb-1", "Desk Microphone"};
        f.editor().voiceover().setDevices(testing::scriptedMicrophone(microphone));
        f.editor().setPlayhead(20);
        f.editor().perform("recordVoiceover:");
        VoiceoverController* recorder = f.editor().voiceover().recorder();
        ASSERT_TRUE(recorder);
        recorder->startRecording();
        ASSERT_TRUE(recorder->isRecording());
        // Once the file is being written the project plays under it.
        EXPECT_TRUE(testing::turnUntil([&] { return f.editor().preview().isPlaying(); }))
            << "recording never started";
        recorder->stopRecording();
        // Stopping doesn't place the clip at once, hence the wait. It looks for a count of exactly
        // 1, so the project has to start without audio clips.
        ASSERT_TRUE(testing::turnUntil([&] { return f.document().project().audioClips.size() == 1; }))
            << "the recording was never placed";
        const Project project = f.document().project();
        const auto media = project.mediaItem(project.audioClips[0].mediaID);
        ASSERT_TRUE(media);
        EXPECT_EQ(std::filesystem::path(media->path).parent_path(), voiceoverFolder());
        // The comparison above would also hold if both sides had altered the name in the same way;
        // the prefix in its original bytes rules that out.
        EXPECT_TRUE(media->path.starts_with(data + "/")) << media->path;
        EXPECT_TRUE(std::filesystem::is_regular_file(media->path));
        // The clip starts where the playhead stood when recording was asked for, although the
        // project has played on since.
        EXPECT_EQ(project.audioClips[0].start, 20);
    }
}

TEST(NamesInOtherBytes, TheWindowTitleReadsAsTheLibraryShowsSuchAName)
{
    const std::string folder = av::fixtures::temporaryFolder();
    const QString path = pathString(folder + "/Non" + otherBytes + ".ravelmoss");
    {
        // Written by a document of its own that is gone before the path is opened, so what opens
        // below comes from the disk. save returns an error, and none means success.
        ProjectDocument made;
        made.setInitialProject(Project(640, 360, 30));
        ASSERT_FALSE(made.save(path));
    }
    DocumentController documents;
    QString error;
    EditorWindow* window = documents.openDocument(path, &error);
    ASSERT_TRUE(window) << error.toStdString();
    EXPECT_EQ(window->document().filePath(), path) << "the project keeps its bytes";
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Non") + readableOtherBytes))
        << window->windowTitle().toStdString();
    // Whole characters only: half of one is what a title bar shows as "?".
    for (const QChar c : window->windowTitle())
        EXPECT_FALSE(c.isSurrogate()) << "U+" << std::hex << int(c.unicode());
    // Deleted while its DocumentController still exists. The one early return after opening is for
    // a null window, so none is left behind.
    delete window;
}

// What the desktop would be asked to open.
class OpenedURLs : public QObject {
    Q_OBJECT
public:
    // The handler serves the whole process and calls the slot by its name, "open", so renaming the
    // slot without this string breaks the link. The destructor takes it off again, so that later
    // tests don't reach a deleted object.
    OpenedURLs() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedURLs() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST(NamesInOtherBytes, AMovieIsExportedIntoSuchAFolderAndTheSheetNamesItReadably)
{
    MovieWindow f(DynamicRange::sdr);
    const std::string folder = f.folder + "/Caf" + otherBytes;
    std::filesystem::create_directories(folder);
    // Saved first because the name proposed for the movie comes from the project's file name, here
    // without its extension.
    ASSERT_FALSE(f.window->document().save(pathString(f.folder + "/Non" + otherBytes + ".ravelmoss")));

    f.editor().perform("exportVideo:");
    // The sheet goes away by itself once it is done; the QPointer then turns null, which is what
    // the wait after cancel() looks for.
    QPointer<ExportSheetController> sheet = f.editor().exportSheet();
    ASSERT_TRUE(sheet);
    QString proposed;
    sheet->chooseFile = [&proposed](const QString& name, ExportContainer) {
        proposed = name;
        return QString(); // the panel is cancelled
    };
    sheet->chooseDestination();
    EXPECT_EQ(proposed, QStringLiteral("Non") + readableOtherBytes) << "the movie is named as the window reads";
    sheet->cancel();
    ASSERT_TRUE(testing::turnUntil([&] { return sheet.isNull(); }));

    const std::string path = folder + "/out.mp4";
    ExportOptions options;
    options.container = ExportContainer::mp4;
    sheet = f.exportTo(path, options);
    ASSERT_TRUE(sheet);
    // Ends on either outcome: a movie revealed, or a sheet that is still there but no longer
    // running. The sheet may vanish between turns, so it is checked before each use.
    ASSERT_TRUE(testing::turnUntil([&] { return !f.revealed.empty() || (sheet && !sheet->isRunning()); }))
        << "the export never ended";
    EXPECT_EQ(f.revealed, path) << (sheet ? sheet->statusText().toStdString() : "");
    // Opened by the same raw bytes, so a movie written under a readable version of the folder's
    // name would not be found.
    auto asset = av::Asset::open(path);
    ASSERT_TRUE(asset) << "no movie where it was asked for";
    EXPECT_EQ((*asset)->tracks(av::MediaType::video).size(), 1u);
}

TEST(NamesInOtherBytes, TheFileManagerIsHandedTheRealFolderAndTheNoteReadsAsTheLibrary)
{
    // The note shown when no file manager answers.
    const QString movie = pathString("/home/ana/Caf" + otherBytes + "/Trip" + otherBytes + ".mov");
    EXPECT_EQ(FileReveal::whereMessage(movie), QStringLiteral("The movie \u201CTrip") + readableOtherBytes
                                                   + QStringLiteral(".mov\u201D was written to the folder \u201C/home/ana/Caf")
                                                   + readableOtherBytes + QStringLiteral("\u201D."));
    // A name that would turn the sentence around or break it shows its escapes.
    EXPECT_EQ(FileReveal::whereMessage(QStringLiteral("/tmp/a\nb/Trip\u202E4pm.mov")).toStdString(),
              "The movie \u201CTrip\\u202E4pm.mov\u201D was written to the folder \u201C/tmp/a\\nb\u201D.");

    // "Show in Files" on a media tile opens the folder the file is in.
    const std::string folder = av::fixtures::temporaryFolder() + "/Caf" + otherBytes;
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/clip.mov";
    ASSERT_EQ(av::fixtures::write(path, av::fixtures::Movie{}), "");
    Project project(640, 360, 30);
    MediaItem item = testing::mediaItem(MediaKind::video, 1, false, "clip.mov");
    item.path = path;
    project.media.append(item);
    PaneWindow f(project);
    // In place before the action is triggered, so the request lands in its list instead of
    // reaching the desktop.
    OpenedURLs opened;
    std::unique_ptr<QMenu> menu(f.editor().library()->mediaGrid().contextMenu({0}));
    ASSERT_TRUE(menu);
    QAction* show = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Show in Files"))
            show = action;
    ASSERT_TRUE(show);
    show->trigger();
    ASSERT_EQ(opened.urls.size(), 1);
    // The URL leads to the folder, without "/clip.mov", and turns back into the very bytes it was
    // created with, not the replacement characters.
    EXPECT_EQ(localFileBytes(opened.urls[0]), folder);
}

} // namespace
} // namespace otherByteNamesTests
} // namespace ravelmoss

#include "OtherByteNamesTests.moc"
