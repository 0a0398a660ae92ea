// The start of a session: the new-project window as the first window, the
// panels' starting folders, and untitled projects that outlive a crash.
#include "Ravelmoss/document/AppDelegate.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/FilePanels.h"
#include "Ravelmoss/document/NewProjectWindow.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/document/ProjectPackage.h"
#include "Ravelmoss/document/UntitledAutosave.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListView>
#include <QLockFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace ravelmoss {
namespace startAndRecoveryTests {
namespace {

std::vector<EditorWindow*> openEditors()
{
    std::vector<EditorWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<EditorWindow*>(w); e && e->isVisible())
            found.push_back(e);
    return found;
}

// Closes without asking: the windows' edits are the test's own.
void dropEditors()
{
    for (EditorWindow* w : openEditors())
        delete w;
    QApplication::processEvents();
}

// Sets an environment variable for the life of a test.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value) : name_(name), saved_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray saved_;
    bool had_;
};

// Leaves an untitled copy behind as a process killed with it would: written,
// then let go without being removed. Its folder.
QString copyLeftByAKilledProcess(const Project& project)
{
    UntitledAutosave copy;
    EXPECT_FALSE(copy.write(project));
    return copy.path();
}

QAction* menuItem(QMenuBar* bar, const QString& name)
{
    for (QAction* action : bar->findChildren<QAction*>())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

// Started without a project, the application shows only the new-project
// window: a saved project must be reachable from it.
TEST(StartWindow, OpensARecentProjectThroughItsMenuBarOrItsOpenButton)
{
    QTemporaryDir folder;
    const QString beach = folder.filePath("Beach.ravelmoss");
    const QString hills = folder.filePath("Hills.ravelmoss");
    ASSERT_FALSE(writeProjectPackage(beach.toStdString(), Project(320, 180, 30)));
    ASSERT_FALSE(writeProjectPackage(hills.toStdString(), Project(640, 360, 25)));

    DocumentController documents([](DocumentController::Completion completion) {
        auto* window = new NewProjectWindow(std::move(completion));
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    });
    AppDelegate delegate(documents);
    documents.setMenuBarFactory([&delegate] { return delegate.makeMenuBar(); });
    documents.clearRecentDocuments();
    documents.noteRecentDocument(beach);

    for (int way = 0; way < 2; ++way) {
        documents.newDocument();
        QPointer<NewProjectWindow> start = qobject_cast<NewProjectWindow*>(documents.newProjectWindow());
        ASSERT_TRUE(start);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(start));
        auto* bar = start->findChild<QMenuBar*>();
        ASSERT_TRUE(bar) << "the start window has the menu bar";
        ASSERT_TRUE(menuItem(bar, "openDocument:"));
        EXPECT_TRUE(menuItem(bar, "openDocument:")->isEnabled());
        EXPECT_FALSE(menuItem(bar, "saveDocument:")->isEnabled()) << "nothing to save before a project";
        ASSERT_TRUE(start->openButton()->isVisible());

        if (way == 0) {
            auto* recent = bar->findChild<QMenu*>("Open Recent");
            ASSERT_TRUE(recent);
            emit recent->aboutToShow();
            QAction* item = nullptr;
            for (QAction* action : recent->actions())
                if (action->text() == "Beach.ravelmoss")
                    item = action;
            ASSERT_TRUE(item) << "the recent project is listed";
            item->trigger();
        } else {
            FileChooser chooser;
            chooser.chooseFolder = [&](QWidget*, const QString&, const QString&) { return hills; };
            ScopedFileChooser answering(chooser);
            QTest::mouseClick(start->openButton(), Qt::LeftButton);
        }
        QApplication::processEvents();
        auto editors = openEditors();
        ASSERT_EQ(editors.size(), 1u);
        EXPECT_EQ(editors[0]->document().filePath(), way == 0 ? beach : hills);
        EXPECT_TRUE(testing::turnUntil([&] { return !start; })) << "the opened project takes the start window's place";
        EXPECT_EQ(documents.newProjectWindow(), nullptr);
        dropEditors();
    }
    documents.clearRecentDocuments();
}

// Every command an editor window offers can be typed: none needs the Super
// key (the desktop's), and no two share keys.
TEST(Shortcuts, NoTwoCommandsOfAWindowShareKeysAndNoneNeedsSuper)
{
    DocumentController documents;
    AppDelegate delegate(documents);
    documents.setMenuBarFactory([&delegate] { return delegate.makeMenuBar(); });
    EditorWindow* window = documents.openUntitled(Project(640, 360, 30));
    ASSERT_TRUE(window);
    std::map<QString, QString> seen;
    int withKeys = 0;
    for (QAction* action : window->findChildren<QAction*>()) {
        for (const QKeySequence& keys : action->shortcuts()) {
            if (keys.isEmpty())
                continue;
            ++withKeys;
            const QString text = keys.toString();
            EXPECT_FALSE(keys[0].keyboardModifiers() & Qt::MetaModifier)
                << action->text().toStdString() << " needs Super: " << text.toStdString();
            auto [it, fresh] = seen.emplace(text, action->text());
            EXPECT_TRUE(fresh) << text.toStdString() << " is both " << it->second.toStdString() << " and "
                               << action->text().toStdString();
        }
    }
    EXPECT_GE(withKeys, 38);
    dropEditors();
}

// The panels start where the user's things are, never in the folder the
// application happened to be started from.
TEST(FilePanels, StartInTheLastFolderBesideTheProjectOrInVideos)
{
    QTemporaryDir home;
    const QString videos = home.filePath("Films");
    const QString trips = home.filePath("Trips");
    const QString exports = home.filePath("Exports");
    for (const QString& folder : {videos, trips, exports})
        ASSERT_TRUE(QDir().mkpath(folder));
    ScopedEnvironment homeVariable("HOME", home.path().toUtf8());
    // The user's folders as the desktop names them.
    QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_VIDEOS_DIR=\"$HOME/Films\"\n");
    dirs.close();
    for (const char* key : {"LastImportFolder", "LastSaveFolder", "LastExportFolder"})
        QSettings().remove(key);

    const QString project = trips + "/Beach.ravelmoss";
    EXPECT_EQ(FilePanels::importFolder(), videos);
    EXPECT_EQ(FilePanels::saveFolder({}), videos);
    EXPECT_EQ(FilePanels::exportFolder({}), videos);
    EXPECT_EQ(FilePanels::saveFolder(project), trips);
    EXPECT_EQ(FilePanels::exportFolder(project), trips);

    FilePanels::rememberImportFolder(trips);
    FilePanels::rememberExportFolder(exports);
    EXPECT_EQ(FilePanels::importFolder(), trips);
    EXPECT_EQ(FilePanels::exportFolder({}), exports);
    EXPECT_EQ(FilePanels::exportFolder(project), trips) << "beside the project comes first";
    EXPECT_EQ(FilePanels::saveFolder({}), videos) << "each panel keeps its own last folder";

    // Folders that have gone fall back; with no Videos folder, home.
    QDir(trips).removeRecursively();
    EXPECT_EQ(FilePanels::importFolder(), videos);
    QDir(videos).removeRecursively();
    EXPECT_EQ(FilePanels::importFolder(), home.path());
    EXPECT_EQ(FilePanels::saveFolder(project), home.path());
    QFile::remove(dirs.fileName());
    for (const char* key : {"LastImportFolder", "LastSaveFolder", "LastExportFolder"})
        QSettings().remove(key);
}

// The Open panel opens a project package however it is chosen, where a file
// panel would walk into the folder; a plain folder is still walked into.
TEST(FilePanels, TheOpenPanelOpensAProjectPackageRatherThanEnteringIt)
{
    QTemporaryDir folder;
    const QString package = folder.filePath("Trip.ravelmoss");
    const QString clips = folder.filePath("Clips");
    ASSERT_FALSE(writeProjectPackage(package.toStdString(), Project(320, 180, 30)));
    ASSERT_TRUE(QDir().mkpath(clips));
    EXPECT_TRUE(FilePanels::isProjectPackage(package));
    EXPECT_FALSE(FilePanels::isProjectPackage(clips));

    enum class Way { doubleClick, openSelected, projectFile, plainFolder };
    for (Way way : {Way::doubleClick, Way::openSelected, Way::projectFile, Way::plainFolder}) {
        SCOPED_TRACE(int(way));
        QString chosen;
        std::unique_ptr<QFileDialog> panel(FilePanels::projectPanel(nullptr, "Open", folder.path(), &chosen));
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        switch (way) {
        case Way::doubleClick:
        case Way::plainFolder:
        case Way::openSelected: {
            // As the user does it: a click on the folder's row, then a
            // double-click on it or Open.
            auto* list = panel->findChild<QListView*>("listView");
            ASSERT_TRUE(list);
            const QString name = way == Way::plainFolder ? "Clips" : "Trip.ravelmoss";
            QModelIndex row;
            ASSERT_TRUE(testing::turnUntil([&] {
                const QModelIndex root = list->rootIndex();
                for (int r = 0; r < list->model()->rowCount(root) && !row.isValid(); ++r)
                    if (list->model()->index(r, 0, root).data().toString() == name)
                        row = list->model()->index(r, 0, root);
                return row.isValid();
            })) << name.toStdString() << " is listed";
            const QPoint at = list->visualRect(row).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            if (way == Way::openSelected) {
                auto* buttons = panel->findChild<QDialogButtonBox*>();
                ASSERT_TRUE(buttons && buttons->button(QDialogButtonBox::Open));
                ASSERT_TRUE(buttons->button(QDialogButtonBox::Open)->isEnabled());
                buttons->button(QDialogButtonBox::Open)->click();
            } else {
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            }
            break;
        }
        case Way::projectFile:
            panel->selectFile(package + "/project.json");
            if (panel->isVisible()) // else looking inside opened it already
                static_cast<QDialog*>(panel.get())->accept();
            break;
        }
        if (way == Way::plainFolder) {
            EXPECT_TRUE(testing::turnUntil([&] { return panel->directory().absolutePath() == clips; }))
                << panel->directory().absolutePath().toStdString();
            EXPECT_TRUE(panel->isVisible()) << "a plain folder is looked into";
            continue;
        }
        EXPECT_EQ(panel->result(), QDialog::Accepted);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(chosen, package);
    }
}

// Run only as the child of the test below: an untitled project edited and
// left to autosave, until the process is killed.
TEST(UntitledAutosave, ChildKeepsAnEditedUntitledProjectUntilKilled)
{
    const QByteArray data = qgetenv("RAVELMOSS_AUTOSAVE_CHILD");
    if (data.isEmpty())
        GTEST_SKIP() << "started by AKilledProcessLeavesACopyThatTheNextStartOffers";
    qputenv("XDG_DATA_HOME", data);
    DocumentController documents;
    EditorWindow* window = documents.openUntitled(Project(640, 360, 30));
    window->document().edit("Change Width", std::nullopt, [](Project& p) { p.width = 320; });
    QTest::qWait(60000); // the parent kills it long before
    ADD_FAILURE() << "not killed";
}

TEST(UntitledAutosave, AKilledProcessLeavesACopyThatTheNextStartOffers)
{
    QTemporaryDir data;
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().toUtf8());
    const QString folder = UntitledAutosave::folder();
    ASSERT_TRUE(folder.startsWith(data.path()));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("RAVELMOSS_AUTOSAVE_CHILD", data.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=UntitledAutosave.ChildKeepsAnEditedUntitledProjectUntilKilled"});
    ASSERT_TRUE(child.waitForStarted(10000));
    const auto copies = [&] {
        QStringList found;
        for (const QString& name : QDir(folder).entryList({"*.ravelmoss"}, QDir::Dirs))
            if (QFile::exists(folder + "/" + name + "/project.json"))
                found << folder + "/" + name;
        return found;
    };
    const bool written = QTest::qWaitFor([&] { return copies().size() == 1; }, 60000);
    if (!written) {
        child.kill();
        child.waitForFinished(10000);
    }
    ASSERT_TRUE(written) << "the edited untitled project was autosaved";
    EXPECT_TRUE(UntitledAutosave::leftovers().isEmpty()) << "a running instance's copy is not offered";
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));

    const QStringList left = UntitledAutosave::leftovers();
    ASSERT_EQ(left, copies());

    DocumentController documents;
    qsizetype asked = 0;
    const auto windows = documents.offerRecovery([&](qsizetype count) {
        asked = count;
        return true;
    });
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(windows.size(), 1u);
    EditorWindow* recovered = windows[0];
    EXPECT_EQ(recovered->document().project().width, 320) << "the edit came back";
    EXPECT_TRUE(recovered->document().filePath().isEmpty()) << "still untitled";
    EXPECT_TRUE(recovered->document().isModified()) << "and still unsaved";
    ASSERT_TRUE(recovered->untitledAutosave());
    EXPECT_EQ(recovered->untitledAutosave()->path(), left[0]) << "it goes on with the same copy";
    EXPECT_TRUE(UntitledAutosave::leftovers().isEmpty()) << "taken, so not offered twice";

    // Saved, the project no longer needs its copy.
    const QString saved = data.filePath("Beach.ravelmoss");
    FileChooser chooser;
    chooser.chooseSaveLocation = [&](QWidget*, const QString&, const QString&, const QString&) { return saved; };
    ScopedFileChooser answering(chooser);
    ASSERT_TRUE(recovered->save());
    EXPECT_FALSE(QFile::exists(left[0]));
    EXPECT_EQ(readProjectPackage(saved.toStdString())->width, 320);
    dropEditors();
}

TEST(UntitledAutosave, DeclinedCopiesGoAndSavedOnesLeaveNothingBehind)
{
    QTemporaryDir data;
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().toUtf8());
    QString left;
    {
        UntitledAutosave copy;
        ASSERT_FALSE(copy.write(Project(320, 180, 30)));
        left = copy.path();
        EXPECT_TRUE(UntitledAutosave::leftovers().isEmpty()) << "this process still keeps it";
    } // as a process that ends without closing the project
    ASSERT_EQ(UntitledAutosave::leftovers(), QStringList{left});
    DocumentController documents;
    const auto windows = documents.offerRecovery([](qsizetype) { return false; });
    EXPECT_TRUE(windows.empty());
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(UntitledAutosave::leftovers().isEmpty());

    // An untitled window keeps a copy while edited, and saving removes it.
    EditorWindow* window = documents.openUntitled(Project(640, 360, 30));
    window->document().edit("Change Width", std::nullopt, [](Project& p) { p.width = 200; });
    window->autosaveNow();
    ASSERT_TRUE(window->untitledAutosave());
    const QString copy = window->untitledAutosave()->path();
    EXPECT_EQ(readProjectPackage(copy.toStdString())->width, 200);
    FileChooser chooser;
    chooser.chooseSaveLocation = [&](QWidget*, const QString&, const QString&, const QString&) {
        return data.filePath("Kept");
    };
    ScopedFileChooser answering(chooser);
    ASSERT_TRUE(window->save());
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_FALSE(window->untitledAutosave());
    EXPECT_TRUE(QFile::exists(data.filePath("Kept.ravelmoss/project.json")));
    dropEditors();
}

// Stands in for a full disk: every write of a project file fails with
// ENOSPC until the end of the scope.
struct FullDisk {
    FullDisk() { failProjectWritesForTesting(ENOSPC); }
    ~FullDisk() { failProjectWritesForTesting(0); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

// The untitled copy on a full disk: the user is told once, with the
// system's reason; the copy already written stays whole; the write is tried
// again without an edit once space returns, and a later failure is told
// again.
TEST(UntitledAutosave, AFullDiskIsToldOnceAndTheLastCopyStaysWhole)
{
    QTemporaryDir data;
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().toUtf8());
    DocumentController documents;
    QStringList told;
    documents.alert = [&](QWidget*, const QString& message) { told << message; };
    EditorWindow* window = documents.openUntitled(Project(640, 360, 30));
    window->setAutosaveRetryDelay(std::chrono::milliseconds(50));
    const auto setWidth = [&](int width) {
        window->document().edit("Change Width", std::nullopt, [width](Project& p) { p.width = width; });
        window->autosaveNow();
    };
    setWidth(200);
    ASSERT_TRUE(window->untitledAutosave());
    const QString copy = window->untitledAutosave()->path();
    ASSERT_EQ(readProjectPackage(copy.toStdString())->width, 200);
    const QStringList whole = QDir(UntitledAutosave::folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    {
        FullDisk full;
        setWidth(300);
        setWidth(400);
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_TRUE(told[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << told[0].toStdString();
        EXPECT_TRUE(told[0].startsWith("A copy of this untitled project couldn't be kept")) << told[0].toStdString();
        EXPECT_FALSE(told[0].contains(UntitledAutosave::folder())) << "the reason, not the hidden path";
        EXPECT_EQ(readProjectPackage(copy.toStdString())->width, 200) << "the last copy stays whole";
        EXPECT_EQ(QDir(UntitledAutosave::folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), whole)
            << "nothing half-written beside it";
        EXPECT_EQ(window->document().project().width, 400) << "the edits stay in the window";
    }
    // Space is back: the copy catches up without another edit.
    EXPECT_TRUE(testing::turnUntil([&] { return readProjectPackage(copy.toStdString())->width == 400; }))
        << "the copy was written again once space returned";
    EXPECT_EQ(told.size(), 1);
    {
        FullDisk full;
        setWidth(500);
        EXPECT_EQ(told.size(), 2) << "a new failure after a success is told again";
    }
    dropEditors();
}

// A saved project on a full disk: autosave tells once and keeps trying; a
// save the user asks for says so each time; once space returns the edits
// reach the package and the window is clean.
TEST(ProjectAutosave, AFullDiskIsToldOnceAndTheEditsAreSavedWhenSpaceReturns)
{
    QTemporaryDir folder;
    const QString package = folder.filePath("Trip.ravelmoss");
    DocumentController documents;
    QStringList told;
    documents.alert = [&](QWidget*, const QString& message) { told << message; };
    auto document = std::make_unique<ProjectDocument>();
    document->setInitialProject(Project(640, 360, 30));
    ASSERT_FALSE(document->save(package));
    auto* window = new EditorWindow(std::move(document), documents);
    window->setAutosaveRetryDelay(std::chrono::milliseconds(50));
    window->show();
    const auto setWidth = [&](int width) {
        window->document().edit("Change Width", std::nullopt, [width](Project& p) { p.width = width; });
    };
    {
        FullDisk full;
        for (int width : {300, 400, 500}) {
            setWidth(width);
            window->autosaveNow();
        }
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_TRUE(told[0].startsWith("The project couldn't be saved.")) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << told[0].toStdString();
        EXPECT_TRUE(window->document().isModified());
        EXPECT_EQ(readProjectPackage(package.toStdString())->width, 640);
        // Asked for, a save always answers.
        EXPECT_FALSE(window->save());
        EXPECT_EQ(told.size(), 2);
    }
    EXPECT_TRUE(testing::turnUntil([&] { return !window->document().isModified(); }))
        << "saved once space returned";
    EXPECT_EQ(readProjectPackage(package.toStdString())->width, 500);
    EXPECT_EQ(told.size(), 2);
    {
        FullDisk full;
        setWidth(600);
        window->autosaveNow();
        EXPECT_EQ(told.size(), 3) << "a new failure after a success is told again";
    }
    dropEditors();
}

// A copy left by a crash that can't be read is neither opened nor lost:
// the user is told why, in the document's words, and where it was kept.
// Only a copy the user chose to delete goes.
TEST(UntitledAutosave, ADamagedCopyIsKeptAsideAndTheUserToldWhere)
{
    QTemporaryDir data;
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().toUtf8());
    const QString left = copyLeftByAKilledProcess(Project(320, 180, 30));
    QFile damaged(left + "/project.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray text = "{\"width\": 320, \"height\":";
    damaged.write(text);
    damaged.close();
    const QString expected = QString::fromStdString(readProjectPackage(left.toStdString()).error().message());

    DocumentController documents;
    QStringList told;
    documents.alert = [&](QWidget*, const QString& message) { told << message; };
    const auto windows = documents.offerRecovery([](qsizetype) { return true; });
    EXPECT_TRUE(windows.empty());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(expected)) << told[0].toStdString();
    const QStringList kept = QDir(UntitledAutosave::damagedFolder()).entryList({"*.ravelmoss"}, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1);
    const QString keptPath = UntitledAutosave::damagedFolder() + "/" + kept[0];
    EXPECT_TRUE(told[0].contains(keptPath)) << "says where: " << told[0].toStdString();
    EXPECT_TRUE(kept[0].startsWith("Untitled ")) << kept[0].toStdString();
    QFile moved(keptPath + "/project.json");
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), text) << "kept as it was";
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(UntitledAutosave::leftovers().isEmpty()) << "not offered again";
    EXPECT_EQ(QDir(UntitledAutosave::folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{})
        << "no lock left behind";
    dropEditors();
}

// A process that died before its first copy was written leaves only a lock:
// the next start clears it and offers nothing.
TEST(UntitledAutosave, ALoneLockOfAGoneProcessIsCleared)
{
    QTemporaryDir data;
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().toUtf8());
    ASSERT_TRUE(QDir().mkpath(UntitledAutosave::folder()));
    const QString lone = UntitledAutosave::folder() + "/0b6c2a52-1111-4b8e-9a0e-5f2d3c4b5a69.lock";
    {
        // This process's own lock, but in the name of a process that is gone.
        QLockFile model(data.filePath("model.lock"));
        ASSERT_TRUE(model.tryLock(0));
        QFile read(data.filePath("model.lock"));
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = read.readAll().split('\n');
        lines[0] = "999999999";
        QFile lock(lone);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(lines.join('\n'));
    }
    UntitledAutosave running;
    ASSERT_FALSE(running.write(Project(64, 36, 30)));
    EXPECT_TRUE(UntitledAutosave::leftovers().isEmpty());
    EXPECT_FALSE(QFile::exists(lone));
    EXPECT_TRUE(QFile::exists(QString(running.path()).chopped(10) + ".lock")) << "a running copy keeps its lock";
}

} // namespace
} // namespace startAndRecoveryTests
} // namespace ravelmoss
