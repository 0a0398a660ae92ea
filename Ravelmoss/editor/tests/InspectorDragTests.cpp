// A number dragged in the editor window's inspector while the editor's own
// commands commit whole projects.
#include "PaneWindow.h"
#include "Ravelmoss/document/AppDelegate.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/inspector/ClipPanel.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/TextPanel.h"

#include "Ravelmoss/document/testing/ProjectChecks.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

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
// it, `playhead` inside it.
Project fourClips()
{
    Project own(640, 360, 30);
    const MediaItem movie = testing::mediaItem(MediaKind::video, 20, true, "long.mov");
    own.media.append(movie);
    for (int i = 0; i < 4; ++i)
        own.clips.append(Clip(UUID::random(), movie.id, 0, 120));
    own.addOverlay(movie, 130, std::nullopt);
    own.addAudio(movie, 145, std::nullopt, AudioRole::music);
    own.addAudio(movie, 205, std::nullopt, AudioRole::music);
    own.reconnectItems();
    return own;
}
constexpr std::int64_t playhead = 150;

// An editor window on `own`, its menu bar routing the keys as the
// application does, with the clip `index` selected and its speed field in
// the inspector.
struct SpeedField {
    DocumentController documents;
    AppDelegate delegate{documents};
    QPointer<EditorWindow> window;
    QPointer<QWidget> field;

    SpeedField(const Project& own, std::size_t index, std::int64_t at)
    {
        documents.setMenuBarFactory([this] { return delegate.makeMenuBar(); });
        window = documents.openUntitled(own);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        editor().setPlayhead(at);
        editor().setClipTool(ClipTool::speed);
        editor().setSelection({Selection::clip(own.clips[index].id)});
        auto* inspector = window->findChild<InspectorViewController*>();
        auto* panel = inspector ? dynamic_cast<ClipPanel*>(inspector->panel()) : nullptr;
        EXPECT_TRUE(panel);
        if (panel)
            field = panel->speed->scrubArea();
    }
    ~SpeedField() { delete window.data(); }
    EditorWindowController& editor() { return window->controller(); }
    ProjectDocument& document() { return window->document(); }
    void press() { send(field, QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton); }
    void moveTo(double height) { send(field, QEvent::MouseMove, height, Qt::NoButton, Qt::LeftButton); }
    void release(double height) { send(field, QEvent::MouseButtonRelease, height, Qt::LeftButton, Qt::NoButton); }
};

// The second clip's speed dragged down to a tenth, the clip growing tenfold
// and its overlay moving off the row it would overlap, and while the button
// is held the editor deletes or splits the clip, or adds a title or a held
// frame (which, selected, end the press); then the field is brought home or
// let go away. The command makes what it makes pressed just after the same
// drag is let go, as one step; every project Undo and Redo reach keeps the
// project's rules, Undo leads back to the start and Redo to where the user
// was.
TEST(EditorInspectorDrag, ACommandDuringALengthDragActsOnTheProjectShown)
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
    const Project own = fourClips();
    ASSERT_EQ(testing::problems(own), "");
    for (const Case& c : cases) {
        std::optional<Project> afterTheDrag;
        {
            SpeedField after(own, 1, playhead);
            ASSERT_TRUE(after.field) << c.name;
            after.press();
            after.moveTo(-9);
            after.release(-9);
            ASSERT_TRUE(after.editor().perform(c.action)) << c.name;
            after.editor().finishTitleTyping();
            afterTheDrag = after.document().project();
        }
        for (const bool home : {true, false}) {
            const std::string what = std::string(c.name) + (home ? ", brought home" : ", let go away");
            SpeedField s(own, 1, playhead);
            ASSERT_TRUE(s.field) << what;
            s.press();
            s.moveTo(-9);
            ASSERT_EQ(s.document().project().clips[1].duration, 1200) << what << ": slowed to a tenth";
            ASSERT_TRUE(s.editor().perform(c.action)) << what;
            s.editor().finishTitleTyping();
            EXPECT_EQ(testing::linesThatDiffer(s.document().project(), *afterTheDrag), "")
                << what << ": as pressed just after the drag";
            if (s.field)
                s.moveTo(home ? 0 : -8);
            if (s.field)
                s.release(home ? 0 : -8);

            const ProjectHistory& history = s.document().history();
            EXPECT_EQ(testing::problemsInHistory(history), "") << what;
            int commands = 0;
            for (int i = 0; i < history.count(); ++i)
                commands += history.step(i).name != QStringLiteral("Change Speed");
            EXPECT_EQ(commands, 1) << what;
            const Project reached = s.document().project();
            while (history.canUndo()) {
                s.document().undo();
                EXPECT_EQ(testing::problems(s.document().project()), "") << what << ", undone to " << history.index();
            }
            EXPECT_EQ(s.document().project(), own) << what << ": undone to the start";
            while (history.canRedo())
                s.document().redo();
            EXPECT_EQ(s.document().project(), reached) << what << ": Redo comes back to where the user was";
        }
    }
}

// The second clip's speed dragged down to a fifth, the clip 600 frames on
// screen with the playhead inside it, and while the button is held a blur
// is added from the menu over the clip under the playhead, or the clip's
// sound detached: each reads the clip's place, which the drag changes, and
// makes what it makes pressed just after the drag is let go, on top of the
// drag's step as far as it had come. Undo then walks back through the same
// states as there: first the command, then the speed.
TEST(EditorInspectorDrag, ACommandReadingTheClipUnderThePlayheadClosesASpeedDrag)
{
    struct Case {
        const char* name;
        QString action;
        std::optional<EffectKind> effect;
    };
    const Case cases[] = {
        {"a blur from the menu", QStringLiteral("addEffectFromMenu:"), EffectKind::blur},
        {"the sound detached", QStringLiteral("detachAudio:"), std::nullopt},
    };
    const Project own = fourClips();
    // The states Undo walks back through, from the last.
    const auto walk = [](ProjectDocument& document) {
        std::vector<Project> states{document.project()};
        while (document.history().canUndo()) {
            document.undo();
            states.push_back(document.project());
        }
        return states;
    };
    for (const Case& c : cases) {
        QAction item;
        if (c.effect)
            item.setData(static_cast<int>(static_cast<EffectKind::Value>(*c.effect)));
        std::vector<Project> expected;
        {
            SpeedField after(own, 1, playhead);
            ASSERT_TRUE(after.field) << c.name;
            after.press();
            after.moveTo(-8);
            after.release(-8);
            ASSERT_TRUE(after.editor().perform(c.action, &item)) << c.name;
            expected = walk(after.document());
        }
        ASSERT_EQ(expected.size(), 3u) << c.name;
        SpeedField s(own, 1, playhead);
        ASSERT_TRUE(s.field) << c.name;
        s.press();
        s.moveTo(-8);
        ASSERT_EQ(s.document().project().clips[1].duration, 600) << c.name;
        ASSERT_TRUE(s.editor().perform(c.action, &item)) << c.name;
        if (s.field)
            s.release(-8);
        EXPECT_EQ(testing::problemsInHistory(s.document().history()), "") << c.name;
        const std::vector<Project> got = walk(s.document());
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(testing::linesThatDiffer(got[i], expected[i]), "") << c.name << ", undone " << i << " times";
    }
}

// The playhead at 0:02 inside the first clip (frames 0 to 120), whose speed
// is dragged down to a tenth, the clip growing to 1,200 frames on screen:
// Ctrl+B while the button is held cuts where the playhead is, into 60 and
// 1,140 frames, both at a tenth, as it does just after the drag. The press
// goes on as a step of its own over the cut, and Ctrl+Z while it is held
// takes back one thing at a time: the rest of the press, the cut, the
// speed.
TEST(EditorInspectorDrag, SplitAtThePlayheadDuringASpeedDragCutsWhereThePlayheadIs)
{
    const Project own = fourClips();
    SpeedField s(own, 0, 60);
    ASSERT_TRUE(s.field);
    const auto lengths = [&] {
        std::vector<std::pair<std::int64_t, double>> seen;
        for (const Clip& clip : s.document().project().clips)
            seen.emplace_back(clip.duration, clip.speed.value_or(1));
        return seen;
    };
    using Lengths = std::vector<std::pair<std::int64_t, double>>;
    const auto key = [&](Qt::Key key) { QTest::keyClick(s.window->windowHandle(), key, Qt::ControlModifier); };

    s.press();
    s.moveTo(-9);
    ASSERT_EQ(lengths(), (Lengths{{1200, 0.1}, {120, 1}, {120, 1}, {120, 1}}));
    key(Qt::Key_B);
    EXPECT_EQ(lengths(), (Lengths{{60, 0.1}, {1140, 0.1}, {120, 1}, {120, 1}, {120, 1}}));
    EXPECT_EQ(s.document().history().undoText(), "Split Clip");
    ASSERT_TRUE(s.field && s.field->isVisible()) << "the press goes on";
    // A fifth of the speed: the first part, 6 frames of the movie, is 30.
    s.moveTo(-8);
    EXPECT_EQ(lengths(), (Lengths{{30, 0.2}, {1140, 0.1}, {120, 1}, {120, 1}, {120, 1}}));
    EXPECT_EQ(s.document().history().count(), 3);
    EXPECT_EQ(testing::problemsInHistory(s.document().history()), "");

    key(Qt::Key_Z);
    EXPECT_EQ(lengths(), (Lengths{{60, 0.1}, {1140, 0.1}, {120, 1}, {120, 1}, {120, 1}}));
    key(Qt::Key_Z);
    EXPECT_EQ(lengths(), (Lengths{{1200, 0.1}, {120, 1}, {120, 1}, {120, 1}}));
    key(Qt::Key_Z);
    EXPECT_EQ(s.document().project(), own);
    s.release(-8);
    EXPECT_EQ(s.document().project(), own) << "the drag's value stays out until it moves";
}

} // namespace
} // namespace ravelmoss
