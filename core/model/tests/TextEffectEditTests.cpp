/*
 * Checks the project's edits to effects held inside titles: moving, trimming, updating, changing
 * kind, duplicating, removing and looking up. The edits take an effect's id and find its title
 * themselves; frames are given on the timeline, while an effect's start counts from the start of
 * its title. Each test builds its own project from one fixture and reads results back by id, so no
 * state passes between tests.
 */
#include "core/model/Project.h"

#include "LayerFixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ravelmoss {
namespace textEffectEditTests {
namespace {

using namespace fixtures;

// A title at 100 of 60 frames holding effects 5 (start 10, length 20),
// 6 and 7, and a second title holding effect 8.
Project withEffects()
{
    Project project = withLayers({{T, 1, 100, 60, 0}, {T, 2, 0, 30, 1}});
    project.texts.editAt(0).effects = std::vector<TextEffect>{
        TextEffect::make(id(5), TextEffectKind::pop, 10, 20, 0),
        TextEffect::make(id(6), TextEffectKind::typeOn, 0, 30, 0),
        TextEffect::make(id(7), TextEffectKind::pop, 40, 20, 0),
    };
    project.texts.editAt(1).effects = std::vector<TextEffect>{TextEffect::make(id(8), TextEffectKind::pop, 0, 5, 0)};
    return project;
}

// Titles without effects hold no list, so the optional is tested before it is read. The returned
// reference points into the project passed in, which therefore has to outlive it. An unknown id
// throws, so a lost effect fails the test at once.
const TextEffect& effect(const Project& project, int n)
{
    for (const TextOverlay& title : project.texts)
        if (title.effects)
            for (const TextEffect& e : *title.effects)
                if (e.id == id(n))
                    return e;
    throw std::logic_error("no such effect");
}

TEST(TextEffectEdits, MovingAndTrimming)
{
    struct Case {
        const char* name;
        void (Project::*edit)(const UUID&, std::int64_t);
        std::int64_t frame;
        // Expected values count from the title's start at 100, while frame is on the timeline:
        // moving to 130 gives start 30. Trimming the start keeps the effect's end at 30, so 115
        // gives start 15 and duration 15, and 150 stops at 29 to leave one frame.
        std::int64_t start, duration;
    };
    const Case cases[] = {
        {"move before the title", &Project::moveTextEffect, 90, 0, 20},
        {"move inside", &Project::moveTextEffect, 130, 30, 20},
        {"move past the end stops at the last start inside", &Project::moveTextEffect, 200, 40, 20},
        {"trim the start past the end keeps a frame", &Project::trimTextEffectStart, 150, 29, 1},
        {"trim the start out before the title", &Project::trimTextEffectStart, 50, 0, 30},
        {"trim the start in", &Project::trimTextEffectStart, 115, 15, 15},
        {"trim the end out stops at the title's end", &Project::trimTextEffectEnd, 300, 10, 50},
        {"trim the end before its start keeps a frame", &Project::trimTextEffectEnd, 105, 10, 1},
        {"trim the end in", &Project::trimTextEffectEnd, 125, 10, 15},
    };
    for (const Case& c : cases) {
        Project project = withEffects();
        const TextOverlay titleBefore = project.texts[0];
        (project.*c.edit)(id(5), c.frame);
        EXPECT_EQ(effect(project, 5).start, c.start) << c.name;
        EXPECT_EQ(effect(project, 5).duration, c.duration) << c.name;
        EXPECT_EQ(project.texts[0].start, titleBefore.start) << c.name;
        EXPECT_EQ(project.texts[0].duration, titleBefore.duration) << c.name;
        EXPECT_EQ(project.texts[1], withEffects().texts[1]) << c.name;
    }

    // An effect longer than its title lands at 0.
    Project project = withEffects();
    // The title has 30 frames, so the last start that fits would be 30 - 50 = -20. The lower limit
    // of 0 has to win over that one.
    project.texts.editAt(1).effects->at(0).duration = 50;
    project.moveTextEffect(id(8), 10);
    EXPECT_EQ(effect(project, 8).start, 0);
}

TEST(TextEffectEdits, LookingUpAndUpdating)
{
    Project project = withEffects();
    const auto found = project.textEffect(id(8));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first.id, id(2));
    EXPECT_EQ(found->second.id, id(8));
    EXPECT_FALSE(project.textEffect(id(1))) << "a title's id is no effect's";

    project.updateTextEffect(id(7), [](TextEffect& e, const TextOverlay& title) {
        e.duration = title.duration * 2; // nothing clamps afterwards
        e.color = RGBAColor::white();
    });
    EXPECT_EQ(effect(project, 7).duration, 120);
    EXPECT_EQ(effect(project, 7).color, RGBAColor::white());

    project.changeTextEffectKind(id(5), TextEffectKind::typeOn);
    EXPECT_EQ(effect(project, 5).kind, TextEffectKind::typeOn);
    EXPECT_EQ(effect(project, 5).start, 10);
    EXPECT_EQ(effect(project, 5).duration, 20);
}

TEST(TextEffectEdits, RemovingAndDuplicating)
{
    Project project = withEffects();
    const auto copy = project.duplicateTextEffect(id(6));
    ASSERT_TRUE(copy);
    const std::vector<TextEffect>& effects = *project.texts[0].effects;
    ASSERT_EQ(effects.size(), 4u);
    EXPECT_EQ(effects[3].id, *copy);
    EXPECT_NE(*copy, id(6));
    // With the original's id put into a copy, one comparison covers the other fields too,
    // including any added to the type's equality later.
    TextEffect same = effects[3];
    same.id = id(6);
    EXPECT_EQ(same, effects[1]);

    project.removeTextEffect(id(8));
    EXPECT_FALSE(project.texts[1].effects) << "absent, not an empty list";
    project.removeTextEffect(id(6));
    // The copy made four effects; without effect 6 there remain 5, 7 and the copy, so a duplicate
    // outlives its original.
    EXPECT_EQ(project.texts[0].effects->size(), 3u);
}

TEST(TextEffectEdits, AnIdNamingNoEffectChangesNothing)
{
    Project project = withEffects();
    const Project before = project;
    const UUID nobody = id(99);
    project.moveTextEffect(nobody, 10);
    project.trimTextEffectStart(nobody, 10);
    project.trimTextEffectEnd(nobody, 10);
    project.changeTextEffectKind(nobody, TextEffectKind::typeOn);
    project.removeTextEffect(nobody);
    project.updateTextEffect(nobody, [](TextEffect& e, const TextOverlay&) { e.start = 3; });
    EXPECT_FALSE(project.duplicateTextEffect(nobody));
    EXPECT_FALSE(project.textEffect(nobody));
    EXPECT_EQ(project, before);
    // Equal contents would also pass if an edit had copied the titles and then written nothing.
    // Storage that is still shared shows that an unknown id does not even cause that copy.
    EXPECT_TRUE(project.texts.sharesStorageWith(before.texts));
}

} // namespace
} // namespace textEffectEditTests
} // namespace ravelmoss
