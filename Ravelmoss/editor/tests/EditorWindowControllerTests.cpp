#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/editor/TimelineHost.h"

#include "EditorFixtures.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/timeline/TimelineLayout.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"
#include "core/media/MediaCatalog.h"
#include "core/model/Transition.h"
#include "platform/foundation/NotificationCenter.h"

#include <QAction>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

using testing::RecordingPreview;
using testing::TwoClipProject;

// An editor on a two-clip project (clips 0 ..< 60 and 45 ..< 105 around a
// 15-frame transition, one title at 150 ..< 200) with a recording preview.
struct EditorFixture : TwoClipProject {
    std::shared_ptr<RecordingPreview::Log> log = std::make_shared<RecordingPreview::Log>();
    ProjectDocument document;
    QMainWindow window;
    std::unique_ptr<EditorWindowController> editor;
    UUID titleID;

    EditorFixture()
    {
        Transition dissolve;
        dissolve.duration = 15;
        project.setTransition(dissolve, 0);
        TextOverlay title = TitlePreset::all().front().make(150, 30);
        title.duration = 50;
        titleID = title.id;
        project.addTitle(title);
        document.setInitialProject(project);
        editor = std::make_unique<EditorWindowController>(&document, &window,
                                                          std::make_unique<RecordingPreview>(log));
        editor->setUp();
    }
};

TEST(EditorWindowController, HandsThePreviewTheShownProjectOnlyWhenItChanges)
{
    EditorFixture f;
    EXPECT_EQ(f.log->updates, 1) << "the first refresh";
    ASSERT_TRUE(f.log->lastProject);
    EXPECT_EQ(*f.log->lastProject, f.project);

    // A committed change that ends where it began reaches the editor but
    // shows nothing new.
    f.document.replaceProject(f.project, "Nothing");
    EXPECT_EQ(f.log->updates, 1);

    f.document.edit("Mute", std::nullopt, [](Project& p) { p.clips.editAt(0).muted = true; });
    EXPECT_EQ(f.log->updates, 2);
    f.document.undo();
    EXPECT_EQ(f.log->updates, 3);
    EXPECT_EQ(*f.log->lastProject, f.project);

    // A live title edit hides the title from the preview; the same id again
    // pushes nothing.
    f.editor->setLiveTextID(f.titleID);
    EXPECT_EQ(f.log->updates, 4);
    EXPECT_FALSE(f.log->lastProject->textIndex(f.titleID));
    f.editor->setLiveTextID(f.titleID);
    EXPECT_EQ(f.log->updates, 4);
    f.editor->setLiveTextID(std::nullopt);
    EXPECT_EQ(f.log->updates, 5);
    EXPECT_TRUE(f.log->lastProject->textIndex(f.titleID));

    // Every catalog change pushes, even with the project unchanged: new
    // media change what the preview builds.
    foundation::NotificationCenter::defaultCenter().post(std::string(MediaCatalog::didChange), &f.document.catalog());
    EXPECT_EQ(f.log->updates, 6);
    f.editor->tearDown();
    foundation::NotificationCenter::defaultCenter().post(std::string(MediaCatalog::didChange), &f.document.catalog());
    f.document.edit("Mute", std::nullopt, [](Project& p) { p.clips.editAt(0).muted = true; });
    EXPECT_EQ(f.log->updates, 6) << "nothing reaches a closed editor";
}

TEST(EditorWindowController, PlayheadIsClampedToTheMovie)
{
    EditorFixture f;
    const std::int64_t total = f.project.totalFrames();
    ASSERT_EQ(total, 200);
    struct Case {
        std::int64_t asked, expected;
    };
    for (const Case c : {Case{-5, 0}, Case{42, 42}, Case{199, 199}, Case{1000, 199}}) {
        f.editor->setPlayhead(c.asked);
        EXPECT_EQ(f.editor->playhead(), c.expected) << c.asked;
        EXPECT_EQ(f.log->seeks.back(), c.expected);
    }

    // A change that leaves the movie shorter than the playhead pulls it back
    // to the new length; a playhead equal to the length stays.
    f.document.edit("Remove Title", std::nullopt, [&](Project& p) { p.removeTitle(f.titleID); });
    EXPECT_EQ(f.editor->playhead(), 105);
    EXPECT_EQ(f.editor->shownFrame(), 105);
    // The preview is asked for that frame too, so that an undo that makes
    // the movie longer again shows the playhead's frame, not the one the
    // playhead was on before.
    EXPECT_EQ(f.log->seeks.back(), 105);
    f.document.edit("Mute", std::nullopt, [](Project& p) { p.clips.editAt(1).muted = true; });
    EXPECT_EQ(f.editor->playhead(), 105);

    EditorWindowController placeholder(nullptr, nullptr);
    placeholder.setPlayhead(50);
    EXPECT_EQ(placeholder.playhead(), 0) << "an empty project keeps the playhead on 0";
}

TEST(EditorWindowController, TheSelectionShowsItsItemWithoutMovingThePlayhead)
{
    EditorFixture f;
    f.editor->setPlayhead(10);
    f.editor->setSelection({Selection::clip(f.clip(1).id)});
    EXPECT_EQ(f.editor->playhead(), 10);
    EXPECT_EQ(f.editor->selectionFrame(), 45);
    EXPECT_EQ(f.log->seeks.back(), 45);

    // A transition shows its middle frame: (45 + 60) / 2.
    f.editor->setSelection({Selection::transition(f.clip(0).id)});
    EXPECT_EQ(f.editor->selectionFrame(), 52);

    // An item around the playhead returns the preview to it.
    f.editor->setSelection({Selection::clip(f.clip(0).id)});
    EXPECT_EQ(f.editor->selectionFrame(), std::nullopt);
    EXPECT_EQ(f.log->seeks.back(), 10);

    // The same set again changes nothing at all.
    f.editor->setCropEditsEnd(true);
    const std::size_t seeks = f.log->seeks.size();
    f.editor->setSelection({Selection::clip(f.clip(0).id)});
    EXPECT_TRUE(f.editor->cropEditsEnd());
    EXPECT_EQ(f.log->seeks.size(), seeks);
    f.editor->setSelection({});
    EXPECT_FALSE(f.editor->cropEditsEnd()) << "a new selection edits a move's start again";

    // While skimming the frame is recorded but the preview stays on the skim.
    f.editor->setSkimFrame(30);
    EXPECT_EQ(f.log->seeks.back(), 30);
    f.editor->setSelection({Selection::clip(f.clip(1).id)});
    EXPECT_EQ(f.editor->selectionFrame(), 45);
    EXPECT_EQ(f.log->seeks.back(), 30);
    f.editor->setSkimFrame(std::nullopt);
    EXPECT_EQ(f.log->seeks.back(), 45) << "leaving the timeline shows the selection frame";

    // Selecting a title after the playhead moves the playhead to the frame
    // where it first shows in full.
    f.editor->setSelection({Selection::text(f.titleID)});
    const auto title = f.project.texts[*f.project.textIndex(f.titleID)];
    EXPECT_EQ(f.editor->playhead(), 150 + std::min<std::int64_t>(title.fullyInFrame(), 49));
    EXPECT_EQ(f.editor->selectionFrame(), std::nullopt);

    // An undo that removes the selected item drops it from the selection.
    f.editor->setSelection({Selection::clip(f.clip(1).id)});
    f.document.edit("Delete Clip", std::nullopt, [&](Project& p) { p.removeClip(f.clip(1).id); });
    EXPECT_TRUE(f.editor->selection().empty());
}

} // namespace
} // namespace ravelmoss

namespace ravelmoss {
namespace {

TEST(EditorWindowController, AfterATrimOrADropThePreviewStaysOnThePlayhead)
{
    struct Case {
        const char* name;
        bool selectedBefore; // the clip was selected (and shown) before its edge was grabbed
    };
    for (const Case c : {Case{"grabbed unselected", false}, Case{"grabbed while shown", true}}) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        TimelineView* view = f.editor->timeline()->timelineView();
        view->setPointsPerSecond(60);
        view->resize(1000, 400);
        f.editor->setPlayhead(10);
        if (c.selectedBefore) {
            f.editor->setSelection({Selection::clip(f.clip(1).id)});
            ASSERT_EQ(f.editor->shownFrame(), 45);
        }

        // The end of clip 1 (45 ..< 105) dragged 20 points (10 frames) left.
        const TimelineLayout layout(f.document.project(), 60);
        const Rect clip = layout.clipRect(layout.placements[1]);
        const QPoint from(int(clip.maxX()) - 2, int(clip.y + clip.height / 2)), to = from - QPoint(20, 0);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(view, from - QPoint(10, 0));
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
        f.editor->setSkimFrame(std::nullopt); // the pointer leaves the timeline
        EXPECT_EQ(f.document.history().undoText(), "Trim Clip");
        EXPECT_EQ(f.editor->selection(), SelectionSet{Selection::clip(f.clip(1).id)});
        EXPECT_EQ(f.editor->playhead(), 10);
        EXPECT_EQ(f.editor->shownFrame(), 10) << "the viewer shows the playhead, not the clip's first frame";
        EXPECT_EQ(f.log->seeks.back(), 10);

        // An effect dropped at 150 is selected; the preview stays on the playhead.
        TimelineHost host(*f.editor);
        host.addEffect(EffectKind::allCases().front(), 150, 30, std::nullopt);
        ASSERT_EQ(f.editor->selection().size(), 1u);
        EXPECT_EQ(f.editor->selection().begin()->kind, Selection::Kind::effect);
        EXPECT_EQ(f.editor->shownFrame(), 10);
        EXPECT_EQ(f.log->seeks.back(), 10);
    }
}

TEST(EditorWindowController, AnEmptyMovieDoesNotPlayAndLoopingIsRemembered)
{
    auto log = std::make_shared<testing::RecordingPreview::Log>();
    ProjectDocument document;
    document.setInitialProject(Project(640, 360, 30));
    QMainWindow window;
    EditorWindowController editor(&document, &window, std::make_unique<testing::RecordingPreview>(log));
    editor.setUp();
    editor.togglePlayback();
    EXPECT_EQ(log->toggles, 0) << "an empty movie doesn't play";

    // Loop playback is remembered for the next window.
    editor.toggleLoopPlayback();
    EXPECT_TRUE(log->loops);
    auto next = std::make_shared<testing::RecordingPreview::Log>();
    QMainWindow secondWindow;
    EditorWindowController second(&document, &secondWindow, std::make_unique<testing::RecordingPreview>(next));
    second.setUp();
    EXPECT_TRUE(next->loops);
    editor.toggleLoopPlayback();
}

} // namespace
} // namespace ravelmoss

namespace ravelmoss {
namespace {

// A window may keep its panes after its controller is deleted: the timeline
// then draws and refreshes as a timeline without an editor, never reaching
// into the controller that is gone.
TEST(EditorWindowController, TheTimelineOutlivesItsController)
{
    EditorFixture f;
    TimelineViewController* timeline = f.editor->timeline();
    ASSERT_NE(timeline, nullptr);
    TimelineView* view = timeline->timelineView();
    ASSERT_NE(view->editor(), nullptr);
    view->resize(640, 200);
    EXPECT_EQ(view->baseProject(), f.project);

    f.editor.reset();
    EXPECT_EQ(view->editor(), nullptr);
    EXPECT_EQ(view->baseProject(), Project());
    timeline->refresh();
    timeline->zoomToFit();
    timeline->hideSkimmer();
    EXPECT_FALSE(view->grab().isNull());
    EXPECT_FALSE(timeline->grab().isNull());
}

} // namespace
} // namespace ravelmoss
