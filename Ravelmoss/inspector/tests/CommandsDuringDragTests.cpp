// The editor's commands pressed while a number of the inspector is dragged
// and held: each acts on the project the user sees, as it does once the
// press has ended.

#include "InspectorFixture.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/document/testing/ProjectChecks.h"
#include "Ravelmoss/editor/EditorCommands.h"
#include "Ravelmoss/inspector/ClipPanel.h"
#include "Ravelmoss/inspector/EffectPanel.h"
#include "Ravelmoss/inspector/TextPanel.h"
#include "core/model/EffectKind.h"
#include "core/model/TitlePreset.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace ravelmoss {
namespace commandsDuringDragTests {
namespace {

using namespace std::chrono_literals;
using testing::InspectorFixture;
using testing::linesThatDiffer;
using testing::problemsInHistory;
using Kind = InspectedItem::Kind;

// The sample project with a held frame after its second clip.
// Main row: A [0, 120) wipe of 30, B [90, 180), the held frame [180, 225),
// the still [225, 285). The title [0, 120) on row 2, the effect layer
// [30, 120), the overlay [10, 100), the music [0, 150).
struct WithHeldFrame : testing::SampleProject {
    UUID held = UUID::random();

    WithHeldFrame()
    {
        Clip frozen(held, video, 200, 45);
        frozen.freezeFrame = true;
        frozen.muted = true;
        project.clips.insert(2, frozen);
        project.reconnectItems();
    }
};

struct DragCase {
    const char* name;
    Kind kind;
    UUID WithHeldFrame::*id;
    InspectorEditor::ClipTool tool;
    std::function<Scrubbable*(InspectorPanel*)> field;
    // Where the mouse is held, and where it goes on to, above the press.
    double height, further;
    // Where the playhead stands: inside the dragged item.
    std::int64_t playhead;
    // A command that reads the dragged value.
    const char* reader = "the dragged item duplicated";
};

// Named, not dumped as bytes, when a case fails.
void PrintTo(const DragCase& c, std::ostream* out) { *out << c.name; }

const std::vector<DragCase>& dragCases()
{
    using Tool = InspectorEditor::ClipTool;
    const auto text = [](auto member) {
        return [member](InspectorPanel* p) -> Scrubbable* { return static_cast<TextPanel*>(p)->*member; };
    };
    const auto clip = [](auto member) {
        return [member](InspectorPanel* p) -> Scrubbable* { return static_cast<ClipPanel*>(p)->*member; };
    };
    static const std::vector<DragCase> cases{
        {"title length", Kind::text, &WithHeldFrame::title, Tool::crop, text(&TextPanel::duration), 60, 90, 100},
        {"effect layer length", Kind::effect, &WithHeldFrame::layer, Tool::crop,
         [](InspectorPanel* p) -> Scrubbable* { return static_cast<EffectPanel*>(p)->duration; }, 60, 90, 100},
        // A tenth of its speed, the clip ten times as long.
        {"clip speed", Kind::clip, &WithHeldFrame::clipA, Tool::speed, clip(&ClipPanel::speed), -9, -8, 60,
         "split at the playhead"},
        {"held frame length", Kind::clip, &WithHeldFrame::held, Tool::speed, clip(&ClipPanel::freezeDuration), 60, 90,
         200, "split at the playhead"},
        {"title size", Kind::text, &WithHeldFrame::title, Tool::crop, text(&TextPanel::size), 30, 45, 100},
        {"title rotation", Kind::text, &WithHeldFrame::title, Tool::crop, text(&TextPanel::rotation), 20, 30, 100},
    };
    return cases;
}

// A command as the editor makes it: from the selection (the item the
// inspector shows) and the playhead, on whichever project the document
// gives it; or, without `make`, an edit landing (an import).
struct CommandCase {
    const char* name;
    std::function<EditorEdit(const EditorCommands&, const Project& shown, std::int64_t playhead)> make;
    // Reads nothing any of the drags changes: lands beneath the drag's step.
    bool readsNothingDragged = false;
};

std::vector<CommandCase> commandCases(const WithHeldFrame& sample)
{
    const UUID music = sample.music;
    return {
        {"split at the playhead", [](const EditorCommands& e, const Project&, std::int64_t) { return e.splitAtPlayhead(); }},
        {"freeze frame", [](const EditorCommands& e, const Project&, std::int64_t) { return e.addFreezeFrame(); }},
        {"a title at the playhead",
         [](const EditorCommands& e, const Project&, std::int64_t at) {
             return e.insertTitle(TitlePreset::all().front().make, at, std::nullopt, std::nullopt);
         }},
        // Over the clip under the playhead, as the menu adds it.
        {"an effect at the playhead",
         [](const EditorCommands& e, const Project&, std::int64_t) { return e.addEffectUnderPlayhead(EffectKind::blur); }},
        // The clip under the playhead, as the menu finds it with no clip selected.
        {"detach audio",
         [](const EditorCommands& e, const Project&, std::int64_t at) {
             const auto index = EditorCommands(e.project(), {}, at).targetClipIndex();
             return index ? e.detachAudio(*index) : EditorEdit{};
         }},
        // What a voiceover recorded from the playhead adds once it is in.
        {"a voiceover",
         [music](const EditorCommands& e, const Project&, std::int64_t at) {
             return e.addAudio({music}, at, std::nullopt, AudioRole::voice);
         }},
        {"the dragged item duplicated",
         [](const EditorCommands& e, const Project&, std::int64_t) { return e.duplicateSelection(); }},
        {"the dragged item deleted",
         [](const EditorCommands& e, const Project&, std::int64_t) { return e.deleteSelection(); }},
        {"the still muted",
         [](const EditorCommands& e, const Project& shown, std::int64_t) {
             return e.toggleMute(true, std::int64_t(shown.clips.size()) - 1);
         },
         true},
        {"an import", nullptr, true},
    };
}

struct CommandsDuringDrag : InspectorFixture, ::testing::WithParamInterface<DragCase> {
    WithHeldFrame fixture;
    MediaItem imported;

    CommandsDuringDrag()
    {
        editor->clip = GetParam().tool;
        imported.id = UUID::random();
        imported.kind = MediaKind::image;
        imported.pixelWidth = 64;
        imported.pixelHeight = 36;
        fresh();
    }

    // A document of its own on the fixture, the dragged item selected.
    Scrubbable* fresh()
    {
        now += 10s;
        openProject(fixture.project);
        return field();
    }
    Scrubbable* field()
    {
        const DragCase& c = GetParam();
        editor->selected = {InspectedItem{c.kind, fixture.*c.id}};
        inspector->refresh();
        InspectorPanel* panel = inspector->panel();
        return panel ? c.field(panel) : nullptr;
    }
    SelectionSet dragged() const
    {
        const DragCase& c = GetParam();
        const UUID id = fixture.*c.id;
        return {c.kind == Kind::text ? Selection::text(id) : c.kind == Kind::effect ? Selection::effect(id)
                                                                                     : Selection::clip(id)};
    }
    // Presses `command` as the editor does: made from what the user sees,
    // on whichever project the document gives it.
    void press(const CommandCase& command)
    {
        if (!command.make) {
            const MediaItem media = imported;
            editor->doc->edit("Import Media", std::nullopt, [&](Project& p) { p.media.append(media); });
            return;
        }
        const Project shown = project();
        const SelectionSet selection = dragged();
        const std::int64_t playhead = GetParam().playhead;
        editor->doc->perform([&](const Project& on) -> std::optional<ProjectDocument::Made> {
            const EditorEdit made = command.make(EditorCommands(on, selection, playhead), shown, playhead);
            return made.project ? std::optional(ProjectDocument::Made{*made.project, QString::fromStdString(made.actionName)})
                                : std::nullopt;
        });
    }
    static QString shownIn(Scrubbable* field) { return field->format(field->doubleValue()); }
    bool holds(const Project& p) const
    {
        const UUID id = fixture.*GetParam().id;
        return p.textIndex(id) || p.clipIndex(id) || std::any_of(p.effects.begin(), p.effects.end(), [&](const EffectLayer& layer) { return layer.id == id; });
    }
};

// Each command pressed while the number is held away from where it began
// makes what the same command makes pressed just after the same drag is let
// go. It is one step; one that reads nothing the drag changes lies beneath
// the drag's step, any other on top of the drag's step as far as it had
// come, and the rest of the press is a step of its own. Every project Undo
// and Redo reach keeps the project's rules, Undo leads back to the start and
// Redo to where the user was.
TEST_P(CommandsDuringDrag, ACommandPressedMidDragMakesWhatItMakesJustAfterTheDrag)
{
    const DragCase& c = GetParam();
    for (const CommandCase& command : commandCases(fixture)) {
        const std::string what = std::string(c.name) + ", " + command.name;
        std::optional<Project> during, after;
        int stepsAfter = 0;
        for (const bool held : {false, true}) {
            Scrubbable* control = fresh();
            ASSERT_TRUE(control) << what;
            QPointer<QWidget> widget = dynamic_cast<QWidget*>(control);
            MouseDrag mouse(*control);
            mouse.moveTo(c.height);
            const Project dragged = project();
            ASSERT_NE(dragged, fixture.project) << what << ": the drag changes the project";
            ASSERT_EQ(history().count(), 1) << what;
            const QString dragName = history().step(0).name;
            if (!held) {
                mouse.release();
                now += 1s;
            }
            press(command);
            int commands = 0;
            for (const auto& step : history().steps())
                commands += step.name != dragName;
            (held ? during : after) = project();
            if (!held) {
                ASSERT_LE(commands, 1) << what << ": one step, or none where it finds nothing to change";
                stepsAfter = commands;
                continue;
            }
            ASSERT_EQ(commands, stepsAfter) << what << ": one step, as just after the drag";

            // Deleted, the dragged item takes the drag's step along.
            const bool beneath = history().count() == 1 || history().step(1).name == dragName;
            if (command.readsNothingDragged) {
                EXPECT_TRUE(beneath) << what << ": it lands beneath the drag's step";
            }
            if (!beneath) {
                ASSERT_EQ(history().step(0).name, dragName) << what;
                EXPECT_EQ(history().step(0).before, fixture.project) << what;
                EXPECT_EQ(history().step(0).after, dragged) << what << ": the drag's step as far as it had come";
            }
            // A command that selects what it made shows that in the
            // inspector: the field goes, and the press ends where it was.
            if (widget && widget->isVisible() && holds(project())) {
                mouse.moveTo(c.further);
                EXPECT_EQ(history().count(), stepsAfter + (beneath ? 1 : 2)) << what << ": the rest of the press";
                EXPECT_EQ(history().step(history().count() - 1).name, dragName) << what;
                mouse.release();
            }
            ASSERT_EQ(problemsInHistory(history()), "") << what;
            const Project reached = project();
            while (history().canUndo())
                editor->doc->undo();
            EXPECT_EQ(project(), fixture.project) << what << ": undone to the start";
            while (history().canRedo())
                editor->doc->redo();
            EXPECT_EQ(project(), reached) << what << ": Redo comes back to where the user was";
        }
        ASSERT_TRUE(during && after) << what;
        EXPECT_EQ(linesThatDiffer(*during, *after), "") << what << ": pressed mid-drag, as just after it";
    }
}

// An undo during the drag takes its value out of the project until the
// drag's next move, whatever lands meanwhile (an import, a command that
// reads the dragged value); the field shows what the project holds; the next
// move sets
// the value again over the project as the undo left it. The same once a
// command that reads the dragged value has closed the drag's step: an undo
// takes back that command, another the step, and nothing of the drag is set
// again until it moves.
TEST_P(CommandsDuringDrag, AnUndoMidDragLeavesTheDraggedValueOutUntilTheNextMove)
{
    const DragCase& c = GetParam();
    const std::vector<CommandCase> commands = commandCases(fixture);
    const auto named = [&](const std::string& name) {
        return *std::find_if(commands.begin(), commands.end(), [&](const CommandCase& k) { return k.name == name; });
    };
    const CommandCase& reader = named(c.reader);
    const CommandCase& import = named("an import");
    for (const bool closed : {false, true}) {
        const std::string what = std::string(c.name) + (closed ? ", its step closed" : "");
        Scrubbable* control = fresh();
        ASSERT_TRUE(control) << what;
        const QString atPress = shownIn(control);
        MouseDrag mouse(*control);
        mouse.moveTo(c.height);
        const Project dragged = project();
        if (closed) {
            press(reader);
            ASSERT_EQ(history().count(), 2) << what << ": " << c.reader << " reads the dragged value";
            editor->doc->undo();
            EXPECT_EQ(project(), dragged) << what;
            EXPECT_NE(shownIn(control), atPress) << what << ": the field shows what the project holds";
        }
        editor->doc->undo();
        EXPECT_EQ(project(), fixture.project) << what;
        EXPECT_EQ(shownIn(control), atPress) << what << ": the field shows what the project holds";

        press(import);
        Project expected = fixture.project;
        expected.media.append(imported);
        EXPECT_EQ(project(), expected) << what << ": an import brings nothing of the drag back";
        const Project withImport = project();
        // Made on the project without the dragged value, as the field now
        // shows it.
        press(reader);
        ASSERT_EQ(history().count(), 2) << what;
        EXPECT_EQ(history().step(1).before, withImport) << what;
        const Project read = project();

        mouse.moveTo(c.further);
        EXPECT_EQ(history().count(), 3) << what << ": the import, the command and the drag's new step";
        EXPECT_EQ(history().step(2).before, read) << what << ": set over the project as the undo left it";
        EXPECT_NE(shownIn(control), atPress) << what;
        mouse.release();
        ASSERT_EQ(problemsInHistory(history()), "") << what;
    }
}

// Seeded random orders of presses, moves, homecomings and releases of the
// number, commands, undos and redos, through the real panel and document.
// After every event every project the history reaches keeps the project's
// rules. Every command makes of the project shown what it makes there with
// no drag at all, as one step of its own (the drag's value never set again
// over it as another), a step that holds what the command makes of the
// project it was made on; and Redo has nothing left after it.
TEST_P(CommandsDuringDrag, RandomOrdersKeepTheRulesAndEachCommandActsOnTheProjectShown)
{
    const DragCase& c = GetParam();
    const std::vector<CommandCase> commands = commandCases(fixture);
    const SelectionSet selection = dragged();
    // Inside the dragged item, where a cut need not fall on a whole frame of
    // the source.
    std::int64_t playhead = c.playhead;
    const double heights[] = {c.height, c.further, (c.height + c.further) / 2, c.height / 2, -c.height / 3};
    // What `command` makes of `on`, the user seeing `shown`: none where it
    // finds nothing to change.
    const auto make = [&](const CommandCase& command, const Project& on, const Project& shown) -> std::optional<Project> {
        if (command.make)
            return command.make(EditorCommands(on, selection, playhead), shown, playhead).project;
        Project p = on;
        p.media.append(imported);
        return p;
    };
    // The name the drag's steps carry.
    QString dragName;
    {
        MouseDrag mouse(*fresh());
        mouse.moveTo(c.height);
        ASSERT_EQ(history().count(), 1) << c.name;
        dragName = history().step(0).name;
        mouse.release();
    }
    std::mt19937 random(131);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    constexpr int orders = 300, events = 24;
    for (int order = 0; order < orders; ++order) {
        fresh();
        playhead = c.playhead + std::int64_t(pick(8));
        // Each order plays with a few commands and a few heights, so that
        // they meet again in other states: a drag goes back and forth.
        const std::vector<const CommandCase*> palette{&commands[pick(commands.size())], &commands[pick(commands.size())],
                                                      &commands[pick(commands.size())]};
        const double reach[] = {heights[pick(std::size(heights))], heights[pick(std::size(heights))], 0};
        QPointer<QWidget> target;
        double height = 0;
        std::string trail = std::string(c.name) + ", order " + std::to_string(order) + ", the playhead at " +
                            std::to_string(playhead) + ":";
        const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
            const QPointF at(5, 200 - height);
            QMouseEvent event(type, at, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        // The press ends with its release, or with its field taken away.
        bool pressed = false;
        const auto holding = [&] { return pressed && target; };
        // Each order begins with a press and a move: the drag under way. A
        // command is often taken back at once.
        bool commanded = false;
        for (int event = 0; event < events; ++event) {
            const int chosen = event == 0 ? 0 : event == 1 ? 2 : commanded && pick(2) == 0 ? 6 : int(pick(12));
            commanded = chosen >= 8;
            switch (chosen) {
            case 0:
            case 1: // a press, on the field as the panel shows it now
                if (!holding()) {
                    Scrubbable* control = field();
                    auto* box = dynamic_cast<ScrubbableComboBox*>(control);
                    target = box ? box->scrubArea() : dynamic_cast<QWidget*>(control);
                    if (!target)
                        break;
                    height = 0;
                    pressed = true;
                    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
                    trail += " press";
                }
                break;
            case 2:
            case 3:
            case 4: // a move
                if (holding()) {
                    height = event == 1 ? reach[0] : reach[pick(std::size(reach))];
                    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
                    trail += " move " + std::to_string(height);
                }
                break;
            case 5: // a release
                if (holding()) {
                    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
                    pressed = false;
                    trail += " release";
                }
                break;
            case 6:
                editor->doc->undo();
                trail += " undo";
                break;
            case 7:
                editor->doc->redo();
                trail += " redo";
                break;
            default: { // a command
                const CommandCase& command = *palette[pick(palette.size())];
                trail += std::string(" [") + command.name + "]";
                imported.id = UUID::random();
                const Project shown = project();
                const ProjectHistory before = history();
                const std::optional<Project> expected = make(command, shown, shown);
                const auto count = [&](const ProjectHistory& h, bool dragSteps) {
                    int n = 0;
                    for (int i = 0; i < h.index(); ++i)
                        n += (h.step(i).name == dragName) == dragSteps;
                    return n;
                };
                if (command.make)
                    editor->doc->perform([&](const Project& on) -> std::optional<ProjectDocument::Made> {
                        const std::optional<Project> made = make(command, on, shown);
                        return made ? std::optional(ProjectDocument::Made{*made, QString::fromUtf8(command.name)})
                                    : std::nullopt;
                    });
                else
                    editor->doc->edit(QString::fromUtf8(command.name), std::nullopt,
                                      [&](Project& p) { p = *make(command, p, shown); });
                if (!expected) {
                    ASSERT_EQ(project(), shown) << trail << ": nothing to change";
                    break;
                }
                ASSERT_EQ(linesThatDiffer(project(), *expected), "") << trail << ": as made with no drag";
                ASSERT_EQ(count(history(), false), count(before, false) + 1) << trail << ": one step";
                ASSERT_LE(count(history(), true), count(before, true)) << trail << ": the drag's value set again";
                ASSERT_FALSE(history().canRedo()) << trail;
                // The command's step: the last one of its own.
                int at = history().index() - 1;
                while (at > 0 && history().step(at).name != QString::fromUtf8(command.name))
                    --at;
                const ProjectHistory::Step& step = history().step(at);
                const std::optional<Project> own = make(command, step.before, step.before);
                ASSERT_TRUE(own) << trail;
                ASSERT_EQ(linesThatDiffer(step.after, *own), "") << trail << ": the step holds what it makes of its project";
                break;
            }
            }
            ASSERT_EQ(problemsInHistory(history()), "") << trail;
            ASSERT_EQ(testing::problems(project()), "") << trail;
        }
        if (holding())
            send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    }
}

// The sample's first clip's speed dragged through the real panel, and
// commands made as the editor makes them, on whichever project the document
// gives them. The playhead falls inside the first clip.
struct SpeedDrag : InspectorFixture {
    WithHeldFrame fixture;
    std::int64_t playhead = 63;

    SpeedDrag() { fresh(); }
    // A document of its own on the fixture, the first clip selected.
    Scrubbable* fresh()
    {
        now += 10s;
        openProject(fixture.project);
        editor->clip = InspectorEditor::ClipTool::speed;
        editor->selected = {InspectedItem{Kind::clip, fixture.clipA}};
        inspector->refresh();
        return field();
    }
    // The speed field the inspector shows, if it shows one.
    Scrubbable* field()
    {
        auto* panel = dynamic_cast<ClipPanel*>(inspector->panel());
        return panel ? panel->speed : nullptr;
    }
    void press(const std::function<EditorEdit(const EditorCommands&)>& command)
    {
        editor->doc->perform([&](const Project& on) -> std::optional<ProjectDocument::Made> {
            const EditorEdit made = command(EditorCommands(on, {}, playhead));
            return made.project ? std::optional(ProjectDocument::Made{*made.project, QString::fromStdString(made.actionName)})
                                : std::nullopt;
        });
    }
};

// Held at a fifth of the speed, the first clip cut at the playhead (which
// reads the speed: the drag's step closes beneath the cut), the cut undone,
// and the drag moved off and back to a fifth, where its closed step left the
// clip (no step of its own: Redo has the cut again). The drag's value shows,
// but its step does not lie last. A freeze frame pressed then is one step,
// made of the project shown as without the drag: the speed is not set again
// over it, which would stretch the first part of the clip it cuts from 63
// frames to 65.
TEST_F(SpeedDrag, ACommandWhileTheDragsStepLiesUnderARedoIsOneStepMadeOnTheProjectShown)
{
    // The freeze frame as a command and as an edit of a copy.
    for (const bool asEdit : {false, true}) {
        const std::string what = asEdit ? "an edit" : "a command";
        Scrubbable* speed = fresh();
        ASSERT_TRUE(speed) << what;
        MouseDrag mouse(*speed);
        mouse.moveTo(-8);
        ASSERT_EQ(project().clips[0].speed, 0.2) << what;
        press([](const EditorCommands& c) { return c.splitAtPlayhead(); });
        ASSERT_EQ(history().count(), 2) << what << ": the cut reads the speed";
        editor->doc->undo();
        mouse.moveTo(-7);
        mouse.moveTo(-8);
        ASSERT_EQ(project().clips[0].speed, 0.2) << what;
        ASSERT_EQ(history().index(), 1) << what;
        ASSERT_TRUE(history().canRedo()) << what << ": the cut, given back to Redo";

        const auto freeze = [this](Project& p) { p.addFreezeFrame(playhead, 2 * p.frameRate); };
        Project expected = project();
        freeze(expected);
        if (asEdit)
            editor->doc->edit("Add Freeze Frame", std::nullopt, freeze);
        else
            press([](const EditorCommands& c) { return c.addFreezeFrame(); });
        EXPECT_EQ(history().index(), 2) << what << ": one press, one step";
        EXPECT_FALSE(history().canRedo()) << what;
        EXPECT_EQ(history().undoText().toStdString(), "Add Freeze Frame") << what;
        EXPECT_EQ(project().clips[0].duration, 63) << what << ": cut where the playhead is";
        EXPECT_EQ(linesThatDiffer(project(), expected), "") << what << ": made on the project shown";
        EXPECT_EQ(problemsInHistory(history()), "") << what;
        mouse.release();
    }
}

// Each command pressed while the first clip's speed is held at a fifth, the
// playhead inside the clip, and the speed then brought home. One that reads
// what the drag changes (the clip under the playhead and its length) acts on
// the clip as shown, a step of its own over the drag's, the speed brought
// home a step after it: the history is as when the same command is pressed
// just after the same drag is let go and a second drag takes the speed back,
// and Undo walks back through the same states, the command over the clip at a
// fifth among them. One that reads nothing of it (a clip muted, an import, a
// title at the playhead) is as if the drag had never been made: the effect
// over the clip as it is without the drag, 0 to 105, were it made so.
TEST_F(SpeedDrag, ACommandPressedMidDragAndTheSpeedBroughtHomeIsAsAfterADragBack)
{
    const SelectionSet dragged{Selection::clip(fixture.clipA)};
    MediaItem imported;
    imported.id = UUID::random();
    imported.kind = MediaKind::image;
    // The states Undo walks back through, from the last.
    const auto walk = [this] {
        std::vector<Project> states{project()};
        while (history().canUndo()) {
            editor->doc->undo();
            states.push_back(project());
        }
        return states;
    };
    for (const CommandCase& command : commandCases(fixture)) {
        const std::string what = command.name;
        std::vector<Project> home, back;
        std::optional<Project> alone;
        for (const bool held : {false, true}) {
            Scrubbable* speed = fresh();
            ASSERT_TRUE(speed) << what;
            MouseDrag mouse(*speed);
            mouse.moveTo(-8);
            if (!held) {
                mouse.release();
                now += 1s;
            }
            // Made on `on`, from what the user sees on `shown`.
            const auto pressOn = [&](const Project& on, const Project& shown) -> std::optional<Project> {
                if (!command.make) {
                    Project p = on;
                    p.media.append(imported);
                    return p;
                }
                return command.make(EditorCommands(on, dragged, playhead), shown, playhead).project;
            };
            alone = pressOn(fixture.project, fixture.project);
            const Project shown = project();
            if (command.make)
                editor->doc->perform([&](const Project& on) -> std::optional<ProjectDocument::Made> {
                    const std::optional<Project> made = pressOn(on, shown);
                    return made ? std::optional(ProjectDocument::Made{*made, QString::fromUtf8(command.name)}) : std::nullopt;
                });
            else
                editor->doc->edit("Import Media", std::nullopt, [&](Project& p) { p = *pressOn(p, shown); });
            // A command that takes the clip away leaves nothing to bring home.
            Scrubbable* again = field();
            if (!again || !dynamic_cast<QWidget*>(again)->isVisible() || !project().clipIndex(fixture.clipA)) {
                if (held)
                    mouse.release();
                break;
            }
            if (held) {
                mouse.moveTo(0);
                mouse.release();
            } else {
                MouseDrag second(*again);
                second.moveTo(8);
                second.release();
            }
            EXPECT_EQ(project().clips[*project().clipIndex(fixture.clipA)].speed, std::nullopt) << what;
            ASSERT_EQ(problemsInHistory(history()), "") << what;
            (held ? home : back) = walk();
        }
        if (home.empty() || back.empty() || !alone)
            continue;
        // Beneath the drag, the command is all that is left of the press.
        if (command.readsNothingDragged || home.size() == 2) {
            EXPECT_EQ(home.size(), 2u) << what << ": the command's step alone";
            EXPECT_EQ(linesThatDiffer(home[0], *alone), "") << what << ": as made without the drag";
            continue;
        }
        EXPECT_EQ(home.size(), back.size()) << what << ": a step over the drag's, and the speed's way home";
        for (std::size_t i = 0; i < std::min(home.size(), back.size()); ++i)
            EXPECT_EQ(linesThatDiffer(home[i], back[i]), "") << what << ", undone " << i << " times";
    }
}

INSTANTIATE_TEST_SUITE_P(Inspector, CommandsDuringDrag, ::testing::ValuesIn(dragCases()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

} // namespace
} // namespace commandsDuringDragTests
} // namespace ravelmoss
