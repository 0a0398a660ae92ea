// The editor window's keys pressed while the mouse holds a trim on its
// timeline: the Edit menu names the drag as the step Undo takes back, Split
// is on where the clip shown lies under the playhead, and Split and Undo act
// on the project the timeline shows.

#include "EditorFixtures.h"
#include "Ravelmoss/document/AppDelegate.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/timeline/TimelineLayout.h"
#include "Ravelmoss/timeline/TimelineView.h"
#include "Ravelmoss/timeline/TimelineViewController.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace timelineDragKeysTests {
namespace {

// Two two-second clips, 0…60 and 60…120, with their menus.
struct HeldTrim : ::testing::Test {
    DocumentController documents;
    AppDelegate delegate{documents};
    EditorWindow* window = nullptr;
    TimelineView* view = nullptr;

    HeldTrim()
    {
        documents.setMenuBarFactory([this] { return delegate.makeMenuBar(); });
        window = documents.openUntitled(testing::TwoClipProject().project);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        view = window->controller().timeline()->timelineView();
        TimelineView::modifierOverride = Qt::AltModifier; // no snapping
    }
    ~HeldTrim() override
    {
        TimelineView::modifierOverride.reset();
        delete window;
    }

    ProjectDocument& document() { return window->document(); }
    // Just inside the right edge of the clip at `index`, as shown now.
    QPoint endOf(std::size_t index) const
    {
        const TimelineLayout layout = view->shownLayout();
        const ClipPlacement& placement = layout.placements[index];
        const Rect clip = layout.clipRect(placement);
        return QPoint(int(layout.x(placement.end - placement.transitionOut / 2)) - 2, int(clip.midY()));
    }
    QPoint framesLeft(QPoint point, int frames) const
    {
        const TimelineLayout layout = view->shownLayout();
        return point - QPoint(int(layout.x(frames) - layout.x(0)), 0);
    }
    QAction* action(const char* name) const
    {
        for (QAction* found : window->findChildren<QAction*>())
            if (found->objectName() == QLatin1String(name))
                return found;
        return nullptr;
    }
    // The menus as they stand once the window has looked at them again.
    void settle() { QApplication::processEvents(); }
};

// The second clip trimmed to end at 110 with the playhead at 100: the menu
// offers to undo the trim, nothing to redo; Ctrl+B splits the clip as
// shown, with the frames up to 110 and none lost; Ctrl+Z then takes back
// the next trim alone.
TEST_F(HeldTrim, TheKeysActOnTheTrimShown)
{
    window->controller().setPlayhead(100);
    const QPoint from = endOf(1), to = framesLeft(from, 10);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, framesLeft(from, 5));
    QTest::mouseMove(view, to);
    settle();
    ASSERT_TRUE(action("undo:") && action("redo:"));
    EXPECT_TRUE(action("undo:")->isEnabled());
    EXPECT_EQ(action("undo:")->text(), "Undo Trim Clip");
    EXPECT_FALSE(action("redo:")->isEnabled()) << "nothing comes after the drag";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::ControlModifier);
    const Project& split = document().project();
    ASSERT_EQ(split.clips.size(), 3u);
    EXPECT_EQ(split.clips[1].duration, 40);
    EXPECT_EQ(split.clips[2].duration, 10) << "the clip as the timeline showed it";
    EXPECT_EQ(split.sourceFrame(split.clips[2], 0), split.sourceFrame(split.clips[1], split.clips[1].duration - 1) + 1);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(document().history().count(), 2) << "the trim as far as it came, and the split";

    // A second trim, of the last piece, taken back with the button held.
    const Project before = document().project();
    const QPoint again = endOf(2);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, again);
    QTest::mouseMove(view, framesLeft(again, 2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(document().project(), before) << "the trim taken back, and nothing else";
    QTest::mouseMove(view, framesLeft(again, 3));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, framesLeft(again, 3));
    EXPECT_EQ(document().project(), before) << "the rest of the press changes nothing";
    settle();
    EXPECT_EQ(action("undo:")->text(), "Undo Split Clip");
    EXPECT_EQ(action("redo:")->text(), "Redo Trim Clip");
}

// Split follows the trim as it is shown: off once the clip's end is dragged
// back past the playhead, on again as it comes over the playhead again.
TEST_F(HeldTrim, SplitIsOnWhereTheClipShownLiesUnderThePlayhead)
{
    window->controller().setPlayhead(100);
    settle();
    ASSERT_TRUE(action("splitClip:"));
    ASSERT_TRUE(action("splitClip:")->isEnabled());
    const QPoint from = endOf(1);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, framesLeft(from, 30));
    settle();
    EXPECT_FALSE(action("splitClip:")->isEnabled()) << "no clip under the playhead as shown";
    QTest::mouseMove(view, framesLeft(from, 5));
    settle();
    EXPECT_TRUE(action("splitClip:")->isEnabled());
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, from);
}

} // namespace
} // namespace timelineDragKeysTests
} // namespace ravelmoss
