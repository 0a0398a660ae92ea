// Quitting while the preview plays a title being edited: the process ends
// cleanly, without a frame still drawn while its statics are destroyed.
#include "EditorFixtures.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "core/media/MediaCatalog.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace ravelmoss {
namespace {

// Run only as the child of the test below: a 1920 × 1080 editor plays a
// title whose text is pasted again and again, and the process quits at once,
// its editor still open, as the application does once its event loop has
// returned.
TEST(Quit, ChildQuitsWhilePlayingATitleBeingEdited)
{
    if (qEnvironmentVariableIsEmpty("RAVELMOSS_QUIT_CHILD"))
        GTEST_SKIP() << "started by AnEditorPlayingATitleLetsTheProcessExitCleanly";
    const std::string folder = av::fixtures::temporaryFolder();
    av::fixtures::Movie shape;
    shape.frameCount = 300;
    const std::string path = folder + "/clip.mov";
    ASSERT_EQ(av::fixtures::write(path, shape), "");

    Project project(1920, 1080, 30);
    MediaItem item = testing::mediaItem(MediaKind::video, 10, false, "clip.mov");
    item.path = path;
    project.media.append(item);
    project.insertClip(item, 0);
    TextOverlay title = TitlePreset::all().front().make(0, 300);
    title.duration = 300;
    project.addTitle(title);

    // The controller outlives the test: the editor is left open on purpose.
    auto* documents = new DocumentController;
    EditorWindow* window = documents->openUntitled(project);
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    MediaCatalog& catalog = window->document().catalog();
    catalog.load({item});
    ASSERT_TRUE(testing::turnUntil([&] { return catalog.loaded().size() == 1; })) << "the clip loaded";

    std::atomic<int> drawn{0};
    auto watching = foundation::NotificationCenter::defaultCenter().addObserver(
        VideoCompositor::didFinishFrame, nullptr, foundation::NotificationCenter::Delivery::postingThread,
        [&drawn](const auto&) { ++drawn; });
    window->controller().perform("togglePlayback:");
    ASSERT_TRUE(testing::turnUntil([&] { return drawn >= 3; })) << "the preview drew while playing";
    watching.reset();

    // Pasting many lines: each edit lays the title out afresh while it plays.
    std::string lines;
    for (int paste = 0; paste < 6; ++paste) {
        for (int line = 0; line < 50; ++line)
            lines += "Line " + std::to_string(paste * 50 + line) + " of the opening credits\n";
        window->document().edit("Typing", std::nullopt, [&](Project& p) { p.texts.editAt(0).string = lines; });
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(EditorWindow::endAllForExit(std::chrono::seconds(10))) << "everything drawing finished in time";
    std::filesystem::remove_all(folder);
}

TEST(Quit, AnEditorPlayingATitleLetsTheProcessExitCleanly)
{
    // The fault came in about half the quits: a few runs show it.
    for (int run = 0; run < 4; ++run) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("RAVELMOSS_QUIT_CHILD", "1");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=Quit.ChildQuitsWhilePlayingATitleBeingEdited"});
        ASSERT_TRUE(child.waitForStarted(10000)) << "run " << run;
        const bool ended = child.waitForFinished(90000);
        if (!ended) {
            child.kill();
            child.waitForFinished(10000);
        }
        ASSERT_TRUE(ended) << "run " << run << ": the child ended within its deadline";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "run " << run << ": the child crashed";
        EXPECT_EQ(child.exitCode(), 0) << "run " << run << ": the child failed";
    }
}

} // namespace
} // namespace ravelmoss
