// The canvas over the editor's viewer: it reaches the editor through its
// host, types into a title just added, and ends typing before edits made
// from outside.

#include "EditorFixtures.h"
#include "Ravelmoss/canvas/CanvasGeometry.h"
#include "Ravelmoss/canvas/CanvasOverlayView.h"
#include "Ravelmoss/canvas/TitleTextEditor.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/viewer/EnginePreview.h"
#include "Ravelmoss/viewer/ViewerViewController.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QStyleHints>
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

// A user's double-click, through the window as the desktop delivers it: the
// press and release, a turn of the event loop (where the window lays out
// what the first click changed), and the second press within the
// double-click interval.
void doubleClick(QWidget* window, QPoint at)
{
    QWindow* handle = window->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, at);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
    // The test kit moves its clock past the interval after every release.
    QTest::lastMouseTimestamp -= QGuiApplication::styleHints()->mouseDoubleClickInterval() - 20;
    QTest::qWait(50);
    QTest::mousePress(handle, Qt::LeftButton, {}, at);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
}

// A double-click on a title types into the title the first click hit, with
// the insertion point after its last character, whether or not the title
// was selected: selecting it brings the inspector's row above the viewer,
// which moves the picture down between the two clicks.
TEST(CanvasHost, ADoubleClickOnATitleTypesAtTheEndOfItsText)
{
    testing::TwoClipProject fixture;
    TextOverlay title = TextOverlay::make(UUID::random(), 0, 120, "BIG");
    title.fadeIn = 0;
    title.fadeOut = 0;
    fixture.project.texts.append(title);
    ProjectDocument document;
    document.setInitialProject(fixture.project);
    QMainWindow window;
    window.resize(1200, 900);
    auto editor = std::make_unique<EditorWindowController>(&document, &window, std::make_unique<EnginePreview>());
    editor->setUp();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    editor->setPlayhead(30);
    CanvasOverlayView* canvas = editor->viewer()->canvas();
    const auto titleCentre = [&] {
        const Rect frame = canvas->geometry().titleFrame(title);
        return canvas->mapTo(&window, QPoint(int(frame.midX()), int(frame.midY())));
    };

    for (const bool selected : {false, true}) {
        const std::string which = selected ? "a selected title" : "a title not selected";
        editor->setSelection(selected ? SelectionSet{Selection::text(title.id)} : SelectionSet{});
        ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->isVisible() && canvas->width() > 0; }, 5000));
        QTest::qWait(50);
        const QPoint at = titleCentre();
        doubleClick(&window, at);
        if (!selected)
            EXPECT_NE(titleCentre(), at) << "the picture moved between the clicks, as the inspector's row came";
        EXPECT_EQ(canvas->editingID(), title.id) << which;
        TitleTextEditor* text = canvas->textEditor();
        if (!text)
            continue;
        EXPECT_FALSE(text->textCursor().hasSelection())
            << which << ": \"" << text->textCursor().selectedText().toStdString() << "\" is selected";
        EXPECT_EQ(text->textCursor().position(), 3) << which << ": the insertion point is after the last letter";
        canvas->finishEditing();
    }

    editor->tearDown();
    delete window.takeCentralWidget();
    editor.reset();
}

} // namespace
} // namespace ravelmoss
