// A number field of the inspector shows what the project holds, with the
// keyboard in it or not: after Undo and Redo, another control of its panel,
// a drag of another field and an edit of the timeline from the menus. Only
// text typed and not yet committed stays, and whatever the user turns to
// meanwhile acts after its commit.
#include "InspectorPlaces.h"
#include "PaneWindow.h"
#include "Ravelmoss/controls/Scrubbable.h"
#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/document/tests/MenuFixtures.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/inspector/ClipPanel.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/SegmentedControl.h"
#include "Ravelmoss/inspector/TextPanel.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "core/model/CropMove.h"
#include "core/model/Project.h"
#include "core/model/TextOverlay.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {
namespace numberFieldRefreshTests {
namespace {

using testing::PaneWindow;

InspectorViewController* inspectorOf(PaneWindow& f)
{
    return f.window->findChild<InspectorViewController*>();
}

template <class Panel>
Panel* panelOf(PaneWindow& f)
{
    InspectorViewController* inspector = inspectorOf(f);
    QCoreApplication::processEvents();
    return inspector ? dynamic_cast<Panel*>(inspector->panel()) : nullptr;
}

// Undo or Redo as a user reaches it from where the keyboard is: chosen from
// the Edit menu with the mouse in the window, pressed in a popover (a click
// on the menu bar closes a transient one).
std::optional<std::string> stepHistory(PaneWindow& f, QWidget* focus, bool inPopover, bool undo)
{
    if (inPopover) {
        // The window's items follow the project once the event loop turns.
        auto* item = f.window->findChild<QAction*>(undo ? QStringLiteral("undo:") : QStringLiteral("redo:"));
        if (!item || !testing::turnUntil([item] { return item->isEnabled(); }))
            return undo ? "Undo is off" : "Redo is off";
        QTest::keyClick(focus, Qt::Key_Z, undo ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
        return std::nullopt;
    }
    return testing::chooseMenuItem(f.window->menuBar(), f.window, QStringLiteral("Edit"),
                                   undo ? QStringLiteral("undo:") : QStringLiteral("redo:"));
}

// The movie of every kind of item with every number of theirs the user
// can type into: fades on, a zoom and pan, a title's gradient and box.
struct EveryNumberMovie : testing::InspectedMovie {
    EveryNumberMovie()
    {
        Clip& clip = project.clips.editAt(0);
        clip.audioFadeIn = 10;
        clip.audioFadeOut = 10;
        clip.fit = FitMode::fill;
        clip.cropMove = CropMove{CropRect{0.25, 0.25, 0.5, 0.5}, 0, 30, Easing::linear};
        TextOverlay& title = project.texts.editAt(0);
        title.fadeIn = title.fadeOut = 10;
        title.gradient = TitleGradient{RGBAColor{0, 0, 1, 1}, 90};
        title.backgroundColor = RGBAColor{0, 0, 0, 0.5};
        project.overlays.editAt(0).fadeIn = project.overlays.editAt(0).fadeOut = 10;
        project.effects.editAt(0).fadeIn = project.effects.editAt(0).fadeOut = 10;
        project.audioClips.editAt(0).fadeIn = project.audioClips.editAt(0).fadeOut = 10;
    }
};

// Every number field of every panel and popover of the inspector, found
// from the real panels: a value typed and committed with Return, the
// keyboard left in the field, then Undo and Redo: the field shows the
// project's value each time, as it does with the keyboard elsewhere. Then a
// value typed and not committed when the project changes under it (a file
// read again, say): the typed text stays, and Return commits it.
TEST(EditorNumberFields, EveryNumberFieldShowsTheProjectsValueWithTheKeyboardInIt)
{
    testing::keepEditorWindowFrame(QSize(1400, 900));
    const EveryNumberMovie movie;
    PaneWindow f(PaneWindow::WithMenuBar{}, movie.project);
    const std::vector<testing::Place> places = testing::inspectorPlaces(f.editor(), f.document(), movie);
    const int base = f.document().history().index();
    int inPanels = 0, inPopovers = 0;
    std::vector<testing::FieldKind> kinds;
    for (const testing::Place& place : places) {
        if (place.kind != testing::FieldKind::numberWithPopup && place.kind != testing::FieldKind::plainNumber)
            continue;
        SCOPED_TRACE(place.name);
        QWidget* widget = place.find();
        auto* field = dynamic_cast<Scrubbable*>(widget);
        const QPointer<QLineEdit> line = widget ? testing::lineOf(widget) : nullptr;
        ASSERT_TRUE(field && line);
        // What the field shows of the project with the keyboard elsewhere.
        const QString before = line->text();
        QWidget* focus = testing::focusOn(widget);
        ASSERT_TRUE(focus) << "takes no keyboard";
        const auto typeIn = [&](const QString& text, bool commit) {
            line->selectAll();
            QTest::keyClicks(focus, text);
            if (commit)
                QTest::keyClick(focus, Qt::Key_Return);
        };

        // The first of a few values near the shown one that changes the project.
        std::optional<QString> typed;
        const double at = field->doubleValue();
        for (const double by : {1.0, -1.0, 10.0, -10.0, 0.5, -0.5}) {
            const double value = std::clamp(at + by, field->minValue, field->maxValue);
            if (value == at)
                continue;
            typeIn(field->format(value), true);
            if (f.document().history().index() > base) {
                typed = field->format(value);
                break;
            }
        }
        ASSERT_TRUE(typed) << "no value typed changes the project";
        ASSERT_EQ(QApplication::focusWidget(), focus) << "Return keeps the keyboard in the field";
        const QString committed = line->text();
        ASSERT_NE(committed, before);

        const auto inField = [&] { return QApplication::focusWidget() == focus; };
        if (const auto trouble = stepHistory(f, focus, place.inPopover, true))
            ADD_FAILURE() << *trouble;
        ASSERT_TRUE(line) << "Undo took the field away";
        EXPECT_EQ(line->text().toStdString(), before.toStdString()) << "after Undo";
        EXPECT_TRUE(inField()) << "Undo took the keyboard out of the field";
        EXPECT_EQ(f.document().history().index(), base);
        if (const auto trouble = stepHistory(f, focus, place.inPopover, false))
            ADD_FAILURE() << *trouble;
        ASSERT_TRUE(line) << "Redo took the field away";
        EXPECT_EQ(line->text().toStdString(), committed.toStdString()) << "after Redo";
        while (f.document().history().index() > base)
            f.document().undo();
        EXPECT_EQ(line->text().toStdString(), before.toStdString()) << "after the document's undo";

        // Typed, not committed, as the project changes without the user.
        if (!inField())
            focus = testing::focusOn(place.find());
        ASSERT_TRUE(focus);
        typeIn(*typed, false);
        f.document().edit(QStringLiteral("Mute Clip"), std::nullopt,
                          [](Project& p) { p.clips.editAt(1).muted = !p.clips[1].muted; });
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text().toStdString(), typed->toStdString()) << "the typing was lost";
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_EQ(line->text().toStdString(), committed.toStdString()) << "the typed value was not committed";
        EXPECT_EQ(f.document().history().index(), base + 2);
        while (f.document().history().index() > base)
            f.document().undo();

        ++(place.inPopover ? inPopovers : inPanels);
        kinds.push_back(*place.kind);
        f.editor().timeline()->timelineView()->setFocus(Qt::OtherFocusReason);
        for (OptionsPopover* popover : testing::shownPopovers())
            popover->close();
    }
    EXPECT_GE(inPanels, 10) << "fewer number fields in the panels than the inspector has";
    EXPECT_GE(inPopovers, 30) << "fewer number fields in the popovers than the inspector has";
    for (const testing::FieldKind kind : {testing::FieldKind::numberWithPopup, testing::FieldKind::plainNumber})
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end())
            << "no " << testing::name(kind) << " field was tried";
}

// Mouse events on `target` as a press there makes them: the moves and the
// release come to it, at heights above the press.
void sendMouse(QWidget* target, QEvent::Type type, double height, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF at(5, 100 - height);
    QMouseEvent event(type, at, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A drag of a number up by `height` points, in a few moves.
void dragNumber(ScrubbableComboBox* box, double height)
{
    QWidget* area = box->scrubArea();
    sendMouse(area, QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 5; ++step)
        sendMouse(area, QEvent::MouseMove, height * step / 5, Qt::NoButton, Qt::LeftButton);
    sendMouse(area, QEvent::MouseButtonRelease, height, Qt::LeftButton, Qt::NoButton);
}

// A value committed in a field, or typed and left there, and then another
// control of the panel, a drag of another field or an edit of the timeline
// from the menus changing it, the keyboard still in the field: the field
// shows what the project holds, and what the user did last is what the
// project holds (typed, the number is committed first, a step of its own).
TEST(EditorNumberFields, AnotherControlDragOrCommandShowsInTheFieldWithTheKeyboardInIt)
{
    testing::keepEditorWindowFrame(QSize(1400, 900));
    struct Case {
        const char* name;
        std::function<void(Project&, std::optional<UUID>&)> build;
        // Shows the field; null when it is not there.
        std::function<ScrubbableComboBox*(PaneWindow&, const std::optional<UUID>&)> show;
        std::function<ScrubbableField*(PaneWindow&, const std::optional<UUID>&)> showPlain;
        const char* typed;
        // The other control, drag or command, as the user reaches it.
        std::function<std::optional<std::string>(PaneWindow&, const std::optional<UUID>&)> change;
        // What the field shows after the typed value, and after the change.
        const char* afterTyped;
        const char* afterChange;
        // The steps the typed value and the change make, one each, or one
        // together where both edit the same number in a row; and what the
        // field shows once Undo takes the last one back.
        int steps;
        const char* afterUndo;
    };
    const Case cases[] = {
        {"Speed, then Reset", [](Project& p, std::optional<UUID>&) { p.setSpeed(0, 0.5); },
         [](PaneWindow& f, const std::optional<UUID>&) -> ScrubbableComboBox* {
             f.editor().setSelection({Selection::clip(f.document().project().clips[0].id)});
             inspectorOf(f)->speedTool();
             auto* panel = panelOf<ClipPanel>(f);
             return panel ? panel->speed : nullptr;
         },
         nullptr, "25",
         [](PaneWindow& f, const std::optional<UUID>&) -> std::optional<std::string> {
             QTest::mouseClick(panelOf<ClipPanel>(f)->resetSpeed, Qt::LeftButton);
             return std::nullopt;
         },
         "25%", "100%", 2, "25%"},
        // The move's length is limited to what is left of the clip after its start.
        {"a zoom and pan's duration, then a drag of its start",
         [](Project& p, std::optional<UUID>&) {
             Clip& clip = p.clips.editAt(0);
             clip.fit = FitMode::fill;
             clip.cropMove = CropMove{CropRect{0.25, 0.25, 0.5, 0.5}, 0, 30, Easing::linear};
         },
         [](PaneWindow& f, const std::optional<UUID>&) -> ScrubbableComboBox* {
             f.editor().setSelection({Selection::clip(f.document().project().clips[0].id)});
             inspectorOf(f)->cropTool();
             auto* panel = panelOf<ClipPanel>(f);
             if (!panel)
                 return nullptr;
             panel->moveTimingButton->click();
             return panel->moveTimingPopover()->isVisible() ? panel->moveDuration : nullptr;
         },
         nullptr, "1.5",
         [](PaneWindow& f, const std::optional<UUID>&) -> std::optional<std::string> {
             // 0.02 s a point: 1.5 s.
             dragNumber(panelOf<ClipPanel>(f)->moveStart, 75);
             return std::nullopt;
         },
         "1.5 s", "0.5 s", 2, "1.5 s"},
        {"a gradient's angle, then a direction button",
         [](Project& p, std::optional<UUID>& id) {
             TextOverlay title = TextOverlay::make(UUID::random(), 0, 60, "Sky");
             title.gradient = TitleGradient{RGBAColor{0, 0, 1, 1}, 90};
             id = title.id;
             p.addTitle(title);
         },
         nullptr,
         [](PaneWindow& f, const std::optional<UUID>& id) -> ScrubbableField* {
             f.editor().setSelection({Selection::text(*id)});
             auto* panel = panelOf<TextPanel>(f);
             if (!panel)
                 return nullptr;
             panel->colorsButton->click();
             return panel->colorsPopover()->isVisible() ? panel->gradientAngle : nullptr;
         },
         "45",
         [](PaneWindow& f, const std::optional<UUID>&) -> std::optional<std::string> {
             // Left to right: 0°.
             QTest::mouseClick(panelOf<TextPanel>(f)->gradientDirection->segment(1), Qt::LeftButton);
             return std::nullopt;
         },
         "45°", "0°", 1, "90°"},
        // A held frame of 2 s from frame 30; cut 1 s into it once it is 3 s long.
        {"a freeze frame's length, then Split Clip at Playhead from the menu",
         [](Project& p, std::optional<UUID>& id) { id = p.addFreezeFrame(30, 60); },
         [](PaneWindow& f, const std::optional<UUID>& id) -> ScrubbableComboBox* {
             f.editor().setSelection({Selection::clip(*id)});
             inspectorOf(f)->speedTool();
             auto* panel = panelOf<ClipPanel>(f);
             return panel && panel->freezeDuration->isVisibleTo(panel) ? panel->freezeDuration : nullptr;
         },
         nullptr, "3",
         [](PaneWindow& f, const std::optional<UUID>&) -> std::optional<std::string> {
             f.editor().setPlayhead(60);
             return testing::chooseMenuItem(f.window->menuBar(), f.window, QStringLiteral("Modify"),
                                            QStringLiteral("splitClip:"));
         },
         "3.0 s", "1.0 s", 2, "3.0 s"},
    };
    for (const Case& c : cases) {
        for (const bool committed : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (committed ? ", committed" : ", typed and left"));
            testing::TwoClipProject clips;
            std::optional<UUID> id;
            c.build(clips.project, id);
            PaneWindow f(PaneWindow::WithMenuBar{}, clips.project);
            QWidget* field = c.show ? static_cast<QWidget*>(c.show(f, id)) : c.showPlain(f, id);
            ASSERT_TRUE(field) << "the field is not shown";
            QLineEdit* line = testing::lineOf(field);
            QWidget* focus = testing::focusOn(field);
            ASSERT_TRUE(focus && line);
            const int base = f.document().history().index();

            line->selectAll();
            QTest::keyClicks(focus, c.typed);
            if (committed) {
                QTest::keyClick(focus, Qt::Key_Return);
                ASSERT_EQ(f.document().history().index(), base + 1);
                ASSERT_EQ(line->text().toStdString(), c.afterTyped);
            }
            if (const auto trouble = c.change(f, id))
                FAIL() << *trouble;
            EXPECT_EQ(QApplication::focusWidget(), focus) << "the keyboard left the field for "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
            EXPECT_EQ(line->text().toStdString(), c.afterChange);
            EXPECT_EQ(f.document().history().index(), base + c.steps);
            const Project changed = f.document().project();

            // Once the keyboard goes elsewhere nothing typed comes back.
            f.editor().timeline()->timelineView()->setFocus(Qt::OtherFocusReason);
            EXPECT_EQ(f.document().project(), changed);
            EXPECT_EQ(line->text().toStdString(), c.afterChange);
            f.document().undo();
            EXPECT_EQ(line->text().toStdString(), c.afterUndo) << "after Undo";
            for (OptionsPopover* popover : testing::shownPopovers())
                popover->close();
        }
    }
}

} // namespace
} // namespace numberFieldRefreshTests
} // namespace ravelmoss
