#include "Ravelmoss/timeline/PlayheadView.h"
#include "Ravelmoss/timeline/TimelineView.h"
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

// At 30 fps and 60 points a second (2 pt a frame): clips A 0…60 and B
// 50…140 with a 10-frame dissolve; a title 150…210 with its text effect over
// 150…180 in the lane above; an effect layer 220…260; an overlay 270…330; an
// audio clip 0…90. Rows: text effects y 37…59, layers 61…83, clips 96…168,
// transitions 174…196, audio row 0 205…239.
Project mouseProject()
{
    Project project = twoClipProject();
    MediaItem song = audioItem(3, 20, "song.m4a");
    project.media.append(song);
    TextOverlay title = TextOverlay::make(idOf(21), 150, 60, "Hello");
    title.effects = std::vector<TextEffect>{effectOf(41, 0, 30)};
    project.texts.append(title);
    project.effects.append(effectLayerOf(51, 220, 40, 0));
    project.overlays.append(overlayOf(61, project.media[0], 270, 60, 0));
    project.audioClips.append(audioClipOf(31, song, 0, 90, 0));
    return project;
}

void send(TimelineView& view, QEvent::Type type, QPointF point, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, view.mapToGlobal(point), button, buttons, modifiers);
    QApplication::sendEvent(&view, &event);
}

// Press, move in a few steps, release: the mouse as QTest drives it.
void dragMouse(TimelineView& view, QPoint from, QPoint to)
{
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(&view, from + (to - from) * step / 4);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
}

struct MouseFixture : ::testing::Test {
    MouseFixture() : editor(mouseProject())
    {
        view.setEditor(&editor);
        view.setPointsPerSecond(60);
        view.resize(1000, 300);
        view.resizeToFit();
        TimelineView::modifierOverride = Qt::AltModifier; // no snapping unless a test wants it
    }
    ~MouseFixture() override { TimelineView::modifierOverride.reset(); }

    const Project& project() const { return editor.document->project(); }
    const ProjectHistory& history() { return editor.document->history(); }

    FakeEditor editor;
    TimelineView view;
};

struct DragCase {
    const char* name;
    QPoint from, to;
    bool snapping;
    std::function<void(Project&)> edit; // the same edit through the model
    const char* undoName;
};

// One row per drag mode: after the release the document holds exactly what
// the model's own edit gives, as one undo step with the mode's name.
TEST_F(MouseFixture, EveryDragCommitsTheModelsEditAsOneUndoStep)
{
    const LayerID title = LayerID::text(idOf(21));
    const DragCase cases[] = {
        {"move clip B before A", {250, 132}, {40, 132}, false, [](Project& p) { p.moveClip(1, 0); }, "Move Clip"},
        {"trim clip end", {293, 132}, {313, 132}, false, [](Project& p) { p.trimClipEnd(1, 10); }, "Trim Clip"},
        {"trim clip start", {18, 132}, {38, 132}, false, [](Project& p) { p.trimClipStart(0, 10); }, "Trim Clip"},
        {"transition end handle", {138, 185}, {148, 185}, false,
         [](Project& p) { p.moveJunction(0, Project::TransitionEdge::end, 15); }, "Change Transition Duration"},
        {"transition start handle", {114, 185}, {104, 185}, false,
         [](Project& p) { p.moveJunction(0, Project::TransitionEdge::start, 15); }, "Change Transition Duration"},
        {"move title", {380, 72}, {420, 72}, false, [&](Project& p) { p.moveLayer(title, 170, 0); }, "Move Title"},
        {"move title up to a new row", {380, 72}, {380, 20}, false, [&](Project& p) { p.moveLayer(title, 150, 1); },
         "Move Title"},
        {"trim title end", {433, 72}, {453, 72}, false, [&](Project& p) { p.trimLayerEnd(title, 220); }, "Trim Title"},
        {"move overlay", {600, 72}, {640, 72}, false,
         [](Project& p) { p.moveLayer(LayerID::overlay(idOf(61)), 290, 0); }, "Move Overlay"},
        {"trim effect layer start", {458, 72}, {448, 72}, false,
         [](Project& p) { p.trimLayerStart(LayerID::effect(idOf(51)), 215); }, "Trim Effect"},
        {"move text effect", {346, 48}, {366, 48}, false, [](Project& p) { p.moveTextEffect(idOf(41), 160); },
         "Move Text Effect"},
        {"trim text effect end", {373, 48}, {393, 48}, false,
         [](Project& p) { p.trimTextEffectEnd(idOf(41), 190); }, "Trim Text Effect"},
        {"move audio", {100, 230}, {140, 230}, false, [](Project& p) { p.moveAudio(idOf(31), 20, 0); }, "Move Audio"},
        {"trim audio end", {193, 230}, {173, 230}, false, [](Project& p) { p.trimAudioEnd(idOf(31), 80); },
         "Trim Audio"},
        {"fade in", {22, 212}, {62, 212}, false,
         [](Project& p) { p.setAudioFades(idOf(31), 20, std::nullopt); }, "Change Fade"},
        // With snapping: the title's start lands 3 frames (6 pt) after the
        // audio clip's end (90) and snaps onto it; without, it stays at 93.
        {"move title, snapped", {380, 72}, {266, 72}, true, [&](Project& p) { p.moveLayer(title, 90, 0); },
         "Move Title"},
        {"move title, not snapped", {380, 72}, {266, 72}, false, [&](Project& p) { p.moveLayer(title, 93, 0); },
         "Move Title"},
        // B's end dragged to 147 snaps to the title's start at 150.
        {"trim clip end, snapped", {293, 132}, {307, 132}, true, [](Project& p) { p.trimClipEnd(1, 10); },
         "Trim Clip"},
        {"trim clip end, not snapped", {293, 132}, {307, 132}, false, [](Project& p) { p.trimClipEnd(1, 7); },
         "Trim Clip"},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEditor fresh(mouseProject());
        view.setEditor(&fresh);
        TimelineView::modifierOverride = c.snapping ? Qt::NoModifier : Qt::AltModifier;
        const Project before = fresh.document->project();
        Project expected = before;
        c.edit(expected);
        expected.followConnections(before);
        ASSERT_NE(expected, before) << "the case must change something";

        dragMouse(view, c.from, c.to);

        EXPECT_EQ(fresh.document->project(), expected);
        EXPECT_EQ(fresh.document->history().count(), 1);
        EXPECT_EQ(fresh.document->history().undoText().toStdString(), c.undoName);
        EXPECT_EQ(view.mode().kind, ModeKind::none);
        EXPECT_FALSE(view.dragProject());
        EXPECT_FALSE(view.snapGuide());
        fresh.document->undo();
        EXPECT_EQ(fresh.document->project(), before);
    }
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
    EXPECT_EQ(view.dragProject()->clips[1].duration, 100);
    EXPECT_EQ(project(), before);
    EXPECT_EQ(editor.draggedDuration, std::optional<std::int64_t>(view.dragProject()->totalFrames()));
    ASSERT_TRUE(editor.still) << "the viewer shows the new last frame";
    EXPECT_EQ(editor.still->first, idOf(12));
    send(view, QEvent::MouseButtonRelease, {313, 132}, Qt::NoButton);
    EXPECT_FALSE(editor.still);
    EXPECT_FALSE(editor.draggedDuration);

    // Pressing a handle and letting go where it began commits nothing.
    const int steps = history().count();
    dragMouse(view, {433, 72}, {433, 73});
    EXPECT_EQ(history().count(), steps);
}

TEST_F(MouseFixture, PressesSelectSeekAndToggle)
{
    send(view, QEvent::MouseButtonPress, {380, 72}, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, {380, 72}, Qt::NoButton);
    EXPECT_EQ(editor.selected, SelectionSet{Selection::text(idOf(21))});
    EXPECT_EQ(editor.playheadFrame, 182) << "a layer's body moves the playhead to the press";

    send(view, QEvent::MouseButtonPress, {126, 185}, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, {126, 185}, Qt::NoButton);
    EXPECT_EQ(editor.selected, SelectionSet{Selection::transition(idOf(11))});
    EXPECT_EQ(editor.playheadFrame, 182) << "the transition's middle leaves the playhead";

    send(view, QEvent::MouseButtonPress, {100, 230}, Qt::LeftButton, Qt::ControlModifier);
    send(view, QEvent::MouseButtonRelease, {100, 230}, Qt::NoButton);
    EXPECT_EQ(editor.selected, (SelectionSet{Selection::transition(idOf(11)), Selection::audio(idOf(31))}));
    send(view, QEvent::MouseButtonPress, {126, 185}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(view.mode().kind, ModeKind::none) << "a toggle starts no drag";
    send(view, QEvent::MouseButtonRelease, {126, 185}, Qt::NoButton);
    EXPECT_EQ(editor.selected, SelectionSet{Selection::audio(idOf(31))});

    // Empty space: clears, seeks, and a band selects what it touches.
    dragMouse(view, {900, 100}, {230, 140});
    EXPECT_EQ(editor.playheadFrame, 329) << "frame 442 clamped to the last frame";
    EXPECT_EQ(editor.selected, SelectionSet{Selection::clip(idOf(12))});
    dragMouse(view, {900, 100}, {897, 103});
    EXPECT_TRUE(editor.selected.empty()) << "a 3-pt band selects nothing";

    // The ruler scrubs, snapping within 6 pt to an item edge or the grid.
    struct Scrub {
        double x;
        std::int64_t frame;
    };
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
    send(view, QEvent::MouseMove, {254.5, 132}, Qt::LeftButton);
    EXPECT_EQ(view.mode().kind, ModeKind::moveClip);
    send(view, QEvent::MouseMove, {40, 132}, Qt::LeftButton);
    const Project shown = view.displayProject();
    ASSERT_EQ(shown.clips.size(), 2u);
    EXPECT_EQ(shown.clips[0].id, TimelineView::ghostID());
    EXPECT_EQ(shown.clips[0].duration, 90);
    EXPECT_EQ(shown.clips[1].id, idOf(11));
    EXPECT_TRUE(view.isSliding()) << "clip A glides to its new place";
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
    EXPECT_EQ(history().count(), 1);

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
    send(view, QEvent::MouseMove, {120, 100}, Qt::NoButton);
    send(view, QEvent::MouseButtonPress, {120, 100}, Qt::LeftButton);
    EXPECT_FALSE(editor.skimFrame) << "a press hides it";
    EXPECT_TRUE(view.skimmerView()->isHidden());
    send(view, QEvent::MouseButtonRelease, {120, 100}, Qt::NoButton);
}

} // namespace
} // namespace timelineMouseTests
} // namespace ravelmoss
