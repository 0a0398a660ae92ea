// The editor's commands pressed while the mouse drags on the timeline and is
// held: each acts on the project the timeline shows, as it does once the
// press has been let go at the same place, and no source frame is lost.

#include "Ravelmoss/document/testing/ProjectChecks.h"
#include "Ravelmoss/editor/EditorCommands.h"
#include "Ravelmoss/editor/ShownProject.h"
#include "Ravelmoss/timeline/TimelineLayout.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/tests/TimelineDrags.h"
#include "Ravelmoss/timeline/tests/TimelineTesting.h"
#include "core/model/EffectKind.h"
#include "core/model/TitlePreset.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {
namespace timelineCommandsDuringDragTests {
namespace {

using namespace ravelmoss::testing;
using ModeKind = TimelineView::DragMode::Kind;

// A command as the editor makes it, from the selection and the playhead, on
// whichever project the document gives it; or Undo, or Redo.
struct Command {
    const char* name;
    std::function<EditorEdit(const EditorCommands&, const Project& on, std::int64_t playhead)> make;
    enum class Walk { none, undo, redo } walk = Walk::none;
};

TextStyle pastedStyle()
{
    TextOverlay look = TextOverlay::make(idOf(90), 0, 30, "Style");
    look.fontSize = 0.2;
    look.italic = true;
    return TextStyle{look};
}

const std::vector<Command>& commands()
{
    static const std::vector<Command> all{
        {"split", [](const EditorCommands& e, const Project&, std::int64_t) { return e.splitAtPlayhead(); }},
        {"freeze frame", [](const EditorCommands& e, const Project&, std::int64_t) { return e.addFreezeFrame(); }},
        {"add title",
         [](const EditorCommands& e, const Project&, std::int64_t at) {
             return e.insertTitle(TitlePreset::all().front().make, at, std::nullopt, std::nullopt);
         }},
        {"add cross dissolve",
         [](const EditorCommands& e, const Project&, std::int64_t) { return e.addCrossDissolve(); }},
        // Over the clip under the playhead, as the menu adds it.
        {"add effect",
         [](const EditorCommands& e, const Project& on, std::int64_t at) {
             const FrameSpan span = clipSpanAt(on, at);
             return e.addEffect(EffectKind::blur, span.start, span.end - span.start, std::nullopt);
         }},
        {"detach audio",
         [](const EditorCommands& e, const Project&, std::int64_t) {
             const auto index = e.targetClipIndex();
             return index ? e.detachAudio(*index) : EditorEdit{};
         }},
        {"delete", [](const EditorCommands& e, const Project&, std::int64_t) { return e.deleteSelection(); }},
        {"paste style",
         [](const EditorCommands& e, const Project&, std::int64_t) { return e.pasteStyle(pastedStyle()); }},
        {"undo", nullptr, Command::Walk::undo},
        {"redo", nullptr, Command::Walk::redo},
    };
    return all;
}

// Presses `command` as the editor does, with the selection and the playhead
// as they are.
void press(FakeEditor& editor, const Command& command)
{
    ProjectDocument& document = *editor.document;
    if (command.walk == Command::Walk::undo)
        return document.undo();
    if (command.walk == Command::Walk::redo)
        return document.redo();
    const SelectionSet selection = editor.selected;
    const std::int64_t playhead = editor.playheadFrame;
    document.perform([&](const Project& on) -> std::optional<ProjectDocument::Made> {
        const EditorEdit made = command.make(EditorCommands(on, selection, playhead), on, playhead);
        return made.project
                   ? std::optional(ProjectDocument::Made{*made.project, QString::fromStdString(made.actionName)})
                   : std::nullopt;
    });
}

// Each source frame the clips show, by medium: how many times it is shown.
std::map<std::pair<UUID, std::int64_t>, int> sourceFrames(const Project& project)
{
    std::map<std::pair<UUID, std::int64_t>, int> frames;
    for (const Clip& clip : project.clips) {
        if (clip.freezeFrame)
            continue;
        for (std::int64_t i = 0; i < clip.duration; ++i)
            ++frames[{clip.mediaID, project.sourceFrame(clip, i)}];
    }
    return frames;
}

std::string lostFrames(const Project& got, const Project& expected)
{
    const auto have = sourceFrames(got);
    std::string lost;
    for (const auto& [frame, count] : sourceFrames(expected))
        if (!have.contains(frame))
            lost += " " + std::to_string(frame.second);
    return lost;
}

// The drags' project with every item over a clip connected to it, as the
// editor keeps them.
Project connectedProject()
{
    Project project = mouseProject();
    project.reconnectItems();
    return project;
}

struct DuringDrag : ::testing::Test {
    DuringDrag()
    {
        view.setPointsPerSecond(60);
        view.resize(1000, 300);
        TimelineView::modifierOverride = Qt::AltModifier;
    }
    ~DuringDrag() override { TimelineView::modifierOverride.reset(); }

    void use(FakeEditor& editor)
    {
        view.setEditor(&editor);
        view.resizeToFit();
    }
    // Presses at `from` and moves to `to` in a few steps, the button held.
    void holdAt(QPoint from, QPoint to)
    {
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
        moveTo(from, to);
    }
    void moveTo(QPoint from, QPoint to)
    {
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(&view, from + (to - from) * step / 4);
    }
    void releaseAt(QPoint at) { QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at); }
    // What the timeline shows of the project: its drag, or the document's.
    Project shown() const { return view.baseProject(); }

    TimelineView view;
};

// The playhead a case begins with: a little before where the drag is held,
// so that a split or a freeze frame there reads what the drag changes. A
// press on a body puts the playhead under the press itself.
std::int64_t playheadFor(const DragCase& c)
{
    return std::max<std::int64_t>((c.to.x() - 16) / 2 - 5, 1);
}

// Every command of the editor pressed while each timeline drag is held
// makes what it makes pressed just after the same drag is let go at the same
// place: the same project, shown at once, with the command's steps, and
// every source frame of it; every project Undo and Redo reach keeps the
// project's rules.
TEST_F(DuringDrag, EveryCommandMakesWhatItMakesJustAfterTheRelease)
{
    for (const DragCase& c : everyDrag()) {
        for (const Command& command : commands()) {
            SCOPED_TRACE(std::string(c.name) + ", " + command.name);
            TimelineView::modifierOverride = c.snapping ? Qt::NoModifier : Qt::AltModifier;
            std::optional<Project> during, after;
            int stepsDuring = 0, stepsAfter = 0;
            for (const bool held : {false, true}) {
                FakeEditor editor(connectedProject());
                use(editor);
                editor.playheadFrame = playheadFor(c);
                holdAt(c.from, c.to);
                ASSERT_NE(view.mode().kind, ModeKind::none);
                if (!held)
                    releaseAt(c.to);
                press(editor, command);
                if (held) {
                    // Shown at once: what the timeline draws is what the
                    // command made of what it showed.
                    if (view.mode().kind != ModeKind::moveClip) {
                        const Project now = shown();
                        releaseAt(c.to);
                        EXPECT_EQ(linesThatDiffer(now, editor.document->project()), "")
                            << "what the timeline showed after the command";
                    } else {
                        releaseAt(c.to);
                    }
                }
                EXPECT_EQ(view.mode().kind, ModeKind::none);
                ASSERT_EQ(problemsInHistory(editor.document->history()), "");
                (held ? during : after) = editor.document->project();
                // The command's own steps: a command that takes the dragged
                // item away takes the drag's step along.
                int own = 0;
                for (const auto& step : editor.document->history().steps())
                    own += step.name.toStdString() != c.undoName;
                (held ? stepsDuring : stepsAfter) = own;
                if (held && command.walk == Command::Walk::undo) {
                    // The drag taken back comes back with Redo.
                    EXPECT_TRUE(editor.document->history().canRedo()) << "the drag taken back waits for Redo";
                    editor.document->redo();
                    Project dragged = connectedProject();
                    c.edit(dragged);
                    dragged.followConnections(connectedProject());
                    EXPECT_EQ(linesThatDiffer(editor.document->project(), dragged), "") << "Redo brings the drag back";
                }
            }
            ASSERT_TRUE(during && after);
            EXPECT_EQ(linesThatDiffer(*during, *after), "") << "pressed mid-drag, as just after the release";
            EXPECT_EQ(lostFrames(*during, *after), "") << "source frames lost";
            EXPECT_EQ(stepsDuring, stepsAfter) << "the command's steps";
        }
    }
}

// The rest of the press after a command: the drag goes on, as a new drag
// from where the pointer is when the command closed its step, or beneath
// the command; after an undo it changes nothing. One press is one step,
// beside the command's own and the rest of the press. Undo then leads back
// through what the command made to the start, and Redo to the end.
TEST_F(DuringDrag, TheRestOfThePressAndTheWalkBack)
{
    for (const DragCase& c : everyDrag()) {
        for (const Command& command : commands()) {
            SCOPED_TRACE(std::string(c.name) + ", " + command.name);
            TimelineView::modifierOverride = c.snapping ? Qt::NoModifier : Qt::AltModifier;
            FakeEditor editor(connectedProject());
            use(editor);
            ProjectDocument& document = *editor.document;
            editor.playheadFrame = playheadFor(c);
            holdAt(c.from, c.to);
            press(editor, command);
            const Project seen = shown();
            // The command's result, beneath the drag or on top of its step.
            const Project made = document.project();
            const int steps = document.history().count();
            const QPoint further = c.to + (c.to - c.from) / 2;
            moveTo(c.to, further);
            if (command.walk == Command::Walk::undo) {
                EXPECT_TRUE(shown() == seen) << "after an undo the rest of the press changes nothing";
            }
            releaseAt(further);
            ASSERT_EQ(problemsInHistory(document.history()), "");
            EXPECT_LE(document.history().count(), steps + 1) << "the rest of the press is one step";
            EXPECT_LE(document.history().count(), 3);
            const Project end = document.project();
            const ProjectHistory& history = document.history();
            // After an undo, the drag taken back waits to be made again.
            const Project last = history.canRedo() ? history.step(history.count() - 1).after : end;
            std::vector<Project> walked{end};
            while (history.canUndo()) {
                document.undo();
                walked.push_back(document.project());
            }
            EXPECT_TRUE(document.project() == connectedProject()) << "undone to the start";
            EXPECT_TRUE(std::find(walked.begin(), walked.end(), made) != walked.end())
                << "Undo reaches what the command made";
            while (history.canRedo()) {
                document.redo();
                walked.push_back(document.project());
            }
            EXPECT_TRUE(document.project() == last) << "Redo comes back to where the user was";
            EXPECT_TRUE(std::find(walked.begin(), walked.end(), end) != walked.end());
        }
    }
}

// Four clips of ten-second movies: 0…105, 105…210, 210…315, and the fourth
// at 315…435 (10.5 s to 14.5 s), on an empty timeline otherwise.
Project fourClips()
{
    Project project(1920, 1080, 30);
    const std::int64_t lengths[] = {105, 105, 105, 120};
    for (int i = 0; i < 4; ++i) {
        const MediaItem media = videoItem(1 + i, 10, "Clip" + std::to_string(i + 1) + ".mov");
        project.media.append(media);
        project.clips.append(clipOf(11 + i, media, lengths[i]));
    }
    return project;
}

struct FourClips : DuringDrag {
    FourClips() : editor(fourClips()) { use(editor); }

    // The point over `frame` on the clips' row.
    QPoint at(std::int64_t frame) const
    {
        const TimelineLayout layout(editor.document->project(), 60);
        const Rect clip = layout.clipRect(layout.placements.front());
        return QPoint(int(layout.x(frame)) - 2, int(clip.midY()));
    }
    QPoint over(std::int64_t frame) const { return at(frame) + QPoint(2, 0); }
    const Project& project() const { return editor.document->project(); }
    std::vector<std::int64_t> lengths() const
    {
        std::vector<std::int64_t> out;
        for (const Clip& clip : project().clips)
            out.push_back(clip.duration);
        return out;
    }

    FakeEditor editor;
};

// Clip 4's right edge dragged from 14.5 s to 13.5 s, Ctrl+B at 13.0 s, the
// drag on to 13.3 s: the split cuts the clip as shown, and the rest of the
// press trims the second piece. Source frames 0…74 and 75…83 follow on.
TEST_F(FourClips, ASplitDuringATrimCutsTheClipAsShownAndLosesNoFrame)
{
    editor.playheadFrame = 390;
    holdAt(at(435), at(405));
    ASSERT_EQ(view.mode().kind, ModeKind::trimClipEnd);
    press(editor, commands()[0]);
    EXPECT_EQ(lengths(), (std::vector<std::int64_t>{105, 105, 105, 75, 15})) << "the clip as shown, split";
    moveTo(at(405), at(399));
    releaseAt(at(399));
    ASSERT_EQ(lengths(), (std::vector<std::int64_t>{105, 105, 105, 75, 9}));
    EXPECT_EQ(project().clips[3].sourceStart, 0);
    EXPECT_EQ(project().sourceFrame(project().clips[4], 0), 75) << "the source frames follow on";
    EXPECT_EQ(problemsInHistory(editor.document->history()), "");
}

// Alt+F during the same trim holds the frame under the playhead, with every
// source frame before and after it.
TEST_F(FourClips, AFreezeFrameDuringATrimLandsAtThePlayhead)
{
    editor.playheadFrame = 390;
    holdAt(at(435), at(405));
    press(editor, commands()[1]);
    releaseAt(at(405));
    const Project during = project();

    FakeEditor fresh(fourClips());
    use(fresh);
    fresh.playheadFrame = 390;
    holdAt(at(435), at(405));
    releaseAt(at(405));
    press(fresh, commands()[1]);
    EXPECT_EQ(linesThatDiffer(during, fresh.document->project()), "");
    // The frame held is source frame 75, the one the playhead showed.
    const auto held = std::find_if(during.clips.begin(), during.clips.end(), [](const Clip& c) { return c.freezeFrame; });
    ASSERT_NE(held, during.clips.end());
    EXPECT_EQ(during.sourceFrame(*held, 0), 75);
    std::int64_t last = -1;
    for (const Clip& clip : during.clips)
        if (!clip.freezeFrame && clip.mediaID == idOf(4))
            for (std::int64_t i = 0; i < clip.duration; ++i) {
                EXPECT_EQ(during.sourceFrame(clip, i), last + 1) << "no source frame lost";
                last = during.sourceFrame(clip, i);
            }
    EXPECT_EQ(last, 89);
}

// Clip 2 split at 5.0 s, then clip 4 moved to the front with Ctrl+Z pressed
// on the way: the undo takes back the move, which the user sees go, and
// never the split; Redo brings the move back.
TEST_F(FourClips, AnUndoDuringAMoveTakesBackTheMoveAlone)
{
    editor.playheadFrame = 150;
    press(editor, commands()[0]);
    const Project split = project();
    ASSERT_EQ(split.clips.size(), 5u);
    holdAt(over(375), over(30));
    ASSERT_EQ(view.mode().kind, ModeKind::moveClip);
    press(editor, commands()[8]);
    EXPECT_EQ(project(), split) << "the split stays";
    EXPECT_EQ(shown(), split) << "the timeline shows the move gone";
    moveTo(over(30), over(10));
    releaseAt(over(10));
    EXPECT_EQ(project(), split) << "the rest of the press changes nothing";
    ASSERT_TRUE(editor.document->history().canRedo());
    editor.document->redo();
    EXPECT_EQ(project().clips.front().id, idOf(14)) << "Redo brings the move back";
    EXPECT_EQ(project().clips.size(), 5u);
}

// Ctrl+B while clip 4 is held at the front: the playhead, at the press over
// clip 4's old place, now lies over clip 3 as shown, which is what it cuts.
TEST_F(FourClips, ASplitDuringAMoveCutsTheClipShownUnderThePlayhead)
{
    holdAt(over(375), over(20));
    ASSERT_EQ(view.mode().kind, ModeKind::moveClip);
    ASSERT_EQ(editor.playheadFrame, 375);
    press(editor, commands()[0]);
    moveTo(over(20), over(10));
    releaseAt(over(10));
    ASSERT_EQ(lengths(), (std::vector<std::int64_t>{120, 105, 105, 45, 60}));
    EXPECT_EQ(project().clips[0].id, idOf(14));
    EXPECT_EQ(project().clips[3].id, idOf(13));
    EXPECT_EQ(editor.document->history().count(), 2) << "the move and the split";
    EXPECT_EQ(problemsInHistory(editor.document->history()), "");
}

// A clip pressed, and a clip put in before it before the pointer has moved
// far enough to move it: the move that follows is of the clip pressed.
TEST_F(FourClips, AMoveIsOfTheClipPressedWhateverLandedSinceThePress)
{
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, over(375));
    ASSERT_EQ(view.mode().kind, ModeKind::clipPending);
    editor.document->edit("Add Clip", std::nullopt, [](Project& p) { p.clips.insert(0, clipOf(20, p.media[0], 30)); });
    moveTo(over(375), over(10));
    releaseAt(over(10));
    ASSERT_EQ(project().clips.size(), 5u);
    EXPECT_EQ(project().clips[0].id, idOf(14)) << "the clip pressed, moved to the front";
}

} // namespace
} // namespace timelineCommandsDuringDragTests
} // namespace ravelmoss
