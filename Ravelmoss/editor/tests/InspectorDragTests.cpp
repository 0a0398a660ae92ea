// A number dragged in the editor window's inspector while the editor's own
// commands commit whole projects.
#include "PaneWindow.h"
#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/inspector/ClipPanel.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/TextPanel.h"

#include "core/model/ProjectConsistency.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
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

// Four clips of 4 s, the second with an overlay and two sounds connected to
// it. The second clip's speed is dragged down to a tenth, the clip growing
// tenfold and its overlay moving off the row it would overlap, and while the
// button is held the editor deletes or splits the clip, or adds a title or
// a held frame (which, selected, end the press); then the field is brought
// home or let go away. Every project Undo and Redo reach keeps the project's
// rules, the command is one step beneath the drag's, and home leaves the
// command's step alone.
TEST(EditorInspectorDrag, ACommandDuringALengthDragKeepsEveryStepWithinTheRules)
{
    struct Case {
        const char* name;
        QString action;
    };
    const Case cases[] = {
        {"the dragged clip deleted", QStringLiteral("delete:")},
        {"a title added", QStringLiteral("addTitle:")},
        {"a held frame added", QStringLiteral("addFreezeFrame:")},
        {"the dragged clip split", QStringLiteral("splitClip:")},
    };
    const auto problems = [](const Project& project) {
        std::string text;
        for (const std::string& problem : checkConsistency(project))
            text += problem + "\n";
        return text;
    };
    for (const Case& c : cases) {
        for (const bool home : {true, false}) {
            const std::string what = std::string(c.name) + (home ? ", brought home" : ", let go away");
            Project own(640, 360, 30);
            const MediaItem movie = testing::mediaItem(MediaKind::video, 20, true, "long.mov");
            own.media.append(movie);
            for (int i = 0; i < 4; ++i)
                own.clips.append(Clip(UUID::random(), movie.id, 0, 120));
            own.addOverlay(movie, 130, std::nullopt);
            own.addAudio(movie, 145, std::nullopt, AudioRole::music);
            own.addAudio(movie, 205, std::nullopt, AudioRole::music);
            own.reconnectItems();
            ASSERT_EQ(problems(own), "") << what;
            testing::PaneWindow f(own);
            const UUID second = own.clips[1].id;
            f.editor().setPlayhead(150);
            f.editor().setClipTool(ClipTool::speed);
            f.editor().setSelection({Selection::clip(second)});
            auto* inspector = f.window->findChild<InspectorViewController*>();
            ASSERT_TRUE(inspector);
            auto* panel = dynamic_cast<ClipPanel*>(inspector->panel());
            ASSERT_TRUE(panel) << what;
            QPointer<QWidget> field = panel->speed->scrubArea();

            send(field, QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
            send(field, QEvent::MouseMove, -9, Qt::NoButton, Qt::LeftButton);
            ASSERT_EQ(f.document().project().clips[1].duration, 1200) << what << ": slowed to a tenth";
            EXPECT_EQ(problems(f.document().project()), "") << what;
            ASSERT_TRUE(f.editor().perform(c.action)) << what;
            EXPECT_EQ(problems(f.document().project()), "") << what << ": once the command landed";
            // A command that selects what it made shows it in the inspector:
            // the field goes, and the press ends where it was.
            const bool pressEnded = !field || !field->isVisible();
            if (field)
                send(field, QEvent::MouseMove, home ? 0 : -8, Qt::NoButton, Qt::LeftButton);
            if (field)
                send(field, QEvent::MouseButtonRelease, home ? 0 : -8, Qt::LeftButton, Qt::NoButton);
            f.editor().finishTitleTyping();

            const ProjectHistory& history = f.document().history();
            for (int i = 0; i < history.count(); ++i) {
                EXPECT_EQ(problems(history.step(i).before), "") << what << ", step " << i << " before";
                EXPECT_EQ(problems(history.step(i).after), "") << what << ", step " << i << " after";
            }
            // The command alone is a step; the drag, away, one more on top.
            int commands = 0;
            for (int i = 0; i < history.count(); ++i)
                commands += history.step(i).name != QStringLiteral("Change Speed");
            EXPECT_EQ(commands, 1) << what;
            const bool dragStays = (!home || pressEnded) && f.document().project().clipIndex(second).has_value();
            ASSERT_EQ(history.count(), dragStays ? 2 : 1) << what;
            EXPECT_NE(history.step(0).name, QStringLiteral("Change Speed")) << what << ": the command lies beneath";
            const Project reached = f.document().project();
            while (history.canUndo()) {
                f.document().undo();
                EXPECT_EQ(problems(f.document().project()), "") << what << ", undone to " << history.index();
            }
            EXPECT_EQ(f.document().project(), own) << what << ": undone to the start";
            while (history.canRedo())
                f.document().redo();
            EXPECT_EQ(f.document().project(), reached) << what << ": Redo comes back to where the user was";
        }
    }
}

} // namespace
} // namespace ravelmoss
