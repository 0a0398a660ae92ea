/*
 * Drives the inspector's panels as a user would and checks what reaches the project, the undo
 * history and the fake editor. A test selects an item, which refreshes the inspector and gives it
 * a panel, then types, drags or emits a control's signal. The panel edits the document, whose
 * change notice refreshes the inspector, so the controls can be read again straight afterwards.
 * Time passes only when a test moves `now`, and that decides which edits join into one undo step.
 * The last two tests take a toggled length and a seconds field on their own, without a project.
 */
#include "InspectorFixture.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/inspector/AudioPanel.h"
#include "Ravelmoss/inspector/ClipPanel.h"
#include "Ravelmoss/inspector/EffectPanel.h"
#include "Ravelmoss/inspector/InspectorControls.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/OverlayPanel.h"
#include "Ravelmoss/inspector/SegmentedControl.h"
#include "Ravelmoss/inspector/TextEffectPanel.h"
#include "Ravelmoss/inspector/TextPanel.h"
#include "Ravelmoss/inspector/ToggledLength.h"
#include "Ravelmoss/inspector/TransitionPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace inspectorTests {
namespace {

using namespace std::chrono_literals;
using testing::FakeEditor;
using testing::SampleProject;
using Kind = InspectedItem::Kind;

using testing::InspectorFixture;

// ---------------------------------------------------------------------------
// Every panel: selecting its item shows the item's values, a change is one
// undo step under its name, and undo shows the old value again.

struct PanelCase {
    const char* name;
    Kind kind;
    // A pointer to a member and not an id, because each SampleProject draws its own random ids.
    // The static table can't know them, so a test looks the id up in its own sample with
    // `sample.*c.id`.
    UUID SampleProject::*id;
    std::function<void(InspectorFixture&, InspectorPanel*)> change;
    QString undoName;
    // Reads the control from the panel on each call, so the same function serves before the
    // change, after it and after the undo.
    std::function<QString(InspectorPanel*)> shown;
    QString before, after;
};

// Formats the control's value instead of reading its line edit, so it tells what value the control
// holds. A test about half-typed text must read the line edit itself.
QString text(Scrubbable* control)
{
    return control->format(control->doubleValue());
}

// Built once, on the first call, and shared by the parameterised test and by the test that drags
// every number. A row added here is therefore also dragged there. The casts in a row are
// unchecked, so its kind must match the panel type its functions cast to.
const std::vector<PanelCase>& panelCases()
{
    static const std::vector<PanelCase> cases{
        {"audio volume", Kind::audio, &SampleProject::audio,
         [](InspectorFixture& f, InspectorPanel* p) { f.type(static_cast<AudioPanel*>(p)->sound->volume, "150"); },
         "Change Volume", [](InspectorPanel* p) { return text(static_cast<AudioPanel*>(p)->sound->volume); }, "100%",
         "150%"},
        {"effect parameter", Kind::effect, &SampleProject::layer,
         [](InspectorFixture& f, InspectorPanel* p) {
             f.type(static_cast<EffectPanel*>(p)->parameterFields[1], "55");
         },
         "Change Effect", [](InspectorPanel* p) { return text(static_cast<EffectPanel*>(p)->parameterFields[1]); },
         "30%", "55%"},
        {"transition duration", Kind::transition, &SampleProject::clipA,
         [](InspectorFixture& f, InspectorPanel* p) { f.type(static_cast<TransitionPanel*>(p)->durationField, "0.5"); },
         "Change Transition Duration",
         [](InspectorPanel* p) { return text(static_cast<TransitionPanel*>(p)->durationField); }, "1.0 s", "0.5 s"},
        {"clip scaling", Kind::clip, &SampleProject::clipA,
         [](InspectorFixture&, InspectorPanel* p) { emit static_cast<ClipPanel*>(p)->scaling->activated(1); },
         "Crop Clip to Fill",
         [](InspectorPanel* p) { return QString::number(static_cast<ClipPanel*>(p)->scaling->selectedSegment()); }, "0",
         "1"},
        {"overlay opacity", Kind::overlay, &SampleProject::overlay,
         [](InspectorFixture& f, InspectorPanel* p) { f.type(static_cast<OverlayPanel*>(p)->opacity, "42.4"); },
         "Change Opacity", [](InspectorPanel* p) { return text(static_cast<OverlayPanel*>(p)->opacity); }, "100%",
         "42%"},
        {"text effect flight", Kind::textEffect, &SampleProject::textEffect,
         [](InspectorFixture& f, InspectorPanel* p) { f.type(static_cast<TextEffectPanel*>(p)->flight, "0.5"); },
         "Change Text Effect", [](InspectorPanel* p) { return text(static_cast<TextEffectPanel*>(p)->flight); },
         "0.33 s", "0.5 s"},
        {"title size", Kind::text, &SampleProject::title,
         [](InspectorFixture& f, InspectorPanel* p) { f.type(static_cast<TextPanel*>(p)->size, "100"); },
         "Change Font Size", [](InspectorPanel* p) { return text(static_cast<TextPanel*>(p)->size); }, "79", "100"},
    };
    return cases;
}

struct EveryPanel : InspectorFixture, ::testing::WithParamInterface<PanelCase> {};

// One run per row of the table. The change goes from the control through the panel into the
// document, and the shown value is then read from the same panel, so a refresh that failed to come
// back would show up as a stale text.
TEST_P(EveryPanel, ShowsChangesAndUndoesItsItem)
{
    const PanelCase& c = GetParam();
    editor->selected = {InspectedItem{c.kind, sample.*c.id}};
    inspector->refresh();
    InspectorPanel* panel = inspector->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(c.shown(panel), c.before);
    // A copy, because project() returns a reference into the document, which the change is about
    // to alter. Compared through a reference, before and after would be the same object.
    const Project before = project();

    c.change(*this, panel);
    EXPECT_NE(project(), before);
    EXPECT_EQ(history().count(), 1);
    EXPECT_EQ(history().undoText(), c.undoName);
    EXPECT_EQ(inspector->panel(), panel) << "the same item keeps its panel";
    EXPECT_EQ(c.shown(panel), c.after);

    // Undo is called on the document and not through the inspector, so the panel can show the old
    // value only if the document's notice refreshes it.
    editor->doc->undo();
    EXPECT_EQ(project(), before);
    EXPECT_EQ(c.shown(panel), c.before);
}

INSTANTIATE_TEST_SUITE_P(Inspector, EveryPanel, ::testing::ValuesIn(panelCases()),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name, so "audio volume" becomes "audio_volume". Names
                             // must also differ from each other, or the suite is refused.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Every number control each panel of the table has, in its row or in its
// popovers: dragged away and back to what it showed, it leaves the project
// and the history as they were, whatever the value shown was rounded from;
// a drag that passes home and goes on is one step, which Undo and Redo walk.
// Each drag pauses between its moves for longer than the window in which
// edits under one key join.
TEST_F(InspectorFixture, EveryNumberDraggedBackToWhereItBeganLeavesNoStep)
{
    // Counts the controls that got as far as the real checks. Without the minimum at the end, the
    // test would still pass if the search found no controls or every drag took the early way out.
    int broughtHome = 0;
    for (const PanelCase& c : panelCases()) {
        editor->selected = {InspectedItem{c.kind, sample.*c.id}};
        inspector->refresh();
        // The last panel's popovers go with it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Gathered only after the deferred deletes have run, so that the list holds no control of
        // a popover that is about to vanish. The pointers stay good through the edits below
        // because the same item keeps its panel.
        QList<QWidget*> controls = inspector->panel()->findChildren<QWidget*>();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<OptionsPopover*>(top))
                controls += top->findChildren<QWidget*>();
        // Every box ticked, so that no number is left disabled by its switch.
        for (QWidget* control : controls)
            if (auto* box = qobject_cast<QCheckBox*>(control); box && box->isEnabled() && !box->isChecked())
                box->click();
        for (QWidget* control : controls) {
            auto* field = dynamic_cast<Scrubbable*>(control);
            if (!field || !control->isEnabled())
                continue;
            // Taken after the boxes were ticked and after the drags before this one, which have
            // already changed the project. Each control is measured against its own start, not
            // against the sample.
            const QString shown = text(field);
            const std::string what = std::string(c.name) + ", the number showing " + shown.toStdString();
            // Longer than the 3 seconds in which edits can join, so this drag can't be added to a
            // step left by a tick or by an earlier control.
            now += 10s;
            const Project before = project();
            const int steps = history().count();

            // The press lands at y = 200 and moveTo(30) goes to y = 170, so positive heights are
            // upwards and moveTo(0) is the very spot of the press.
            MouseDrag mouse(*field);
            double away = 30;
            mouse.moveTo(away);
            if (text(field) == shown) {
                // At the top of its range.
                away = -30;
                // The sign is kept in `away`, so the later move to twice the distance goes the way
                // that is known to change the value: to -60 if upwards had no room.
                mouse.moveTo(away);
            }
            ASSERT_NE(text(field), shown) << what;
            // Held still longer than edits under one key take to stop
            // joining: a drag is one step however long it pauses.
            now += 4s;
            mouse.moveTo(0);
            if (text(field) != shown) {
                // Shown finer than it drags (0.33 s in tenths): no way home.
                mouse.release();
                // Such a control is left changed, with a step of its own in the history. That does
                // no harm to the next one, which takes its own project and step count first.
                continue;
            }
            ++broughtHome;
            EXPECT_TRUE(project() == before) << what;
            EXPECT_EQ(history().count(), steps) << what;

            now += 4s;
            // The drag is still the same one, with no release since the press. It has been home,
            // where its step was gone, and must now make a step again, and only one.
            mouse.moveTo(2 * away);
            mouse.release();
            const Project after = project();
            // The farther move may still leave the project equal to what it was, and then no step
            // may remain. In every other case the whole drag counts as one, whatever its pauses.
            EXPECT_EQ(history().count(), steps + (after == before ? 0 : 1)) << what;
            if (after == before)
                continue;
            editor->doc->undo();
            EXPECT_TRUE(project() == before) << what;
            // Redo leaves the dragged value in place, so the controls that follow are tried on a
            // project that has already been changed.
            editor->doc->redo();
            EXPECT_TRUE(project() == after) << what;
        }
    }
    EXPECT_GE(broughtHome, 40) << "numbers enough were tried";
}

// ---------------------------------------------------------------------------
// The host

TEST_F(InspectorFixture, TheHostBuildsAPanelOnlyWhenTheInspectedItemChanges)
{
    // select() refreshes once by itself, so the next refresh is the second for the same clip.
    // Comparing the pointers shows that no new panel was made for it.
    auto* first = select<ClipPanel>(Kind::clip, sample.clipA);
    inspector->refresh();
    EXPECT_EQ(inspector->panel(), first) << "the same clip again only updates";
    auto* second = select<ClipPanel>(Kind::clip, sample.clipB);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(inspector->panelSelection(), (InspectedItem{Kind::clip, sample.clipB}));

    // Two items have no panel in common, so the inspector folds away instead of showing the first.
    // The camera is still off at this point; once it is on, the same selection shows its effect.
    editor->selected = {InspectedItem{Kind::clip, sample.clipA}, InspectedItem{Kind::clip, sample.clipB}};
    inspector->refresh();
    EXPECT_EQ(inspector->panel(), nullptr);
    EXPECT_TRUE(inspector->isCollapsed());
    EXPECT_FALSE(inspector->isVisible());

    // With the camera's effect on, several or no selected items show it.
    editor->cameraOn = true;
    editor->camera = Effect::make(UUID::random(), EffectKind::hue);
    inspector->refresh();
    auto* camera = dynamic_cast<EffectPanel*>(inspector->panel());
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->onCamera);
    EXPECT_TRUE(inspector->effectButton->isEnabled() && inspector->effectButton->isChecked());
    for (QPushButton* b : {inspector->overlayButton, inspector->cropButton, inspector->audioButton,
                           inspector->speedButton, inspector->textButton, inspector->transitionButton})
        EXPECT_FALSE(b->isEnabled() || b->isChecked());
    // isVisibleTo(camera) asks whether the control would show if its panel did. It tells what the
    // panel itself has hidden, whatever state the window around it is in.
    EXPECT_TRUE(camera->cameraName->isVisibleTo(camera));
    EXPECT_EQ(camera->cameraName->text(), "Hue");
    EXPECT_FALSE(camera->timingButton->isVisibleTo(camera));

    // One selected clip wins over the camera; deselecting brings it back.
    select<ClipPanel>(Kind::clip, sample.clipA);
    editor->selected.clear();
    inspector->refresh();
    EXPECT_NE(dynamic_cast<EffectPanel*>(inspector->panel()), nullptr);

    // A layer whose id is the camera effect's is shown as the camera's.
    editor->selected = {InspectedItem{Kind::effect, editor->camera->id}};
    // The project has no layer with this id, since the camera's effect drew its own. The panel can
    // find the item only by matching the id with the camera's effect.
    inspector->refresh();
    EXPECT_TRUE(static_cast<EffectPanel*>(inspector->panel())->onCamera);
}

TEST_F(InspectorFixture, ToolButtonsFollowTheToolsAndSwitchThem)
{
    // The fake editor starts with the crop tool, so the crop row is the one a freshly selected
    // clip shows.
    auto* panel = select<ClipPanel>(Kind::clip, sample.clipA);
    EXPECT_TRUE(panel->cropRow->isVisibleTo(panel));
    inspector->speedButton->click();
    EXPECT_EQ(editor->clip, InspectorEditor::ClipTool::speed);
    EXPECT_TRUE(inspector->speedButton->isChecked());
    EXPECT_FALSE(inspector->cropButton->isChecked() || inspector->audioButton->isChecked());
    EXPECT_TRUE(panel->speedRow->isVisibleTo(panel));
    EXPECT_FALSE(panel->cropRow->isVisibleTo(panel));
    EXPECT_EQ(editor->viewerRefreshes, 1);
    // A second click on a checkable button would normally untick it. The inspector has to put the
    // tick back, and must not take the click for a tool change.
    inspector->speedButton->click();
    EXPECT_TRUE(inspector->speedButton->isChecked()) << "pressing it again leaves it on";
    EXPECT_EQ(editor->viewerRefreshes, 1) << "no change, no viewer refresh";
    EXPECT_EQ(inspector->panel(), panel) << "a tool change does not rebuild the panel";

    select<OverlayPanel>(Kind::overlay, sample.overlay);
    // The same button serves clips and overlays, and the selected item decides which of the
    // editor's two tools it sets. The clip tool must therefore still be speed, as it was left
    // above.
    inspector->cropButton->click();
    EXPECT_EQ(editor->overlay, InspectorEditor::OverlayTool::crop);
    EXPECT_EQ(editor->clip, InspectorEditor::ClipTool::speed) << "an overlay's crop is the overlay tool";

    select<TextPanel>(Kind::text, sample.title);
    inspector->textButton->click();
    EXPECT_TRUE(inspector->textButton->isChecked());
}

TEST_F(InspectorFixture, WithoutADocumentThePanelShowsAPlaceholderAndEditsNothing)
{
    // The document goes before the selection, so the panel is built with no project to look the
    // clip up in, and the signal below reaches a panel that has nothing to edit.
    editor->doc.reset();
    auto* panel = select<ClipPanel>(Kind::clip, sample.clipA);
    EXPECT_NE(panel, nullptr);
    emit panel->scaling->activated(1);
    // Without an editor at all, nothing happens and nothing crashes.
    editor.reset();
    // This refresh must leave the panel standing, because the next line emits from the pointer
    // taken before the editor went.
    inspector->refresh();
    emit panel->scaling->activated(2);
}

// ---------------------------------------------------------------------------
// The edit road: drags coalesce, presets stand alone, typing is left alone.

TEST_F(InspectorFixture, ADragIsOneUndoStepAndAPickedPresetAnother)
{
    auto* panel = select<AudioPanel>(Kind::audio, sample.audio);
    ScrubbableComboBox* volume = panel->sound->volume;
    // The three values come one second apart, within the 3 seconds that let edits of one key join,
    // so they end as a single step holding the last value: 150 % is stored as a gain of 1.5.
    for (double v : {110.0, 130.0, 150.0}) {
        drag(*volume, v);
        now += 1s;
    }
    EXPECT_EQ(history().count(), 1);
    EXPECT_DOUBLE_EQ(project().audioClips[0].volume, 1.5);
    pickPreset(volume, 50);
    EXPECT_EQ(history().count(), 2) << "a preset is its own step right after a drag";
    EXPECT_DOUBLE_EQ(project().audioClips[0].volume, 0.5);
    // No time has passed since the preset, yet this drag is step 3, because a preset doesn't let
    // later edits join it. After the 4 seconds below, the drag to 70 is step 4.
    drag(*volume, 60);
    now += 4s;
    drag(*volume, 70);
    EXPECT_EQ(history().count(), 4) << "a pause of more than 3 seconds starts a new step";
    // Comes at once after the drag to 70 and joins its step. 500 % would be a gain of 5 and is cut
    // to 2.
    drag(*volume, 500);
    EXPECT_DOUBLE_EQ(project().audioClips[0].volume, 2.0) << "the gain stops at 200 %";
    // Two undos take back steps 4 and 3, the drags to 200 % and to 60 %, and arrive at the
    // preset's 0.5. A third would be needed if the drag to 500 had made its own step.
    editor->doc->undo();
    editor->doc->undo();
    EXPECT_DOUBLE_EQ(project().audioClips[0].volume, 0.5);
    EXPECT_EQ(text(volume), "50%");
}

TEST_F(InspectorFixture, AFieldBeingTypedInIsNotOverwrittenByARefresh)
{
    auto* panel = select<TransitionPanel>(Kind::transition, sample.clipA);
    ScrubbableComboBox* field = panel->durationField;
    field->setFocus(Qt::MouseFocusReason);
    field->lineEdit()->selectAll();
    // Leaves the field in the middle of a number: "2." is not yet committed, and the stored
    // transition is still 30 frames long.
    QTest::keyClicks(field->lineEdit(), "2.");
    // A change from elsewhere refreshes the panel while the user types.
    editor->doc->edit("Elsewhere", std::nullopt, [&](Project& p) { p.clips.editAt(0).transitionOut->softness = 10; });
    EXPECT_EQ(field->lineEdit()->text(), "2.");
    EXPECT_EQ(text(panel->softnessField), "10 px") << "the other controls still update";
    // Goes in after the untouched "2." to make 2.5 s, which is 75 frames. Had the refresh put "1.0
    // s" back, this key would have landed in the wrong text.
    QTest::keyClicks(field->lineEdit(), "5");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(project().clips[0].transitionOut->duration, 75);
}

TEST_F(InspectorFixture, ScrubTooltipsSayTheDragIsVertical)
{
    const std::vector<std::pair<Kind, UUID>> items{
        {Kind::clip, sample.clipA},         {Kind::audio, sample.audio},   {Kind::effect, sample.layer},
        {Kind::transition, sample.clipA},   {Kind::overlay, sample.overlay}, {Kind::text, sample.title},
        {Kind::textEffect, sample.textEffect}};
    for (const auto& [kind, id] : items) {
        editor->selected = {InspectedItem{kind, id}};
        inspector->refresh();
        QList<QWidget*> controls = inspector->panel()->findChildren<QWidget*>();
        // Popovers are windows of their own; their fields count too.
        for (QWidget* top : QApplication::topLevelWidgets())
            controls += top->findChildren<QWidget*>();
        // The fixture's window is among the top-level widgets, so the inspector's own buttons are
        // checked along with the panel. Some controls are in the list twice, which doesn't matter
        // as they are only read.
        for (QWidget* control : controls)
            EXPECT_FALSE(control->toolTip().contains("left or right")) << control->toolTip().toStdString();
    }
}

// ---------------------------------------------------------------------------
// Seconds fields and fades

TEST_F(InspectorFixture, HugeSecondsAreClampedAndNeverOverflowAFrameCount)
{
    auto* panel = select<TransitionPanel>(Kind::transition, sample.clipA);
    // Multiplied by 30, 1e300 is far beyond a 64-bit integer, and converting such a double is
    // undefined in C++. The limit must be applied to the seconds, before they become frames. The
    // clips don't limit the stored length; the panel only notes that they shorten it.
    type(panel->durationField, "1e300");
    EXPECT_EQ(panel->durationField->doubleValue(), maximumSeconds);
    EXPECT_EQ(project().clips[0].transitionOut->duration, std::int64_t(maximumSeconds) * 30);
    type(panel->durationField, "0");
    EXPECT_EQ(project().clips[0].transitionOut->duration, 1) << "0 seconds stores one frame";
}

TEST_F(InspectorFixture, FadesAreClampedTogetherSoTheyNeverOverlap)
{
    // A clip of 4 s with a fade-out of 3 s: a fade-in of 3 s gets the 1 s left.
    editor->doc->edit("Set up", std::nullopt, [](Project& p) { p.clips.editAt(0).audioFadeOut = 90; });
    // Set before the clip is selected, so that the refresh inside select() already sees the audio
    // tool.
    editor->clip = InspectorEditor::ClipTool::audio;
    auto* clip = select<ClipPanel>(Kind::clip, sample.clipA);
    ToggledLength* fadeIn = clip->sound->fadeIn;
    EXPECT_FALSE(fadeIn->isOn());
    EXPECT_EQ(text(fadeIn->field()), "0.5 s") << "off, the field shows the default";
    // Switching on stores the length the field was showing: 0.5 s, or 15 frames.
    fadeIn->box()->click();
    EXPECT_EQ(project().clips[0].audioFadeIn, 15);
    // 3 s would be 90 frames, but the clip's 120 less the fade-out's 90 leave 30. The fade being
    // edited gives way, and the other one keeps its length.
    type(fadeIn->field(), "3");
    EXPECT_EQ(project().clips[0].audioFadeIn, 30);
    EXPECT_EQ(project().clips[0].audioFadeOut, 90);
    fadeIn->box()->click();
    EXPECT_EQ(project().clips[0].audioFadeIn, std::nullopt) << "switched off, the fade goes";
    EXPECT_EQ(text(fadeIn->field()), "1.0 s") << "and the last length stays shown";
    EXPECT_FALSE(fadeIn->field()->isEnabled());

    // An effect layer of 3 s: fades of 2 s each share it.
    auto* effect = select<EffectPanel>(Kind::effect, sample.layer);
    // The order decides who gets what. The fade-out is set first and has its 60 frames in full;
    // the fade-in asks for 60 as well and gets the 30 left of the layer's 90.
    effect->fadeOut->box()->click();
    type(effect->fadeOut->field(), "2");
    effect->fadeIn->box()->click();
    type(effect->fadeIn->field(), "2");
    const EffectLayer& layer = project().effects[0];
    EXPECT_EQ(layer.fadeOut, 60);
    EXPECT_EQ(layer.fadeIn, 30);
    // Shortening the layer has to shorten its fades too: they held 60 and 30 frames and must now
    // fit into a single one. The project is read afresh below, since a reference taken before an
    // edit needn't still show the current layer.
    type(effect->duration, "0");
    EXPECT_EQ(project().effects[0].duration, 1) << "a layer keeps one frame";
    EXPECT_LE(project().effects[0].fadeIn + project().effects[0].fadeOut, 1);
    EXPECT_EQ(history().undoText(), "Change Effect Timing");

    // An audio clip's fades go through the model, which clamps them together.
    auto* audio = select<AudioPanel>(Kind::audio, sample.audio);
    audio->sound->fadeOut->box()->click();
    // 4 s are 120 of the clip's 150 frames, so the fade-in typed as 3 s is cut from 90 frames to
    // 30.
    type(audio->sound->fadeOut->field(), "4");
    audio->sound->fadeIn->box()->click();
    type(audio->sound->fadeIn->field(), "3");
    EXPECT_EQ(project().audioClips[0].fadeOut, 120);
    EXPECT_EQ(project().audioClips[0].fadeIn, 30);
}

// ---------------------------------------------------------------------------
// Panels

TEST_F(InspectorFixture, EffectFieldsFollowTheParameterDisplay)
{
    // `stored` is put into the project and must be displayed as `shown`; `typed` then goes in
    // through the field and must arrive as `expectStored`. A row thus checks the conversion in
    // both directions.
    struct Case {
        EffectKind kind;
        double stored;
        QString shown;
        QString typed;
        double expectStored;
    };
    // The display scale works both ways: for hue, 0.25 × 180 shows 45°, and typing -90 stores -90
    // / 180 = -0.5. Saturation's 500 % would be 5 and stops at 2, and 1.24 for exposure is rounded
    // to 1.2.
    const std::vector<Case> cases{
        {EffectKind::saturation, 0.5, "50%", "500", 2.0},  // clamped to the range's end
        {EffectKind::hue, 0.25, "45°", "-90", -0.5},        // scale 180
        {EffectKind::exposure, 0.5, "0.5", "1.24", 1.2},    // one decimal
    };
    for (const Case& c : cases) {
        // The effect is swapped inside its layer, whose id stays, so the selection below still
        // finds it. The value is set under the first key that the new kind names.
        editor->doc->edit("Kind", std::nullopt, [&](Project& p) {
            Effect& e = p.effects.editAt(0).effect;
            e = Effect::make(e.id, c.kind);
            e.parameters[std::string(c.kind.parameters()[0].key)] = c.stored;
        });
        auto* panel = select<EffectPanel>(Kind::effect, sample.layer);
        EXPECT_EQ(text(panel->parameterFields[0]), c.shown) << c.kind.rawValue();
        // The second field exists even for a kind with one parameter and is merely hidden, so the
        // panel's fields are slots that the kinds reuse.
        EXPECT_FALSE(panel->parameterFields[1]->isVisibleTo(panel)) << "one parameter, one field";
        type(panel->parameterFields[0], c.typed);
        const Effect& e = project().effects[0].effect;
        EXPECT_NEAR(e.parameters.at(std::string(c.kind.parameters()[0].key)), c.expectStored, 1e-9)
            << c.kind.rawValue();
        // Selecting nothing takes the panel away, so each kind starts with a new one instead of an
        // update of the last kind's.
        editor->selected.clear();
        inspector->refresh();
    }
    // Each parameter slot has its own key: dragging the first and then the
    // second makes two steps.
    editor->doc->edit("Kind", std::nullopt, [&](Project& p) {
        p.effects.editAt(0).effect = Effect::make(UUID::random(), EffectKind::highlightsShadows);
    });
    auto* panel = select<EffectPanel>(Kind::effect, sample.layer);
    // The edits above are in the history as well, so only the steps added from here on are
    // counted.
    const int steps = history().count();
    // The clock stands still through these three drags, so only their keys can part them: 60 and
    // 62 join in one step, and 20 on the other slot starts the second.
    drag(*panel->parameterFields[0], 60);
    drag(*panel->parameterFields[0], 62);
    drag(*panel->parameterFields[1], 20);
    EXPECT_EQ(history().count(), steps + 2);
}

TEST_F(InspectorFixture, TheCameraEffectChangesLiveWithoutAnUndoStep)
{
    editor->cameraOn = true;
    editor->camera = Effect::make(UUID::random(), EffectKind::saturation);
    editor->selected.clear();
    inspector->refresh();
    auto* panel = dynamic_cast<EffectPanel*>(inspector->panel());
    ASSERT_NE(panel, nullptr);
    // The typed 80 % goes to the editor's camera effect as 0.8 and never into the document, which
    // is why the history stays empty.
    type(panel->parameterFields[0], "80");
    EXPECT_DOUBLE_EQ(editor->camera->parameters.at("amount"), 0.8);
    EXPECT_EQ(history().count(), 0);
}

TEST_F(InspectorFixture, TransitionPanelShowsItsKindsControlsAndTheShortenedNote)
{
    auto* panel = select<TransitionPanel>(Kind::transition, sample.clipA);
    EXPECT_TRUE(panel->softnessField->isVisibleTo(panel));
    EXPECT_EQ(text(panel->softnessField), "50 px") << "none stored shows 50";
    EXPECT_FALSE(panel->settingField->isVisibleTo(panel));
    EXPECT_EQ(panel->note->text(), "");
    // Softness is kept in whole pixels and not below 0: 12.6 is rounded to 13, and -4 ends at 0.
    type(panel->softnessField, "12.6");
    EXPECT_EQ(project().clips[0].transitionOut->softness, 13);
    type(panel->softnessField, "-4");
    EXPECT_EQ(project().clips[0].transitionOut->softness, 0);

    // Clips that leave half a second shorten a 2-second transition.
    editor->doc->edit("Short", std::nullopt, [](Project& p) {
        // 15 frames are half a second, a quarter of the 60 that the new transition asks for. The
        // kind changes in the same edit, so one refresh has to swap the controls and write the
        // note while the panel stays the same.
        p.clips.editAt(0).duration = 15;
        p.clips.editAt(0).transitionOut = Transition{TransitionKind::cinemaCurtain, 60, std::nullopt, std::nullopt};
    });
    EXPECT_EQ(panel->note->text(), "Shortened to 0.5s to fit the clips");
    EXPECT_FALSE(panel->softnessField->isVisibleTo(panel));
    EXPECT_TRUE(panel->settingField->isVisibleTo(panel));
    EXPECT_EQ(panel->settingLabel->text(), "Projection:");
    EXPECT_EQ(text(panel->settingField), "0 %");
    // Only the clip grows, to 10 s, and the note goes. It follows from the lengths at each refresh
    // and is not something the transition remembers.
    editor->doc->edit("Long", std::nullopt, [](Project& p) { p.clips.editAt(0).duration = 300; });
    EXPECT_EQ(panel->note->text(), "");
}

TEST_F(InspectorFixture, ClipSpeedShowsClampedPercentsAndDragsAsOneStep)
{
    editor->clip = InspectorEditor::ClipTool::speed;
    // An absent speed shows as 100 %, and stored speeds outside 10 % to 2000 % show the nearer
    // end. The row with 1.5 must stay last, because the duration checked after the drags starts
    // from it.
    const std::vector<std::pair<std::optional<double>, QString>> cases{
        {std::nullopt, "100%"}, {0.05, "10%"}, {25.0, "2000%"}, {1.5, "150%"}};
    auto* panel = select<ClipPanel>(Kind::clip, sample.clipB);
    for (const auto& [stored, shown] : cases) {
        editor->doc->edit("Speed", std::nullopt, [&](Project& p) { p.clips.editAt(1).speed = stored; });
        EXPECT_EQ(text(panel->speed), shown);
    }
    const int steps = history().count();
    drag(*panel->speed, 200);
    drag(*panel->speed, 300);
    EXPECT_EQ(history().count(), steps + 1);
    EXPECT_EQ(history().undoText(), "Change Speed");
    EXPECT_EQ(project().clips[1].speed, 3.0);
    // The clip's 90 frames at speed 1.5 cover 90 × 1.5 = 135 source frames, and at speed 3 those
    // take 135 / 3 = 45.
    EXPECT_EQ(project().clips[1].duration, 45) << "the 135 source frames it covered at 150 %, at triple speed";

    // A still has no speed row; its audio group has no sound.
    auto* still = select<ClipPanel>(Kind::clip, sample.stillClip);
    EXPECT_TRUE(still->noSpeed->isVisibleTo(still));
    EXPECT_FALSE(still->speedRow->isVisibleTo(still));
    editor->clip = InspectorEditor::ClipTool::audio;
    // The tool is set on the fake editor directly, with no button pressed, so nothing else would
    // tell the panel about it.
    inspector->refresh();
    EXPECT_TRUE(still->noAudio->isVisibleTo(still));
}

TEST_F(InspectorFixture, ZoomAndPanIsAddedOnceAndTheViewerEditsItsEnd)
{
    auto* panel = select<ClipPanel>(Kind::clip, sample.clipA);
    emit panel->scaling->activated(2);
    const Clip& clip = project().clips[0];
    ASSERT_TRUE(clip.cropMove);
    EXPECT_EQ(clip.fit, FitMode::fill);
    EXPECT_EQ(clip.crop, std::nullopt) << "the start crop is not stored";
    // The move ends on the middle half of the picture: a width of 0.5 around 0.5, so from 0.25 to
    // 0.75.
    EXPECT_NEAR(clip.cropMove->end.width, 0.5, 1e-9);
    EXPECT_NEAR(clip.cropMove->end.midX(), 0.5, 1e-9);
    EXPECT_EQ(clip.cropMove->duration, 30) << "one second at most";
    EXPECT_EQ(clip.cropMove->easing, Easing::easeInOut);
    EXPECT_TRUE(editor->editsEnd);
    EXPECT_TRUE(panel->moveEnd->isVisibleTo(panel));
    EXPECT_EQ(panel->moveEnd->selectedSegment(), 1);

    const int steps = history().count();
    // Choosing the segment again edits nothing but still moves the viewer: it was on the move's
    // end and now goes back to its start.
    emit panel->scaling->activated(2);
    EXPECT_EQ(history().count(), steps) << "a clip that has a move gets no second one";
    EXPECT_FALSE(editor->editsEnd);

    // 10 s would be frame 300 of a clip that has 120, so the start is held at frame 119. Its
    // one-second duration then shrinks to the single frame left, since 119 + 1 = 120.
    type(panel->moveStart, "10");
    EXPECT_EQ(project().clips[0].cropMove->start, 119) << "the start lands on the clip's last frame";
    EXPECT_EQ(project().clips[0].cropMove->duration, 1);

    emit panel->scaling->activated(1);
    EXPECT_EQ(history().undoText(), "Remove Zoom and Pan");
    EXPECT_FALSE(project().clips[0].cropMove);
}

TEST_F(InspectorFixture, OverlayValuesAreStoredAsTheirFractions)
{
    auto* panel = select<OverlayPanel>(Kind::overlay, sample.overlay);
    struct Case {
        // A pointer to the panel's member lets one loop type into different fields, while `read`
        // fetches the stored fraction that belongs to each.
        ScrubbableComboBox* OverlayPanel::*field;
        QString typed;
        std::function<double(const OverlayClip&)> read;
        double expected;
    };
    // Sizes stop at 5 % and 100 % of the frame, opacity is rounded to whole percents before it is
    // stored, and corners typed in pixels are divided by the frame's height of 1080.
    const std::vector<Case> cases{
        {&OverlayPanel::size, "120", [](const OverlayClip& o) { return o.frame.width; }, 1.0},
        {&OverlayPanel::size, "2", [](const OverlayClip& o) { return o.frame.width; }, 0.05},
        {&OverlayPanel::opacity, "42.4", [](const OverlayClip& o) { return o.opacity; }, 0.42},
        {&OverlayPanel::corners, "54", [](const OverlayClip& o) { return *o.corners; }, 54.0 / 1080},
    };
    for (const Case& c : cases) {
        type(panel->*c.field, c.typed);
        EXPECT_NEAR(c.read(project().overlays[0]), c.expected, 1e-9) << c.typed.toStdString();
    }
    // The border: on with the colour the well shows, off names the step.
    panel->border->box()->click();
    ASSERT_TRUE(project().overlays[0].border);
    EXPECT_NEAR(project().overlays[0].border->width, 4.0 / 1080, 1e-12);
    EXPECT_EQ(project().overlays[0].border->color, RGBAColor::white());
    // More than the 3 seconds in which edits join, so switching the border off is a step apart
    // from switching it on and can carry its own name.
    now += 4s;
    panel->border->box()->click();
    EXPECT_EQ(history().undoText(), "Remove Border");
    EXPECT_FALSE(project().overlays[0].border);

    // A move to the frame's full height, centred, lasting one second.
    panel->position->setCurrentIndex(1);
    emit panel->position->activated(1);
    ASSERT_TRUE(project().overlays[0].move);
    EXPECT_EQ(project().overlays[0].move->end, (OverlayFrame{0.5, 0.5, 1.0}));
    EXPECT_EQ(project().overlays[0].move->duration, 30);
    EXPECT_EQ(editor->overlayMoveEnds, std::vector<bool>{true});
    EXPECT_FALSE(panel->size->isVisibleTo(panel));
}

TEST_F(InspectorFixture, AMoveFromAFullFrameGoesToTheCornerAndNeedsItsMedia)
{
    editor->doc->edit("Fill", std::nullopt, [](Project& p) { p.overlays.editAt(0).frame = OverlayFrame{0.5, 0.5, 1.0}; });
    auto* panel = select<OverlayPanel>(Kind::overlay, sample.overlay);
    emit panel->position->activated(1);
    ASSERT_TRUE(project().overlays[0].move);
    // The default picture in picture: 35 % wide, a margin of 4 % of the
    // frame's height from the bottom-right corner.
    const OverlayFrame end = project().overlays[0].move->end;
    // 35 % of 1920 is 672 pixels, and half of that is 336. The movie is 16:9, so the overlay is
    // 378 high, and half of that is 189. With the margin of 0.04 × 1080 = 43.2, the centre lies at
    // 1540.8 across and 847.8 down.
    EXPECT_NEAR(end.width, 0.35, 1e-9);
    EXPECT_NEAR(end.centerX, (1920 - 43.2 - 336) / 1920, 1e-9);
    EXPECT_NEAR(end.centerY, (1080 - 43.2 - 189) / 1080, 1e-9);
    emit panel->position->activated(0);
    EXPECT_EQ(history().undoText(), "Remove Move");
    EXPECT_FALSE(editor->editsEnd);

    // Without its media the overlay gets no move, but the viewer still goes
    // to the end.
    editor->doc->edit("Lose media", std::nullopt, [&](Project& p) { p.media.remove(0); });
    const int steps = history().count();
    emit panel->position->activated(1);
    EXPECT_EQ(history().count(), steps);
    // One entry for each time the move was chosen, with none for its removal in between. The
    // second came although the project got no new step.
    EXPECT_EQ(editor->overlayMoveEnds, (std::vector<bool>{true, true}));
    editor->overlay = InspectorEditor::OverlayTool::audio;
    inspector->refresh();
    EXPECT_TRUE(panel->noAudio->isVisibleTo(panel));
    EXPECT_FALSE(panel->audioRow->isVisibleTo(panel));
}

TEST_F(InspectorFixture, MusicDucksByDecibels)
{
    auto* panel = select<AudioPanel>(Kind::audio, sample.audio);
    EXPECT_TRUE(panel->ducks->isChecked()) << "a new music clip ducks";
    EXPECT_EQ(text(panel->duck), "-12 dB");
    // Switching off stores a gain of 1, which means no ducking, while the field keeps its last
    // decibels for the next time.
    panel->ducks->click();
    EXPECT_EQ(project().audioClips[0].duck, 1.0);
    EXPECT_EQ(text(panel->duck), "-12 dB");
    EXPECT_FALSE(panel->duck->isEnabled());
    panel->ducks->click();
    // 0 dB would be a gain of 1, the very value that stands for ducking switched off. The default
    // is stored instead, so that the box can stay ticked.
    type(panel->duck, "0");
    EXPECT_EQ(project().audioClips[0].duck, AudioClip::defaultDuck) << "0 dB means the default";
    type(panel->duck, "-20");
    // Decibels become a gain as 10^(dB / 20), so -20 dB gives 0.1.
    EXPECT_NEAR(*project().audioClips[0].duck, 0.1, 1e-12);

    panel->role->setCurrentIndex(1);
    emit panel->role->activated(1);
    EXPECT_EQ(history().undoText(), "Make Voice");
    EXPECT_FALSE(panel->ducks->isVisibleTo(panel));
    panel->sound->mute->click();
    EXPECT_EQ(history().undoText(), "Mute Audio");
    panel->sound->mute->click();
    EXPECT_EQ(history().undoText(), "Unmute Audio");
}

// ---------------------------------------------------------------------------
// Shared controls

TEST_F(InspectorFixture, PopoversCloseOnEscapeAndCommitWhatIsTyped)
{
    auto* panel = select<EffectPanel>(Kind::effect, sample.layer);
    OptionsPopover* popover = panel->timingPopover();
    EXPECT_EQ(popover->behaviour(), OptionsPopover::Behaviour::transient);
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup)) << "a click outside closes it";
    panel->timingButton->click();
    ASSERT_TRUE(popover->isVisible());
    panel->duration->setFocus(Qt::MouseFocusReason);
    panel->duration->lineEdit()->selectAll();
    QTest::keyClicks(panel->duration->lineEdit(), "2");
    // The key goes to the popover and not to the field, and Return is never pressed, so the 2 s
    // can reach the project only because closing commits them.
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(project().effects[0].duration, 60) << "closing commits the typed length";
}

TEST(ToggledLength, KeepsTheLastLengthAndRestoresTheDefault)
{
    auto* field = makeSecondsComboBox({0.5, 1}, 48);
    ToggledLength toggle("Fade in:", field, 0.5);
    QWidget cell;
    toggle.cell()->setParent(&cell);
    int toggles = 0;
    // Counts what the user switches. The setState() calls below turn the toggle on and off too,
    // but the single count at the end shows that they don't report it.
    toggle.onToggle = [&] { ++toggles; };

    toggle.setState(std::nullopt, 0);
    EXPECT_FALSE(toggle.isOn());
    EXPECT_EQ(field->doubleValue(), 0.5) << "a field at 0 shows the default";
    toggle.setState(std::nullopt, 1.5);
    EXPECT_TRUE(toggle.isOn() && field->isEnabled());
    toggle.setState(std::nullopt, 0);
    EXPECT_EQ(field->doubleValue(), 1.5) << "switched off, the last length stays";
    EXPECT_FALSE(field->isEnabled());

    // Leaves the switched-off field at 0, which is no length to switch on with, so the click below
    // has to bring back the default of 0.5.
    field->setDoubleValue(0);
    QTest::mouseClick(toggle.cell()->name, Qt::LeftButton);
    EXPECT_TRUE(toggle.isOn()) << "clicking the name clicks the box";
    EXPECT_EQ(field->doubleValue(), 0.5);
    EXPECT_EQ(toggles, 1);
    // Deleted while `cell` still lives. A widget deleted first leaves its parent's list of
    // children, so the parent's destructor can't delete it a second time.
    delete field;
}

TEST(SecondsField, ShowsOneOrTwoDecimalsAndNeverDragsBelowZero)
{
    std::unique_ptr<ScrubbableComboBox> field(makeSecondsComboBox({}, 48));
    for (const auto& [value, shown] : std::vector<std::pair<double, QString>>{
             {0, "0.0 s"}, {0.5, "0.5 s"}, {0.25, "0.25 s"}, {1.333, "1.33 s"}, {12, "12.0 s"}})
        EXPECT_EQ(field->format(value), shown);
    EXPECT_EQ(field->parse("2.5s"), 2.5);
    // A drag far down from 0.1 s stops at 0, so no negative length can come out of it.
    EXPECT_EQ(field->limits().draggedValue(0.1, -100, false), 0);
}

} // namespace
} // namespace inspectorTests
} // namespace ravelmoss
