#include "Ravelmoss/editor/EditorWindow.h"

#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectDocument.h"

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

} // namespace
} // namespace ravelmoss
