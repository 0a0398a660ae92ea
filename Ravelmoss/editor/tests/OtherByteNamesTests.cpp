// Files and folders whose names are bytes that aren't UTF-8 (a Latin-1
// "é", a stray 0xFF), met where the editor takes paths in: drops on the
// library and the timeline, a voiceover's folder, the window's title.
#include "PaneWindow.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/editor/EditorVoiceover.h"
#include "Ravelmoss/library/LibraryGridController.h"
#include "Ravelmoss/library/LibraryViewController.h"
#include "Ravelmoss/timeline/TimelineLayout.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "Ravelmoss/viewer/VoiceoverRecorder.h"
#include "platform/av/testing/ScriptedCamera.h"
#include "platform/av/tests/Fixtures.h"

#include <QDropEvent>
#include <QMimeData>

#include <filesystem>

namespace ravelmoss {
namespace otherByteNamesTests {
namespace {

using testing::PaneWindow;

// "é" in Latin-1, then a byte that begins nothing in UTF-8.
const std::string otherBytes = "\xe9\xff";
// How a name holding them reads: each byte a U+FFFD (EF BF BD in UTF-8).
const QString readableOtherBytes = QStringLiteral("\uFFFD\uFFFD");

// A file manager drops a text/uri-list whose escapes are the name's bytes.
std::unique_ptr<QMimeData> droppedFile(const std::string& path)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/uri-list"),
                  "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n");
    return data;
}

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
    ASSERT_TRUE(std::filesystem::is_regular_file(path));

    enum class Target { library, timeline };
    for (const Target target : {Target::library, Target::timeline}) {
        SCOPED_TRACE(target == Target::library ? "library" : "timeline");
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
            const Point start{2, layout.clipRowY() + TimelineLayout::clipRowHeight / 2};
            ASSERT_TRUE(view->updateDrop(*data, start));
            EXPECT_TRUE(view->performDrop(*data));
        }
        if (!QTest::qWaitFor([&] { return mediaAt(f.document().project(), path); }, 15000)) {
            ADD_FAILURE() << "the dropped file was never imported";
            continue;
        }
        const Project project = f.document().project();
        EXPECT_EQ(mediaAt(project, path)->displayName, "Caf" + readableOtherBytes.toStdString() + ".mov");
        if (target == Target::timeline) {
            ASSERT_EQ(project.clips.size(), clipsBefore + 1);
            EXPECT_EQ(project.clips[0].mediaID, mediaAt(project, path)->id);
        }
    }
}

TEST(NamesInOtherBytes, AVoiceoverRecordedIntoSuchAFolderIsPlaced)
{
    const std::string data = av::fixtures::temporaryFolder() + "/Donn" + otherBytes + "es";
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data));
    {
        PaneWindow f;
        const av::CaptureDevice microphone{av::CaptureDevice::Kind::microphone, "usb-1", "Desk Microphone"};
        f.editor().voiceover().setDevices(
            {[] {
                 return std::make_unique<VoiceoverRecorder>(
                     [](const av::CaptureDevice& device) -> Result<std::unique_ptr<av::MicrophoneSource>, av::CaptureError> {
                         return std::unique_ptr<av::MicrophoneSource>(
                             std::make_unique<av::testing::ScriptedMicrophone>(device));
                     });
             },
             [microphone] { return std::vector<av::CaptureDevice>{microphone}; }});
        f.editor().setPlayhead(20);
        f.editor().perform("recordVoiceover:");
        VoiceoverController* recorder = f.editor().voiceover().recorder();
        ASSERT_TRUE(recorder);
        recorder->startRecording();
        ASSERT_TRUE(recorder->isRecording());
        // Once the file is being written the project plays under it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.editor().preview().isPlaying(); }, 10000))
            << "recording never started";
        recorder->stopRecording();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.document().project().audioClips.size() == 1; }, 15000))
            << "the recording was never placed";
        const Project project = f.document().project();
        const auto media = project.mediaItem(project.audioClips[0].mediaID);
        ASSERT_TRUE(media);
        EXPECT_EQ(std::filesystem::path(media->path).parent_path(), voiceoverFolder());
        EXPECT_TRUE(media->path.starts_with(data + "/")) << media->path;
        EXPECT_TRUE(std::filesystem::is_regular_file(media->path));
        EXPECT_EQ(project.audioClips[0].start, 20);
    }
    qputenv("XDG_DATA_HOME", saved);
}

TEST(NamesInOtherBytes, TheWindowTitleReadsAsTheLibraryShowsSuchAName)
{
    const std::string folder = av::fixtures::temporaryFolder();
    const QString path = pathString(folder + "/Non" + otherBytes + ".ravelmoss");
    {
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
    delete window;
}

} // namespace
} // namespace otherByteNamesTests
} // namespace ravelmoss
