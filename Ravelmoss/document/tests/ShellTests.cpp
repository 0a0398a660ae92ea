#include "Ravelmoss/document/AppDelegate.h"
#include "Ravelmoss/document/CaptionLanguages.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/FilePanels.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/document/NewProjectWindow.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/document/ProjectPackage.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/ExportSheetController.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeySequence>
#include <QTemporaryDir>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace ravelmoss {
namespace shellTests {
namespace {

std::vector<EditorWindow*> editorWindows()
{
    std::vector<EditorWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<EditorWindow*>(w); e && e->isVisible())
            found.push_back(e);
    return found;
}

// Closes a window whatever its project holds, its edits let go.
void closeDiscarding(EditorWindow* window)
{
    window->setClosePrompt([](QWidget*, const EditorWindow::CloseQuestion&) {
        return EditorWindow::CloseAnswer::discard;
    });
    window->close();
}

void closeEditors()
{
    for (EditorWindow* w : editorWindows())
        closeDiscarding(w);
    QApplication::processEvents();
}

TEST(DocumentController, OneNewProjectWindowAtATimeAndItsChoiceOpensOneEditor)
{
    int prompts = 0;
    DocumentController::Completion finish;
    DocumentController documents([&](DocumentController::Completion completion) {
        ++prompts;
        finish = std::move(completion);
        auto* window = new QWidget;
        window->resize(400, 300);
        return window;
    });
    documents.newDocument();
    QWidget* first = documents.newProjectWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    const QPoint offCentre = first->frameGeometry().center() - first->screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2) << "the window opens centred on the screen, not at "
                                              << first->frameGeometry().x() << "," << first->frameGeometry().y();
    documents.newDocument();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(documents.newProjectWindow(), first);

    first->close();
    finish(Project(1280, 720, 25));
    EXPECT_EQ(documents.newProjectWindow(), nullptr);
    auto editors = editorWindows();
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors[0]->document().project().width, 1280);
    EXPECT_EQ(editors[0]->document().history().count(), 0);
    EXPECT_FALSE(editors[0]->isWindowModified());
    delete first;
    closeEditors();

    // A cancelled window opens nothing.
    documents.newDocument();
    QWidget* second = documents.newProjectWindow();
    finish(std::nullopt);
    EXPECT_TRUE(editorWindows().empty());
    EXPECT_EQ(prompts, 2);
    delete second;
}

// Choosing (or typing) a folder that is no project in Open looks inside it,
// as a file chooser would, rather than refusing it as a damaged project.
TEST(DocumentController, OpenLooksInsideAFolderThatIsNoProject)
{
    QTemporaryDir folder;
    const QString package = folder.filePath("Trip.ravelmoss");
    ASSERT_FALSE(writeProjectPackage(package.toStdString(), Project(320, 180, 30)));

    QStringList answers{folder.path(), package};
    QStringList startedIn;
    FileChooser chooser;
    chooser.chooseFolder = [&](QWidget*, const QString&, const QString& startIn) {
        startedIn << startIn;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    };
    ScopedFileChooser answering(chooser);
    DocumentController documents;
    QStringList errors;
    documents.alert = [&](QWidget*, const QString& message) { errors << message; };
    documents.chooseAndOpen(nullptr);

    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(startedIn.size(), 2) << "asked again after the plain folder";
    EXPECT_EQ(startedIn[1], QDir(folder.path()).absolutePath());
    auto editors = editorWindows();
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors[0]->document().filePath(), package);
    closeEditors();
}

TEST(DocumentController, RecentProjectsAreNewestFirstWithoutRepeats)
{
    DocumentController documents;
    documents.clearRecentDocuments();
    for (const char* path : {"/a", "/b", "/a", "/c"})
        documents.noteRecentDocument(path);
    EXPECT_EQ(documents.recentDocuments(), (QStringList{"/c", "/a", "/b"}));
    documents.clearRecentDocuments();
    EXPECT_TRUE(documents.recentDocuments().isEmpty());
}

// A project folder whose name isn't UTF-8 (a Latin-1 "é", a stray 0xFF)
// is still listed under its own bytes when the settings are read again at
// the next start, so Open Recent finds it.
TEST(DocumentController, RecentProjectsKeepNamesThatAreNotUtf8)
{
    DocumentController documents;
    documents.clearRecentDocuments();
    const QString latin = pathString("/projects/Caf\xe9 \xff.ravelmoss");
    for (const QString& path : {QStringLiteral("/projects/Caf\u00e9.ravelmoss"), latin})
        documents.noteRecentDocument(path);
    QSettings().sync();
    // Another process writing the file makes the next reading parse it
    // afresh, as a new start would.
    {
        QFile file(QSettings().fileName());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("\n");
    }
    const QStringList listed = documents.recentDocuments();
    ASSERT_EQ(listed.size(), 2) << listed.join('|').toStdString();
    EXPECT_EQ(pathBytes(listed[0]), "/projects/Caf\xe9 \xff.ravelmoss");
    EXPECT_EQ(listed[1], QStringLiteral("/projects/Caf\u00e9.ravelmoss"));
    // Open Recent shows it readable, each byte that isn't UTF-8 as U+FFFD.
    AppDelegate delegate(documents);
    std::unique_ptr<QMenuBar> bar(delegate.makeMenuBar());
    auto* menu = bar->findChild<QMenu*>("Open Recent");
    ASSERT_TRUE(menu);
    emit menu->aboutToShow();
    QStringList shown;
    for (QAction* action : menu->actions()) {
        if (action->objectName() != "openRecent")
            continue;
        const bool whole = action->toolTip().contains("/projects/" + action->iconText());
        shown.append(action->iconText() + (whole ? "" : " (the tooltip lacks the path)"));
    }
    EXPECT_EQ(shown.join('|').toStdString(), "Caf\uFFFD \uFFFD.ravelmoss|Caf\u00e9.ravelmoss");
    documents.forgetRecentDocument(latin);
    EXPECT_EQ(documents.recentDocuments().join('|').toStdString(), "/projects/Caf\u00e9.ravelmoss");
    documents.clearRecentDocuments();
}

// Windows first open inside the screen with room for their frame, unless
// their least size is larger: a desktop that doesn't shrink them would
// otherwise hide their title bar or their buttons past the screen's edge.
TEST(DocumentController, WindowsFirstOpenInsideTheScreen)
{
    const QRect room = QApplication::primaryScreen()->availableGeometry();
    QSettings().remove(QStringLiteral("EditorWindow"));
    DocumentController documents;
    EditorWindow* editor = documents.openUntitled(Project(640, 360, 30));
    NewProjectWindow start([](std::optional<Project>) {});
    for (QWidget* window : std::initializer_list<QWidget*>{editor, &start}) {
        const std::string name = window->metaObject()->className();
        EXPECT_TRUE(window->width() + 16 <= room.width() || window->width() == window->minimumWidth())
            << name << " is " << window->width() << " wide on a screen of " << room.width();
        EXPECT_TRUE(window->height() + 48 <= room.height() || window->height() == window->minimumHeight())
            << name << " is " << window->height() << " high on a screen of " << room.height();
    }
    closeEditors();
}

// The new-project window is placed before the desktop has framed it, when
// only its own size is known. On a screen shorter than it wants it opens as
// high as leaves room for a frame, and it must be placed so that the frame
// is on the screen too: a title bar of 44 points above it and borders of 4
// (at 1024 x 700 it sat at y 23, 652 high, its buttons past the bottom of
// the screen under a 40-point title bar). A window with room to spare is
// centred as it is.
TEST(DocumentController, TheNewProjectWindowOpensWithItsFrameOnTheScreen)
{
    const QRect room = QApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QSize size;
        bool centred;
    };
    const Case cases[] = {
        {"a window as high as the screen leaves room for", QSize(400, room.height() - 48), false},
        {"a small window", QSize(400, 300), true},
    };
    for (const Case& c : cases) {
        DocumentController documents([&](DocumentController::Completion) {
            auto* window = new QWidget;
            window->resize(c.size);
            return window;
        });
        documents.newDocument();
        std::unique_ptr<QWidget> window(documents.newProjectWindow());
        ASSERT_TRUE(window);
        // Where a desktop puts the frame: its top-left corner at the place
        // asked for, the window inside it.
        const QRect framed(window->pos(), window->size() + QSize(8, 48));
        EXPECT_TRUE(room.contains(framed)) << c.what << ": its frame spans y " << framed.top() << " to "
                                           << framed.bottom() << ", x " << framed.left() << " to "
                                           << framed.right() << " on a screen of " << room.width() << " x "
                                           << room.height();
        if (c.centred) {
            const QPoint offCentre = QRect(window->pos(), window->size()).center() - room.center();
            EXPECT_LE(offCentre.manhattanLength(), 2) << c.what << " is centred as it is";
        }
    }
}

TEST(AppDelegate, AboutPanelSitsCentredFiftyAboveTheMiddle)
{
    EXPECT_EQ(AppDelegate::aboutPanelOrigin(QRect(0, 0, 1920, 1080), QSize(300, 200)), QPoint(810, 390));
    EXPECT_EQ(AppDelegate::aboutPanelOrigin(QRect(1920, 25, 1280, 775), QSize(301, 201)), QPoint(2410, 262));
}

TEST(AppDelegate, WindowMenuListsTheOpenProjectsAndBringsOneForward)
{
    DocumentController documents;
    AppDelegate delegate(documents);
    EditorWindow* first = documents.openUntitled(Project(640, 360, 30));
    EditorWindow* second = documents.openUntitled(Project(640, 360, 30));
    ASSERT_TRUE(first && second);
    first->setWindowTitle("Beach & Dunes[*] — Ravelmoss");
    second->setWindowTitle("Hills[*] — Ravelmoss");
    second->activateWindow();
    ASSERT_TRUE(testing::turnUntil([&] { return QApplication::activeWindow() == second; }));

    std::unique_ptr<QMenuBar> bar(delegate.makeMenuBar());
    auto* menu = bar->findChild<QMenu*>("Window");
    ASSERT_TRUE(menu);
    const auto listed = [&] {
        std::map<std::string, bool> items; // title → checked
        for (QAction* a : menu->actions())
            if (a->objectName() == "windowItem" && !a->isSeparator())
                items[a->iconText().toStdString()] = a->isChecked(); // as shown
        return items;
    };
    for (int opened = 0; opened < 2; ++opened) // listed afresh each time, never twice
        emit menu->aboutToShow();
    EXPECT_EQ(listed(), (std::map<std::string, bool>{{"Beach & Dunes — Ravelmoss", false}, {"Hills — Ravelmoss", true}}));
    EXPECT_EQ(menu->actions().front()->objectName(), "performMiniaturize:") << "the menu's own items stay first";

    for (QAction* a : menu->actions())
        if (a->iconText() == "Beach & Dunes — Ravelmoss")
            a->trigger();
    EXPECT_TRUE(testing::turnUntil([&] { return QApplication::activeWindow() == first; }));

    closeDiscarding(second);
    QApplication::processEvents();
    emit menu->aboutToShow();
    EXPECT_EQ(listed(), (std::map<std::string, bool>{{"Beach & Dunes — Ravelmoss", true}})) << "a closed window goes";
    closeEditors();
}

// Ctrl+Q quits from whichever of the application's windows has the
// keyboard, as Quit in the menu does: the note saying where a movie was
// written and the About panel have no menu bar of their own, and each
// editor's menu bar answers only while its own window has the keyboard.
// With two projects open, each with unsaved edits, both are asked about
// and every window closes; the key stays one command, never two that
// cancel each other out, from an editor too once a note has had the key.
TEST(AppDelegate, CtrlQQuitsFromAnyWindowThatHasTheKeyboard)
{
    DocumentController documents;
    AppDelegate delegate(documents);
    documents.setMenuBarFactory([&delegate] { return delegate.makeMenuBar(); });
    struct Case {
        const char* where;
        bool noteBehind; // a note shown and given the keyboard first, then left open behind
        std::function<QWidget*(EditorWindow* editor)> show;
    };
    const auto aboutPanel = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "About Ravelmoss")
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    const Case cases[] = {
        {"the note saying where the movie was written", false,
         [](EditorWindow* editor) {
             QWidget* note = ExportSheetController::whereBox(QDir::tempPath() + "/Trip.mov", editor);
             note->show();
             return note;
         }},
        {"the About panel", false,
         [&](EditorWindow*) {
             delegate.perform("showAboutPanel:", nullptr);
             return aboutPanel();
         }},
        {"an editor window, with another open", false, [](EditorWindow* editor) { return editor; }},
        {"an editor window, with a note open behind it", true, [](EditorWindow* editor) { return editor; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        std::set<QWidget*> asked;
        EditorWindow* editors[2] = {};
        for (int i = 0; i < 2; ++i) {
            editors[i] = documents.openUntitled(Project(640, 360, 30));
            ASSERT_TRUE(editors[i]);
            editors[i]->document().editBackgroundColor("Background", std::nullopt, 0.2, 0.3, 0.4, 1);
            ASSERT_TRUE(editors[i]->document().isModified());
            editors[i]->setClosePrompt([&asked](QWidget* parent, const EditorWindow::CloseQuestion&) {
                asked.insert(parent);
                return EditorWindow::CloseAnswer::discard;
            });
            ASSERT_TRUE(QTest::qWaitForWindowExposed(editors[i]));
        }
        QPointer<QWidget> behind;
        if (c.noteBehind) {
            behind = ExportSheetController::whereBox(QDir::tempPath() + "/Trip.mov", editors[1]);
            behind->show();
            behind->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(behind));
        }
        QPointer<QWidget> source = c.show(editors[1]);
        ASSERT_TRUE(source);
        source->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(source)) << "the window took the keyboard";

        QTest::keyClick(source->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(testing::turnUntil([&] { return editorWindows().empty(); }))
            << "the editors are still open after Ctrl+Q";
        EXPECT_EQ(asked, (std::set<QWidget*>{editors[0], editors[1]})) << "each unsaved project is asked about";
        EXPECT_TRUE(!source || !source->isVisible()) << "the window the key was pressed in closed";
        EXPECT_TRUE(!behind || !behind->isVisible()) << "the note behind closed";
        // What stayed open goes before the next case.
        for (QWidget* left : {source.data(), behind.data()})
            if (left)
                left->close();
        closeEditors();
    }
}

// Quit asks about each unsaved project in turn, in a message box of its
// own, answered here by its buttons as the user would. Cancel ends the quit
// at that question: nothing more is asked and no window closes, the About
// panel open beside the projects included. Don't Save goes on to the next
// project, and once every window has closed the application quits.
TEST(AppDelegate, CancelEndsTheQuitAndDiscardGoesOnToTheNextProject)
{
    DocumentController documents;
    AppDelegate delegate(documents);
    documents.setMenuBarFactory([&delegate] { return delegate.makeMenuBar(); });
    struct Case {
        const char* answered;
        std::vector<QMessageBox::StandardButton> answers; // in the order asked; any further question is cancelled
        int questions;
        bool quits;
    };
    const Case cases[] = {
        {"Cancel", {QMessageBox::Cancel}, 1, false},
        {"Don't Save, Don't Save", {QMessageBox::Discard, QMessageBox::Discard}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answered);
        EditorWindow* editors[2] = {};
        for (EditorWindow*& editor : editors) {
            editor = documents.openUntitled(Project(640, 360, 30));
            ASSERT_TRUE(editor);
            editor->document().editBackgroundColor("Background", std::nullopt, 0.2, 0.3, 0.4, 1);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        }
        delegate.perform("showAboutPanel:", nullptr);
        QPointer<QWidget> about;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "About Ravelmoss")
                about = w;
        ASSERT_TRUE(about);
        editors[1]->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editors[1]));

        int asked = 0;
        QPointer<QMessageBox> answered;
        QTimer answering;
        answering.setInterval(10);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == answered)
                return;
            answered = box;
            const int index = asked++;
            box->button(index < int(c.answers.size()) ? c.answers[std::size_t(index)] : QMessageBox::Cancel)->click();
        });
        answering.start();
        // Ctrl+Q in the event loop, where alone Qt quits; the loop is left
        // by hand when the quit stops short.
        QTimer press, giveUp;
        press.setSingleShot(true);
        giveUp.setSingleShot(true);
        QObject::connect(&press, &QTimer::timeout, [&] {
            QTest::keyClick(editors[1]->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
            if (!editorWindows().empty())
                QCoreApplication::exit(1);
        });
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        press.start(0);
        giveUp.start(10000);
        const int ended = QApplication::exec();
        answering.stop();

        EXPECT_EQ(asked, c.questions) << "questions asked";
        EXPECT_EQ(ended == 0, c.quits) << "the event loop ended with " << ended;
        if (c.quits) {
            EXPECT_TRUE(editorWindows().empty());
            EXPECT_TRUE(!about || !about->isVisible()) << "the About panel is still open";
        } else {
            EXPECT_EQ(editorWindows().size(), 2u) << "a project closed after Cancel";
            EXPECT_TRUE(about && about->isVisible()) << "the About panel closed after Cancel";
        }
        if (about)
            about->close();
        closeEditors();
    }
}

// The application's other keys work from a window without a menu bar too:
// New Project, Open and Hide, pressed in the note saying where a movie was
// written, do what their menu items do.
TEST(AppDelegate, TheApplicationsKeysWorkFromAWindowWithoutAMenuBar)
{
    int prompts = 0;
    DocumentController documents([&](DocumentController::Completion) {
        ++prompts;
        auto* window = new QWidget;
        window->resize(400, 300);
        return window;
    });
    AppDelegate delegate(documents);
    documents.setMenuBarFactory([&delegate] { return delegate.makeMenuBar(); });
    int panels = 0;
    FileChooser chooser;
    chooser.chooseFolder = [&](QWidget*, const QString&, const QString&) {
        ++panels;
        return QString();
    };
    ScopedFileChooser answering(chooser);
    EditorWindow* editor = documents.openUntitled(Project(640, 360, 30));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));

    struct Case {
        const char* command;
        Qt::Key key;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"New Project", Qt::Key_N, [&] { return prompts == 1 && documents.newProjectWindow(); }},
        {"Open", Qt::Key_O, [&] { return panels == 1; }},
        {"Hide", Qt::Key_H, [&] { return editor->isMinimized(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        QPointer<QWidget> note = ExportSheetController::whereBox(QDir::tempPath() + "/Trip.mov", editor);
        note->show();
        note->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(note));
        QTest::keyClick(note->windowHandle(), c.key, Qt::ControlModifier);
        EXPECT_TRUE(testing::turnUntil(c.done)) << "Ctrl+" << QKeySequence(c.key).toString().toStdString()
                                                   << " did nothing in the note";
        if (QWidget* window = documents.newProjectWindow())
            window->close();
        if (note)
            note->close();
    }
    editor->showNormal();
    closeEditors();
}

TEST(CaptionLanguages, RebuildsItsItemsWithTheChoiceChecked)
{
    CaptionLanguages languages;
    languages.load("de-DE", {"fr-FR", "de-DE", "en-US"});
    // Sorted by name in the user's language (English here): English, French, German.
    EXPECT_EQ(languages.supported(), (QStringList{"en-US", "fr-FR", "de-DE"}));

    QMenu menu;
    menu.addAction("Add Captions");
    menu.addSeparator();
    QSettings().remove("CaptionsLanguage");
    languages.rebuildMenu(&menu);
    languages.rebuildMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 5);
    auto checked = [&] {
        QStringList ids;
        for (QAction* a : menu.actions())
            if (a->isChecked())
                ids << a->data().toString();
        return ids;
    };
    EXPECT_EQ(checked(), QStringList{"de-DE"}) << "the fallback, with no choice stored";
    EXPECT_EQ(menu.actions()[2]->text().toStdString(), "English (United States)");

    menu.actions()[3]->trigger();
    EXPECT_EQ(QSettings().value("CaptionsLanguage").toString(), "fr-FR");
    languages.rebuildMenu(&menu);
    EXPECT_EQ(checked(), QStringList{"fr-FR"});
    QSettings().remove("CaptionsLanguage");
}

} // namespace
} // namespace shellTests
} // namespace ravelmoss
