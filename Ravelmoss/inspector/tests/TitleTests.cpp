#include "InspectorFixture.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/controls/ScrubbableField.h"
#include "Ravelmoss/inspector/ColorWell.h"
#include "Ravelmoss/inspector/InspectorViewController.h"
#include "Ravelmoss/inspector/OptionsPopover.h"
#include "Ravelmoss/inspector/SegmentedControl.h"
#include "Ravelmoss/inspector/TextEffectPanel.h"
#include "Ravelmoss/inspector/TextPanel.h"
#include "Ravelmoss/inspector/ToggledLength.h"
#include "core/titles/TextRenderer.h"
#include "base/SplitMix.h"
#include "platform/draw/Font.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace ravelmoss {
namespace titleTests {
namespace {

using namespace std::chrono_literals;
using testing::FakeEditor;
using testing::SampleProject;
using Kind = InspectedItem::Kind;

QString text(Scrubbable* control)
{
    return control->format(control->doubleValue());
}

// The sample project's title and its text effect in an inspector.
struct TitleFixture : testing::InspectorFixture {
    const TextOverlay& title() const { return project().texts[0]; }
    const TextEffect& effect() const { return project().texts[0].effects->front(); }
    void setUp(const std::function<void(TextOverlay&)>& change)
    {
        editor->doc->edit("Set up", std::nullopt, [&](Project& p) { change(p.texts.editAt(0)); });
        now += 10s;
    }
    TextPanel* titlePanel()
    {
        editor->selected = {InspectedItem{Kind::text, sample.title}};
        inspector->refresh();
        return dynamic_cast<TextPanel*>(inspector->panel());
    }
    TextEffectPanel* effectPanel()
    {
        editor->selected = {InspectedItem{Kind::textEffect, sample.textEffect}};
        inspector->refresh();
        return dynamic_cast<TextEffectPanel*>(inspector->panel());
    }
    static void choose(QComboBox* menu, int index)
    {
        menu->setCurrentIndex(index);
        emit menu->activated(index);
    }
    void kind(TextEffectKind kind)
    {
        editor->doc->edit("Kind", std::nullopt, [&](Project& p) {
            TextOverlay& t = p.texts.editAt(0);
            TextEffect& e = t.effects->front();
            e = TextEffect::make(e.id, kind, e.start, e.duration, e.entrance);
        });
        now += 10s;
    }
};

// ---------------------------------------------------------------------------
// Text effects

TEST_F(TitleFixture, TextEffectControlsFollowTheKind)
{
    auto* panel = effectPanel();
    ASSERT_NE(panel, nullptr);
    // Pop: by, one choice, its numbers in the options popover.
    EXPECT_TRUE(panel->unit->isVisibleTo(panel));
    EXPECT_TRUE(panel->choices[0]->isVisibleTo(panel));
    EXPECT_EQ(panel->choiceLabels[0]->text(), "Direction:");
    EXPECT_FALSE(panel->choices[1]->isVisibleTo(panel));
    EXPECT_TRUE(panel->options->isVisibleTo(panel));
    EXPECT_FALSE(panel->from->isVisibleTo(panel));

    // Count up: its own two fields, no options.
    kind(TextEffectKind::countUp);
    EXPECT_TRUE(panel->from->isVisibleTo(panel) && panel->bounce->isVisibleTo(panel));
    EXPECT_FALSE(panel->options->isVisibleTo(panel));
    EXPECT_FALSE(panel->unit->isVisibleTo(panel));
    const int steps = history().count();
    TitleFixture::pickPreset(panel->from, 25);
    EXPECT_DOUBLE_EQ(effect().parameters.at("from"), 0.25);
    EXPECT_EQ(history().count(), steps + 1);
    type(panel->from, "250");
    EXPECT_DOUBLE_EQ(effect().parameters.at("from"), 1.0) << "stays within 0…1";

    // Kinds without parameters hide the menus and the options button.
    for (TextEffectKind bare : {TextEffectKind::move, TextEffectKind::highlighter, TextEffectKind::behindSubject}) {
        kind(bare);
        EXPECT_FALSE(panel->unit->isVisibleTo(panel)) << bare.rawValue();
        EXPECT_FALSE(panel->choices[0]->isVisibleTo(panel)) << bare.rawValue();
        EXPECT_FALSE(panel->options->isVisibleTo(panel)) << bare.rawValue();
    }
    EXPECT_TRUE(panel->wordsButton->isVisibleTo(panel) == false);
    kind(TextEffectKind::highlighter);
    EXPECT_TRUE(panel->wordsButton->isVisibleTo(panel));
    EXPECT_TRUE(panel->color->isVisibleTo(panel));
    EXPECT_EQ(panel->color->color(), TextEffect::defaultColor);
}

TEST_F(TitleFixture, StaggerComesWithAUnitSmallerThanTheTitle)
{
    kind(TextEffectKind::flyFromCamera);
    auto* panel = effectPanel();
    EXPECT_EQ(panel->unit->currentIndex(), 0) << "by title";
    auto names = [&] {
        std::vector<std::string> list;
        for (const EffectParameter& p : TextEffectPanel::editableParameters(effect()))
            list.push_back(p.key);
        return list;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"start", "drift"}));
    choose(panel->unit, 3);
    EXPECT_EQ(history().undoText(), "Change Text Effect");
    EXPECT_EQ(names(), (std::vector<std::string>{"start", "drift", "stagger"}));
    panel->showOptions(panel->options);
    ASSERT_NE(panel->optionsPopover(), nullptr);
    EXPECT_EQ(panel->flightLabel->text(), "Flight:");
    EXPECT_TRUE(panel->parameterFields[2]->isVisibleTo(panel->optionsPopover()));
    EXPECT_EQ(panel->parameterFields[0]->format(panel->parameterFields[0]->doubleValue()), "8.0×");
    panel->optionsPopover()->close();

    // A number field drags as one step under its slot's key.
    const int steps = history().count();
    TitleFixture::drag(*panel->parameterFields[1], 20);
    TitleFixture::drag(*panel->parameterFields[1], 30);
    EXPECT_EQ(history().count(), steps + 1);
    EXPECT_DOUBLE_EQ(effect().parameters.at("drift"), 0.3);
    TitleFixture::drag(*panel->parameterFields[1], 90);
    EXPECT_DOUBLE_EQ(effect().parameters.at("drift"), 0.6) << "clamped to the range";
    choose(panel->unit, 2);
    EXPECT_EQ(history().count(), steps + 2) << "a menu choice is a step of its own";

    // Flight: 0.5 s at 30 fps is 15 frames; longer than the effect, its length.
    type(panel->flight, "0.5");
    EXPECT_EQ(effect().entrance, 15);
    type(panel->flight, "100");
    EXPECT_EQ(effect().entrance, effect().duration);
}

TEST_F(TitleFixture, WordsArePickedFromTheTitlesText)
{
    kind(TextEffectKind::highlighter);
    setUp([](TextOverlay& t) { t.string = "One two\nthree  four"; });
    auto* panel = effectPanel();
    panel->showWords(panel->wordsButton);
    ASSERT_EQ(panel->wordBoxes.size(), 4u);
    EXPECT_EQ(panel->wordBoxes[2]->text(), "three");
    panel->wordBoxes[1]->click();
    EXPECT_EQ(effect().words, (std::vector<std::int64_t>{0, 2, 3}));
    panel->wordBoxes[1]->click();
    EXPECT_EQ(effect().words, std::nullopt) << "every word marked stores no list";
    panel->wordsPopover()->close();

    setUp([](TextOverlay& t) { t.string = "   "; });
    panel->wordBoxes.clear();
    panel->showWords(panel->wordsButton);
    EXPECT_TRUE(panel->wordBoxes.empty()) << "no words, no popover";
}

// ---------------------------------------------------------------------------
// Titles

TEST_F(TitleFixture, TitleShowsPixelsOfTheFrameAndItsDefaults)
{
    setUp([](TextOverlay& t) { t.fontSize = 0.1; });
    auto* panel = titlePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size->presets(), (std::vector<double>{38, 49, 56, 70, 86, 108, 130, 162}));
    EXPECT_EQ(text(panel->size), "108");
    // Shadow defaults from the font size: blur 12 % of it, the drop a quarter of that.
    const double blur = std::round(108 * 0.12);
    EXPECT_EQ(panel->textShadow->field()->doubleValue(), blur);
    EXPECT_EQ(panel->textShadow->defaultValue, blur);
    EXPECT_EQ(panel->shadowY->doubleValue(), std::round(blur * 0.25));
    EXPECT_EQ(panel->backgroundCorners->doubleValue(), std::round(108 * 0.2));
    setUp([](TextOverlay& t) { t.lineBoxes = true; });
    EXPECT_EQ(panel->backgroundCorners->doubleValue(), 0);

    // Knob positions for gradient angles.
    for (const auto& [angle, knob] : std::vector<std::pair<double, int>>{{0, 90}, {-135, 315}, {270, 0}, {90, 180}}) {
        setUp([&](TextOverlay& t) { t.gradient = TitleGradient{defaultOrangeColor, angle}; });
        EXPECT_EQ(panel->gradientKnob->value(), knob) << angle;
    }
    EXPECT_FALSE(panel->color->isVisibleTo(panel->colorsPopover()));
    setUp([](TextOverlay& t) { t.gradient.reset(); });
    EXPECT_FALSE(panel->gradientOptions->isVisibleTo(panel->colorsPopover()));

    // A text effect that brings the title in sets its entrance.
    EXPECT_FALSE(panel->animationIn->isEnabled());
    EXPECT_EQ(panel->animationIn->toolTip(), "Set by the text effect");
}

TEST_F(TitleFixture, TheFontMenuListsFamiliesAndKeepsTheStoredName)
{
    const QStringList& families = TextPanel::fontFamilyItems();
    EXPECT_TRUE(families.contains("Helvetica Neue")) << "the titles' own names, through the substitution table";
    setUp([](TextOverlay& t) {
        t.fontFamily = "Some Family Not Installed";
        t.bold = true;
        t.fontFace = "Whatever-Bold";
    });
    auto* panel = titlePanel();
    EXPECT_EQ(panel->font->currentText() + panel->font->placeholderText(), "Some Family Not Installed");
    EXPECT_EQ(title().fontFamily, "Some Family Not Installed") << "showing it changes nothing";
    EXPECT_FALSE(panel->face->isEnabled());

    const int listed = panel->font->findText("Helvetica Neue");
    ASSERT_GE(listed, 0);
    panel->font->setCurrentIndex(listed);
    emit panel->font->activated(listed);
    EXPECT_EQ(title().fontFamily, "Helvetica Neue");
    EXPECT_EQ(title().fontFace, std::nullopt);
    EXPECT_TRUE(title().bold) << "the traits stay";
    EXPECT_GT(panel->face->count(), 1);
    EXPECT_EQ(panel->face->currentText(), "Bold");

    const int italic = panel->face->findText("Italic");
    ASSERT_GE(italic, 0);
    panel->face->setCurrentIndex(italic);
    emit panel->face->activated(italic);
    EXPECT_EQ(title().fontFace, "HelveticaNeue-Italic");
    EXPECT_FALSE(title().bold);
    EXPECT_TRUE(title().italic);
    EXPECT_EQ(history().undoText(), "Change Font Style");
}

TEST_F(TitleFixture, TheFontBoxShowsTheWholeFamilyNameAndTheFaceMenuTheFaceDrawn)
{
    // Listed names, a long one that widens the box, one not installed; the
    // face menu on the member the title is drawn with.
    struct Row {
        const char* family;
        bool bold;
        const char* face; // the menu's selected item; empty for none
    } rows[] = {
        {"Helvetica Neue", true, "Bold"},
        {"Menlo", true, "Bold"},
        {"Avenir Next Condensed", true, "Bold"},
        {"Some Family Not Installed", true, ""},
        // Light, Book, Roman, Medium and Heavy: the plain family is drawn
        // from the regular face, which Book is the first member to name.
        {"Avenir", false, "Book"},
    };
    for (const Row& row : rows) {
        const char* family = row.family;
        SCOPED_TRACE(family);
        setUp([&](TextOverlay& t) {
            t.fontFamily = family;
            t.fontFace.reset();
            t.bold = row.bold;
            t.italic = false;
        });
        TextPanel* panel = titlePanel();
        EXPECT_EQ(panel->face->currentText().toStdString(), row.face);
        if (panel->face->currentIndex() >= 0) {
            const auto shown = draw::Font::withPostScriptName(panel->face->currentData().toString().toStdString(), 12);
            const auto drawn = TextRenderer::font(title(), 12);
            ASSERT_TRUE(shown && drawn);
            EXPECT_EQ(shown->facePostScriptName(), drawn->facePostScriptName()) << "the face shown is the one drawn";
        }
        QComboBox* box = panel->font;
        // The room the box gives its text at the width it is laid out at,
        // once the row has followed the box's new width.
        const auto room = [box] {
            QStyleOptionComboBox shown;
            shown.initFrom(box);
            return box->style()->subControlRect(QStyle::CC_ComboBox, &shown, QStyle::SC_ComboBoxEditField, box).width();
        };
        const int needed = box->fontMetrics().horizontalAdvance(QString::fromUtf8(family));
        const auto fitted = [&] { return box->width() <= std::max(130, box->sizeHint().width()); };
        EXPECT_TRUE(testing::turnUntil([&] { return room() >= needed && fitted(); }))
            << "the name is cut: " << room() << " points for " << needed;
        EXPECT_TRUE(fitted()) << "no wider than it needs past 130: " << box->width();
    }
}

TEST_F(TitleFixture, TitleEditsStoreTheirFormsAndCoalesceDrags)
{
    auto* panel = titlePanel();
    const int start = history().count();
    // Size: a drag is one step; typed values are one step each.
    TitleFixture::drag(*panel->size, 60);
    TitleFixture::drag(*panel->size, 70);
    EXPECT_EQ(history().count(), start + 1);
    EXPECT_NEAR(title().fontSize, 70.0 / 1080, 1e-12);
    type(panel->size, "50");
    type(panel->size, "60");
    EXPECT_EQ(history().count(), start + 3);
    EXPECT_EQ(history().undoText(), "Change Font Size");

    // Opacity: 100 stores none; 50 stores a half.
    pickPreset(panel->titleOpacity, 50);
    EXPECT_EQ(title().opacity, 0.5);
    pickPreset(panel->titleOpacity, 100);
    EXPECT_EQ(title().opacity, std::nullopt);

    // Rotation 0 stores none; Reset centres and straightens.
    type(panel->rotation, "12.34");
    EXPECT_EQ(title().rotation, 12.3);
    type(panel->rotation, "0");
    EXPECT_EQ(title().rotation, std::nullopt);
    setUp([](TextOverlay& t) {
        t.centerX = 0.2;
        t.rotation = 5;
    });
    titlePanel();
    QPushButton* reset = nullptr;
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->text() == "Reset")
            reset = b;
    ASSERT_NE(reset, nullptr);
    reset->click();
    EXPECT_EQ(title().centerX, 0.5);
    EXPECT_EQ(title().rotation, std::nullopt);

    // Timing: a fade longer than the title is cut to it; 0 seconds keeps a frame.
    setUp([](TextOverlay& t) {
        t.duration = 30;
        t.effects.reset();
    });
    panel->fadeIn->box()->click();
    type(panel->fadeIn->field(), "2");
    EXPECT_EQ(title().fadeIn, 30);
    type(panel->duration, "0");
    EXPECT_EQ(title().duration, 1);
    EXPECT_LE(title().fadeIn + title().fadeOut, 1);
    EXPECT_EQ(history().undoText(), "Change Title Timing");
}

TEST_F(TitleFixture, ColoursBoxAndShadowWriteOnlyWhatChanged)
{
    auto* panel = titlePanel();
    EXPECT_FALSE(panel->backgroundCorners->isEnabled()) << "no box, no box settings";
    panel->hasBackground->click();
    EXPECT_EQ(title().backgroundColor, (RGBAColor{0, 0, 0, 0.55}));
    EXPECT_EQ(history().undoText(), "Change Title Background");
    // Changing the corners alone leaves the padding unset.
    type(panel->backgroundCorners, "9");
    EXPECT_NEAR(*title().backgroundCornerRadius, 9.0 / 1080, 1e-12);
    EXPECT_EQ(title().backgroundPadding, std::nullopt);
    const int steps = history().count();
    type(panel->backgroundPadding, QString::number(panel->backgroundPadding->doubleValue()));
    EXPECT_EQ(history().count(), steps) << "the shown default typed again writes nothing";

    // Blur is stored in pixels, not as a share of the frame.
    type(panel->textShadow->field(), "12");
    EXPECT_EQ(title().shadowRadius, 12);
    EXPECT_EQ(title().shadowOffsetY, std::nullopt);

    // No gradient: swapping makes no step. A gradient from the controls'
    // starting values: orange at 90 degrees.
    const int before = history().count();
    QPushButton* swap = nullptr;
    for (QPushButton* b : panel->gradientOptions->findChildren<QPushButton*>())
        if (b->accessibleName() == "Swap Colors")
            swap = b;
    ASSERT_NE(swap, nullptr);
    swap->click();
    EXPECT_EQ(history().count(), before);
    TitleFixture::choose(panel->fillKind, 1);
    ASSERT_TRUE(title().gradient);
    EXPECT_EQ(title().gradient->color, defaultOrangeColor);
    EXPECT_EQ(title().gradient->angle, 90);

    // The knob and the direction buttons set the angle field first.
    panel->gradientKnob->setValue(0);
    emit panel->gradientKnob->sliderMoved(0);
    EXPECT_EQ(title().gradient->angle, 270);
    panel->gradientKnob->setValue(180);
    emit panel->gradientKnob->sliderMoved(180);
    EXPECT_EQ(title().gradient->angle, 90);
    emit panel->gradientDirection->activated(1);
    EXPECT_EQ(title().gradient->angle, 0);
    swap->click();
    EXPECT_EQ(title().color, defaultOrangeColor);
    EXPECT_EQ(title().gradient->color, RGBAColor::white());

    // Choosing 12 from the outline menu is a step without a key; a drag after
    // it starts a coalesced step of its own.
    panel->outline->box()->click();
    EXPECT_NEAR(*title().outlineWidth, 8.0 / 1080, 1e-12) << "switched on at its default";
    now += 10s;
    const int outlined = history().count();
    pickPreset(panel->outline->field(), 12);
    EXPECT_EQ(history().count(), outlined + 1);
    TitleFixture::drag(*panel->outline->field(), 9);
    TitleFixture::drag(*panel->outline->field(), 10);
    EXPECT_EQ(history().count(), outlined + 2);
    EXPECT_NEAR(*title().outlineWidth, 10.0 / 1080, 1e-12);
}

// Numbers shown rounded: a new title's size, 0.098 of the frame, shows as
// 106 pixels, a rotation of 12.34 degrees as 12.3. Dragged away and back to
// what they showed, they are as they were, with no step to undo; a drag that
// passes home and goes on is one step, from where they were.
TEST_F(TitleFixture, ANumberDraggedBackToWhatItShowedLeavesNoStep)
{
    struct Case {
        const char* name;
        std::function<void(TextOverlay&)> setUp;
        std::function<Scrubbable*(TextPanel*)> field;
        QString shown;
    };
    const Case cases[] = {
        {"size", [](TextOverlay& t) { t.fontSize = 0.098; }, [](TextPanel* p) { return p->size; }, "106"},
        {"rotation", [](TextOverlay& t) { t.rotation = 12.34; }, [](TextPanel* p) { return p->rotation; }, "12.3°"},
    };
    for (const Case& c : cases) {
        setUp(c.setUp);
        auto* panel = titlePanel();
        Scrubbable* field = c.field(panel);
        ASSERT_EQ(text(field), c.shown) << c.name;
        const Project before = project();
        const int steps = history().count();

        MouseDrag home(*field);
        home.moveTo(20);
        EXPECT_NE(text(field), c.shown) << c.name;
        home.moveTo(0);
        home.release();
        EXPECT_EQ(text(field), c.shown) << c.name;
        EXPECT_EQ(title().fontSize, before.texts[0].fontSize) << c.name;
        EXPECT_EQ(title().rotation, before.texts[0].rotation) << c.name;
        EXPECT_EQ(project(), before) << c.name;
        EXPECT_EQ(history().count(), steps) << c.name;

        MouseDrag on(*field);
        on.moveTo(20);
        on.moveTo(0);
        on.moveTo(-6);
        on.release();
        EXPECT_NE(text(field), c.shown) << c.name;
        EXPECT_EQ(history().count(), steps + 1) << c.name;
        const Project after = project();
        editor->doc->undo();
        EXPECT_EQ(project(), before) << c.name;
        EXPECT_EQ(text(field), c.shown) << c.name;
        editor->doc->redo();
        EXPECT_EQ(project(), after) << c.name;
        now += 10s;
    }
}

// An edit from elsewhere lands between two moves of a drag of the title's
// size, 105.84 pixels: an import, the background changed under a key of its
// own, a key typed into the very title dragged, or a command as the editor
// commits one, a function of the project (a title added, a clip removed, the
// dragged title moved in time). It stays, a step of its own.
// The drag's step holds the size alone and comes after it, as the drag ended
// after it landed; brought home, the drag leaves no step and the size is
// 105.84 again to the last bit. Undo takes back one thing at a time, and
// Redo to the end comes back to where the user was.
TEST_F(TitleFixture, AnEditLandingDuringADragStaysAStepOfItsOwn)
{
    MediaItem media;
    media.id = UUID::random();
    media.kind = MediaKind::image;
    media.pixelWidth = 640;
    media.pixelHeight = 480;
    const std::string typingKey = "typing-" + sample.title.string();
    struct Edit {
        const char* name;
        QString stepName;
        // Makes the edit as its part of the application does.
        std::function<void(TitleFixture&)> land;
        // What it changes, worked out on the project.
        std::function<void(Project&)> change;
    };
    // A command, as the editor's commands are made: on whichever project
    // the document gives it.
    const auto command = [](TitleFixture& f, const QString& name, const std::function<void(Project&)>& change) {
        f.editor->doc->perform([&](const Project& p) {
            Project made = p;
            change(made);
            return std::optional(ProjectDocument::Made{made, name});
        });
    };
    const TextOverlay added = TextOverlay::make(UUID::random(), 30, 60, "Added");
    const auto addTitle = [&](Project& p) { p.texts.append(added); };
    const auto removeClip = [&](Project& p) {
        const Project was = p;
        p.removeClip(sample.stillClip);
        p.followConnections(was);
    };
    const auto moveTitle = [](Project& p) { p.texts.editAt(0).start += 15; };
    const Edit edits[] = {
        {"a title added by a command", "Add Title", [&](TitleFixture& f) { command(f, "Add Title", addTitle); },
         addTitle},
        {"a clip removed by a command", "Delete", [&](TitleFixture& f) { command(f, "Delete", removeClip); },
         removeClip},
        {"the title moved by a command", "Move Title",
         [&](TitleFixture& f) { command(f, "Move Title", moveTitle); }, moveTitle},
        {"an import", "Import Media",
         [&](TitleFixture& f) {
             f.editor->doc->edit("Import Media", std::nullopt, [&](Project& p) { p.media.append(media); });
         },
         [&](Project& p) { p.media.append(media); }},
        {"the background under its key", "Change Background",
         [](TitleFixture& f) {
             const RGBAColor c = f.project().backgroundColor;
             f.editor->doc->editBackgroundColor("Change Background", "background", c.r + 0.25, c.g, c.b, c.a);
         },
         [](Project& p) { p.backgroundColor.r += 0.25; }},
        {"a key typed into the title", "Edit Title Text",
         [&](TitleFixture& f) {
             f.editor->doc->beginTyping({f.sample.title, f.title().string, typingKey, "Edit Title Text"});
             f.editor->doc->edit("Edit Title Text", typingKey, [](Project& p) { p.texts.editAt(0).string += "!"; });
         },
         [](Project& p) { p.texts.editAt(0).string += "!"; }},
    };
    for (const Edit& e : edits) {
        for (const bool home : {true, false}) {
            const std::string what = std::string(e.name) + (home ? ", the drag brought home" : ", the drag let go");
            setUp([](TextOverlay& t) { t.fontSize = 0.098; });
            auto* panel = titlePanel();
            ASSERT_EQ(text(panel->size), "106") << what;
            const Project before = project();
            const int steps = history().count();
            Project landed = before;
            e.change(landed);

            MouseDrag mouse(*panel->size);
            mouse.moveTo(20);
            e.land(*this);
            mouse.moveTo(10);
            mouse.moveTo(home ? 0 : 40);
            mouse.release();
            editor->doc->endTyping();

            if (home) {
                EXPECT_EQ(title().fontSize, 0.098) << what;
                EXPECT_EQ(project(), landed) << what;
                EXPECT_EQ(history().count(), steps + 1) << what;
                EXPECT_EQ(history().undoText(), e.stepName) << what;
                editor->doc->undo();
                EXPECT_EQ(project(), before) << what;
                editor->doc->redo();
                EXPECT_EQ(project(), landed) << what;
                EXPECT_FALSE(history().canRedo()) << what;
                continue;
            }
            const double size = title().fontSize;
            EXPECT_NEAR(size * 1080, 146, 0.5) << what;
            Project dragged = landed;
            dragged.texts.editAt(0).fontSize = size;
            EXPECT_EQ(project(), dragged) << what;
            EXPECT_EQ(history().count(), steps + 2) << what;
            if (history().count() != steps + 2)
                continue;
            EXPECT_EQ(history().undoText(), "Change Font Size") << what;
            editor->doc->undo();
            EXPECT_EQ(project(), landed) << what << ": the drag taken back, the edit kept";
            EXPECT_EQ(text(panel->size), "106") << what;
            editor->doc->undo();
            EXPECT_EQ(project(), before) << what;
            editor->doc->redo();
            editor->doc->redo();
            EXPECT_EQ(project(), dragged) << what;
            EXPECT_FALSE(history().canRedo()) << what;
        }
    }
}

// A drag is one step from its press to its release, and the next drag,
// however soon after, another: two drags of the size let go 0.3 s apart
// are taken back one at a time.
TEST_F(TitleFixture, TwoDragsOfOneNumberAreTwoStepsHoweverClose)
{
    setUp([](TextOverlay& t) { t.fontSize = 0.098; });
    auto* panel = titlePanel();
    const Project before = project();
    const int steps = history().count();

    MouseDrag first(*panel->size);
    first.moveTo(20);
    first.release();
    const Project between = project();
    const QString shownBetween = text(panel->size);
    now += 300ms;
    MouseDrag second(*panel->size);
    second.moveTo(20);
    second.release();
    const Project after = project();
    EXPECT_NE(between, before);
    EXPECT_NE(after, between);
    ASSERT_EQ(history().count(), steps + 2);

    editor->doc->undo();
    EXPECT_EQ(project(), between);
    EXPECT_EQ(text(panel->size), shownBetween);
    editor->doc->undo();
    EXPECT_EQ(project(), before);
    editor->doc->redo();
    editor->doc->redo();
    EXPECT_EQ(project(), after);
}

// The title's popovers have the keyboard while they are open, a popup
// (rotation, timing) or a window of its own (the style pill's); the window's
// Undo and Redo reach the project through them all the same, and the
// popover's field shows the value they leave.
TEST_F(TitleFixture, UndoAndRedoReachTheProjectThroughAnOpenPopover)
{
    // The window's Undo and Redo, on the keys the editor's menu gives them.
    QAction undo(QStringLiteral("Undo"), &window);
    undo.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QObject::connect(&undo, &QAction::triggered, [this] { editor->doc->undo(); });
    QAction redo(QStringLiteral("Redo"), &window);
    redo.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    QObject::connect(&redo, &QAction::triggered, [this] { editor->doc->redo(); });
    window.addActions({&undo, &redo});

    struct Case {
        const char* name;
        QPushButton* TextPanel::*button;
        std::function<Scrubbable*(TextPanel*)> field;
    };
    const Case cases[] = {
        {"rotation", &TextPanel::rotationButton, [](TextPanel* p) { return p->rotation; }},
        {"style", &TextPanel::colorsButton, [](TextPanel* p) { return p->titleOpacity; }},
        {"timing", &TextPanel::timingButton, [](TextPanel* p) { return p->duration; }},
    };
    for (const Case& c : cases) {
        auto* panel = titlePanel();
        (panel->*c.button)->click();
        Scrubbable* field = c.field(panel);
        auto* popover = qobject_cast<OptionsPopover*>(dynamic_cast<QWidget*>(field)->window());
        ASSERT_NE(popover, nullptr) << c.name;
        ASSERT_TRUE(popover->isVisible()) << c.name;
        ASSERT_TRUE(QApplication::activePopupWidget() == popover || QTest::qWaitForWindowActive(popover))
            << c.name << ": the keys go to the popover";
        const QString shown = text(field);
        const Project before = project();

        MouseDrag mouse(*field);
        mouse.moveTo(-20);
        mouse.release();
        const QString dragged = text(field);
        const Project after = project();
        ASSERT_NE(after, before) << c.name;

        const auto press = [&](Qt::KeyboardModifiers modifiers) {
            QTest::keyClick(popover->focusWidget() ? popover->focusWidget() : popover, Qt::Key_Z, modifiers);
        };
        press(Qt::ControlModifier);
        EXPECT_EQ(project(), before) << c.name;
        EXPECT_EQ(text(field), shown) << c.name;
        press(Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(project(), after) << c.name;
        EXPECT_EQ(text(field), dragged) << c.name;
        popover->close();
        now += 10s;
    }
}

// A drag of the title's size (105.84 pixels, shown as 106) or rotation
// (12.34°, shown as 12.3) with, in a seeded random order between its moves,
// what else may happen meanwhile: edits landing (an import, the background
// under its key), commands committed as the editor commits them (a title
// added, a clip removed, the title moved in time), Undo and Redo, the press
// released on the number or on another window, a number typed between
// presses, and a new press. After every event the history is one chain that
// holds the project, and the field shows what the project holds; a drag
// brought home leaves no step of its own done (one an Undo took back stays
// for Redo) and, unless an Undo or a Redo took back what it began from, the
// very value it began with. At the end Undo to the start and Redo as far back
// come to where the user was, and a number typed into the field is what the
// project holds.
TEST_F(TitleFixture, ADragStaysItsOwnStepWhateverLandsDuringItInAnyOrder)
{
    struct Field {
        const char* name;
        QString actionName;
        bool inPopover;
        std::function<Scrubbable*(TextPanel*)> field;
        // The project's value of it, and the text the panel shows for that.
        std::function<std::optional<double>(const TextOverlay&)> value;
        std::function<QString(Scrubbable*, const TextOverlay&)> shows;
    };
    const Field fields[] = {
        {"size", QStringLiteral("Change Font Size"), false, [](TextPanel* p) { return p->size; },
         [](const TextOverlay& t) { return std::optional(t.fontSize); },
         [](Scrubbable* f, const TextOverlay& t) { return f->format(std::round(t.fontSize * 1080)); }},
        {"rotation", QStringLiteral("Rotate Title"), true, [](TextPanel* p) { return p->rotation; },
         [](const TextOverlay& t) { return t.rotation; },
         [](Scrubbable* f, const TextOverlay& t) { return f->format(t.rotation.value_or(0)); }},
    };
    QWidget otherWindow;
    otherWindow.resize(200, 100);
    otherWindow.show();
    for (const Field& f : fields) {
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            const std::string run = std::string(f.name) + ", seed " + std::to_string(seed);
            setUp([](TextOverlay& t) {
                t.fontSize = 0.098;
                t.rotation = 12.34;
            });
            TextPanel* panel = titlePanel();
            if (f.inPopover)
                panel->rotationButton->click();
            Scrubbable* field = f.field(panel);
            std::uint64_t draw = 0;
            const auto random = [&] { return seededRandoms(seed, draw++); };

            std::optional<MouseDrag> mouse;
            std::optional<double> began;
            bool walked = false;
            std::uint64_t lastSerialBefore = 0;
            const auto press = [&] {
                mouse.emplace(*field);
                began = f.value(title());
                walked = false;
                lastSerialBefore = 0;
                for (const auto& step : history().steps())
                    lastSerialBefore = std::max(lastSerialBefore, step.serial);
            };
            const auto whole = [&](const QString& name, const std::function<void(Project&)>& change) {
                editor->doc->perform([&](const Project& p) {
                    Project made = p;
                    change(made);
                    return std::optional(ProjectDocument::Made{made, name});
                });
            };

            for (int event = 0; event < 80; ++event) {
                const double pick = random();
                std::string what;
                bool home = false;
                if (pick < 0.4) {
                    if (!mouse)
                        press();
                    const double r = random();
                    const int height = r < 0.25 ? 0 : int(r * 60) - 30;
                    home = height == 0;
                    what = "move to " + std::to_string(height);
                    mouse->moveTo(height);
                } else if (pick < 0.45) {
                    what = "an import";
                    MediaItem media;
                    media.id = UUID::random();
                    media.kind = MediaKind::image;
                    media.pixelWidth = 64;
                    media.pixelHeight = 36;
                    editor->doc->edit("Import Media", std::nullopt, [&](Project& p) { p.media.append(media); });
                } else if (pick < 0.5) {
                    what = "the background";
                    const RGBAColor c = project().backgroundColor;
                    editor->doc->editBackgroundColor("Change Background", "background", std::fmod(c.r + 0.125, 1), c.g,
                                                     c.b, c.a);
                } else if (pick < 0.54) {
                    what = "a title added";
                    whole("Add Title",
                          [](Project& p) { p.texts.append(TextOverlay::make(UUID::random(), 30, 60, "Added")); });
                } else if (pick < 0.58) {
                    what = "a clip removed";
                    whole("Delete", [](Project& p) {
                        if (p.clips.isEmpty())
                            return;
                        const Project was = p;
                        p.removeClip(p.clips[0].id);
                        p.followConnections(was);
                    });
                } else if (pick < 0.62) {
                    what = "the title moved";
                    whole("Move Title", [](Project& p) { p.texts.editAt(0).start += 15; });
                } else if (pick < 0.72) {
                    what = "undo";
                    editor->doc->undo();
                    walked = true;
                } else if (pick < 0.78) {
                    what = "redo";
                    editor->doc->redo();
                    walked = true;
                } else if (pick < 0.82) {
                    // Typed between presses: what the project then holds,
                    // whatever a press before it left undone.
                    if (mouse)
                        continue;
                    const int typed = 20 + int(random() * 100);
                    what = "typed " + std::to_string(typed);
                    auto* widget = dynamic_cast<QWidget*>(field);
                    type(widget, QString::number(typed));
                    widget->clearFocus();
                    ASSERT_EQ(f.value(title()), f.inPopover ? double(typed) : double(typed) / 1080)
                        << run << ", event " << event << " (" << what << ")";
                } else if (pick < 0.9) {
                    what = "released";
                    if (mouse)
                        mouse->release();
                    mouse.reset();
                    // A press without a drag starts typing: the user leaves the field.
                    if (field->isEditing())
                        dynamic_cast<QWidget*>(field)->clearFocus();
                } else {
                    what = "released on another window";
                    if (mouse)
                        QTest::mouseRelease(&otherWindow, Qt::LeftButton, {}, QPoint(10, 10));
                    mouse.reset();
                }
                now += std::chrono::milliseconds(int(random() * 5000));
                const std::string at = run + ", event " + std::to_string(event) + " (" + what + ")";

                const int done = history().index();
                if (done > 0) {
                    ASSERT_EQ(project(), history().step(done - 1).after) << at;
                }
                if (done < history().count()) {
                    ASSERT_EQ(project(), history().step(done).before) << at;
                }
                for (int i = 1; i < history().count(); ++i)
                    ASSERT_EQ(history().step(i).before, history().step(i - 1).after) << at << ", step " << i;
                ASSERT_EQ(text(field), f.shows(field, title())) << at << ": the field shows what the project holds";
                if (!home || !mouse)
                    continue;
                for (int i = 0; i < history().index(); ++i)
                    EXPECT_FALSE(history().step(i).serial > lastSerialBefore && history().step(i).name == f.actionName)
                        << at << ": home, the drag leaves no step of its own";
                if (!walked) {
                    ASSERT_EQ(f.value(title()), began) << at << ": home, the value it began with";
                }
            }
            if (mouse)
                mouse->release();
            if (field->isEditing())
                dynamic_cast<QWidget*>(field)->clearFocus();
            const Project reached = project();
            const int done = history().index();
            while (history().canUndo())
                editor->doc->undo();
            for (int i = 0; i < done; ++i)
                editor->doc->redo();
            EXPECT_EQ(project(), reached) << run << ": Undo and Redo come back to where the user was";

            now += 10s;
            auto* widget = dynamic_cast<QWidget*>(field);
            type(widget, "45");
            EXPECT_EQ(f.value(title()), f.inPopover ? 45.0 : 45.0 / 1080) << run << ": typed after the drags";
            widget->clearFocus();
            if (f.inPopover)
                widget->window()->close();
            QApplication::setActiveWindow(&window);
            now += 10s;
        }
    }
}

// Undo reaches past a drag to the number typed before its press: the drag
// then brought home shows what the project holds, the size before the typed
// one, and sets nothing.
TEST_F(TitleFixture, ADragBroughtHomeAfterAnUndoShowsWhatTheProjectHolds)
{
    setUp([](TextOverlay& t) { t.fontSize = 0.098; });
    auto* panel = titlePanel();
    const Project before = project();
    type(panel->size, "80");
    const Project typed = project();
    ASSERT_EQ(text(panel->size), "80");
    now += 10s;

    MouseDrag mouse(*panel->size);
    mouse.moveTo(20);
    EXPECT_EQ(text(panel->size), "100");
    editor->doc->undo();
    EXPECT_EQ(project(), typed);
    editor->doc->undo();
    EXPECT_EQ(project(), before);
    EXPECT_EQ(text(panel->size), "106");
    mouse.moveTo(0);
    EXPECT_EQ(project(), before);
    EXPECT_EQ(text(panel->size), "106") << "home, the field shows what the project holds";
    mouse.release();
    EXPECT_EQ(history().index(), history().count() - 2) << "the typed size and the drag wait for Redo";
}

// A press on a number ends however it ends, not only by its release on the
// number: the release landing on another window, the field hidden or
// disabled, its window deactivated, its popover closed, a move that comes
// with the button up. The drag's step stays as it was left, and a number
// typed into the field afterwards is what the project holds, never the old
// drag's value set again over it.
TEST_F(TitleFixture, APressEndsHoweverItEnds)
{
    QWidget otherWindow;
    otherWindow.resize(200, 100);
    otherWindow.show();
    struct Case {
        const char* name;
        bool rotation; // the rotation in its popover, else the size
        std::function<void(QWidget& field, QWidget& otherWindow)> end, restore;
    };
    const auto none = [](QWidget&, QWidget&) {};
    const Case cases[] = {
        {"the release landing on another window", false,
         [](QWidget&, QWidget& other) { QTest::mouseRelease(&other, Qt::LeftButton, {}, QPoint(10, 10)); }, none},
        {"the release landing on another window, over the popover", true,
         [](QWidget&, QWidget& other) { QTest::mouseRelease(&other, Qt::LeftButton, {}, QPoint(10, 10)); }, none},
        {"the field hidden", false, [](QWidget& field, QWidget&) { field.hide(); },
         [](QWidget& field, QWidget&) { field.show(); }},
        {"the field disabled", false, [](QWidget& field, QWidget&) { field.setEnabled(false); },
         [](QWidget& field, QWidget&) { field.setEnabled(true); }},
        {"the window deactivated", false,
         [](QWidget&, QWidget& other) { QApplication::setActiveWindow(&other); },
         [](QWidget& field, QWidget&) { QApplication::setActiveWindow(field.window()); }},
        {"the popover closed", true, [](QWidget& field, QWidget&) { field.window()->close(); }, none},
        {"a move with the button up", false,
         [](QWidget& field, QWidget&) {
             QWidget* target = field.findChild<ScrubArea*>() ? static_cast<QWidget*>(field.findChild<ScrubArea*>())
                                                             : &field;
             const QPointF at(5, 150);
             QMouseEvent move(QEvent::MouseMove, at, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
             QApplication::sendEvent(target, &move);
         },
         none},
    };
    for (const Case& c : cases) {
        setUp([](TextOverlay& t) {
            t.fontSize = 0.098;
            t.rotation = 12.34;
        });
        TextPanel* panel = titlePanel();
        if (c.rotation)
            panel->rotationButton->click();
        Scrubbable* field = c.rotation ? static_cast<Scrubbable*>(panel->rotation) : panel->size;
        auto* widget = dynamic_cast<QWidget*>(field);
        ASSERT_TRUE(widget->isVisible()) << c.name;
        const Project before = project();
        const int steps = history().index();

        MouseDrag mouse(*field);
        mouse.moveTo(20);
        const Project dragged = project();
        ASSERT_NE(dragged, before) << c.name;
        c.end(*widget, otherWindow);
        c.restore(*widget, otherWindow);
        EXPECT_EQ(project(), dragged) << c.name << ": the drag's step stays as it was left";
        EXPECT_FALSE(field->isEditing()) << c.name << ": a press that ended elsewhere types nothing";

        if (c.rotation && !widget->isVisible())
            panel->rotationButton->click();
        ASSERT_TRUE(widget->isVisible()) << c.name;
        now += 1s;
        type(widget, c.rotation ? "45" : "80");
        if (c.rotation)
            EXPECT_EQ(title().rotation, 45.0) << c.name;
        else
            EXPECT_EQ(title().fontSize, 80.0 / 1080) << c.name;
        EXPECT_EQ(text(field), c.rotation ? QStringLiteral("45.0°") : QStringLiteral("80")) << c.name;
        EXPECT_EQ(history().index(), steps + 2) << c.name;
        editor->doc->undo();
        EXPECT_EQ(project(), dragged) << c.name;
        editor->doc->undo();
        EXPECT_EQ(project(), before) << c.name;
        // Opened again, the popover must not give the field the keys.
        widget->clearFocus();
        if (c.rotation)
            widget->window()->close();
        QApplication::setActiveWindow(&window);
        now += 10s;
    }
}

TEST_F(TitleFixture, DraggingSizeMarksTheTitleLive)
{
    auto* panel = titlePanel();
    panel->size->onScrubBegan();
    TitleFixture::drag(*panel->size, 90);
    panel->size->onScrubEnded();
    EXPECT_EQ(editor->liveTitles, (std::vector<std::optional<UUID>>{sample.title}));
    EXPECT_EQ(editor->lingered, std::vector<UUID>{sample.title});
    EXPECT_EQ(panel->shadowX->onScrubBegan, nullptr) << "the shadow offsets do not mark it live";
}

} // namespace
} // namespace titleTests
} // namespace ravelmoss
