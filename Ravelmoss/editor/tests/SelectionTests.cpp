/*
 * Checks how a Selection, an id together with a kind, is looked up in a Project: which frames it
 * covers, whether its item exists, and what stays of a set once the project is edited. Each test
 * builds its own Fixture, whose constructor fills the project and keeps the ids that the
 * selections are then made from.
 */
#include "Ravelmoss/editor/Selection.h"

#include "EditorFixtures.h"
#include "core/model/Transition.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

using testing::TwoClipProject;

// A two-clip project with a 15-frame transition between the clips, one title,
// one text effect, one effect layer, one audio clip and one overlay, each at
// frames worked out by hand.
struct Fixture : TwoClipProject {
    UUID titleID = UUID::random();
    UUID textEffectID;
    UUID layerID = UUID::random();
    UUID audioID;
    UUID overlayID;

    Fixture()
    {
        // The transition overlaps the clips, so the second starts at 60 - 15 = 45 and its 60
        // frames end at 105.
        Transition dissolve;
        dissolve.duration = 15;
        project.setTransition(dissolve, 0); // clips: 0 ..< 60 and 45 ..< 105
        TextOverlay title = TitlePreset::all().front().make(10, 30);
        title.id = titleID;
        title.duration = 40; // 10 ..< 50
        textEffectID = title.addEffect(TextEffectKind::pop, 5, 30);
        project.addTitle(title);
        project.addEffect(EffectLayer::make(layerID, 20, 30, Effect::make(UUID::random(), EffectKind::exposure)));
        audioID = project.addAudio(music, 70, std::nullopt, AudioRole::music).id; // 70 ..< 190
        overlayID = project.addOverlay(still, 100)->id;                          // 100 ..< 190
    }
};

TEST(Selection, FrameSpansAndExistenceOfEveryKind)
{
    Fixture f;
    const auto found = f.project.textEffect(f.textEffectID);
    ASSERT_TRUE(found);
    // An effect's start counts from its title, which begins at 10. The start and duration are read
    // back from the project, so the case tests the offset and not how addEffect places an effect.
    const std::int64_t effectStart = 10 + found->second.start;
    struct Case {
        Selection selection;
        std::optional<FrameSpan> span;
    };
    // A transition goes by the id of the clip before it and covers the overlap, 45 ..< 60.
    const Case cases[] = {
        {Selection::clip(f.clip(0).id), FrameSpan{0, 60}},
        {Selection::clip(f.clip(1).id), FrameSpan{45, 105}},
        {Selection::transition(f.clip(0).id), FrameSpan{45, 60}},
        {Selection::text(f.titleID), FrameSpan{10, 50}},
        {Selection::textEffect(f.textEffectID), FrameSpan{effectStart, effectStart + found->second.duration}},
        {Selection::effect(f.layerID), FrameSpan{20, 50}},
        {Selection::audio(f.audioID), FrameSpan{70, 190}},
        {Selection::overlay(f.overlayID), FrameSpan{100, 190}},
        {Selection::clip(UUID::random()), std::nullopt},
        {Selection::text(f.layerID), std::nullopt}, // an effect layer's id names no title
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.selection.kind));
        EXPECT_EQ(c.selection.frameSpan(f.project), c.span);
        EXPECT_EQ(c.selection.exists(f.project), c.span.has_value());
    }
    // The last clip carries no transition: its transition has no frames and
    // isn't there to keep selected.
    EXPECT_EQ(Selection::transition(f.clip(1).id).frameSpan(f.project), (FrameSpan{105, 105}));
    // Here a span doesn't mean existence, unlike in the cases above: it is present but empty.
    EXPECT_FALSE(Selection::transition(f.clip(1).id).exists(f.project));
}

TEST(Selection, EqualityHashingAndPruning)
{
    Fixture f;
    const UUID id = f.clip(0).id;
    EXPECT_EQ(Selection::clip(id), Selection::clip(id));
    EXPECT_NE(Selection::clip(id), Selection::transition(id)) << "same id, another kind";
    // The repeated clip collapses, while the transition with the same id stays, as the kind counts
    // too.
    SelectionSet set{Selection::clip(id), Selection::transition(id), Selection::clip(id)};
    EXPECT_EQ(set.size(), 2u);

    set.insert(Selection::text(f.titleID));
    set.insert(Selection::audio(UUID::random()));
    Project edited = f.project;
    edited.removeTitle(f.titleID);
    // The title was removed and the random audio id was never in the project, so both drop out.
    EXPECT_EQ(pruneSelection(set, edited), (SelectionSet{Selection::clip(id), Selection::transition(id)}));
    edited.setTransition(std::nullopt, 0);
    // The clip with this id is still there, but without its transition only the clip selection
    // stays.
    EXPECT_EQ(pruneSelection(set, edited), SelectionSet{Selection::clip(id)});
    EXPECT_EQ(singleSelection(SelectionSet{Selection::clip(id)}), Selection::clip(id));
    // A set of several has no single selection.
    EXPECT_FALSE(singleSelection(set));
}

} // namespace
} // namespace ravelmoss
