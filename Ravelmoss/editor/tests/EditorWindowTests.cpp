#include "Ravelmoss/editor/EditorWindow.h"

#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/MainMenu.h"
#include "Ravelmoss/document/ProjectDocument.h"

#include <QAction>
#include <QMenuBar>
#include <QTest>
#include <QUndoStack>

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
    const auto check = [&](const Case& c) {
        window->validateCommands();
        EXPECT_EQ(undo->text(), c.undoText) << c.step;
        EXPECT_EQ(undo->isEnabled(), c.undoEnabled) << c.step;
        EXPECT_EQ(redo->text(), c.redoText) << c.step;
        EXPECT_EQ(redo->isEnabled(), c.redoEnabled) << c.step;
    };
    check({"fresh", "Undo", false, "Redo", false});
    window->document().edit("Change Width", std::nullopt, [](Project& p) { p.width = 320; });
    window->document().edit("Add Captions", std::nullopt, [](Project& p) { p.height = 180; });
    check({"two edits", "Undo Add Captions", true, "Redo", false});
    window->perform("undo:", nullptr);
    check({"one undone", "Undo Change Width", true, "Redo Add Captions", true});
    window->perform("undo:", nullptr);
    check({"all undone", "Undo", false, "Redo Change Width", true});
    window->close();
}

} // namespace
} // namespace ravelmoss
