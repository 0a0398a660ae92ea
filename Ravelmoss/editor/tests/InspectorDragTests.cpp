// A number dragged in the editor window's inspector while the editor's own
// commands commit whole projects.
#include "PaneWindow.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/TextPanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

using testing::PaneWindow;

// Mouse events on `target` as a press there makes them: the moves and the
// release come to it, at heights above the press.
void send(QWidget* target, QEvent::Type type, double height, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF at(5, 100 - height);
    QMouseEvent event(type, at, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A title's rotation, 12.34° (shown as 12.3°), dragged in its popover to
// 23.1° while the editor mutes a clip, a command that commits the whole
// project it made from the one shown, then brought home: the mute stays, a
// step of its own, and the rotation is 12.34° again with no step; let go
// elsewhere, the drag is one step after the mute's.
TEST(EditorInspectorDrag, AWholeProjectCommandDuringADragLandsBeneathIt)
{
    for (const bool home : {true, false}) {
        testing::TwoClipProject clips;
        Project own = clips.project;
        TextOverlay title = TextOverlay::make(UUID::random(), 0, 60, "Tilted");
        title.rotation = 12.34;
        own.addTitle(title);
        PaneWindow f(own);
        f.editor().setSelection({Selection::text(title.id)});
        auto* inspector = f.window->findChild<InspectorViewController*>();
        ASSERT_TRUE(inspector);
        auto* panel = dynamic_cast<TextPanel*>(inspector->panel());
        ASSERT_TRUE(panel);
        panel->rotationButton->click();
        ASSERT_TRUE(panel->rotation->isVisible());
        const Project before = f.document().project();
        const auto rotation = [&] { return f.document().project().texts[0].rotation; };

        send(panel->rotation, QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
        // 3.6° a point, in tenths.
        send(panel->rotation, QEvent::MouseMove, 3, Qt::NoButton, Qt::LeftButton);
        ASSERT_EQ(panel->rotation->text(), "23.1°");
        f.editor().toggleMute(true, 0);
        EXPECT_EQ(f.document().history().count(), 2);
        EXPECT_NEAR(rotation().value_or(0), 23.1, 1e-9) << "the drag's value set again over the command";
        send(panel->rotation, QEvent::MouseMove, home ? 0 : 5, Qt::NoButton, Qt::LeftButton);
        send(panel->rotation, QEvent::MouseButtonRelease, home ? 0 : 5, Qt::LeftButton, Qt::NoButton);

        Project muted = before;
        muted.clips.editAt(0).muted = true;
        if (home) {
            EXPECT_EQ(panel->rotation->text(), "12.3°");
            EXPECT_EQ(f.document().project(), muted);
            EXPECT_EQ(f.document().history().count(), 1);
            EXPECT_EQ(f.undoName(), "Mute Clip");
        } else {
            EXPECT_NEAR(rotation().value_or(0), 30.3, 1e-9);
            EXPECT_EQ(panel->rotation->text(), "30.3°");
            EXPECT_EQ(f.document().history().count(), 2);
            f.document().undo();
            EXPECT_EQ(f.document().project(), muted);
            EXPECT_EQ(panel->rotation->text(), "12.3°");
        }
        f.document().undo();
        EXPECT_EQ(f.document().project(), before);
        panel->rotation->window()->close();
    }
}

} // namespace
} // namespace ravelmoss
