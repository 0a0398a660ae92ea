// The fields of the panels that change how long an item is, or where it
// starts: whatever is typed or dragged, the project keeps its own rules, no
// two items overlapping on one row above all, however full the rows are.

#include "InspectorFixture.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/document/ProjectPackage.h"
#include "Ravelmoss/inspector/ClipPanel.h"
#include "Ravelmoss/inspector/EffectPanel.h"
#include "Ravelmoss/inspector/TextPanel.h"
#include "Ravelmoss/inspector/TransitionPanel.h"
#include "core/model/ProjectConsistency.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace ravelmoss {
namespace spanTests {
namespace {

using namespace std::chrono_literals;
using testing::InspectorFixture;
using testing::SampleProject;
using Kind = InspectedItem::Kind;

std::string problems(const Project& project)
{
    std::string text;
    for (const std::string& problem : checkConsistency(project))
        text += problem + "\n";
    return text;
}

std::vector<std::int64_t> layerRows(const Project& project)
{
    std::vector<std::int64_t> rows;
    for (const LayerItem& item : project.layerItems())
        rows.push_back(item.row);
    return rows;
}

// The sample project with an item right after each one the table changes,
// on the same row, touching it: any item made longer runs into it, and any
// clip of the main row made shorter pulls the overlays of the clips after
// it onto the ones before.
// Rows: 0 the effect layers, 1 the overlays, 2 the titles.
// Main row: A [0, 120) wipe of 30, B [90, 180), the held frame [180, 225),
// the still [225, 285).
struct Crowded : SampleProject {
    UUID nextTitle = UUID::random(), nextLayer = UUID::random(), nextAudio = UUID::random();
    UUID overB = UUID::random(), overHeld = UUID::random(), overStill = UUID::random();
    UUID held = UUID::random();

    Crowded()
    {
        Clip frozen(held, video, 200, 45);
        frozen.freezeFrame = true;
        frozen.muted = true;
        project.clips.insert(2, frozen);

        TextOverlay next = TextOverlay::make(nextTitle, 120, 120, "Next");
        next.row = 2;
        project.texts.append(next);
        EffectLayer layer = EffectLayer::make(nextLayer, 120, 80, project.effects[0].effect);
        layer.row = 0;
        project.effects.append(layer);
        // Over B (the last clip covering frame 100), the held frame and the still.
        project.overlays.append(OverlayClip(overB, video, 0, 90, 100, 1, OverlayFrame{0.3, 0.3, 0.35}));
        project.overlays.append(OverlayClip(overHeld, video, 0, 90, 190, 1, OverlayFrame{0.3, 0.7, 0.35}));
        project.overlays.append(OverlayClip(overStill, video, 0, 60, 280, 1, OverlayFrame{0.7, 0.3, 0.35}));
        project.audioClips.append(AudioClip(nextAudio, music, 150, 90, 150, 0, AudioRole::music));
        project.reconnectItems();
    }
};

struct SpanCase {
    const char* name;
    Kind kind;
    UUID Crowded::*id;
    InspectorEditor::ClipTool tool;
    std::function<ScrubbableComboBox*(InspectorPanel*)> field;
    QString typed;
    // What the typed value sets, read back from the project.
    std::function<std::int64_t(const Project&)> result;
    std::int64_t expected;
    // The changed item is a layer, whose row no shorter length needs to leave.
    bool layer;
    // Dragging up makes the item longer.
    bool upIsLonger = true;
};

// Named, not dumped as bytes, when a case fails.
void PrintTo(const SpanCase& c, std::ostream* out) { *out << c.name; }

std::int64_t titleLength(const Project& p) { return p.texts[0].duration; }
std::int64_t layerLength(const Project& p) { return p.effects[0].duration; }
std::int64_t clipLength(const Project& p, std::size_t i) { return p.clips[i].duration; }

const std::vector<SpanCase>& spanCases()
{
    const auto textDuration = [](InspectorPanel* p) { return static_cast<TextPanel*>(p)->duration; };
    const auto effectDuration = [](InspectorPanel* p) { return static_cast<EffectPanel*>(p)->duration; };
    const auto speed = [](InspectorPanel* p) { return static_cast<ClipPanel*>(p)->speed; };
    const auto freeze = [](InspectorPanel* p) { return static_cast<ClipPanel*>(p)->freezeDuration; };
    const auto transition = [](InspectorPanel* p) { return static_cast<TransitionPanel*>(p)->durationField; };
    using Tool = InspectorEditor::ClipTool;
    static const std::vector<SpanCase> cases{
        {"title duration", Kind::text, &Crowded::title, Tool::crop, textDuration, "30", titleLength, 900, true},
        {"title duration of one frame", Kind::text, &Crowded::title, Tool::crop, textDuration, "0", titleLength, 1,
         true},
        {"effect duration", Kind::effect, &Crowded::layer, Tool::crop, effectDuration, "30", layerLength, 900, true},
        {"clip slowed", Kind::clip, &Crowded::clipA, Tool::speed, speed, "25",
         [](const Project& p) { return clipLength(p, 0); }, 480, false, false},
        {"clip sped up", Kind::clip, &Crowded::clipA, Tool::speed, speed, "400",
         [](const Project& p) { return clipLength(p, 0); }, 30, false, false},
        {"second clip sped up", Kind::clip, &Crowded::clipB, Tool::speed, speed, "2000",
         [](const Project& p) { return clipLength(p, 1); }, 5, false, false},
        {"held frame lengthened", Kind::clip, &Crowded::held, Tool::speed, freeze, "10",
         [](const Project& p) { return clipLength(p, 2); }, 300, false},
        {"held frame shortened", Kind::clip, &Crowded::held, Tool::speed, freeze, "0",
         [](const Project& p) { return clipLength(p, 2); }, 1, false},
        {"transition lengthened", Kind::transition, &Crowded::clipA, Tool::crop, transition, "3",
         [](const Project& p) { return p.clips[0].transitionOut->duration; }, 90, false},
    };
    return cases;
}

struct EverySpanField : InspectorFixture, ::testing::WithParamInterface<SpanCase> {
    Crowded crowded;

    EverySpanField() { editor->doc->setInitialProject(crowded.project); }

    ScrubbableComboBox* open()
    {
        const SpanCase& c = GetParam();
        editor->clip = c.tool;
        editor->selected = {InspectedItem{c.kind, crowded.*c.id}};
        inspector->refresh();
        InspectorPanel* panel = inspector->panel();
        EXPECT_NE(panel, nullptr);
        return panel ? c.field(panel) : nullptr;
    }
};

TEST_P(EverySpanField, TypedKeepsEveryRowFreeOfOverlapsAndUndoes)
{
    const SpanCase& c = GetParam();
    ASSERT_EQ(problems(project()), "") << "the crowded project starts consistent";
    const Project before = project();
    ScrubbableComboBox* field = open();
    ASSERT_NE(field, nullptr);

    type(field, c.typed);
    EXPECT_EQ(c.result(project()), c.expected) << "the field set what was typed";
    EXPECT_EQ(problems(project()), "");
    EXPECT_EQ(history().count(), 1);
    editor->doc->undo();
    EXPECT_TRUE(project() == before);
    editor->doc->redo();
    EXPECT_EQ(c.result(project()), c.expected);
    EXPECT_EQ(problems(project()), "");
}

// A drag goes far out and back: every move is made from the project the drag
// began on, so a shorter length puts a layer back on the row it left, home
// leaves the project as it was, and the drag is one step.
TEST_P(EverySpanField, DraggedKeepsEveryRowFreeOfOverlapsAndComesHome)
{
    const SpanCase& c = GetParam();
    const Project before = project();
    ScrubbableComboBox* field = open();
    ASSERT_NE(field, nullptr);
    const double longer = c.upIsLonger ? 200 : -200;

    MouseDrag mouse(*field);
    mouse.moveTo(longer);
    EXPECT_NE(project(), before) << "the drag changed the project";
    EXPECT_EQ(problems(project()), "") << "made longer";
    now += 4s;
    mouse.moveTo(-longer / 10);
    EXPECT_EQ(problems(project()), "") << "made shorter";
    if (c.layer) {
        EXPECT_EQ(layerRows(project()), layerRows(before)) << "shorter, the layer is back on its own row";
    }
    mouse.moveTo(-longer);
    EXPECT_EQ(problems(project()), "") << "made shortest";
    mouse.moveTo(0);
    EXPECT_TRUE(project() == before) << "home, the project is as it was";
    EXPECT_EQ(history().count(), 0);
    mouse.moveTo(longer);
    mouse.release();
    EXPECT_EQ(problems(project()), "");
    EXPECT_EQ(history().count(), 1);
    const Project after = project();
    editor->doc->undo();
    EXPECT_TRUE(project() == before);
    editor->doc->redo();
    EXPECT_TRUE(project() == after);
}

INSTANTIATE_TEST_SUITE_P(Inspector, EverySpanField, ::testing::ValuesIn(spanCases()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

// Two titles on one row, frames 0–120 and 150–270, the first given 30 s:
// it keeps its start and takes the length, on a row of its own, and the
// package written holds no overlap.
TEST_F(InspectorFixture, ATitleMadeLongerThanTheGapAfterItIsSavedOnARowOfItsOwn)
{
    const UUID second = UUID::random();
    editor->doc->edit("Set up", std::nullopt, [&](Project& p) {
        TextOverlay& first = p.texts.editAt(0);
        first.row = 0;
        first.effects.reset();
        TextOverlay next = TextOverlay::make(second, 150, 120, "After");
        next.row = 0;
        p.texts.append(next);
        p.effects = {};
        p.overlays = {};
    });
    ASSERT_EQ(problems(project()), "");
    now += 10s;
    auto* panel = select<TextPanel>(Kind::text, sample.title);
    type(panel->duration, "30");

    const TextOverlay& first = *std::find_if(project().texts.begin(), project().texts.end(),
                                             [&](const TextOverlay& t) { return t.id == sample.title; });
    const TextOverlay& next = *std::find_if(project().texts.begin(), project().texts.end(),
                                            [&](const TextOverlay& t) { return t.id == second; });
    EXPECT_EQ(first.start, 0);
    EXPECT_EQ(first.duration, 900);
    EXPECT_EQ(next.start, 150);
    EXPECT_EQ(next.duration, 120);
    EXPECT_NE(first.row, next.row);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString package = folder.filePath(QStringLiteral("Titles.ravelmoss"));
    const auto failure = editor->doc->save(package);
    ASSERT_FALSE(failure) << failure->message();
    const auto read = readProjectPackage(package.toStdString());
    ASSERT_TRUE(read);
    EXPECT_EQ(problems(*read), "");
    EXPECT_EQ(read->texts.size(), 2u);
}

} // namespace
} // namespace spanTests
} // namespace ravelmoss
