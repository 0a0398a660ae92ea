/*
 * Tests dragging and typing numbers, from the arithmetic up to the live controls. The first tests
 * call ScrubLimits and ScrubDrag directly; the rest share ScrubFixture, a shown and active window
 * with a field, a combo box and a plain line edit that takes the focus away again. Pointer
 * delivers mouse events the way a window would, Callbacks counts what a control reports, and
 * typedControls() lets one test body run over both kinds of control. Moving up is a negative y in
 * the window and raises the value.
 */
#include "Ravelmoss/controls/HoverOutline.h"
#include "Ravelmoss/controls/ScrubDrag.h"
#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace ravelmoss {
namespace scrubbableTests {
namespace {

// Minimum, maximum, step per point of travel, and the quantum a dragged value is rounded to.
constexpr ScrubLimits percent{0, 100, 0.5, 1};
constexpr ScrubLimits seconds{0.1, 3600, 0.02, 0.1};

TEST(ScrubLimits, DraggedValuesFollowStepPrecisionAndLimits)
{
    struct Case {
        ScrubLimits limits;
        double start, dy;
        bool shift;
        double expected;
        const char* what;
    };
    // A dragged value is start + dy × step, with the step ten times larger under Shift, rounded to
    // the precision and held within the limits. For 10 and 3 that is 11.5, which becomes 12, or 25
    // with Shift; for the seconds, 2.0 + 2.4 × 0.02 = 2.048 goes back to 2.0. In the overflow case
    // the sum 1e308 + 1e311 is beyond a double and has to end at the largest one.
    const Case cases[] = {
        {percent, 10, 3, false, 12, "11.5 rounds away from zero"},
        {percent, 10, 3, true, 25, "Shift: ten times the step"},
        {percent, 10, -30, false, 0, "clamped at the minimum"},
        {percent, 90, 1000, false, 100, "clamped at the maximum"},
        {percent, 10, 0.9, false, 10, "10.45 rounds back to 10"},
        {{-100, 100, 0.5, 1}, -10, -3, false, -12, "−11.5 rounds away from zero too"},
        {seconds, 2.0, 10, false, 2.2, "a seconds box in tenths"},
        {seconds, 2.0, 2.4, false, 2.0, "2.048 stays on 2.0"},
        {{50, 10, 1, 1}, 20, 5, false, 10, "a minimum above the maximum gives the maximum"},
        {{std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max(), 1e300, 1}, 1e308, 1e10, true,
         std::numeric_limits<double>::max(), "no overflow past the largest double"},
        {{}, 0, -0.4, false, 0, "no negative zero"},
    };
    for (const Case& c : cases) {
        const double got = c.limits.draggedValue(c.start, c.dy, c.shift);
        EXPECT_DOUBLE_EQ(got, c.expected) << c.what;
        // EXPECT_DOUBLE_EQ takes −0 and 0 as equal, so the sign needs a check of its own; a
        // negative zero could otherwise be displayed as such.
        EXPECT_FALSE(std::signbit(got) && got == 0) << c.what;
    }
    // A precision of 0 has no multiples to round to and is refused with an exception.
    EXPECT_THROW(ScrubLimits({0, 1, 1, 0}).draggedValue(0, 5, false), std::logic_error);
}

TEST(ScrubLimits, TypedValuesAreClampedNeverWrapped)
{
    EXPECT_EQ(seconds.typedValue(1e300), 3600.0);
    EXPECT_EQ(seconds.typedValue(std::numeric_limits<double>::infinity()), 3600.0);
    EXPECT_EQ(seconds.typedValue(-5), 0.1);
    EXPECT_EQ(seconds.typedValue(12.34), 12.34) << "typing is not rounded to the drag's quantum";
    // Infinity still has a nearest limit; NaN compares with nothing, so it yields no value at all.
    EXPECT_EQ(seconds.typedValue(std::nan("")), std::nullopt);
}

TEST(ScrubDrag, StartsPastTwoPointsAndReportsOnlyChanges)
{
    // The arguments of move() are the limits, the distance from the press, Shift, and the value
    // now shown. Each result is worked out from the starting 10 and not from the previous step,
    // which is why going back to 1 gives 10.5, rounded to 11. A result equal to the shown value
    // comes back as an empty step.
    ScrubDrag drag(10);
    EXPECT_EQ(drag.move(percent, 2, false, 10), ScrubDrag::Step{}) << "inside the dead zone";
    EXPECT_EQ(drag.move(percent, -2, false, 10), ScrubDrag::Step{});
    EXPECT_FALSE(drag.isDragging());
    // The first step counts the whole distance, dead zone included.
    EXPECT_EQ(drag.move(percent, 3, false, 10), (ScrubDrag::Step{true, 12.0}));
    EXPECT_EQ(drag.move(percent, 3.4, false, 12), ScrubDrag::Step{}) << "11.7 still shows 12";
    EXPECT_EQ(drag.move(percent, 1, false, 12), (ScrubDrag::Step{false, 11.0})) << "back inside ±2: still a drag";
    EXPECT_EQ(drag.move(percent, 3, true, 11), (ScrubDrag::Step{false, 25.0})) << "Shift rescales the whole way";
}

// Mouse events as a user's would arrive: to the child under the pointer,
// then to the widget that took the press until the release.
struct Pointer {
    QWidget* window;
    // Stays set from a press to its release, so moves go to the same widget even when the pointer
    // has left it.
    QWidget* grabbed = nullptr;

    // w and p merely say where the pointer is; the receiver is looked up. A press given for the
    // combo box therefore lands on the scrub area lying over its text, while that is visible, as
    // it would for a user.
    void send(QEvent::Type type, QWidget* w, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers)
    {
        const QPoint inWindow = w->mapTo(window, p);
        QWidget* target = grabbed ? grabbed : window->childAt(inWindow);
        if (!target)
            target = window;
        const QPointF local = target->mapFrom(window, QPointF(inWindow));
        QMouseEvent event(type, local, QPointF(inWindow), target->mapToGlobal(local), button, buttons, modifiers);
        QApplication::sendEvent(target, &event);
        if (type == QEvent::MouseButtonPress)
            grabbed = target;
    }
    void press(QWidget* w, QPoint p)
    {
        // Forgets a widget left over from a press that had no release, which would otherwise
        // receive this one.
        grabbed = nullptr;
        send(QEvent::MouseButtonPress, w, p, Qt::LeftButton, Qt::LeftButton, {});
    }
    void move(QWidget* w, QPoint p, Qt::KeyboardModifiers modifiers = {})
    {
        send(QEvent::MouseMove, w, p, Qt::NoButton, Qt::LeftButton, modifiers);
    }
    void release(QWidget* w, QPoint p)
    {
        send(QEvent::MouseButtonRelease, w, p, Qt::LeftButton, Qt::NoButton, {});
        grabbed = nullptr;
    }
};

struct Callbacks {
    int began = 0, ended = 0, actions = 0;
    std::vector<double> scrubbed;
    // The callbacks hold a pointer to this object, so it has to stay where it is while the control
    // can call; assigning {} to it resets the counts in place.
    void attach(Scrubbable& s)
    {
        s.onScrubBegan = [this] { ++began; };
        s.onScrub = [this](double v) { scrubbed.push_back(v); };
        s.onScrubEnded = [this] { ++ended; };
        s.onAction = [this] { ++actions; };
    }
};

struct ScrubFixture : ::testing::Test {
    ScrubFixture()
    {
        auto* layout = new QHBoxLayout(&window);
        field = new ScrubbableField;
        combo = new ScrubbableComboBox;
        other = new QLineEdit;
        layout->addWidget(field);
        layout->addWidget(combo);
        layout->addWidget(other);
        window.resize(420, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus events reach the controls once the window is active, and isEditing() follows the
        // focus.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // The window gives its first field the focus; start with none typing.
        other->setFocus(Qt::TabFocusReason);
    }
    QWidget window;
    ScrubbableField* field;
    ScrubbableComboBox* combo;
    QLineEdit* other;
    Pointer pointer{&window};
    Callbacks calls;

    // Each kind of control, with the widget typed into and where a click
    // there gives it the keyboard.
    struct Typed {
        const char* name;
        Scrubbable* control;
        QWidget* widget;
        QLineEdit* text;
        QPoint click;
    };
    std::vector<Typed> typedControls() const
    {
        // For the field one object plays all three parts; the combo box is sent the keys itself
        // but shows them in its line edit. Its click point is the middle of the text, clear of the
        // pop-up button. The points are read when this is called.
        return {{"field", field, field, field, field->rect().center()},
                {"combo box", combo, combo, combo->lineEdit(), combo->textRect().center()}};
    }

    void setUpPercent(Scrubbable& s, double value)
    {
        s.minValue = 0;
        s.maxValue = 100;
        s.step = 0.5;
        s.precision = 1;
        s.setDoubleValue(value);
        // Attached last, so giving the starting value counts for nothing. This replaces all four
        // callbacks, so a test that wants its own onAction sets it after this call.
        calls.attach(s);
    }
};

TEST_F(ScrubFixture, DraggingAFieldChangesItByTheStepWithLiveCallsAndOneEnd)
{
    setUpPercent(*field, 10);
    const QPoint at = field->rect().center();
    pointer.press(field, at);
    pointer.move(field, at + QPoint(0, -1));
    EXPECT_EQ(calls.began, 0);
    pointer.move(field, at + QPoint(0, -3));
    EXPECT_EQ(calls.began, 1);
    EXPECT_EQ(field->text(), "12");
    pointer.move(field, at + QPoint(40, -3));
    pointer.move(field, at + QPoint(-30, -3));
    EXPECT_EQ(calls.scrubbed, std::vector<double>{12}) << "sideways changes nothing";
    // The same height as before: Shift alone takes the value from 12 to 25.
    pointer.move(field, at + QPoint(0, -3), Qt::ShiftModifier);
    EXPECT_EQ(field->text(), "25");
    // 30 points below the press give 10 − 15 = −5, held at 0; one point further is still 0 and so
    // adds no call.
    pointer.move(field, at + QPoint(0, 30));
    EXPECT_EQ(field->doubleValue(), 0);
    pointer.move(field, at + QPoint(0, 31));
    pointer.release(field, at + QPoint(0, 31));
    EXPECT_EQ(calls.scrubbed, (std::vector<double>{12, 25, 0})) << "one call per changed value";
    EXPECT_EQ(calls.began, 1);
    EXPECT_EQ(calls.ended, 1);
    EXPECT_EQ(calls.actions, 0);
    EXPECT_FALSE(field->isEditing()) << "a drag does not start typing";
}

// A field hidden while pressed (its popover closed) ends the press at once:
// the press no longer holds, and onScrubEnded comes once the event loop
// turns, so that it never reaches an owner being torn down with the window;
// a field that goes with its window calls nothing at all.
TEST_F(ScrubFixture, AHiddenFieldsPressEndsAtOnceAndItsEndComesOnceTheLoopTurns)
{
    for (const bool destroyed : {false, true}) {
        auto popover = std::make_unique<QWidget>();
        auto* inside = new ScrubbableField(popover.get());
        inside->resize(100, 24);
        popover->show();
        setUpPercent(*inside, 10);
        std::uint64_t number = 0;
        // Takes the place of the onScrub from setUpPercent(). The report is read inside the
        // callback to learn the drag's number, which isHeld() can then be asked about even after
        // the field itself is gone.
        inside->onScrub = [&](double) { number = Scrubbable::scrubReport()->drag; };
        Pointer onPopover{popover.get()};
        const QPoint at = inside->rect().center();
        onPopover.press(inside, at);
        onPopover.move(inside, at + QPoint(0, -10));
        ASSERT_TRUE(Scrubbable::isHeld(number));
        if (destroyed)
            popover.reset();
        else
            popover->hide();
        EXPECT_FALSE(Scrubbable::isHeld(number)) << destroyed;
        // Zero in both cases at this point: neither hide() nor the destructor may call back
        // directly. processEvents() then delivers the end for the hidden field, and nothing for
        // the deleted one.
        EXPECT_EQ(calls.ended, 0) << destroyed;
        QApplication::processEvents();
        EXPECT_EQ(calls.ended, destroyed ? 0 : 1) << destroyed;
        calls = {};
    }
}

TEST_F(ScrubFixture, AClickStartsTypingAndTypedValuesAreClamped)
{
    setUpPercent(*field, 10);
    const QPoint at = field->rect().center();
    EXPECT_EQ(field->cursor().shape(), Qt::SizeVerCursor);
    pointer.press(field, at);
    // Five points sideways do not count towards a drag, and two up are still within the dead zone.
    pointer.move(field, at + QPoint(5, -2));
    pointer.release(field, at + QPoint(5, -2));
    EXPECT_TRUE(field->isEditing()) << "at most 2 points of travel is a click";
    EXPECT_EQ(field->selectedText(), "10");
    EXPECT_EQ(field->cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(calls.began + calls.ended + int(calls.scrubbed.size()) + calls.actions, 0);

    // The click left the 10 selected, so the digits replace it; 150 is then held at 100.
    QTest::keyClicks(field, "150");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->doubleValue(), 100);
    EXPECT_EQ(field->text(), "100");
    EXPECT_EQ(calls.actions, 1);

    field->selectAll();
    QTest::keyClicks(field, "abc");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->doubleValue(), 100) << "not a number: the old value stays";
    EXPECT_EQ(field->text(), "100");
    EXPECT_EQ(calls.actions, 1);

    // A press while typing goes to the text, not to a drag.
    pointer.press(field, at);
    // A drag would come out at 100 + 20 × 0.5 = 110, held at 100, so the value alone proves
    // little; began staying 0 is what shows that no drag took place.
    pointer.move(field, at + QPoint(0, -20));
    pointer.release(field, at + QPoint(0, -20));
    EXPECT_EQ(field->doubleValue(), 100);
    EXPECT_EQ(calls.began, 0);

    // Leaving the field commits what was typed, once.
    field->selectAll();
    QTest::keyClicks(field, "-7");
    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(field->doubleValue(), 0);
    EXPECT_EQ(calls.actions, 2);
    EXPECT_EQ(field->cursor().shape(), Qt::SizeVerCursor);
}

TEST_F(ScrubFixture, AHugeTypedSecondsValueIsClampedToTheLimit)
{
    field->minValue = 0.1;
    field->maxValue = 3600;
    field->setDoubleValue(2);
    calls.attach(*field);
    field->setFocus(Qt::TabFocusReason);
    // 1e400 exceeds the largest double, yet must count as a number too large and not as no number.
    // Each pass starts from 2 again, so the 3600 of the pass before cannot make the next one
    // succeed.
    for (const char* text : {"99999999999999999999999", "1e400", "inf", "+4e9"}) {
        field->setDoubleValue(2);
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->doubleValue(), 3600) << text;
    }
    field->selectAll();
    QTest::keyClicks(field, "nan");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->doubleValue(), 3600) << "NaN is no number";
    field->selectAll();
    QTest::keyClicks(field, "-1e400");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->doubleValue(), 0.1);
    // Four entries held at the maximum and the −1e400; the nan sent none.
    EXPECT_EQ(calls.actions, 5);
}

TEST_F(ScrubFixture, TheHoverOutlineShowsOnlyOnAnIdleEnabledControl)
{
    setUpPercent(*field, 10);
    auto enter = [](QWidget* w) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(w, &event);
    };
    auto leave = [](QWidget* w) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(w, &event);
    };
    enter(field);
    EXPECT_TRUE(field->hoverOutline()->isVisible());
    EXPECT_EQ(field->hoverOutline()->geometry(), field->rect());
    EXPECT_TRUE(field->hoverOutline()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The control remembers that the pointer is over it: enabling it again, or taking the focus
    // away, brings the outline back without a new enter event.
    field->setEnabled(false);
    EXPECT_FALSE(field->hoverOutline()->isVisible()) << "disabled";
    field->setEnabled(true);
    EXPECT_TRUE(field->hoverOutline()->isVisible());
    field->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(field->hoverOutline()->isVisible()) << "being typed into";
    other->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(field->hoverOutline()->isVisible());
    leave(field);
    EXPECT_FALSE(field->hoverOutline()->isVisible());

    // On the combo box the outline covers the whole control, the hover is
    // that of the text part.
    enter(combo->scrubArea());
    EXPECT_TRUE(combo->hoverOutline()->isVisible());
    EXPECT_EQ(combo->hoverOutline()->geometry(), combo->rect());
    leave(combo->scrubArea());
    EXPECT_FALSE(combo->hoverOutline()->isVisible());

    // A disabled control takes no press at all: nothing to drag.
    field->setEnabled(false);
    const QPoint at = field->rect().center();
    // The field is still found under the pointer, so the press does reach it; a disabled widget
    // has to drop it.
    pointer.press(field, at);
    pointer.move(field, at + QPoint(0, -20));
    pointer.release(field, at + QPoint(0, -20));
    EXPECT_EQ(field->doubleValue(), 10);
    EXPECT_EQ(calls.began, 0);
}

TEST_F(ScrubFixture, TheComboBoxScrubsOnItsTextOnly)
{
    combo->minValue = 0.1;
    combo->maxValue = 3600;
    combo->step = 0.02;
    combo->precision = 0.1;
    combo->setPresets({0.5, 1, 2, 5});
    combo->setDoubleValue(2.0);
    calls.attach(*combo);

    const QRect text = combo->textRect();
    ASSERT_TRUE(text.isValid());
    EXPECT_LT(text.right(), combo->rect().right()) << "the pop-up button lies outside";
    EXPECT_EQ(combo->scrubArea()->geometry(), text);
    EXPECT_EQ(combo->scrubArea()->cursor().shape(), Qt::SizeVerCursor);
    const QPoint at = text.center();
    pointer.press(combo, at);
    // Ten points up at 0.02 each add 0.2 to the 2.0.
    pointer.move(combo, at + QPoint(0, -10));
    pointer.release(combo, at + QPoint(0, -10));
    EXPECT_EQ(combo->lineEdit()->text(), "2.2");
    EXPECT_DOUBLE_EQ(combo->doubleValue(), 2.2);
    EXPECT_EQ(calls.began, 1);
    EXPECT_EQ(calls.ended, 1);
    EXPECT_EQ(combo->selectedPreset(), std::nullopt);

    // A click without a drag starts typing; the scrub area steps aside.
    pointer.press(combo, at);
    pointer.release(combo, at);
    EXPECT_TRUE(combo->isEditing());
    EXPECT_FALSE(combo->scrubArea()->isVisible());
    QTest::keyClicks(combo, "99999");
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(combo->doubleValue(), 3600);
    EXPECT_EQ(combo->count(), 4) << "typed values are not added to the list";
    EXPECT_EQ(calls.actions, 1);

    // The wheel passes over the box to whatever scrolls behind it.
    QWheelEvent wheel(QPointF(at), combo->mapToGlobal(QPointF(at)), {}, {0, -120}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    // Sent straight to the combo box, where a plain QComboBox could step to another item.
    QApplication::sendEvent(combo, &wheel);
    EXPECT_EQ(combo->doubleValue(), 3600);
}

TEST_F(ScrubFixture, AfterACommitTheWindowsUndoAnswersAndTheFieldShowsWhatItRestores)
{
    // The window's Undo and Redo, as the Edit menu holds them: an undo puts
    // the committed value back, as a document's undo and the panel's refresh
    // after it would.
    std::vector<double> committed;
    int undos = 0, redos = 0;
    auto* undo = new QAction(&window);
    undo->setShortcut(QKeySequence::Undo);
    auto* redo = new QAction(&window);
    redo->setShortcut(QKeySequence::Redo);
    window.addAction(undo);
    window.addAction(redo);
    // Looks up the platform's own keys for the standard shortcut, so the test does not assume
    // Ctrl+Z.
    const auto press = [](QWidget* widget, QKeySequence::StandardKey standard) {
        const QKeyCombination key = QKeySequence(standard)[0];
        QTest::keyClick(widget, key.key(), key.keyboardModifiers());
    };

    for (const Typed& c : typedControls()) {
        SCOPED_TRACE(c.name);
        committed.clear();
        undos = redos = 0;
        setUpPercent(*c.control, 10);
        c.control->onAction = [&] { committed.push_back(c.control->doubleValue()); };
        // The lambdas act on this pass's control, so the connections are kept and cut at the end
        // of the pass; left in place, they would run again, on the wrong control, during the next
        // one.
        const QMetaObject::Connection undoing = QObject::connect(undo, &QAction::triggered, [&] {
            ++undos;
            c.control->setDoubleValue(10);
        });
        const QMetaObject::Connection redoing = QObject::connect(redo, &QAction::triggered, [&] { ++redos; });

        pointer.press(c.widget, c.click);
        pointer.release(c.widget, c.click);
        ASSERT_TRUE(c.control->isEditing());
        QTest::keyClicks(c.widget, "4");
        // Typing not yet committed is the field's own to undo.
        press(c.widget, QKeySequence::Undo);
        EXPECT_EQ(c.text->text(), "10");
        EXPECT_EQ(undos, 0);
        EXPECT_TRUE(c.control->isEditing());

        // Has to replace the 10 the undo brought back. Appended to it, the text would read 1042
        // and commit as 100.
        QTest::keyClicks(c.widget, "42");
        QTest::keyClick(c.widget, Qt::Key_Return);
        EXPECT_EQ(committed, std::vector<double>{42});
        ASSERT_TRUE(c.control->isEditing()) << "Return commits and keeps the focus";
        press(c.widget, QKeySequence::Undo);
        EXPECT_EQ(undos, 1) << "the window's undo takes the key";
        EXPECT_TRUE(c.control->isEditing()) << "the keyboard stays, as with Undo chosen from the menu";
        EXPECT_EQ(c.text->text(), "10") << "the field shows what the undo restored";
        EXPECT_EQ(committed, std::vector<double>{42}) << "no commit on the way out";
        // This undo would stay in the field if showing the 10 had left an entry in the text's own
        // undo history.
        press(c.widget, QKeySequence::Undo);
        EXPECT_EQ(undos, 2) << "the value shown leaves the text nothing of its own to undo";

        // The same with Redo straight after a commit.
        c.text->selectAll();
        QTest::keyClicks(c.widget, "7");
        QTest::keyClick(c.widget, Qt::Key_Return);
        press(c.widget, QKeySequence::Redo);
        EXPECT_EQ(redos, 1);
        QObject::disconnect(undoing);
        QObject::disconnect(redoing);
    }
}

// The value the control is given shows with the keyboard in it as without:
// a click selects the number to be typed over, and a new value keeps it so.
// Text typed and not yet committed stays until its commit reads it; text that
// is no number then shows the value last given.
TEST_F(ScrubFixture, TheValueGivenShowsWithTheKeyboardInTheControlAndTypingWaitsForItsCommit)
{
    for (const Typed& c : typedControls()) {
        SCOPED_TRACE(c.name);
        std::vector<double> committed;
        setUpPercent(*c.control, 10);
        c.control->onAction = [&] { committed.push_back(c.control->doubleValue()); };
        pointer.press(c.widget, c.click);
        pointer.release(c.widget, c.click);
        ASSERT_TRUE(c.control->isEditing());

        c.control->setDoubleValue(20);
        EXPECT_EQ(c.text->text(), "20");
        EXPECT_EQ(c.text->selectedText(), "20") << "the number stays ready to be typed over";
        QTest::keyClicks(c.widget, "3");
        EXPECT_EQ(c.text->text(), "3");
        // A new list of presets (a title's sizes follow the frame) keeps it.
        if (c.control == combo)
            combo->setPresets({5, 15});
        // The value and the text part ways here: doubleValue() is 40 while the text still says 3,
        // and Return commits the text.
        c.control->setDoubleValue(40);
        EXPECT_EQ(c.text->text(), "3") << "typing not yet committed stays";
        EXPECT_EQ(c.control->doubleValue(), 40);
        QTest::keyClick(c.widget, Qt::Key_Return);
        EXPECT_EQ(committed, std::vector<double>{3});

        c.text->selectAll();
        QTest::keyClicks(c.widget, "x");
        // The 60 arrives while the x is on display; Return finds no number in it and falls back to
        // 60, without calling onAction.
        c.control->setDoubleValue(60);
        QTest::keyClick(c.widget, Qt::Key_Return);
        EXPECT_EQ(c.text->text(), "60") << "no number: the value last given";
        EXPECT_EQ(committed, std::vector<double>{3});
        EXPECT_TRUE(c.control->isEditing());
        // Ends editing with nothing left to commit, so the next control starts from an idle
        // window.
        other->setFocus(Qt::TabFocusReason);
    }
}

// A press anywhere else while a number is typed commits the number first,
// before what the press sets off: a button that leaves the keyboard in the
// field (a Reset beside it) acts after the commit and has the last word. A
// scroll bar only lends the mouse, and the typing goes on.
TEST_F(ScrubFixture, APressElsewhereCommitsTheTypingBeforeItActs)
{
    auto* reset = new QPushButton(QStringLiteral("Reset"));
    // With this policy a mouse press does not move the focus to the button, so the commit cannot
    // come from the control losing the focus.
    reset->setFocusPolicy(Qt::TabFocus);
    auto* bar = new QScrollBar(Qt::Horizontal);
    bar->setRange(0, 10);
    window.layout()->addWidget(reset);
    window.layout()->addWidget(bar);
    reset->show();
    bar->show();
    for (const Typed& c : typedControls()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> heard;
        setUpPercent(*c.control, 10);
        c.control->onAction = [&] { heard.push_back("commit " + std::to_string(int(c.control->doubleValue()))); };
        const QMetaObject::Connection resetting = QObject::connect(reset, &QPushButton::clicked, [&] {
            heard.push_back("reset");
            c.control->setDoubleValue(100);
        });
        pointer.press(c.widget, c.click);
        pointer.release(c.widget, c.click);
        QTest::keyClicks(c.widget, "42");

        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 4, bar->height() / 2));
        EXPECT_TRUE(heard.empty()) << "a scroll bar ended the typing";
        EXPECT_EQ(c.text->text(), "42");
        QTest::mouseClick(reset, Qt::LeftButton);
        EXPECT_EQ(heard, (std::vector<std::string>{"commit 42", "reset"}));
        EXPECT_EQ(c.text->text(), "100");
        EXPECT_TRUE(c.control->isEditing()) << "the button took the keyboard";
        // Nothing was typed since the 100 was set, so this press adds just one more reset to the
        // two entries already there.
        QTest::mouseClick(reset, Qt::LeftButton);
        EXPECT_EQ(heard.size(), 3u) << "a press with nothing typed commits nothing";
        QObject::disconnect(resetting);
        other->setFocus(Qt::TabFocusReason);
    }
}

TEST_F(ScrubFixture, PickingAPresetSendsTheActionOnceTheTextShowsIt)
{
    setUpPercent(*combo, 10);
    combo->setPresets({25, 50, 75, 100});
    EXPECT_EQ(combo->lineEdit()->text(), "10") << "filling the list keeps the shown value";
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->maxVisibleItems(), 4);

    std::vector<QString> textAtAction;
    combo->onAction = [&] { textAtAction.push_back(combo->lineEdit()->text()); };
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    // Row 1 is the 50. Its rectangle is asked for once the list is on screen, so that the click
    // lands on the item.
    const QRect item = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    // By the time the action does come, the text already reads 50, so a handler that looks at the
    // control sees the picked value.
    EXPECT_TRUE(textAtAction.empty()) << "the action waits for a later turn of the event loop";
    ASSERT_TRUE(testing::turnUntil([&] { return !textAtAction.empty(); }));
    EXPECT_EQ(textAtAction, std::vector<QString>{"50"});
    EXPECT_EQ(combo->doubleValue(), 50);
    EXPECT_EQ(combo->selectedPreset(), 50.0);

    combo->setPresets({25, 50, 75, 100});
    EXPECT_EQ(combo->currentIndex(), 1) << "the same list leaves the selection alone";

    combo->setFocus(Qt::TabFocusReason);
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo, "51");
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(combo->doubleValue(), 51);
    EXPECT_EQ(combo->selectedPreset(), std::nullopt) << "typed away from the preset";
    ASSERT_TRUE(testing::turnUntil([&] { return textAtAction.size() >= 2; }));
    QCoreApplication::processEvents(); // a second action for the commit would be queued beside the first
    EXPECT_EQ(textAtAction, (std::vector<QString>{"50", "51"})) << "one action per commit";
}

// A value shown that reads as a preset is no pick of it: leaving the box,
// or opening a menu from it, sends nothing (Qt's box would take the text for
// a pick of the item it names, a step the user never took).
TEST_F(ScrubFixture, AValueShownThatReadsAsAPresetIsNoPickOfIt)
{
    // The value is given, not picked, and then the list gains an item with the same text: the
    // situation in which a match by text would find row 1.
    setUpPercent(*combo, 50);
    combo->setPresets({25, 50, 75, 100});
    int actions = 0;
    combo->onAction = [&] { ++actions; };
    combo->setFocus(Qt::TabFocusReason);
    QMenu menu;
    menu.addAction(QStringLiteral("Undo"));
    // popup() returns at once, unlike exec(), so the test goes on while the menu holds the
    // keyboard.
    menu.popup(combo->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(testing::turnUntil([&] { return QApplication::activePopupWidget() == &menu; }));
    menu.close();
    other->setFocus(Qt::TabFocusReason);
    // Lets an action put off to a later turn of the loop arrive, so the 0 below does not pass too
    // early.
    QCoreApplication::processEvents();
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->selectedPreset(), std::nullopt);
}

} // namespace
} // namespace scrubbableTests
} // namespace ravelmoss
