#include "Ravelmoss/editor/EditorWindow.h"

#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/FilePanels.h"
#include "Ravelmoss/document/MainMenu.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/library/RenderedIcons.h"
#include "Ravelmoss/library/SamplePictures.h"
#include "platform/av/PooledMemory.h"
#include "platform/gpu/Device.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <fstream>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

TEST(EditorWindow, OpensExposedAndMarksUnsavedChanges)
{
    DocumentController documents;
    auto document = std::make_unique<ProjectDocument>();
    document->setInitialProject(Project(640, 360, 30));
    auto* window = new EditorWindow(std::move(document), documents);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(window->windowTitle().startsWith("Untitled"));
    EXPECT_FALSE(window->isWindowModified());

    window->document().edit("Change Width", std::nullopt, [](Project& p) { p.width = 320; });
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_TRUE(window->perform("undo:", nullptr));
    EXPECT_EQ(window->document().project().width, 640);
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_TRUE(window->perform("splitClip:", nullptr)) << "an editor command";
    EXPECT_FALSE(window->perform("noSuchCommand:", nullptr));
    window->close();
}

// Closing a project gives back what its renders and decoders left in the
// shared pools: nothing of it is needed by the projects still open.
// With no project open nothing draws, so the graphics device (for a
// software renderer, most of what an editor that has drawn holds) goes; it
// stays while any project is open, and the next project draws as before.
// In a process of its own: the library's icons, drawn in this process
// here, are stopped for good.
[[noreturn]] void closeProjectsAndDrawAgain()
{
    auto check = [](bool ok, int code, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "%s\n", what);
            _exit(code);
        }
    };
    const image::Image picture = SamplePictures::sampleLandscape(64, 36);
    DocumentController documents;
    QPointer<EditorWindow> first = documents.openUntitled(Project(640, 360, 30));
    check(QTest::qWaitForWindowExposed(first), 2, "no window");
    const std::optional<QImage> before = SamplePictures::renderPicture(picture, 64, 36);
    check(before && gpu::Device::sharedIsUp(), 3, "nothing drawn");

    QPointer<EditorWindow> second = documents.openUntitled(Project(640, 360, 30));
    check(QTest::qWaitForWindowExposed(second), 2, "no window");
    first->close();
    check(testing::turnUntil([&] { return first.isNull(); }), 4, "the first window stayed");
    QTest::qWait(2500); // past the moment the device would go
    check(gpu::Device::sharedIsUp(), 5, "released while a project was open");

    second->close();
    check(testing::turnUntil([&] { return second.isNull(); }), 4, "the second window stayed");
    // The icons its library tiles asked for are drawn in this process here
    // (the application's come from a helper), and the device waits for them.
    RenderedIcons::shared().stop();
    check(testing::turnUntil([&] { return !gpu::Device::sharedIsUp(); }), 6,
          "the device is still up with no project open");

    QPointer<EditorWindow> third = documents.openUntitled(Project(640, 360, 30));
    check(QTest::qWaitForWindowExposed(third), 2, "no window");
    const std::optional<QImage> after = SamplePictures::renderPicture(picture, 64, 36);
    check(after.has_value(), 7, "nothing drawn after the release");
    for (const QPoint at : {QPoint(5, 5), QPoint(32, 18), QPoint(60, 30), QPoint(20, 28)}) {
        const QColor a = before->pixelColor(at), b = after->pixelColor(at);
        const int off = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        check(off <= 3, 8, "drawn differently after the release");
    }
    delete third.data();
    std::fprintf(stderr, "released and drawn again\n");
    _exit(0);
}

TEST(EditorWindow, ClosingTheLastProjectLetsTheGraphicsDeviceGo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(closeProjectsAndDrawAgain(), ::testing::ExitedWithCode(0), "released and drawn again");
}

TEST(EditorWindow, ClosingGivesBackPooledMemory)
{
    DocumentController documents;
    QPointer<EditorWindow> window = documents.openUntitled(Project(640, 360, 30));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // A render leaves its textures in the pool, as the project's preview does.
    ASSERT_TRUE(SamplePictures::renderPicture(SamplePictures::sampleLandscape(64, 36), 64, 36));
    const auto idle = [] {
        const av::PooledMemory memory = av::PooledMemory::now();
        return memory.idleFrameBytes + memory.image.idleTextureBytes + memory.image.idlePixelBufferBytes;
    };
    ASSERT_GT(idle(), 0u);
    window->close();
    EXPECT_TRUE(testing::turnUntil([&] { return window.isNull() && idle() == 0; }))
        << idle() << " bytes still kept";
}

// The Edit menu says which step Undo and Redo would take, as the user left it.
TEST(EditorWindow, UndoAndRedoNameTheirStep)
{
    DocumentController documents;
    QObject router;
    documents.setMenuBarFactory([&router] { return buildMenuBar(mainMenuDefinition("Ravelmoss", false), &router); });
    auto document = std::make_unique<ProjectDocument>();
    document->setInitialProject(Project(640, 360, 30));
    auto* window = new EditorWindow(std::move(document), documents);
    auto* undo = window->findChild<QAction*>("undo:");
    auto* redo = window->findChild<QAction*>("redo:");
    ASSERT_TRUE(undo && redo);

    struct Case {
        const char* step;
        QString undoText;
        bool undoEnabled;
        QString redoText;
        bool redoEnabled;
    };
    // iconText() is an item's text as the menu shows it: a step named after
    // an effect keeps the effect's ampersand.
    const auto check = [&](const Case& c) {
        window->validateCommands();
        EXPECT_EQ(undo->iconText().toStdString(), c.undoText.toStdString()) << c.step;
        EXPECT_EQ(undo->isEnabled(), c.undoEnabled) << c.step;
        EXPECT_EQ(redo->iconText().toStdString(), c.redoText.toStdString()) << c.step;
        EXPECT_EQ(redo->isEnabled(), c.redoEnabled) << c.step;
    };
    check({"fresh", "Undo", false, "Redo", false});
    window->document().edit("Change Width", std::nullopt, [](Project& p) { p.width = 320; });
    window->document().edit("Add Light & Shadow", std::nullopt, [](Project& p) { p.height = 180; });
    check({"two edits", "Undo Add Light & Shadow", true, "Redo", false});
    window->perform("undo:", nullptr);
    check({"one undone", "Undo Change Width", true, "Redo Add Light & Shadow", true});
    window->perform("undo:", nullptr);
    check({"all undone", "Undo", false, "Redo Change Width", true});
    window->close();
}

// Closing a saved project writes its edits; when that write fails the user
// is asked, and can stay with the edits or close without them, never trapped.
TEST(EditorWindow, AFailedSaveOnClosingAsksAndLetsTheWindowGo)
{
    QTemporaryDir folder;
    const QString package = folder.filePath("Trip.ravelmoss");
    DocumentController documents;
    auto document = std::make_unique<ProjectDocument>();
    document->setInitialProject(Project(640, 360, 30));
    ASSERT_FALSE(document->save(package));
    QPointer<EditorWindow> window = new EditorWindow(std::move(document), documents);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->document().edit("Change Width", std::nullopt, [](Project& p) { p.width = 320; });
    // The package is gone and a file stands in its place: no save can succeed.
    std::filesystem::remove_all(package.toStdString());
    std::ofstream(package.toStdString()) << "not a project";

    using Answer = EditorWindow::CloseAnswer;
    QString asked;
    Answer answer = Answer::cancel;
    window->setClosePrompt([&](QWidget*, const EditorWindow::CloseQuestion& question) {
        asked = question.text;
        EXPECT_EQ(question.saveButton, "Save As…");
        EXPECT_EQ(question.discardButton, "Close Without Saving");
        return answer;
    });
    window->close();
    EXPECT_TRUE(asked.startsWith("The project couldn't be saved.")) << asked.toStdString();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible()) << "Cancel keeps the window and its edits";
    EXPECT_EQ(window->document().project().width, 320);

    asked.clear();
    answer = Answer::discard;
    window->close();
    EXPECT_FALSE(asked.isEmpty());
    QTest::qWait(0);
    EXPECT_TRUE(!window || !window->isVisible()) << "closed without the edits";
    delete window.data();
}

// Closing an untitled project with edits asks whether to save them: Cancel
// and a cancelled save panel keep the window and its edits, Save writes the
// project where the panel says, and Don't Save closes without it.
TEST(EditorWindow, ClosingAnEditedUntitledProjectAsks)
{
    using Answer = EditorWindow::CloseAnswer;
    QTemporaryDir folder;
    struct Case {
        const char* what;
        Answer answer;
        QString savedAt; // what the save panel answers; empty: cancelled
        bool closes;
    };
    const Case cases[] = {
        {"Cancel", Answer::cancel, {}, false},
        {"Save, the panel cancelled", Answer::save, {}, false},
        {"Save", Answer::save, folder.filePath("Kept.ravelmoss"), true},
        {"Don't Save", Answer::discard, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentController documents;
        QPointer<EditorWindow> window = documents.openUntitled(Project(640, 360, 30));
        ASSERT_TRUE(window);
        window->document().edit("Change Width", std::nullopt, [](Project& p) { p.width = 320; });
        int asked = 0;
        window->setClosePrompt([&](QWidget*, const EditorWindow::CloseQuestion& question) {
            ++asked;
            EXPECT_EQ(question.text, "Do you want to save the changes to this project?");
            return c.answer;
        });
        FileChooser chooser;
        chooser.chooseSaveLocation = [&](QWidget*, const QString&, const QString&, const QString&) { return c.savedAt; };
        ScopedFileChooser answering(chooser);
        window->close();
        QTest::qWait(0);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(!window || !window->isVisible(), c.closes);
        if (!c.savedAt.isEmpty()) {
            ProjectDocument saved;
            ASSERT_FALSE(saved.read(c.savedAt));
            EXPECT_EQ(saved.project().width, 320);
        }
        if (window) {
            EXPECT_EQ(window->document().project().width, 320) << "the edits stay";
            window->setClosePrompt([](QWidget*, const EditorWindow::CloseQuestion&) { return Answer::discard; });
            window->close();
            QTest::qWait(0);
        }
        delete window.data();
    }
}

// Rename and Move To take the project to its new place: it is not left
// behind as a second copy under the old name.
TEST(EditorWindow, RenameMovesThePackage)
{
    QTemporaryDir folder;
    const QString before = folder.filePath("Draft.ravelmoss");
    const QString after = folder.filePath("Final.ravelmoss");
    DocumentController documents;
    auto document = std::make_unique<ProjectDocument>();
    document->setInitialProject(Project(640, 360, 30));
    ASSERT_FALSE(document->save(before));
    documents.noteRecentDocument(before);
    auto* window = new EditorWindow(std::move(document), documents);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->document().edit("Change Width", std::nullopt, [](Project& p) { p.width = 320; });

    QString proposed;
    FileChooser chooser;
    chooser.chooseSaveLocation = [&](QWidget*, const QString&, const QString& path, const QString&) {
        proposed = path;
        return after;
    };
    ScopedFileChooser answering(chooser);
    EXPECT_TRUE(window->perform("renameDocument:", nullptr));
    EXPECT_EQ(proposed, before) << "the panel starts beside the project, under its name";
    EXPECT_FALSE(std::filesystem::exists(before.toStdString())) << "no copy left under the old name";
    EXPECT_EQ(window->document().filePath(), after);
    EXPECT_FALSE(documents.recentDocuments().contains(before)) << "Open Recent lists it where it is now";
    EXPECT_TRUE(documents.recentDocuments().contains(after));
    EXPECT_TRUE(window->windowTitle().startsWith("Final"));
    ProjectDocument reread;
    ASSERT_FALSE(reread.read(after));
    EXPECT_EQ(reread.project().width, 320) << "the unsaved edit went along";
    window->close();
}

} // namespace
} // namespace ravelmoss

namespace ravelmoss {
namespace {

// Import starts where the last import was, else in the user's Videos
// folder, never in the folder the application was started from.
TEST(EditorWindow, ImportStartsInTheLastImportFolderElseVideos)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath("Videos"));
    ASSERT_TRUE(QDir(home.path()).mkpath("Holiday"));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    QSettings().remove("LastImportFolder");
    DocumentController documents;
    auto* window = documents.openUntitled(Project(640, 360, 30));
    QStringList startedIn;
    FileChooser chooser;
    chooser.chooseFiles = [&](QWidget*, const QString&, const QString& startIn, const QString&) {
        startedIn << startIn;
        return QStringList{};
    };
    ScopedFileChooser answering(chooser);
    window->perform("importMedia:", nullptr);
    FilePanels::rememberImportFolder(home.filePath("Holiday"));
    window->perform("importMedia:", nullptr);
    EXPECT_EQ(startedIn, (QStringList{home.filePath("Videos"), home.filePath("Holiday")}));
    QSettings().remove("LastImportFolder");
    qputenv("HOME", savedHome);
    window->close();
}

} // namespace
} // namespace ravelmoss
