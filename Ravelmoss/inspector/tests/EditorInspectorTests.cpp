#include "InspectorTestSupport.h"

#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/PreviewPort.h"
#include "Ravelmoss/inspector/ClipPanel.h"
#include "Ravelmoss/inspector/EditorInspector.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/inspector/SegmentedControl.h"

#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace editorInspectorTests {
namespace {

// The inspector bound to a real editor window controller.
TEST(EditorInspector, FollowsTheEditorsSelectionAndCommitsToItsDocument)
{
    testing::SampleProject sample;
    ProjectDocument document;
    document.setInitialProject(sample.project);
    QMainWindow window;
    auto editor = std::make_unique<EditorWindowController>(&document, &window);
    std::unique_ptr<InspectorViewController> inspector(EditorInspector::makeInspector(editor.get()));
    EXPECT_EQ(inspector->panel(), nullptr) << "nothing selected";

    editor->setSelection({Selection::clip(sample.clipA)});
    auto* panel = dynamic_cast<ClipPanel*>(inspector->panel());
    ASSERT_NE(panel, nullptr);
    emit panel->scaling->activated(1);
    EXPECT_EQ(document.project().clips[0].fit, FitMode::fill);
    EXPECT_EQ(document.history().undoText(), "Crop Clip to Fill");

    // A move's end chosen in the panel is the editor's, and shows on refresh.
    emit panel->scaling->activated(2);
    EXPECT_TRUE(editor->cropEditsEnd());
    EXPECT_EQ(panel->moveEnd->selectedSegment(), 1);

    editor->setSelection({});
    EXPECT_EQ(inspector->panel(), nullptr);
    EXPECT_TRUE(inspector->isCollapsed());

    // Once the editor is gone the inspector does nothing.
    editor->setSelection({Selection::clip(sample.clipA)});
    editor.reset();
    inspector->refresh();
    inspector->speedTool();
}

// A title let go by the inspector's drag goes back to the preview at once
// (the canvas draws it until the picture shows it); a title another drag
// has made live since stays live.
TEST(EditorInspector, ATitleLetGoGoesBackToThePreview)
{
    testing::SampleProject sample;
    ProjectDocument document;
    document.setInitialProject(sample.project);
    QMainWindow window;
    EditorWindowController editor(&document, &window);
    EditorInspector link(&editor);
    link.setLiveTextID(sample.title);
    EXPECT_EQ(editor.liveTextID(), sample.title);
    link.letGoOfTitle(sample.title);
    EXPECT_FALSE(editor.liveTextID());

    const UUID other = UUID::random();
    link.setLiveTextID(other);
    link.letGoOfTitle(sample.title);
    EXPECT_EQ(editor.liveTextID(), other);
}

} // namespace
} // namespace editorInspectorTests
} // namespace ravelmoss
