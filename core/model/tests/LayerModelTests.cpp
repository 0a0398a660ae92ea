/*
 * Checks how text, effect and overlay layers are listed, drawn, placed on rows and moved between
 * them. Most tests build a project with withLayers, call one method and compare with values worked
 * out by hand; one compares the stack's index with a plain scan on random layers. The helper rows
 * follows the order of layerItems, which is texts, then effects, then overlays, and not the order
 * in which a test lists its layers.
 */
#include "core/model/LayerStack.h"
#include "core/model/Project.h"

#include "LayerFixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

namespace ravelmoss {
namespace layerModelTests {
namespace {

using namespace fixtures;

// Which layer an active entry is: kind and id number (the last id byte).
std::vector<std::pair<LayerID::Kind, int>> named(const std::vector<ActiveLayer>& layers)
{
    std::vector<std::pair<LayerID::Kind, int>> names;
    for (const ActiveLayer& layer : layers) {
        std::visit([&](const auto& record) {
            // The cast holds only while the alternatives of ActiveLayer stand in the same order as
            // the values of LayerID::Kind. One byte tells ids apart up to 255.
            names.emplace_back(static_cast<LayerID::Kind>(layer.index()), record.id.bytes()[15]);
        }, layer);
    }
    return names;
}

std::vector<std::int64_t> rows(const Project& project)
{
    std::vector<std::int64_t> result;
    for (const LayerItem& item : project.layerItems())
        result.push_back(item.row);
    return result;
}

TEST(LayerModel, LayerPlaysOverItsHalfOpenSpan)
{
    // The title covers frames 10 to 14. The effect of length 0 and the overlay of length -4 cover
    // no frame, so 10 and 14 give one entry and 9 and 15 give none.
    const Project project = withLayers({{T, 1, 10, 5, 0}, {E, 2, 10, 0, 0}, {O, 3, 12, -4, 0}});
    const LayerStack stack = project.layerStack();
    for (std::int64_t frame : {9, 10, 14, 15}) {
        const auto playing = named(stack.activeLayers(frame));
        const bool inside = frame >= 10 && frame <= 14;
        EXPECT_EQ(playing.size(), inside ? 1u : 0u) << "frame " << frame;
    }
    EXPECT_TRUE(LayerStack().activeLayers(0).empty());
}

TEST(LayerModel, ActiveLayersComeInDrawingOrder)
{
    // On one row titles come before effect layers before overlays, each kind
    // in stored order; a lower row comes first.
    const Project project = withLayers(
        {{O, 4, 0, 100, 1}, {T, 1, 0, 100, 1}, {O, 5, 0, 100, 0}, {E, 3, 0, 100, 1}, {T, 2, 0, 100, 1}});
    const auto playing = named(project.activeLayers(50));
    // Overlay 5 leads because it alone is on row 0. On row 1 the kind decides first, so overlay 4
    // comes last although it was added first.
    const std::vector<std::pair<LayerID::Kind, int>> expected{{O, 5}, {T, 1}, {T, 2}, {E, 3}, {O, 4}};
    EXPECT_EQ(playing, expected);
    // The copies are whole records.
    const auto layers = project.activeLayers(50);
    EXPECT_EQ(std::get<TextOverlay>(layers[1]), project.texts[0]);
}

// The index behind activeLayers against the plain filter-and-sort over the
// same lists, on random stacks with long, short, empty and negative spans.
TEST(LayerModel, IndexedStackMatchesAPlainScan)
{
    // The fixed seed makes a failure repeatable with the same standard library; the distributions
    // may give other numbers with another one.
    std::mt19937 random(11);
    const auto pick = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    for (int round = 0; round < 40; ++round) {
        Project project = withLayers({});
        const int count = static_cast<int>(pick(0, 120));
        for (int n = 0; n < count; ++n) {
            const auto kind = static_cast<LayerID::Kind>(pick(0, 2));
            // One duration in ten is from -5 to 0. Of the rest, three in four are at most 40
            // frames and the others reach up to 2000.
            const std::int64_t duration = pick(0, 9) == 0 ? pick(-5, 0) : pick(1, pick(0, 3) ? 40 : 2000);
            addLayer(project, {kind, n, pick(-50, 1000), duration, pick(0, 6)});
        }
        const LayerStack stack = project.layerStack();
        for (int q = 0; q < 60; ++q) {
            const std::int64_t frame = pick(-60, 2100);
            struct Entry {
                std::int64_t row;
                ActiveLayer layer;
            };
            std::vector<Entry> plain;
            for (const TextOverlay& t : project.texts)
                if (t.start <= frame && frame < t.start + t.duration)
                    plain.push_back({t.row, t});
            for (const EffectLayer& e : project.effects)
                if (e.start <= frame && frame < e.start + e.duration)
                    plain.push_back({e.row, e});
            for (const OverlayClip& o : project.overlays)
                if (o.start <= frame && frame < o.start + o.duration)
                    plain.push_back({o.row, o});
            // The sort must be stable: entries were pushed as texts, effects, overlays in stored
            // order, and that order is the tie rule for equal rows.
            std::stable_sort(plain.begin(), plain.end(), [](const Entry& a, const Entry& b) { return a.row < b.row; });
            std::vector<ActiveLayer> expected;
            for (const Entry& entry : plain)
                expected.push_back(entry.layer);
            ASSERT_EQ(stack.activeLayers(frame), expected) << "round " << round << ", frame " << frame;
        }
    }
}

TEST(LayerModel, StackSharesTheProjectsListsAndComparesByThem)
{
    const Project project = withLayers({{T, 1, 0, 10, 0}, {E, 2, 0, 10, 1}});
    const LayerStack stack = project.layerStack();
    // Taking a stack copies no layers; it holds the same storage as the project's lists.
    EXPECT_TRUE(stack.texts().sharesStorageWith(project.texts));
    EXPECT_TRUE(stack.effects().sharesStorageWith(project.effects));
    EXPECT_EQ(stack, LayerStack(project.texts, project.effects, project.overlays));
    EXPECT_FALSE(stack == LayerStack());
    // A copy of the stack answers the same after the project moves on.
    Project later = project;
    // The write reaches only the list of later. The stack keeps title 1 at frames 0 to 9, so frame
    // 5 gives two layers there, but only the effect in later, where the title starts at 500.
    later.texts.editAt(0).start = 500;
    EXPECT_EQ(named(stack.activeLayers(5)).size(), 2u);
    EXPECT_EQ(named(later.activeLayers(5)).size(), 1u);
}

TEST(LayerModel, ItemsRowCountAndLookups)
{
    const Project project = withLayers({{O, 7, 5, 10, 0}, {E, 2, 0, 20, 3}, {T, 1, 30, 5, 1}});
    const std::vector<LayerItem> expected{
        {LayerID::text(id(1)), 30, 35, 1}, {LayerID::effect(id(2)), 0, 20, 3}, {LayerID::overlay(id(7)), 5, 15, 0}};
    EXPECT_EQ(project.layerItems(), expected);
    EXPECT_EQ(project.layerItem(LayerID::effect(id(2))), expected[1]);
    // The count is the highest row plus one, so row 3 gives 4 even though row 2 is empty. A
    // project without layers still has one row.
    EXPECT_EQ(project.layerRowCount(), 4);
    EXPECT_EQ(withLayers({}).layerRowCount(), 1);

    // The same id under another kind names nothing.
    EXPECT_FALSE(project.layerItem(LayerID::text(id(2))));
    Project changed = project;
    // Id 2 belongs to an effect, so asking for overlay 2 must leave the project equal to the
    // original.
    changed.setLayerRow(LayerID::overlay(id(2)), 9);
    EXPECT_EQ(changed, project);
    changed.setLayerRow(LayerID::effect(id(2)), -1);
    EXPECT_EQ(rowOf(changed, E, 2), -1);

    // Text 1 goes in twice and counts once, while the same id under three kinds gives three
    // entries.
    std::unordered_set<LayerID> ids{LayerID::text(id(1)), LayerID::effect(id(1)), LayerID::overlay(id(1)),
                                    LayerID::text(id(1))};
    EXPECT_EQ(ids.size(), 3u);
}

TEST(LayerModel, FreeRows)
{
    const Project project = withLayers({{T, 1, 0, 10, 0}, {E, 2, 5, 0, 1}, {O, 3, 3, 0, 2}});
    struct Case {
        std::int64_t row, start, end;
        std::optional<LayerID> leaveOut;
        bool free;
    };
    // The results fit one rule: two spans collide when each starts before the other ends. The
    // empty effect at 5 collides with 3 to 8, since 3 < 5 and 5 < 8; the empty overlay at 3 does
    // not, since 3 < 3 fails. The left-out layer lets a layer be tested without colliding with
    // itself.
    const Case cases[] = {
        {0, 10, 20, {}, true},                  // touching spans do not collide
        {0, 9, 20, {}, false},
        {0, 9, 20, LayerID::text(id(1)), true},
        {0, 9, 20, LayerID::effect(id(1)), false}, // same id, other kind
        {1, 3, 8, {}, false},                   // an empty layer inside the span
        {2, 3, 8, {}, true},                    // an empty layer at the span's start
        {5, 0, 100, {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(project.isRowFree(c.row, c.start, c.end, c.leaveOut), c.free)
            << "row " << c.row << " [" << c.start << ", " << c.end << ")";
}

TEST(LayerModel, RowsForNewTitlesAndLayers)
{
    // A title always lands above the effect layers playing during it.
    EXPECT_EQ(withLayers({{E, 1, 0, 100, 2}}).rowForNewTitle(10, 20), 3);
    // The new span starts at 100, where the effect ends, so the effect sets no lower limit and row
    // 0 is free.
    EXPECT_EQ(withLayers({{E, 1, 0, 100, 2}}).rowForNewTitle(100, 120), 0);
    // With no effect the search begins at row 0; rows 0 and 1 are taken, so the gap at 2 wins over
    // a row above 3.
    EXPECT_EQ(withLayers({{T, 1, 0, 100, 0}, {O, 2, 0, 100, 1}, {T, 3, 0, 100, 3}}).rowForNewTitle(50, 60), 2);
    EXPECT_EQ(withLayers({{E, 1, 0, 100, 0}, {T, 2, 0, 100, 1}}).rowForNewTitle(50, 60), 2);

    using Choice = Project::RowChoice;
    // The second member is true where the chosen row is already held by a title: row 0 in the
    // second case, row 1 above the effect in the third. The last two cases have the same layers:
    // false picks the free row 1 between them, true picks row 3 above the highest.
    EXPECT_EQ(withLayers({}).rowForNewLayer(0, 10, true), (Choice{0, false}));
    EXPECT_EQ(withLayers({{T, 1, 0, 100, 0}}).rowForNewLayer(0, 10, false), (Choice{0, true}));
    EXPECT_EQ(withLayers({{E, 1, 0, 100, 0}, {T, 2, 0, 100, 1}}).rowForNewLayer(0, 10, false), (Choice{1, true}));
    EXPECT_EQ(withLayers({{E, 1, 0, 100, 0}, {O, 2, 0, 100, 2}}).rowForNewLayer(0, 10, false), (Choice{1, false}));
    EXPECT_EQ(withLayers({{E, 1, 0, 100, 0}, {O, 2, 0, 100, 2}}).rowForNewLayer(0, 10, true), (Choice{3, false}));
}

TEST(LayerModel, OpeningAndRenumberingRows)
{
    Project project = withLayers({{T, 1, 0, 10, 0}, {E, 2, 0, 10, 1}, {O, 3, 0, 10, 2}, {T, 4, 0, 10, 4}});
    // Rows 2 and higher move up by one: 2 becomes 3 and 4 becomes 5. Compacting then maps the used
    // rows 0, 1, 3, 5 to 0, 1, 2, 3.
    project.insertLayerRow(2);
    EXPECT_EQ(rows(project), (std::vector<std::int64_t>{0, 5, 1, 3}));
    project.compactLayerRows();
    EXPECT_EQ(rows(project), (std::vector<std::int64_t>{0, 3, 1, 2}));

    Project sparse = withLayers({{T, 1, 0, 10, 5}, {E, 2, 0, 10, -1}, {O, 3, 0, 10, 2}});
    sparse.insertLayerRow(0); // a layer off every row stays off
    EXPECT_EQ(rows(sparse), (std::vector<std::int64_t>{6, -1, 3}));
    // Compacting does include the layer at -1: the used rows -1, 3, 6 become 0, 1, 2.
    sparse.compactLayerRows();
    EXPECT_EQ(rows(sparse), (std::vector<std::int64_t>{2, 0, 1}));

    const Project dense = sparse;
    // The rows are already dense and none is at 3 or above, so neither call has anything to
    // change. Comparing storage catches a needless write of equal values, which comparing the
    // projects would miss.
    sparse.compactLayerRows();
    sparse.insertLayerRow(3);
    EXPECT_TRUE(sparse.texts.sharesStorageWith(dense.texts));
    EXPECT_TRUE(sparse.effects.sharesStorageWith(dense.effects));
    EXPECT_TRUE(sparse.overlays.sharesStorageWith(dense.overlays));
}

TEST(LayerModel, ResolvingOverlapsMovesTheEarlierLayerUp)
{
    struct Case {
        const char* name;
        std::initializer_list<Layer> layers;
        std::vector<std::int64_t> rows;
    };
    // Among overlapping layers on a row, the latest start stays lowest: titles starting at 0, 10
    // and 20 end on rows 2, 1 and 0. A moved layer gets a row of its own, so in the third case the
    // overlay goes from 1 to 2. Closing gaps keeps rows apart even when their layers would fit on
    // one.
    const Case cases[] = {
        {"three titles on one row", {{T, 1, 0, 50, 0}, {T, 2, 10, 50, 0}, {T, 3, 20, 50, 0}}, {2, 1, 0}},
        {"equal starts: titles are listed first and move", {{E, 1, 0, 10, 0}, {T, 2, 0, 10, 0}}, {1, 0}},
        {"rows above shift up", {{T, 1, 0, 10, 0}, {T, 2, 5, 10, 0}, {O, 3, 0, 10, 1}}, {1, 0, 2}},
        {"touching layers stay", {{T, 1, 0, 10, 0}, {T, 2, 10, 10, 0}}, {0, 0}},
        {"gaps close", {{T, 1, 0, 10, 3}, {T, 2, 20, 10, 7}}, {0, 1}},
    };
    for (const Case& c : cases) {
        Project project = withLayers(c.layers);
        project.resolveLayerOverlaps();
        EXPECT_EQ(rows(project), c.rows) << c.name;
    }
}

} // namespace
} // namespace layerModelTests
} // namespace ravelmoss
