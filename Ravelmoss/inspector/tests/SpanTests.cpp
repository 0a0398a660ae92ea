// The fields of the panels that change how long an item is, or where it
// starts: whatever is typed or dragged, the project keeps its own rules, no
// two items overlapping on one row above all, however full the rows are.

#include "InspectorFixture.h"

#include "Ravelmoss/controls/ScrubbableComboBox.h"
#include "Ravelmoss/document/ProjectPackage.h"
#include "Ravelmoss/document/testing/ProjectChecks.h"
#include "Ravelmoss/editor/EditorCommands.h"
#include "Ravelmoss/inspector/ClipPanel.h"
#include "Ravelmoss/inspector/EffectPanel.h"
#include "Ravelmoss/inspector/TextPanel.h"
#include "Ravelmoss/inspector/TransitionPanel.h"
#include "core/model/ProjectCommit.h"
#include "core/model/ProjectConsistency.h"
#include "core/model/TitlePreset.h"
#include "base/SplitMix.h"

#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace ravelmoss {
namespace spanTests {
namespace {

using namespace std::chrono_literals;
using testing::InspectorFixture;
using testing::SampleProject;
using testing::linesThatDiffer;
using testing::problems;
using testing::problemsInHistory;
using Kind = InspectedItem::Kind;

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

const std::vector<SpanCase>& lengthDrags()
{
    static const std::vector<SpanCase> cases = [] {
        std::vector<SpanCase> chosen;
        for (const SpanCase& c : spanCases())
            for (const std::string name : {"title duration", "effect duration", "clip slowed", "held frame lengthened"})
                if (c.name == name)
                    chosen.push_back(c);
        return chosen;
    }();
    return cases;
}

// A command of the editor's as it commits one, made on whichever project
// the document gives it; `select` picks its items there, as the user picked
// them on the project shown.
using Select = std::function<SelectionSet(const Project&)>;
using Make = std::function<EditorEdit(const EditorCommands&, const SelectionSet&)>;
std::optional<Project> made(const Project& project, const Select& select, std::int64_t playhead, const Make& make)
{
    const SelectionSet chosen = select(project);
    return make(EditorCommands(project, chosen, playhead), chosen).project;
}

struct LengthDragged : InspectorFixture, ::testing::WithParamInterface<SpanCase> {
    Crowded crowded;

    LengthDragged() { editor->clip = GetParam().tool; }
};

// An item's length dragged while, in a seeded random order, the commands
// that open and renumber rows or move clips land: a title added, the dragged
// item or another duplicated, deleted or split, a clip moved or given a held
// frame, media imported; with Undo, Redo and releases between. After every
// event every project the history can reach keeps the project's rules, a
// command is one step of its own that makes of the project shown what it
// makes once the press has ended, and a drag brought home leaves the project
// the same commands make without it, unless one of them read what it changes
// and so closed its step.
TEST_P(LengthDragged, EveryProjectTheHistoryReachesKeepsTheRulesWhateverLandsMeanwhile)
{
    const SpanCase& c = GetParam();
    const UUID dragged = crowded.*c.id;
    const double longer = c.upIsLonger ? 1 : -1;
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        const std::string run = std::string(c.name) + ", seed " + std::to_string(seed);
        openProject(crowded.project);
        std::uint64_t draw = 0;
        const auto random = [&] { return seededRandoms(seed, draw++); };
        const auto pick = [&](std::size_t count) { return std::size_t(random() * double(count)); };

        std::optional<MouseDrag> mouse;
        QPointer<ScrubbableComboBox> pressed;
        // What the field showed at the press: back to it, the drag is home.
        QString shownAtPress;
        // The project the commands of this press make without the drag, and
        // whether Undo or Redo took it elsewhere.
        std::optional<Project> alone;
        const auto letGo = [&] {
            if (mouse && pressed)
                mouse->release();
            mouse.reset();
            alone.reset();
            if (pressed && pressed->hasFocus())
                elsewhere->setFocus(Qt::TabFocusReason);
        };

        for (int event = 0; event < 70; ++event) {
            const double p = random();
            const Project shownBefore = project();
            const bool homeBefore = mouse && pressed && pressed->currentText() == shownAtPress;
            std::string what, stepName = "Command";
            std::optional<std::pair<Select, Make>> command;
            std::function<void(Project&)> landing;
            std::int64_t playhead = std::int64_t(random() * double(std::max<std::int64_t>(project().totalFrames(), 1)));
            // An item of the project shown, by its place, found again by
            // that place on the project a command is made on.
            const auto anyItem = [&](std::size_t place) -> Select {
                return [place](const Project& on) {
                    std::vector<Selection> items;
                    for (const Clip& clip : on.clips)
                        items.push_back(Selection::clip(clip.id));
                    for (const TextOverlay& title : on.texts)
                        items.push_back(Selection::text(title.id));
                    for (const EffectLayer& layer : on.effects)
                        items.push_back(Selection::effect(layer.id));
                    for (const OverlayClip& overlay : on.overlays)
                        items.push_back(Selection::overlay(overlay.id));
                    return items.empty() ? SelectionSet{} : SelectionSet{items[place % items.size()]};
                };
            };
            const Select theDragged = [dragged, kind = c.kind](const Project&) {
                return SelectionSet{kind == Kind::text     ? Selection::text(dragged)
                                    : kind == Kind::effect ? Selection::effect(dragged)
                                                           : Selection::clip(dragged)};
            };
            const Select nothing = [](const Project&) { return SelectionSet{}; };

            if (p < 0.36) {
                if (!mouse) {
                    editor->selected = {InspectedItem{c.kind, dragged}};
                    inspector->refresh();
                    InspectorPanel* panel = inspector->panel();
                    ScrubbableComboBox* field = panel ? c.field(panel) : nullptr;
                    if (!field || !field->isEnabled())
                        continue;
                    pressed = field;
                    shownAtPress = field->currentText();
                    mouse.emplace(*field);
                    alone = project();
                }
                const double r = random();
                const int height = r < 0.25 ? 0 : int(longer * (r - 0.5) * 300);
                what = "move to " + std::to_string(height);
                if (pressed)
                    mouse->moveTo(height);
            } else if (p < 0.41) {
                what = "released";
                letGo();
            } else if (p < 0.47) {
                what = "a title added";
                const std::int64_t at = playhead;
                command = {nothing, [at](const EditorCommands& e, const SelectionSet&) {
                               return e.insertTitle(TitlePreset::all().front().make, at, std::nullopt, std::nullopt);
                           }};
            } else if (p < 0.52) {
                what = "the dragged item duplicated";
                command = {theDragged, [](const EditorCommands& e, const SelectionSet&) { return e.duplicateSelection(); }};
            } else if (p < 0.58) {
                what = "another item duplicated";
                command = {anyItem(pick(64)), [](const EditorCommands& e, const SelectionSet&) { return e.duplicateSelection(); }};
            } else if (p < 0.64) {
                what = "an item deleted";
                command = {anyItem(pick(64)), [](const EditorCommands& e, const SelectionSet&) { return e.deleteSelection(); }};
            } else if (p < 0.66) {
                what = "the dragged item deleted";
                command = {theDragged, [](const EditorCommands& e, const SelectionSet&) { return e.deleteSelection(); }};
            } else if (p < 0.71) {
                what = "an item split";
                command = {anyItem(pick(64)), [](const EditorCommands& e, const SelectionSet& chosen) {
                               return chosen.empty() ? EditorEdit{} : e.splitItem(*chosen.begin());
                           }};
            } else if (p < 0.75) {
                what = "a held frame added";
                command = {anyItem(pick(3)), [](const EditorCommands& e, const SelectionSet&) { return e.addFreezeFrame(); }};
            } else if (p < 0.80) {
                // As the timeline moves a clip: an edit of the project.
                const std::size_t count = project().clips.size();
                const auto from = std::int64_t(pick(count)), to = std::int64_t(pick(count + 1));
                what = "a clip moved from " + std::to_string(from) + " to " + std::to_string(to);
                landing = [from, to](Project& on) {
                    if (std::size_t(from) < on.clips.size() && std::size_t(to) <= on.clips.size())
                        on.moveClip(from, to);
                };
                stepName = "Move Clip";
                editor->doc->edit(stepName.c_str(), std::nullopt, landing);
            } else if (p < 0.84) {
                what = "an import";
                MediaItem media;
                media.id = UUID::random();
                media.kind = MediaKind::image;
                media.pixelWidth = 64;
                media.pixelHeight = 36;
                landing = [media](Project& on) { on.media.append(media); };
                stepName = "Import Media";
                editor->doc->edit(stepName.c_str(), std::nullopt, landing);
            } else if (p < 0.93) {
                what = "undo";
                editor->doc->undo();
                alone.reset();
            } else {
                what = "redo";
                editor->doc->redo();
                alone.reset();
            }
            const std::string at = run + ", event " + std::to_string(event) + " (" + what + ")";

            // What the user sees the command or the edit make: what it makes
            // of the project shown, as it would once the press has ended.
            std::optional<Project> expected;
            if (command) {
                const auto& [select, make] = *command;
                expected = made(shownBefore, select, playhead, make);
                std::uint64_t newest = 0;
                for (const auto& step : history().steps())
                    newest = std::max(newest, step.serial);
                editor->doc->perform([&](const Project& on) -> std::optional<ProjectDocument::Made> {
                    const auto result = made(on, select, playhead, make);
                    return result ? std::optional(ProjectDocument::Made{*result, "Command"}) : std::nullopt;
                });
                int steps = 0;
                for (const auto& step : history().steps())
                    steps += step.serial > newest && step.name == "Command";
                ASSERT_EQ(steps, expected ? 1 : 0) << at << ": a command is one step";
            } else if (landing) {
                expected = commit(shownBefore, landing);
            }
            if (command || landing) {
                ASSERT_EQ(linesThatDiffer(project(), expected.value_or(shownBefore)), "")
                    << at << ": what it makes of the project shown";
                // Beneath the drag's step, it read nothing the drag changes,
                // and home is still the project it makes without the drag;
                // on top, the drag's step closed under it.
                const int done = history().index();
                const bool beneath =
                    expected && done > 0 && history().step(done - 1).name != QString::fromStdString(stepName);
                const std::optional<Project> madeAlone =
                    !alone ? std::nullopt : command ? made(*alone, command->first, playhead, command->second)
                                                    : commit(*alone, landing);
                if (!alone) {
                } else if (beneath || (!expected && !madeAlone)) {
                    alone = madeAlone.value_or(*alone);
                } else if (homeBefore) {
                    alone = expected.value_or(*alone);
                } else {
                    alone.reset();
                }
            }
            // A press on a field that went (its item deleted) has ended.
            if (mouse && !pressed)
                letGo();
            now += std::chrono::milliseconds(int(random() * 5000));

            ASSERT_EQ(problems(project()), "") << at;
            ASSERT_EQ(problemsInHistory(history()), "") << at;
            const int done = history().index();
            if (done > 0) {
                ASSERT_EQ(project(), history().step(done - 1).after) << at;
            }
            for (int i = 1; i < history().count(); ++i)
                ASSERT_EQ(history().step(i).before, history().step(i - 1).after) << at << ", step " << i;
            if (mouse && alone && pressed && pressed->currentText() == shownAtPress) {
                ASSERT_EQ(linesThatDiffer(project(), *alone), "")
                    << at << ": home, the project the commands make without the drag";
            }
        }
        letGo();
        const Project reached = project();
        const int done = history().index();
        while (history().canUndo()) {
            editor->doc->undo();
            ASSERT_EQ(problems(project()), "") << run << ", undone to " << history().index();
        }
        for (int i = 0; i < done; ++i) {
            editor->doc->redo();
            ASSERT_EQ(problems(project()), "") << run << ", redone to " << history().index();
        }
        EXPECT_EQ(project(), reached) << run << ": Undo and Redo come back to where the user was";
        now += 10s;
    }
}

INSTANTIATE_TEST_SUITE_P(Inspector, LengthDragged, ::testing::ValuesIn(lengthDrags()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

// A title's or an effect layer's length set in its timing popover and by
// the timeline's trim: 90 frames with fades of 15 each, made 12 frames long
// and then 90 again, is the same item either way, its fades fitted into the
// 12 frames and kept so: a title's each on its own, an effect layer's
// sharing them.
TEST_F(InspectorFixture, ALengthSetInThePopoverOrByTheTimelinesTrimGivesTheSameItem)
{
    struct Case {
        const char* name;
        Kind kind;
        UUID SampleProject::*id;
        std::function<ScrubbableComboBox*(InspectorPanel*)> field;
        LayerID (*layer)(const UUID&);
        std::function<std::tuple<std::int64_t, std::int64_t, std::int64_t>(const Project&, const UUID&)> timing;
        // Length, fade-in and fade-out once 12 frames long.
        std::tuple<std::int64_t, std::int64_t, std::int64_t> shortened;
    };
    const auto titleTiming = [](const Project& p, const UUID& id) {
        const TextOverlay& t = p.texts[*p.textIndex(id)];
        return std::tuple{t.duration, t.fadeIn, t.fadeOut};
    };
    const auto layerTiming = [](const Project& p, const UUID& id) {
        const EffectLayer& l = p.effects[*p.effectIndex(id)];
        return std::tuple{l.duration, l.fadeIn, l.fadeOut};
    };
    const Case cases[] = {
        {"title", Kind::text, &SampleProject::title,
         [](InspectorPanel* p) { return static_cast<TextPanel*>(p)->duration; }, LayerID::text, titleTiming,
         {12, 12, 12}},
        {"effect layer", Kind::effect, &SampleProject::layer,
         [](InspectorPanel* p) { return static_cast<EffectPanel*>(p)->duration; }, LayerID::effect, layerTiming,
         {12, 12, 0}},
    };
    for (const Case& c : cases) {
        const UUID id = sample.*c.id;
        Project start = sample.project;
        for (TextOverlay& t : start.texts.edit())
            std::tie(t.duration, t.fadeIn, t.fadeOut) = std::tuple{90, 15, 15};
        for (EffectLayer& l : start.effects.edit())
            std::tie(l.duration, l.fadeIn, l.fadeOut) = std::tuple{90, 15, 15};
        openProject(start);
        editor->selected = {InspectedItem{c.kind, id}};
        inspector->refresh();
        ASSERT_NE(inspector->panel(), nullptr) << c.name;
        ScrubbableComboBox* field = c.field(inspector->panel());
        type(field, "0.4");
        EXPECT_EQ(c.timing(project(), id), c.shortened) << c.name << ", 0.4 s typed";
        now += 10s;
        type(field, "3");

        // As the timeline commits its trims.
        const std::int64_t begin = c.kind == Kind::text ? start.texts[*start.textIndex(id)].start
                                                        : start.effects[*start.effectIndex(id)].start;
        const auto trim = [&](const Project& p, std::int64_t length) {
            return commit(p, [&](Project& edited) { edited.trimLayerEnd(c.layer(id), begin + length); }).value_or(p);
        };
        Project trimmed = trim(start, 12);
        EXPECT_EQ(c.timing(trimmed, id), c.shortened) << c.name << ", trimmed to 12 frames";
        trimmed = trim(trimmed, 90);
        EXPECT_EQ(c.timing(project(), id), std::tuple(90, std::get<1>(c.shortened), std::get<2>(c.shortened)))
            << c.name;
        EXPECT_EQ(linesThatDiffer(project(), trimmed), "") << c.name << ": the popover and the trim give the same item";
        now += 10s;
    }
}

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
