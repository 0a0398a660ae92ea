// The canvas over the editor's viewer: it reaches the editor through its
// host, types into a title just added, and ends typing before edits made
// from outside.

#include "EditorFixtures.h"
#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/TitleTextEditor.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/viewer/EnginePreview.h"
#include "Ravelmoss/viewer/ViewerViewController.h"

#include <QMainWindow>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

TEST(CanvasHost, TheViewersCanvasTypesIntoANewTitleAndEndsBeforeOutsideEdits)
{
    testing::TwoClipProject fixture;
    ProjectDocument document;
    document.setInitialProject(fixture.project);
    QMainWindow window;
    window.resize(1200, 900);
    auto editor = std::make_unique<EditorWindowController>(&document, &window, std::make_unique<EnginePreview>());
    editor->setUp();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ViewerViewController* viewer = editor->viewer();
    ASSERT_NE(viewer, nullptr);
    CanvasOverlayView* canvas = viewer->canvas();
    ASSERT_NE(canvas->editor(), nullptr);
    EXPECT_TRUE(canvas->isVisible());
    EXPECT_EQ(canvas->QWidget::geometry(), viewer->playerView()->geometry()) << "edge to edge over the picture";

    // "Add Title": the new title's whole text is ready to be typed over.
    editor->insertTitle(TitlePreset::all().front().make, 10, std::nullopt, std::nullopt);
    const auto single = singleSelection(editor->selection());
    ASSERT_TRUE(single && single->kind == Selection::Kind::text);
    const UUID id = single->id;
    const auto stored = [&] { return document.project().texts[*document.project().textIndex(id)].string; };
    ASSERT_EQ(canvas->editingID(), id);
    EXPECT_EQ(editor->liveTextID(), id) << "the preview leaves the title out while it is typed into";
    TitleTextEditor* text = canvas->textEditor();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textCursor().selectedText().toStdString(), stored());
    QTest::keyClicks(text, "Hi");
    EXPECT_EQ(stored(), "Hi");

    // Choosing another item ends the typing and keeps the text.
    editor->setSelection({Selection::clip(fixture.clip(0).id)});
    EXPECT_FALSE(canvas->editingID());
    EXPECT_EQ(stored(), "Hi");

    // Selecting the title being typed into keeps the typing going.
    canvas->beginEditingTitle(id, false);
    editor->setSelection({Selection::text(id)});
    EXPECT_EQ(canvas->editingID(), id);

    // An edit of the title from outside first ends the typing: the text
    // left blank gets its old text back before the effect is added.
    QTest::keyClick(canvas->textEditor(), Qt::Key_Backspace);
    QTest::keyClick(canvas->textEditor(), Qt::Key_Backspace);
    EXPECT_EQ(stored(), "");
    editor->addTextEffect(TextEffectKind::typeOn, {id}, 10);
    EXPECT_FALSE(canvas->editingID());
    EXPECT_EQ(stored(), "Hi");
    EXPECT_EQ(document.undoStack().undoText(), "Add Type On");

    // Closing as the window does: the panes go before the editor.
    editor->tearDown();
    delete window.takeCentralWidget();
    editor.reset();
}

} // namespace
} // namespace ravelmoss
