// The project settings popover: format changes as single undo steps with the
// playhead kept on the same moment, invalid or unchanged values committing
// nothing, rates the form lacks, and background drags coalescing.

#include "Ravelmoss/controls/Popover.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/document/ProjectFormatView.h"
#include "Ravelmoss/inspector/ColorWell.h"
#include "Ravelmoss/viewer/ProjectSettingsView.h"
#include "core/model/Project.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss {
namespace projectSettingsTests {
namespace {

// Each test gets its own document holding a 1080 × 1920 project at 30 fps, a clock that moves only
// when the test moves it, and a playhead that answers 45 until a test says otherwise. What the
// view asks of the playhead is written down in playheads and never fed back, so a test can check
// the request itself.
struct SettingsCase : ::testing::Test {
    SettingsCase()
    {
        Project project(1080, 1920, 30);
        // Ninety frames at 30 fps last three seconds. This gives a rate change a duration to
        // convert: 90 frames become 180 at 60 fps and 75 at 25 fps.
        project.texts.append(TextOverlay::make(UUID::random(), 0, 90, "S"));
        document.setInitialProject(project);
    }
    // The callbacks capture the fixture, so a view built from this editor must be gone before the
    // fixture is.
    ProjectSettingsView::Editor editor()
    {
        ProjectSettingsView::Editor e;
        e.document = &document;
        e.playhead = [this] { return playhead; };
        // Recording without moving playhead is what makes the second rate change in the first test
        // start from frame 45 again, not from 90.
        e.setPlayhead = [this](std::int64_t f) { playheads.push_back(f); };
        return e;
    }
    // Declared before document because members are initialised in that order and the document's
    // clock reads it. It stands still unless a test adds to it, so the time between two edits is
    // exactly what the test chose.
    std::chrono::system_clock::time_point now{};
    ProjectDocument document{[this] { return now; }};
    std::int64_t playhead = 45;
    std::vector<std::int64_t> playheads;
};

// Runs two rate changes through one view, so the second converts from the rate the first one left
// behind.
TEST_F(SettingsCase, FrameRateChangesKeepTheMomentUnderThePlayhead)
{
    ProjectSettingsView view(editor());
    struct Case {
        int rate;
        std::int64_t playhead;
    };
    // From 30 fps at frame 45: 60 fps gives 90; then (from 60 at 45) 25 fps gives 18.75 → 19.
    for (const Case c : {Case{60, 90}, Case{25, 19}}) {
        // Kept only to name the starting rate when an expectation fails.
        const std::int64_t before = document.project().frameRate;
        // Emptied for each rate so that the comparison below sees the requests of this change
        // alone.
        playheads.clear();
        view.format()->selectFrameRate(c.rate);
        view.formatChanged();
        EXPECT_EQ(document.project().frameRate, c.rate) << before;
        // Comparing with a one-element vector also fails when the playhead is not set at all or is
        // set twice for one change.
        EXPECT_EQ(playheads, std::vector<std::int64_t>{c.playhead}) << c.rate;
    }
    // Two rate changes give two steps, although each one alters the rate and the title's duration
    // together.
    EXPECT_EQ(document.history().count(), 2);
    EXPECT_EQ(document.history().undoText(), "Change Project Settings");
    // Frame counts follow the rate: the 3-second title is 75 frames at 25 fps.
    EXPECT_EQ(document.project().texts[0].duration, 75);
}

// Works up from no change, through a refused one, to a valid one, so the final count of one also
// proves that the earlier calls left no step behind.
TEST_F(SettingsCase, InvalidOrUnchangedValuesCommitNothing)
{
    ProjectSettingsView view(editor());
    view.formatChanged(); // the same values
    view.format()->setSizeQuietly(1081, 1920); // odd width
    view.formatChanged();
    // Zero covers both calls above: the unchanged form and the refused size.
    EXPECT_EQ(document.history().count(), 0);
    EXPECT_EQ(document.project().width, 1080);
    // Both sides are even and differ from the project's, so this size is accepted where 1081 was
    // not.
    view.format()->setSizeQuietly(1920, 1080);
    view.format()->hdrCheckbox()->setChecked(true);
    view.formatChanged();
    // Size and HDR were altered before a single formatChanged, and they land in the same undo
    // step.
    EXPECT_EQ(document.history().count(), 1);
    EXPECT_EQ(document.project().width, 1920);
    EXPECT_TRUE(document.project().isHDR());
    EXPECT_TRUE(playheads.empty()); // the rate did not change
}

// The form must take on whatever project it is handed, including a rate it has no entry for until
// then.
TEST_F(SettingsCase, FollowsTheProjectAndOffersItsRate)
{
    ProjectSettingsView view(editor());
    Project fifty = document.project();
    fifty.frameRate = 50;
    fifty.backgroundColor = {0, 0.5, 1, 1};
    // Only the copy has 50 fps and the new background. The document still holds 30 fps, so what
    // the form shows next can only come from this argument.
    view.update(fifty);
    EXPECT_EQ(view.format()->frameRate(), 50);
    // findText returns -1 when no entry matches, so this checks that the rate was added to the
    // list and not just selected.
    EXPECT_NE(view.format()->fpsPopup()->findText("50 fps"), -1);
    EXPECT_EQ(view.backgroundColour(), QColor::fromRgbF(0, 0.5f, 1, 1));
}

// The background's Color row sits in the form's grid of titles: its title
// ends where "Width:" ends and its well starts where the width field starts.
TEST_F(SettingsCase, TheColorRowLinesUpWithTheWidthRow)
{
    ProjectSettingsView view(editor());
    // Positions mean nothing until the layout has run, so the view has to be on screen before
    // anything is measured.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Finds the first visible label with exactly this text. The cast on the last return keeps the
    // lambda's deduced type at QLabel*, which a bare nullptr would contradict.
    const auto title = [&](const QString& text) {
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == text && label->isVisible())
                return label;
        return static_cast<QLabel*>(nullptr);
    };
    QLabel* width = title("Width:");
    QLabel* color = title("Color:");
    ASSERT_TRUE(width);
    ASSERT_TRUE(color) << "the row's title reads \"Color:\" as every title of the form does";
    // Widgets may sit in different parents, so each rectangle is mapped into the view's
    // coordinates before two of them are compared.
    const auto inView = [&](QWidget* w) { return QRect(w->mapTo(&view, QPoint(0, 0)), w->size()); };
    EXPECT_EQ(inView(color).right(), inView(width).right()) << "the titles end on one line";
    // The mask drops the vertical flags; only the horizontal alignment has to agree.
    EXPECT_EQ(color->alignment() & Qt::AlignHorizontal_Mask, width->alignment() & Qt::AlignHorizontal_Mask);
    // Within a pixel: the style may draw a text field's frame a pixel
    // outside the cell its grid gives it.
    EXPECT_NEAR(inView(view.background()).left(), inView(view.format()->widthField()).left(), 1)
        << "the well starts where the width field starts";
    // QRect's bottom is its last row of pixels, top + height - 1, so a strict comparison lets the
    // row start directly under the popup but not overlap it.
    EXPECT_GT(inView(color).top(), inView(view.format()->fpsPopup()).bottom()) << "below the form's rows";
}

// Changes one second apart merge into a single step, while one that comes four seconds after the
// last starts another. The test moves the clock by hand, so it never waits.
TEST_F(SettingsCase, ABackgroundDragIsOneUndoStep)
{
    ProjectSettingsView view(editor());
    view.backgroundChanged(QColor(255, 0, 0));
    now += std::chrono::seconds(1);
    view.backgroundChanged(QColor(0, 255, 0));
    now += std::chrono::seconds(1);
    view.backgroundChanged(QColor(0, 0, 255));
    EXPECT_EQ(document.history().count(), 1);
    EXPECT_EQ(document.history().undoText(), "Change Background");
    // The merged step ends on the last colour of the drag, not the first.
    EXPECT_EQ(document.project().backgroundColor, (RGBAColor{0, 0, 1, 1}));
    now += std::chrono::seconds(4);
    view.backgroundChanged(QColor(255, 255, 255));
    EXPECT_EQ(document.history().count(), 2);
}

// Follows the chooser through the life of two panels: opened from the first, still editing the
// document once that panel is deleted, then picked up again by the second.
TEST_F(SettingsCase, TheColourChooserOutlivesThePanelAndItsDragIsOneUndoStep)
{
    // As the viewer shows it: a transient panel over a window.
    QWidget host;
    host.resize(400, 300);
    host.show();
    // The panel deletes itself when closed and takes the view with it, so the returned pointer is
    // good only while the panel is open. The wait uses EXPECT because ASSERT returns without a
    // value, which a lambda returning the view cannot do.
    const auto openPanel = [&] {
        auto* panel = new Popover(&host);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        auto* view = new ProjectSettingsView(editor(), panel);
        (new QVBoxLayout(panel))->addWidget(view);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
        return view;
    };
    // Looks through all top-level windows, so the chooser is found whichever widget owns it.
    // Hidden dialogs are passed over.
    const auto shownChooser = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* chooser = qobject_cast<QColorDialog*>(w); chooser && chooser->isVisible())
                return chooser;
        return static_cast<QColorDialog*>(nullptr);
    };
    // Colours pass through QColor on their way to the document and back, which can round a
    // channel, so they are compared within a small tolerance.
    const auto near = [](const RGBAColor& a, const RGBAColor& b) {
        return std::abs(a.r - b.r) < 1e-6 && std::abs(a.g - b.g) < 1e-6 && std::abs(a.b - b.b) < 1e-6 &&
               std::abs(a.a - b.a) < 1e-6;
    };

    ProjectSettingsView* view = openPanel();
    // A QPointer turns null when its widget is deleted, which lets the test wait for the deletion
    // without touching a dead object.
    QPointer<QWidget> panel = view->window();
    QTest::mouseClick(view->background(), Qt::LeftButton);
    ASSERT_TRUE(testing::turnUntil([&] { return shownChooser() != nullptr; })) << "a click shows the chooser";
    QPointer<QColorDialog> chooser = shownChooser();
    // A new project's background is opaque black, the colour expected here.
    EXPECT_EQ(chooser->currentColor().rgba(), qRgba(0, 0, 0, 255)) << "it starts on the project's colour";
    EXPECT_EQ(document.history().count(), 0) << "opening it changes nothing";

    // The chooser's first click closes the panel.
    panel->close();
    // WA_DeleteOnClose deletes through the event loop, so the panel is still there when close
    // returns and the loop has to turn first. From here until the next openPanel, view points at a
    // deleted object.
    ASSERT_TRUE(testing::turnUntil([&] { return panel.isNull(); })) << "the panel is gone";
    ASSERT_TRUE(chooser) << "the chooser stays";
    EXPECT_TRUE(chooser->isVisible());
    // The view that opened the chooser no longer exists, yet this colour and the next must still
    // reach the document, and as one step because they are a second apart.
    chooser->setCurrentColor(QColor(255, 0, 0));
    now += std::chrono::seconds(1);
    chooser->setCurrentColor(QColor(0, 128, 255));
    // The divisor is a floating-point number on purpose: 128 / 255 in integers would be 0.
    const RGBAColor chosen{0, 128 / 255.0, 1, 1};
    EXPECT_TRUE(near(document.project().backgroundColor, chosen));
    EXPECT_EQ(document.history().count(), 1);
    EXPECT_EQ(document.history().undoText(), "Change Background");

    // Opened again, the panel's well shows the colour and brings back the same chooser.
    view = openPanel();
    EXPECT_TRUE(near(view->background()->color(), chosen));
    QTest::mouseClick(view->background(), Qt::LeftButton);
    // Comparing the pointers shows that the click raised the existing dialog and did not make a
    // second one.
    EXPECT_EQ(shownChooser(), chooser.data());
    // Four seconds is past the span in which background changes merge, so the next colour makes
    // the second step.
    now += std::chrono::seconds(4);
    chooser->setCurrentColor(QColor(255, 255, 255));
    EXPECT_TRUE(near(view->background()->color(), RGBAColor::white())) << "the open panel's well follows";
    EXPECT_EQ(document.history().count(), 2) << "a change after a pause is a step of its own";
    chooser->close();
    // Closing the chooser deletes it as well, again only once the event loop turns.
    EXPECT_TRUE(testing::turnUntil([&] { return chooser.isNull(); }));
}

// Undo and redo reach the open chooser, which shows the project's colour
// again without committing anything of its own.
TEST_F(SettingsCase, TheOpenColourChooserFollowsUndoAndRedo)
{
    QWidget host;
    host.resize(400, 300);
    host.show();
    auto* panel = new Popover(&host);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    auto* view = new ProjectSettingsView(editor(), panel);
    (new QVBoxLayout(panel))->addWidget(view);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QTest::mouseClick(view->background(), Qt::LeftButton);
    // Searched for beneath host, where it is found even before it is visible; the next line
    // therefore waits for it to appear.
    QPointer<QColorDialog> chooser = host.findChild<QColorDialog*>();
    ASSERT_TRUE(chooser && testing::turnUntil([&] { return chooser->isVisible(); })) << "a click shows the chooser";

    chooser->setCurrentColor(QColor(255, 0, 0));
    // Without this pause the two colours would merge into one step and the table below would have
    // nothing to stop at in between.
    now += std::chrono::seconds(4);
    chooser->setCurrentColor(QColor(0xff, 0x84, 0x65));
    ASSERT_EQ(document.history().count(), 2);

    // The history runs black, red, #ff8465. Two undos show red and then black, and two redos lead
    // back through red to #ff8465.
    const struct {
        bool undo;
        QRgb shown;
    } steps[] = {{true, qRgba(255, 0, 0, 255)}, {true, qRgba(0, 0, 0, 255)}, {false, qRgba(255, 0, 0, 255)},
                 {false, qRgba(0xff, 0x84, 0x65, 255)}};
    for (const auto& step : steps) {
        if (step.undo)
            document.undo();
        else
            document.redo();
        EXPECT_EQ(chooser->currentColor().rgba(), step.shown)
            << (step.undo ? "undo" : "redo") << " to #" << std::hex << step.shown << ", the chooser shows #"
            << chooser->currentColor().rgba();
    }
    EXPECT_EQ(document.history().count(), 2) << "following the project commits nothing";
    // Both redos are done, so the index is back at the end of the two steps.
    EXPECT_EQ(document.history().index(), 2);
    // A commit from the chooser while it follows this undo would discard the step that can be
    // redone, so canRedo below would turn false.
    document.undo();
    EXPECT_TRUE(document.history().canRedo()) << "the chooser took nothing off the redo list";
    chooser->close();
    EXPECT_TRUE(testing::turnUntil([&] { return chooser.isNull(); }));
}

} // namespace
} // namespace projectSettingsTests
} // namespace ravelmoss

#include "Ravelmoss/viewer/ViewerViewController.h"
#include "Ravelmoss/viewer/tests/ScriptedTransport.h"

#include <QTest>
#include <QToolButton>

namespace ravelmoss {
namespace projectSettingsTests {
namespace {

// Goes through the whole viewer: a click opens the settings, and an edit made elsewhere has to
// show up in the open popover and in the button's text.
TEST_F(SettingsCase, TheInfoButtonOpensThePopoverThatFollowsTheProject)
{
    ViewerViewController::Editor e;
    auto transport = std::make_shared<ScriptedTransport>();
    e.transport = transport;
    // Read from the document at each call, so the viewer sees the edit below without being given a
    // new project.
    transport->script.project = [this] { return document.project(); };
    transport->script.shownFrame = [this] { return playhead; };
    transport->script.setPlayhead = [this](std::int64_t f) { playheads.push_back(f); };
    e.document = &document;
    ViewerViewController viewer(e);
    viewer.resize(800, 600);
    viewer.show();
    QTest::mouseClick(viewer.infoButton(), Qt::LeftButton);
    // The settings exist once the button has been clicked; the expectations below dereference
    // them, hence ASSERT.
    ASSERT_TRUE(viewer.projectSettings());
    EXPECT_EQ(viewer.projectSettings()->format()->frameRate(), 30);
    document.edit("Test", std::nullopt, [](Project& p) { p.changeFrameRate(24); });
    // The edit goes straight to the document, so the test itself tells the viewer that the project
    // changed.
    viewer.projectDidChange();
    EXPECT_EQ(viewer.projectSettings()->format()->frameRate(), 24);
    // The text gives width × height, then the rate; 24 shows that it was rebuilt after the edit.
    EXPECT_EQ(viewer.infoButton()->text(), QString::fromUtf8("1080 \u00D7 1920 \u00B7 24 fps"));
}

} // namespace
} // namespace projectSettingsTests
} // namespace ravelmoss
