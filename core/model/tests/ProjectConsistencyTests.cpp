/*
 * Tests checkConsistency by starting from a project that keeps the rules, breaking it and looking
 * for the matching message. A table of damages drives the main test, in which each entry works on
 * its own copy of the sound project. Two further tests cover several problems reported together
 * and a project without content. The numbers in consistentProject() and in the table belong
 * together, since many damages go just past a limit that the project meets exactly.
 */
#include "core/model/ProjectConsistency.h"

#include "core/model/Project.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace ravelmoss {
namespace projectConsistencyTests {
namespace {

using fixtures::id;

// Two clips joined by a 10-frame transition ([0, 60) and [50, 110)), music
// on row 0 and a voice on row 1, a title with a text effect on layer row 0,
// an overlay on row 1 and an effect layer on row 2: one item of every list,
// with every rule in play.
Project consistentProject()
{
    Project project(1280, 720, 30);
    project.media = {fixtures::video(1), fixtures::video(2)};
    Clip first(id(10), id(1), 0, 60);
    first.transitionOut = Transition{TransitionKind::crossDissolve, 10, {}, {}};
    project.clips = {first, Clip(id(11), id(2), 0, 60)};
    // Fades of 30 and 60 fill the 90 frames exactly, so the table breaks the rule by adding a
    // single frame to the fade-out.
    AudioClip music(id(20), id(2), 0, 90, 0, 0, AudioRole::music);
    music.fadeIn = 30;
    music.fadeOut = 60;
    // The voice starts at 70, where only the second clip, [50, 110), lies beneath it. Its
    // connection is therefore unambiguous, and moving the start to 75 makes it stale.
    project.audioClips = {music, AudioClip(id(21), id(1), 0, 20, 70, 1, AudioRole::voice)};
    TextOverlay title = TextOverlay::make(id(40), 10, 40, "Title");
    // The effect starts at 5 and lasts 30 frames, ending at 35 within the title's 40. Stretched to
    // 40 by the table, it would end at 45.
    title.addEffect(TextEffectKind::pop, 5, 30);
    project.texts = {title};
    // Frame 55 lies inside the transition, so both clips are possible anchors: 55 frames into the
    // first or 5 into the second. One table entry relies on this.
    project.overlays = {OverlayClip(id(30), id(2), 0, 30, 55, 1, OverlayFrame::full())};
    EffectLayer layer = EffectLayer::make(id(50), 0, 100, Effect{});
    // make() is given no row, so it is set here; the layer spans the title and the overlay in time
    // and would collide with either on their rows.
    layer.row = 2;
    project.effects = {layer};
    // Has to come last: connections are derived from the clips and from the starts of the items
    // placed over them.
    project.reconnectItems();
    return project;
}

// One way to break the project. The function edits a copy in place, and the expected text has to
// occur somewhere within one reported problem; an empty text means the edit must leave the project
// consistent.
struct Damage {
    const char* name;
    std::function<void(Project&)> damage;
    std::string expected;
};

// The entries are built before main runs, so id() and string() must already work during static
// initialization. Edits go through editAt, and the comments name the group of rules being broken.
const Damage damages[] = {
    // The main row.
    {"an empty clip", [](Project& p) { p.clips.editAt(1).duration = 0; }, "clip 1: length below 1"},
    {"a clip of removed media", [](Project& p) { p.clips.editAt(0).mediaID = id(99); }, "clip 0: media missing"},
    {"a clip used twice", [](Project& p) { p.clips.editAt(1).id = id(10); }, "clip " + id(10).string()
                                                                             + ": identifier used twice"},
    // Audio rows.
    {"two clips on one audio row", [](Project& p) { p.audioClips.editAt(1).row = 0; },
     "audio clip " + id(20).string() + ": overlaps another clip on its row"},
    {"an empty audio row", [](Project& p) { p.audioClips.editAt(1).row = 2; }, "audio rows are not 0, 1, 2, …"},
    {"an audio clip before frame 0", [](Project& p) { p.audioClips.editAt(1).start = -1; },
     "audio clip " + id(21).string() + ": negative or empty frames"},
    {"fades longer than the audio clip", [](Project& p) { p.audioClips.editAt(0).fadeOut = 61; },
     "audio clip " + id(20).string() + ": fades outside the item"},
    {"an audio clip of removed media", [](Project& p) { p.audioClips.editAt(0).mediaID = id(99); },
     "audio clip " + id(20).string() + ": media missing"},
    // Layer rows.
    {"two layers on one row", [](Project& p) { p.effects.editAt(0).row = 0; },
     "layer " + id(40).string() + ": overlaps another layer on its row"},
    {"an empty layer row", [](Project& p) { p.effects.editAt(0).row = 3; }, "layer rows are not 0, 1, 2, …"},
    {"an empty title", [](Project& p) { p.texts.editAt(0).duration = 0; },
     "layer " + id(40).string() + ": negative or empty frames"},
    {"an overlay of removed media", [](Project& p) { p.overlays.editAt(0).mediaID = id(99); },
     "overlay " + id(30).string() + ": media missing"},
    {"an overlay reading before its source", [](Project& p) { p.overlays.editAt(0).sourceStart = -3; },
     "overlay " + id(30).string() + ": reads before its source"},
    {"a text effect past its title's end", [](Project& p) { (*p.texts.editAt(0).effects)[0].duration = 40; },
     "outside its title"},
    // Connections.
    {"an audio clip moved without its connection", [](Project& p) { p.audioClips.editAt(1).start = 75; },
     "audio clip " + id(21).string() + ": connection does not match its start"},
    {"a connection to a removed clip", [](Project& p) { p.audioClips.editAt(1).connection->clipID = id(98); },
     "audio clip " + id(21).string() + ": connection does not match its start"},
    {"an overlay over a clip without a connection", [](Project& p) { p.overlays.editAt(0).connection.reset(); },
     "overlay " + id(30).string() + ": starts over a clip, but is not connected"},
    {"a connection of an item past the last clip", [](Project& p) { p.overlays.editAt(0).start = 200; },
     "overlay " + id(30).string() + ": connected, but starts over no clip"},
    // Of two overlapping clips the item stays with the one it names: inside
    // the transition, the earlier clip is as good as the later one.
    {"an item in a transition moved to the other clip",
     [](Project& p) { p.overlays.editAt(0).connection = ClipConnection{id(10), 55}; },
     ""},
};

TEST(ProjectConsistency, EachBrokenRuleIsNamed)
{
    const Project sound = consistentProject();
    // Asserted rather than expected: if the starting project had problems of its own, the results
    // of the table would mean nothing.
    ASSERT_EQ(checkConsistency(sound), std::vector<std::string>{});
    // The overlay starts inside the transition, connected to the later clip.
    ASSERT_EQ(sound.overlays[0].connection, (ClipConnection{id(11), 5}));
    for (const Damage& d : damages) {
        // A fresh copy keeps one damage from leaking into the next. Copies of a project can share
        // list storage, so this also relies on editAt leaving the other copy untouched.
        Project project = sound;
        d.damage(project);
        const std::vector<std::string> problems = checkConsistency(project);
        if (d.expected.empty()) {
            EXPECT_EQ(problems, std::vector<std::string>{}) << d.name;
            continue;
        }
        // One damage can cause several problems, so the expected one is searched for among all of
        // them. Emptying the second clip, for example, also leaves the voice at frame 70 with no
        // clip beneath it.
        const bool named = std::any_of(problems.begin(), problems.end(), [&](const std::string& problem) {
            return problem.find(d.expected) != std::string::npos;
        });
        EXPECT_TRUE(named) << d.name << ": expected \"" << d.expected << "\" among " << testing::PrintToString(problems);
    }
}

TEST(ProjectConsistency, ReportsEveryProblemNotOnlyTheFirst)
{
    Project project = consistentProject();
    // These three edits move no clip and no start, so the connections stay valid and add no
    // further messages.
    project.audioClips.editAt(0).mediaID = id(99);
    project.overlays.editAt(0).sourceStart = -1;
    // Leaves layer rows 0, 1 and 5, which have a gap.
    project.effects.editAt(0).row = 5;
    // The whole list is compared, which also pins the order of the messages: the layer rows come
    // before the overlay, although the overlay was damaged first.
    EXPECT_EQ(checkConsistency(project),
              (std::vector<std::string>{"audio clip " + id(20).string() + ": media missing",
                                        "layer rows are not 0, 1, 2, …",
                                        "overlay " + id(30).string() + ": reads before its source"}));
}

TEST(ProjectConsistency, AnEmptyProjectIsConsistent)
{
    // Having no rows at all must count as having no gaps, and a missing main row is no problem
    // either.
    EXPECT_EQ(checkConsistency(Project()), std::vector<std::string>{});
}

} // namespace
} // namespace projectConsistencyTests
} // namespace ravelmoss
