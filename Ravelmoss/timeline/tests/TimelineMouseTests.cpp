/*
 * Sends mouse events to a real TimelineView and checks what reaches its editor: undo steps,
 * selection, playhead, skimmer and viewer still. A drag lives in the view as a mode plus a working
 * copy of the project, and the document receives the result on release. The tests therefore look
 * at dragProject or displayProject while the button is down, and at the document and its history
 * once it is up. Positions are view points at 2 pt a frame with frame 0 at x 16, so a frame is (x
 * - 16) / 2.
 */
#include "Ravelmoss/timeline/PlayheadView.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/tests/TimelineDrags.h"
#include "Ravelmoss/timeline/tests/TimelineTesting.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace ravelmoss {
namespace timelineMouseTests {
namespace {

using namespace ravelmoss::testing;
using ModeKind = TimelineView::DragMode::Kind;

// GoogleTest builds a new fixture for each test, so selection, playhead and undo history start
// fresh every time.
struct MouseFixture : ::testing::Test {
    MouseFixture() : editor(mouseProject())
    {
        view.setEditor(&editor);
        // The x values in the tests rest on this scale: 60 pt a second is 2 pt a frame, so a 20 pt
        // move means 10 frames.
        view.setPointsPerSecond(60);
        view.resize(1000, 300);
        view.resizeToFit();
        TimelineView::modifierOverride = Qt::AltModifier; // no snapping unless a test wants it
    }
    // The override is static and outlives the fixture. Left set, it would carry Alt into whatever
    // test runs next in the process.
    ~MouseFixture() override { TimelineView::modifierOverride.reset(); }

    const Project& project() const { return editor.document->project(); }
    const ProjectHistory& history() { return editor.document->history(); }

    // Declared before the view and so destroyed after it, which keeps the view's editor pointer
    // valid to the end.
    FakeEditor editor;
    TimelineView view;
};

// One row per drag mode: after the release the document holds exactly what
// the model's own edit gives, as one undo step with the mode's name.
TEST_F(MouseFixture, EveryDragCommitsTheModelsEditAsOneUndoStep)
{
    for (const DragCase& c : everyDrag()) {
        SCOPED_TRACE(c.name);
        // A document per case keeps the cases independent, so the history count of 1 below is this
        // drag alone.
        FakeEditor fresh(mouseProject());
        view.setEditor(&fresh);
        TimelineView::modifierOverride = c.snapping ? Qt::NoModifier : Qt::AltModifier;
        const Project before = fresh.document->project();
        Project expected = before;
        c.edit(expected);
        // The drag's commit also lets connected items follow, measured against the project before
        // the edit. The expected copy needs the same step or the two would differ wherever items
        // are connected.
        expected.followConnections(before);
        ASSERT_NE(expected, before) << "the case must change something";

        dragMouse(view, c.from, c.to);

        EXPECT_EQ(fresh.document->project(), expected);
        EXPECT_EQ(fresh.document->history().count(), 1);
        EXPECT_EQ(fresh.document->history().undoText().toStdString(), c.undoName);
        EXPECT_EQ(view.mode().kind, ModeKind::none);
        EXPECT_FALSE(view.dragProject());
        EXPECT_FALSE(view.snapGuide());
        // A single undo has to restore the exact starting project, which fails if the drag changed
        // anything outside its one step.
        fresh.document->undo();
        EXPECT_EQ(fresh.document->project(), before);
    }
    // Each fresh editor dies at the end of its pass, so the view goes back to the one that lives
    // as long as the fixture.
    view.setEditor(&editor);
}

TEST_F(MouseFixture, DragShowsTheLiveResultWithoutTouchingTheDocument)
{
    const Project before = project();
    send(view, QEvent::MouseButtonPress, {293, 132}, Qt::LeftButton);
    EXPECT_EQ(view.mode().kind, ModeKind::trimClipEnd);
    EXPECT_EQ(editor.pauses, 1) << "clip trims pause the preview";
    send(view, QEvent::MouseMove, {313, 132}, Qt::LeftButton);
    ASSERT_TRUE(view.dragProject());
    // From x 293 to 313 is 20 pt or 10 frames, so the 90-frame clip grows to 100.
    EXPECT_EQ(view.dragProject()->clips[1].duration, 100);
    EXPECT_EQ(project(), before);
    // The length comes from the working copy, because the document still holds the old one at this
    // point.
    EXPECT_EQ(editor.draggedDuration, std::optional<std::int64_t>(view.dragProject()->totalFrames()));
    ASSERT_TRUE(editor.still) << "the viewer shows the new last frame";
    EXPECT_EQ(editor.still->first, idOf(12));
    send(view, QEvent::MouseButtonRelease, {313, 132}, Qt::NoButton);
    EXPECT_FALSE(editor.still);
    EXPECT_FALSE(editor.draggedDuration);

    // Pressing a handle and letting go where it began commits nothing.
    const int steps = history().count();
    // Only y changes, so the trim is zero frames. The count is compared with steps and not with 0
    // because the clip trim above has already committed.
    dragMouse(view, {433, 72}, {433, 73});
    EXPECT_EQ(history().count(), steps);
}

TEST_F(MouseFixture, PressesSelectSeekAndToggle)
{
    send(view, QEvent::MouseButtonPress, {380, 72}, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, {380, 72}, Qt::NoButton);
    EXPECT_EQ(editor.selected, SelectionSet{Selection::text(idOf(21))});
    EXPECT_EQ(editor.playheadFrame, 182) << "a layer's body moves the playhead to the press";

    // x 126 would be frame 55, so a playhead still at 182 shows that this press did not seek.
    send(view, QEvent::MouseButtonPress, {126, 185}, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, {126, 185}, Qt::NoButton);
    EXPECT_EQ(editor.selected, SelectionSet{Selection::transition(idOf(11))});
    EXPECT_EQ(editor.playheadFrame, 182) << "the transition's middle leaves the playhead";

    // Control adds the audio item to the selection; the Shift press further down hits the
    // transition, which is already selected, and takes it out.
    send(view, QEvent::MouseButtonPress, {100, 230}, Qt::LeftButton, Qt::ControlModifier);
    send(view, QEvent::MouseButtonRelease, {100, 230}, Qt::NoButton);
    EXPECT_EQ(editor.selected, (SelectionSet{Selection::transition(idOf(11)), Selection::audio(idOf(31))}));
    send(view, QEvent::MouseButtonPress, {126, 185}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(view.mode().kind, ModeKind::none) << "a toggle starts no drag";
    send(view, QEvent::MouseButtonRelease, {126, 185}, Qt::NoButton);
    EXPECT_EQ(editor.selected, SelectionSet{Selection::audio(idOf(31))});

    // Empty space: clears, seeks, and a band selects what it touches.
    dragMouse(view, {900, 100}, {230, 140});
    // The seek belongs to the press at x 900. The band's other end at x 230 would have given frame
    // 107.
    EXPECT_EQ(editor.playheadFrame, 329) << "frame 442 clamped to the last frame";
    EXPECT_EQ(editor.selected, SelectionSet{Selection::clip(idOf(12))});
    // Clip 12 is still selected when this press comes, so the empty result also shows that
    // pressing empty space clears.
    dragMouse(view, {900, 100}, {897, 103});
    EXPECT_TRUE(editor.selected.empty()) << "a 3-pt band selects nothing";

    // The ruler scrubs, snapping within 6 pt to an item edge or the grid.
    struct Scrub {
        double x;
        std::int64_t frame;
    };
    // x 130 is frame 57 and goes to 55, 4 pt away. x 202 is frame 93 and goes to 90, exactly 6 pt
    // away, so the limit is inclusive. x 170 is frame 77 and stays. x 10 and x 900 lie outside the
    // movie and end at 0 and 329. All this holds with the fixture's Alt override still set.
    for (Scrub s : {Scrub{10, 0}, Scrub{130, 55}, Scrub{202, 90}, Scrub{170, 77}, Scrub{900, 329}}) {
        send(view, QEvent::MouseButtonPress, {s.x, 10}, Qt::LeftButton);
        send(view, QEvent::MouseButtonRelease, {s.x, 10}, Qt::NoButton);
        EXPECT_EQ(editor.playheadFrame, s.frame) << "scrub at x " << s.x;
    }
    EXPECT_EQ(history().count(), 0) << "bands and scrubs are no edits";
}

TEST_F(MouseFixture, ClipMoveShowsItsGhostAtTheDropSlot)
{
    send(view, QEvent::MouseButtonPress, {250, 132}, Qt::LeftButton);
    send(view, QEvent::MouseMove, {254, 132}, Qt::LeftButton);
    EXPECT_EQ(view.mode().kind, ModeKind::clipPending) << "4 pt is not yet a move";
    // The distance counts from the press, not from the last move: this step is only 0.5 pt, but
    // 4.5 pt in total passes the limit.
    send(view, QEvent::MouseMove, {254.5, 132}, Qt::LeftButton);
    EXPECT_EQ(view.mode().kind, ModeKind::moveClip);
    send(view, QEvent::MouseMove, {40, 132}, Qt::LeftButton);
    // The ghost takes the place of the dragged clip 12, so there are still two clips: the ghost in
    // slot 0 and clip 11 pushed to slot 1.
    const Project shown = view.displayProject();
    ASSERT_EQ(shown.clips.size(), 2u);
    EXPECT_EQ(shown.clips[0].id, TimelineView::ghostID());
    EXPECT_EQ(shown.clips[0].duration, 90);
    EXPECT_EQ(shown.clips[1].id, idOf(11));
    EXPECT_TRUE(view.isSliding()) << "clip A glides to its new place";
    // Back at the press point the drop slot is the clip's own, so nothing is committed although
    // the drag passed through another order.
    send(view, QEvent::MouseMove, {250, 132}, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, {250, 132}, Qt::NoButton);
    EXPECT_EQ(history().count(), 0) << "dropped where it came from";
}

// A document that changes under a drag (another window's edit, an undo)
// must end the drag, not index a clip that is gone.
TEST_F(MouseFixture, DocumentChangingDuringADragEndsItCleanly)
{
    send(view, QEvent::MouseButtonPress, {293, 132}, Qt::LeftButton);
    Project shorter = project();
    shorter.removeClip(idOf(12));
    editor.document->replaceProject(shorter, "Delete");
    send(view, QEvent::MouseMove, {313, 132}, Qt::LeftButton);
    EXPECT_EQ(view.mode().kind, ModeKind::none);
    EXPECT_FALSE(view.dragProject());
    send(view, QEvent::MouseButtonRelease, {313, 132}, Qt::NoButton);
    EXPECT_EQ(project(), shorter);
    // The one step is the Delete; the late release adds none.
    EXPECT_EQ(history().count(), 1);

    // The same with a press on a clip's body, and this time the last clip goes, so no index is
    // valid any more.
    send(view, QEvent::MouseButtonPress, {60, 132}, Qt::LeftButton);
    Project none = project();
    none.removeClip(idOf(11));
    editor.document->replaceProject(none, "Delete");
    send(view, QEvent::MouseMove, {200, 132}, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, {200, 132}, Qt::NoButton);
    EXPECT_EQ(project(), none);
}

// Edits that reach the document during a drag survive its commit.
TEST_F(MouseFixture, ReleaseCommitsOntoTheCurrentProject)
{
    send(view, QEvent::MouseButtonPress, {380, 72}, Qt::LeftButton);
    send(view, QEvent::MouseMove, {400, 72}, Qt::LeftButton);
    editor.document->edit("Background", std::string("background"), [](Project& p) { p.backgroundColor = RGBAColor::white(); });
    send(view, QEvent::MouseMove, {420, 72}, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, {420, 72}, Qt::NoButton);
    EXPECT_EQ(project().backgroundColor, RGBAColor::white());
    // The whole 40 pt from the press count, 20 frames from 150 to 170, although the document
    // changed halfway through.
    EXPECT_EQ(project().texts[0].start, 170);
    EXPECT_EQ(history().count(), 2);
    // The drag's step stands apart: a later edit under the same key is its own step.
    editor.document->edit("Background", std::string("background"), [](Project& p) { p.backgroundColor = RGBAColor::black(); });
    EXPECT_EQ(history().count(), 3);
}

TEST_F(MouseFixture, HoverShowsTheSkimmerOverTheMovieOnly)
{
    struct Case {
        double x;
        std::optional<std::int64_t> frame;
    };
    // 2 pt a frame; the movie is 330 frames long (x 16…676).
    for (Case c : {Case{16, 0}, Case{100, 42}, Case{15, std::nullopt}, Case{674, 329}, Case{676, std::nullopt}}) {
        // The range is half open: x 16 is frame 0 and counts, while x 676 would be frame 330, one
        // past the last, and shows nothing. A missing frame must go with a hidden skimmer view.
        send(view, QEvent::MouseMove, {c.x, 100}, Qt::NoButton);
        EXPECT_EQ(editor.skimFrame, c.frame) << "x " << c.x;
        EXPECT_EQ(!view.skimmerView()->isHidden(), c.frame.has_value()) << "x " << c.x;
    }
    send(view, QEvent::MouseMove, {100, 100}, Qt::NoButton);
    ASSERT_TRUE(editor.skimFrame);
    editor.playing = true;
    send(view, QEvent::MouseMove, {120, 100}, Qt::NoButton);
    EXPECT_FALSE(editor.skimFrame) << "no skimmer while the preview plays";
    editor.playing = false;
    // Brings the skimmer back first, so that the press has something to hide.
    send(view, QEvent::MouseMove, {120, 100}, Qt::NoButton);
    send(view, QEvent::MouseButtonPress, {120, 100}, Qt::LeftButton);
    EXPECT_FALSE(editor.skimFrame) << "a press hides it";
    EXPECT_TRUE(view.skimmerView()->isHidden());
    send(view, QEvent::MouseButtonRelease, {120, 100}, Qt::NoButton);
}

} // namespace
} // namespace timelineMouseTests
} // namespace ravelmoss
