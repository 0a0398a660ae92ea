/*
 * Checks timecode entry at two levels: the plain TimecodeEditor first, then a TimecodeField in a
 * shown window, driven by mouse and key events. The editor splits a frame number into segments at
 * the current rate, digits and steps change single segments, and a commit adds the segments back
 * up to a frame. The field tests read the label, the field's editor and the frames passed to
 * onCommit. The fixture only records those frames, so after a commit the label goes back to the
 * last frame given to setCurrentFrame.
 */
#include "Ravelmoss/controls/TimecodeEditor.h"
#include "Ravelmoss/controls/TimecodeField.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace ravelmoss {
namespace timecodeFieldTests {
namespace {

using Segments = std::vector<std::int64_t>;

// Returns an editor already in editing mode with the given segment selected. The order matters: a
// rate applies only to frames set after it, and beginEditing selects the seconds, so select has to
// come last. Segments count from the left, so index 0 is the minutes below one hour and the hours
// from there on.
TimecodeEditor editing(std::int64_t fps, std::int64_t frame, int segment)
{
    TimecodeEditor e;
    e.setFps(fps);
    e.setCurrentFrame(frame);
    e.beginEditing();
    e.select(segment);
    return e;
}

TEST(TimecodeEditor, ShowsMinutesSecondsFramesAndHoursFromOneHourOn)
{
    struct Case {
        std::int64_t fps, frame;
        const char* text;
        Segments segments;
    };
    // The edges of the split: one frame below an hour still has three segments, the highest frame
    // number (fps − 1) sets the width of the frames, a negative frame shows as zero, and hours run
    // past 99 without wrapping. In the last case the extra 31 frames become 1 second and 1 frame.
    const Case cases[] = {
        {30, 1234, "00:41:04", {0, 41, 4}},
        {30, 3600 * 30, "01:00:00:00", {1, 0, 0, 0}},
        {30, 3600 * 30 - 1, "59:59:29", {59, 59, 29}},
        {120, 5, "00:00:005", {0, 0, 5}}, // three frame digits from 101 fps
        {100, 99, "00:00:99", {0, 0, 99}},
        {25, -10, "00:00:00", {0, 0, 0}},
        {30, std::int64_t(100) * 3600 * 30 + 31, "100:00:01:01", {100, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        TimecodeEditor e;
        e.setFps(c.fps);
        e.setCurrentFrame(c.frame);
        EXPECT_EQ(e.displayString(), c.text) << c.frame << " at " << c.fps;
        EXPECT_EQ(e.segments(), c.segments) << c.frame << " at " << c.fps;
    }
    // setFps leaves the segments already split alone. Frame 100 was split at the default rate as 3
    // × 30 + 10, and only setting it again gives 4 × 25 + 0.
    TimecodeEditor e;
    e.setCurrentFrame(100);
    e.setFps(25);
    EXPECT_EQ(e.displayString(), "00:03:10") << "a new rate applies from the next frame set";
    e.setCurrentFrame(100);
    EXPECT_EQ(e.displayString(), "00:04:00");
}

TEST(TimecodeEditor, DigitsShiftInFromTheRightAndMoveOnWhenTheSegmentIsFull)
{
    auto frames = editing(30, 1234, 2);
    frames.typeDigit(1);
    frames.typeDigit(5);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(frames.segments(), (Segments{0, 41, 15}));
    EXPECT_EQ(frames.selected(), 2) << "the last segment stays selected";
    // The count of typed digits restarts when the segment fills up, even with no later segment to
    // move to. That is why the 7 below gives 07 and not 57.
    EXPECT_EQ(frames.typedDigits(), 0);
    frames.typeDigit(7);
    EXPECT_EQ(frames.segments(), (Segments{0, 41, 7})) << "a fresh count replaces the value";

    auto secs = editing(30, 1234, 1);
    secs.typeDigit(2);
    EXPECT_EQ(secs.segments(), (Segments{0, 2, 4}));
    secs.typeDigit(9);
    EXPECT_EQ(secs.segments(), (Segments{0, 29, 4}));
    EXPECT_EQ(secs.selected(), 2) << "on to the frames";

    auto wide = editing(120, 5, 2);
    for (int d : {1, 2, 3})
        wide.typeDigit(d);
    EXPECT_EQ(wide.segments()[2], 123) << "three digits at 120 fps";
    EXPECT_EQ(wide.displayString(), "00:00:123") << "typed values are not limited to fps − 1";

    // Oldest digit drops off once the segment is full of typed digits.
    auto mins = editing(30, 0, 0);
    mins.typeDigit(7);
    // There is no segment before the minutes, so the selection stays, but the digit count starts
    // over. If the 7 still counted, 7 and 8 would fill the minutes, the 9 would go to the seconds,
    // and the minutes would read 78.
    mins.selectPrevious();
    mins.typeDigit(8);
    mins.typeDigit(9);
    EXPECT_EQ(mins.segments()[0], 89);
}

TEST(TimecodeEditor, ArrowsStepWithinEachSegmentsRange)
{
    struct Case {
        std::int64_t fps, frame;
        int segment, delta;
        Segments expected;
    };
    // A step stops at the end of its segment's range and never carries into a neighbour: 59
    // seconds plus one stays 59 and the minutes stay 0.
    const Case cases[] = {
        {30, 29, 2, +1, {0, 0, 29}},                      // frames stop at fps − 1
        {30, 0, 2, -1, {0, 0, 0}},                        // and at 0
        {30, 59 * 60 * 30, 0, +1, {59, 0, 0}},            // minutes stop at 59
        {30, 59 * 30, 1, +1, {0, 59, 0}},                 // seconds too
        {30, 99LL * 3600 * 30, 0, +1, {99, 0, 0, 0}},     // hours at 99
        {30, 1234, 1, -1, {0, 40, 4}},
    };
    for (const Case& c : cases) {
        auto e = editing(c.fps, c.frame, c.segment);
        e.step(c.delta);
        EXPECT_EQ(e.segments(), c.expected) << c.frame << " segment " << c.segment;
    }
    auto e = editing(30, 1234, 1);
    e.typeDigit(7);
    e.typeDigit(5);
    // The 5 filled the seconds and moved the selection to the frames, so it has to go back before
    // the step. Stepping 75 up then lands on the limit of 59, not on 76.
    e.selectPrevious();
    e.step(+1);
    EXPECT_EQ(e.segments()[1], 59) << "a typed 75 steps back into range";
}

TEST(TimecodeEditor, ACommitAddsTheSegmentsUpWithoutLimits)
{
    auto typed = editing(30, 0, 1);
    typed.typeDigit(7);
    typed.typeDigit(5);
    EXPECT_EQ(typed.displayString(), "00:75:00");
    // 75 seconds are not cut to 59 or carried on screen; they simply count as 75 × 30 = 2250
    // frames.
    EXPECT_EQ(typed.committedFrame(), 2250);

    auto four = editing(30, 3600 * 30, 0);
    // Each pair of digits fills a segment and moves the selection on, so eight digits in a row set
    // all four segments from the hours down.
    for (int d : {0, 1, 0, 2, 0, 3, 0, 4})
        four.typeDigit(d);
    EXPECT_EQ(four.segments(), (Segments{1, 2, 3, 4}));
    EXPECT_EQ(four.committedFrame(), ((1 * 60 + 2) * 60 + 3) * 30 + 4);

    constexpr std::int64_t last = std::numeric_limits<std::int64_t>::max();
    // At 30 fps the largest 64-bit frame splits with 0 seconds and 7 frames left over. Typing 99
    // seconds would add 2970 frames beyond the type's range, so the sum has to be limited while it
    // is built up.
    auto huge = editing(30, last, 1);
    EXPECT_EQ(huge.committedFrame(), last) << "the shown frame adds up to itself";
    huge.typeDigit(9);
    huge.typeDigit(9);
    EXPECT_EQ(huge.committedFrame(), last) << "past the range it stops, never wraps";

    auto cleared = editing(30, 1234, 1);
    cleared.clearSegment();
    // A cleared segment counts as zero: the 41 seconds are gone and only the 4 frames remain.
    EXPECT_EQ(cleared.committedFrame(), 4);
}

TEST(TimecodeEditor, EditingStartsOnTheSecondsAndEndingDropsTypedDigits)
{
    TimecodeEditor e;
    e.setCurrentFrame(1234);
    e.beginEditing();
    EXPECT_EQ(e.selected(), 1);
    e.typeDigit(3);
    e.setCurrentFrame(90);
    // The new frame is still remembered. Frame 90 would read 00:03:00, so the 4 left in the frames
    // shows that nothing was split again until endEditing.
    EXPECT_EQ(e.segments(), (Segments{0, 3, 4})) << "the playhead moving leaves typed digits alone";
    e.endEditing();
    EXPECT_FALSE(e.selected());
    EXPECT_EQ(e.displayString(), "00:03:00");

    e.select(9);
    EXPECT_EQ(e.selected(), 2) << "clamped to the last segment";
    // Character ranges are half-open offsets into the shown text: in 00:03:00 the frames take up
    // characters 6 and 7.
    EXPECT_EQ(e.segmentCharacters(0), std::make_pair(0, 2));
    EXPECT_EQ(e.segmentCharacters(2), std::make_pair(6, 8));

    // Position 20 is 10 away from both 10 and 30, so the first wins; at 21 the distances are 11
    // and 9. Positions past either end go to the nearest segment, so there is always a result.
    EXPECT_EQ(TimecodeEditor::nearestSegment({10, 30, 50}, 20), 0) << "a tie goes to the earlier";
    EXPECT_EQ(TimecodeEditor::nearestSegment({10, 30, 50}, 21), 1);
    EXPECT_EQ(TimecodeEditor::nearestSegment({10, 30, 50}, 500), 2);
    EXPECT_EQ(TimecodeEditor::nearestSegment({10}, 500), 0);
}

// Puts the field beside a line edit that can take the focus away from it. Adding both to the
// layout makes them children of the window, which deletes them, so the raw pointers must not be
// deleted here. The window has to be active before a test runs, since keyboard focus and window
// shortcuts depend on it.
struct FieldFixture : ::testing::Test {
    FieldFixture()
    {
        auto* layout = new QHBoxLayout(&window);
        field = new TimecodeField;
        other = new QLineEdit;
        layout->addWidget(field);
        layout->addWidget(other);
        field->setFps(30);
        field->setCurrentFrame(1234);
        field->onCommit = [this](std::int64_t frame) { commits.push_back(frame); };
        window.resize(300, 40);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QWidget window;
    TimecodeField* field;
    QLineEdit* other;
    std::vector<std::int64_t> commits;

    void clickSegment(int index)
    {
        // The rectangles are fetched for each click because they move when the hours appear or go.
        // They must be in the field's own coordinates, which is what mouseClick expects.
        const QRectF r = field->segmentRects().at(index);
        QTest::mouseClick(field, Qt::LeftButton, {}, r.center().toPoint());
    }
    void type(const char* keys) { QTest::keyClicks(field, keys); }
};

TEST_F(FieldFixture, AClickSelectsTheSegmentUnderIt)
{
    EXPECT_EQ(field->label()->text(), "00:41:04");
    EXPECT_EQ(field->cursor().shape(), Qt::IBeamCursor);
    const std::vector<QRectF> rects = field->segmentRects();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_LT(rects[0].right(), rects[1].right());
    EXPECT_LT(rects[1].center().x(), rects[2].center().x());
    clickSegment(2);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->editor().selected(), 2) << "the clicked segment, not the seconds";
    clickSegment(0);
    EXPECT_EQ(field->editor().selected(), 0);

    // The selection is drawn behind the digits in the highlight colour.
    const QImage image = field->grab().toImage();
    const QRectF r = field->segmentRects()[0];
    const QColor highlight = field->palette().color(QPalette::Active, QPalette::Highlight);
    // Row 0 is the top edge of the field, so the highlight has to reach all the way up, beyond the
    // digits themselves.
    EXPECT_EQ(image.pixelColor(int(r.center().x()), 0), highlight);
    EXPECT_NE(image.pixelColor(int(field->segmentRects()[1].center().x()), 0), highlight);
}

TEST_F(FieldFixture, ReturnCommitsTheTypedFrameAndEndsEditing)
{
    clickSegment(1);
    type("29");
    EXPECT_EQ(field->label()->text(), "00:29:04");
    EXPECT_EQ(field->editor().selected(), 2);
    type("1");
    // The selection is already on the frames, the last segment, so Tab neither wraps round nor
    // hands the focus to the line edit.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(field->hasFocus()) << "Tab stays inside the field";
    EXPECT_EQ(field->editor().selected(), 2);
    QTest::keyClick(field, Qt::Key_Backtab);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->editor().selected(), 0);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->label()->text(), "01:29:01");
    // A separator moves on to the next segment, here from the minutes to the seconds, which is why
    // Down then turns 29 into 28.
    type(".");
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->label()->text(), "01:28:01");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(commits, std::vector<std::int64_t>{(60 + 28) * 30 + 1});
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(field->editor().selected());
    EXPECT_EQ(field->label()->text(), "00:41:04") << "the viewer moves the playhead, not the field";
}

// With the keyboard in the field and nothing typed yet, the field shows
// where the playhead is (played from a button, moved by a command), the
// selection staying on its digits as hours come and go; once a segment is
// typed into or stepped, what the user made of it stays.
TEST_F(FieldFixture, WithTheKeyboardInItTheFieldFollowsThePlayheadUntilItIsTypedInto)
{
    field->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(field->editor().selected(), 1);
    const struct {
        std::int64_t frame;
        const char* shown;
        // The selected index follows the unit, not the position: at 01:00:03:00 the hours push the
        // seconds from index 1 to 2, and at frame 95 they are back at 1.
        int selected;
    } moves[] = {{90, "00:03:00", 1}, {(3600 + 3) * 30, "01:00:03:00", 2}, {95, "00:03:05", 1}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.frame);
        field->setCurrentFrame(m.frame);
        EXPECT_EQ(field->label()->text(), m.shown);
        EXPECT_EQ(field->editor().selected(), m.selected) << "the seconds stay selected";
    }
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->label()->text(), "00:04:05");
    field->setCurrentFrame(300);
    EXPECT_EQ(field->label()->text(), "00:04:05") << "a stepped segment stays";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(commits, std::vector<std::int64_t>{4 * 30 + 5});
    // The field kept frame 300 while the stepped value was showing, and shows it once editing
    // ends.
    EXPECT_EQ(field->label()->text(), "00:10:00");
}

TEST_F(FieldFixture, EscapeDropsTheTypedDigitsAndCommitsNothing)
{
    field->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(field->editor().selected(), 1);
    type("7");
    // Delete empties the seconds, so the 3 gives 03 and not 73.
    QTest::keyClick(field, Qt::Key_Delete);
    type("3");
    field->setCurrentFrame(90);
    EXPECT_EQ(field->label()->text(), "00:03:04") << "typing survives the playhead moving";
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(commits.empty());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->label()->text(), "00:03:00") << "the new frame shows after Escape";

    field->setFocus(Qt::TabFocusReason);
    type("5");
    // Losing the focus ends editing just as Escape does: the typed 5 is dropped and frame 90 shows
    // again.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(commits.empty()) << "leaving the field commits nothing";
    EXPECT_EQ(field->label()->text(), "00:03:00");
}

TEST_F(FieldFixture, PastingATimecodeCommitsItAndBadTextIsRefused)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> frame;
    };
    // Pasted text is read at the field's 30 fps and its values are not limited: 12.05 is 12 × 30 +
    // 5 = 365, and the 34 frames in 1234 are added whole, giving 394.
    const Case cases[] = {
        {"1:02:03:04", ((1 * 60 + 2) * 60 + 3) * 30 + 4},
        {"12.05", 365},
        {"1234", 394}, // 12 seconds, 34 frames
        {"abc", std::nullopt},
        {"1:2:3:4:5", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt}, // nothing on the clipboard at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(nothing)");
        commits.clear();
        field->setFocus(Qt::TabFocusReason);
        // Leaves 00:09:04 on screen before the paste, so a refused paste can be seen to keep the
        // typed digit as well.
        type("9");
        // An empty string and a null pointer are separate cases: text of no length, and clipboard
        // data with no text format. The clipboard takes ownership of the QMimeData.
        if (c.text)
            QApplication::clipboard()->setText(c.text);
        else
            QApplication::clipboard()->setMimeData(new QMimeData);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        if (c.frame) {
            EXPECT_EQ(commits, std::vector<std::int64_t>{*c.frame}) << c.text;
            EXPECT_FALSE(field->hasFocus()) << c.text;
        }
        else {
            EXPECT_TRUE(commits.empty()) << c.text;
            EXPECT_TRUE(field->hasFocus()) << c.text << ": still editing";
            EXPECT_EQ(field->label()->text(), "00:09:04") << c.text << ": nothing changed";
            // A refused paste leaves the field in editing mode, so Escape clears the 9 before the
            // next case. An accepted one has already ended editing.
            QTest::keyClick(field, Qt::Key_Escape);
        }
    }
}

TEST_F(FieldFixture, CopyTakesTheTextOnScreenAndMenuShortcutsWaitWhileEditing)
{
    // Both actions belong to the window, so their shortcuts compete with the field for the same
    // keys. Qt first offers such a key to the focused widget as a shortcut override, and counters
    // still at 0 mean the field claimed it.
    int menuCopies = 0, shortcutPresses = 0;
    auto* copyAction = new QAction(&window);
    copyAction->setShortcut(QKeySequence::Copy);
    QObject::connect(copyAction, &QAction::triggered, [&] { ++menuCopies; });
    auto* oneKey = new QAction(&window);
    oneKey->setShortcut(Qt::Key_1);
    QObject::connect(oneKey, &QAction::triggered, [&] { ++shortcutPresses; });
    window.addAction(copyAction);
    window.addAction(oneKey);

    clickSegment(2);
    type("1");
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "00:41:01") << "typed, uncommitted values included";
    EXPECT_EQ(menuCopies, 0);
    EXPECT_EQ(shortcutPresses, 0) << "a digit is typed, not taken by a single-key shortcut";

    // Escape gives up the focus, so the same digit key now reaches the window's action.
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_1);
    EXPECT_EQ(shortcutPresses, 1) << "when not editing, the window's shortcuts apply";
}

TEST_F(FieldFixture, ScreenReadersHearTheShownText)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    EXPECT_EQ(a->text(QAccessible::Name), "Current time");
    EXPECT_EQ(a->text(QAccessible::Value), field->label()->text());
    field->setFocus(Qt::TabFocusReason);
    type("2");
    // The same interface is asked again after typing, so the value has to be read from the current
    // text, not stored when the interface was made.
    EXPECT_EQ(a->text(QAccessible::Value), "00:02:04");
}

} // namespace
} // namespace timecodeFieldTests
} // namespace ravelmoss
