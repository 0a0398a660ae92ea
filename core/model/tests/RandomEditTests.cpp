// A seeded random sequence of edits on a small project, with the project's
// consistency checked after every step, the way the document commits edits
// (each edit, then the connections recomputed).

#include "core/model/FrameMath.h"
#include "core/model/Project.h"
#include "core/model/ProjectConsistency.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <set>

namespace ravelmoss {
namespace randomEditTests {
namespace {

using fixtures::id;

Project startingProject()
{
    Project project(1280, 720, 30);
    MediaItem still = fixtures::video(3);
    still.kind = MediaKind::image;
    MediaItem music = fixtures::video(4, 20);
    music.kind = MediaKind::audio;
    project.media = {fixtures::video(1, 4), fixtures::video(2, 1.5), still, music};
    project.clips = {Clip(id(10), id(1), 0, 120), Clip(id(11), id(2), 5, 40), Clip(id(12), id(3), 0, 90)};
    project.audioClips = {AudioClip(id(20), id(4), 0, 200, 30, 0, AudioRole::music)};
    project.overlays = {OverlayClip(id(30), id(2), 0, 45, 60, 0, OverlayFrame::full())};
    project.reconnectItems();
    return project;
}

// One random edit after another, with arguments drawn near the project; in
// the extreme mode a frame or length argument is now and then far beyond it
// (up to a million million frames, a thousand years at 30 fps), as a typed
// timecode or a long drag can give. The ends of the 64-bit range itself are
// the damaged-file tests' below: no timeline reaches them.
class EditSequence {
public:
    EditSequence(std::uint32_t seed, bool extremes) : random_(seed), extremes_(extremes) {}

    std::int64_t pick(std::int64_t low, std::int64_t high)
    {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
    }

    std::int64_t frames(std::int64_t low, std::int64_t high)
    {
        constexpr std::int64_t ends[] = {-1'000'000'000'000, -1'000'000'000, 1'000'000'000, 1'000'000'000'000};
        if (extremes_ && pick(0, 7) == 0)
            return ends[pick(0, 3)];
        return pick(low, high);
    }

    // One random edit; its name.
    std::string edit(Project& project)
    {
        const std::int64_t clipCount = static_cast<std::int64_t>(project.clips.size());
        const std::int64_t index = pick(-1, clipCount); // sometimes out of range
        const std::int64_t frame = frames(-20, project.clipsEnd() + 20);
        const auto someAudio = [&]() -> UUID {
            if (project.audioClips.isEmpty() || pick(0, 9) == 0)
                return UUID::random(); // names nothing
            return project.audioClips[static_cast<std::size_t>(pick(0, std::int64_t(project.audioClips.size()) - 1))].id;
        };
        const auto someClip = [&]() -> UUID {
            if (project.clips.isEmpty() || pick(0, 9) == 0)
                return UUID::random();
            return project.clips[static_cast<std::size_t>(pick(0, clipCount - 1))].id;
        };
        switch (pick(0, 23)) {
        case 0:
            if (clipCount < 25)
                project.insertClip(project.media[static_cast<std::size_t>(pick(0, 2))], index, frames(-5, 90));
            return "insertClip";
        case 1: project.moveClip(index, pick(-1, clipCount + 1)); return "moveClip";
        case 2: project.trimClipStart(index, frames(-30, 60)); return "trimClipStart";
        case 3: project.trimClipEnd(index, frames(-60, 30)); return "trimClipEnd";
        case 4:
            if (clipCount < 25)
                project.splitClip(frame);
            return "splitClip";
        case 5: project.removeClip(someClip()); return "removeClip";
        case 6:
            project.setTransition(pick(0, 3) == 0 ? std::nullopt
                                                  : std::optional(Transition{TransitionKind::crossDissolve,
                                                                             frames(-5, 150), {}, {}}),
                                  index);
            return "setTransition";
        case 7:
            project.moveJunction(index, pick(0, 1) ? Project::TransitionEdge::start : Project::TransitionEdge::end,
                                 frames(-5, 80));
            return "moveJunction";
        case 8: project.setSpeed(index, std::uniform_real_distribution<double>(0.01, 30)(random_)); return "setSpeed";
        case 9: project.setReversed(index, pick(0, 1) == 1); return "setReversed";
        case 10:
            if (clipCount < 25)
                project.addFreezeFrame(frame, frames(-3, 60));
            return "addFreezeFrame";
        case 11: project.trimFreezeFrames(index); return "trimFreezeFrames";
        case 12:
            if (project.audioClips.size() < 12)
                project.addAudio(project.media[static_cast<std::size_t>(pick(0, 3))], frame,
                                 pick(0, 2) ? std::optional(frames(-2, 5)) : std::nullopt,
                                 pick(0, 1) ? AudioRole::music : AudioRole::voice);
            return "addAudio";
        case 13: project.removeAudioClip(someAudio()); return "removeAudioClip";
        case 14:
            project.moveAudio(someAudio(), frame, pick(0, 2) ? std::optional(frames(-2, 6)) : std::nullopt);
            return "moveAudio";
        case 15: project.trimAudioStart(someAudio(), frame); return "trimAudioStart";
        case 16: project.trimAudioEnd(someAudio(), addFrames(frame, frames(0, 300))); return "trimAudioEnd";
        case 17: {
            const UUID target = someAudio();
            const auto clip = project.audioClip(target);
            project.splitAudio(target, clip ? addFrames(clip->start, frames(-2, clip->duration + 2)) : frame);
            return "splitAudio";
        }
        case 18:
            if (project.audioClips.size() < 12)
                project.duplicateAudioClip(someAudio());
            return "duplicateAudioClip";
        case 19:
            project.setAudioFades(someAudio(), pick(0, 1) ? std::optional(frames(-10, 300)) : std::nullopt,
                                  pick(0, 1) ? std::optional(frames(-10, 300)) : std::nullopt);
            return "setAudioFades";
        case 20:
            // Its callers pass a length of at least one frame.
            if (!project.clips.isEmpty())
                project.setClipDuration(pick(0, clipCount - 1), std::max<std::int64_t>(frames(1, 200), 1));
            return "setClipDuration";
        case 21: {
            // Moving an overlay's start is the layer edits' work; here the
            // overlay is only put somewhere new for the connections to follow.
            if (!project.overlays.isEmpty())
                project.overlays.editAt(0).start = pick(0, project.clipsEnd() + 10);
            return "overlay moved";
        }
        default:
            if (clipCount == 0)
                project.insertClip(project.media[0], 0);
            return "refill";
        }
    }

private:
    std::mt19937 random_;
    bool extremes_;
};

// 3000 edits from each seed, each followed by the connections recomputed,
// with the project checked after every one.
void runSequences(bool extremes)
{
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        EditSequence sequence(seed, extremes);
        Project project = startingProject();
        ASSERT_EQ(checkConsistency(project), std::vector<std::string>{});
        std::map<std::string, int> changed;
        for (int step = 0; step < 3000; ++step) {
            const Project before = project;
            const std::string edit = sequence.edit(project);
            project.reconnectItems();
            ASSERT_EQ(checkConsistency(project), std::vector<std::string>{})
                << "seed " << seed << ", step " << step << ", after " << edit;
            if (step % 500 == 0) {
                const auto back = decodeProject(encodeProject(project).value());
                ASSERT_TRUE(back.ok());
                ASSERT_EQ(*back, project);
            }
            if (!(project == before))
                ++changed[edit];
        }
        // The sequence must really edit: most kinds of edit changed the project often.
        for (const auto& [edit, count] : changed)
            EXPECT_GE(count, 3) << edit << " with seed " << seed;
        EXPECT_GE(changed.size(), 20u) << "seed " << seed;
    }
}

TEST(RandomEdits, ProjectStaysConsistentAfterEveryEdit) { runSequences(false); }

// An argument far outside the project is clamped or refused: it never
// leaves the project inconsistent.
TEST(RandomEdits, ExtremeArgumentsKeepTheProjectConsistent) { runSequences(true); }

TEST(RandomEdits, EditsNamingNothingChangeNothing)
{
    const Project before = startingProject();
    Project project = before;
    const UUID nobody = UUID::random();
    project.removeClip(nobody);
    project.removeAudioClip(nobody);
    project.moveAudio(nobody, 10, 1);
    project.trimAudioStart(nobody, 10);
    project.trimAudioEnd(nobody, 10);
    EXPECT_FALSE(project.splitAudio(nobody, 10));
    EXPECT_FALSE(project.duplicateAudioClip(nobody));
    project.setAudioFades(nobody, 1, 1);
    project.moveClip(5, 0);
    project.trimClipStart(-1, 4);
    project.setTransition(std::nullopt, 3);
    project.trimFreezeFrames(3);
    EXPECT_FALSE(project.addFreezeFrame(-1, 5));
    EXPECT_FALSE(project.splitClip(project.clipsEnd()));
    EXPECT_EQ(project, before);
    EXPECT_TRUE(project.clips.sharesStorageWith(before.clips));
    EXPECT_TRUE(project.audioClips.sharesStorageWith(before.audioClips));
}

} // namespace
} // namespace randomEditTests
} // namespace ravelmoss

namespace ravelmoss {
namespace randomEditTests {
namespace {

// A damaged file can hold any 64-bit number; every edit must still give a
// defined result (scripts/sanitize asan shows any undefined behaviour on the
// way). The damage itself stays, but the recomputed connections match the
// starts, and the project reads back exactly as it was written.
TEST(RandomEdits, AbsurdValuesFromAFileStayDefined)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t extremes[] = {min, min + 1, -1, 0, 1, max - 1, max};
    std::mt19937 random(7);
    const auto extreme = [&] { return extremes[std::uniform_int_distribution<int>(0, 6)(random)]; };
    for (int round = 0; round < 300; ++round) {
        Project project(1920, 1080, extreme());
        MediaItem media = fixtures::video(1, round % 2 ? 1e300 : -1e300);
        project.media = {media};
        std::vector<Clip> clips;
        for (int i = 0; i < 3; ++i) {
            Clip clip(id(10 + i), id(1), extreme(), extreme());
            clip.speed = round % 3 ? std::optional(1e300) : std::nullopt;
            clip.reversed = i == 1;
            clip.transitionOut = Transition{TransitionKind::crossDissolve, extreme(), {}, {}};
            clip.cropMove = CropMove{{}, extreme(), extreme(), Easing::easeIn};
            clips.push_back(clip);
        }
        project.clips = clips;
        AudioClip audio(id(20), id(1), extreme(), extreme(), extreme(), extreme(), AudioRole::music);
        audio.fadeIn = extreme();
        audio.fadeOut = extreme();
        project.audioClips = {audio, AudioClip(id(21), id(1), extreme(), extreme(), extreme(), extreme(), AudioRole::voice)};
        project.overlays = {OverlayClip(id(30), id(1), extreme(), extreme(), extreme(), extreme(), OverlayFrame::full())};

        const std::int64_t frame = extreme();
        const std::int64_t amount = extreme();
        const std::int64_t index = round % 4;
        switch (round % 16) {
        case 0: project.insertClip(media, amount); break;
        case 1: project.trimClipStart(index, amount); break;
        case 2: project.trimClipEnd(index, amount); break;
        case 3: project.splitClip(frame); break;
        case 4: project.moveJunction(index, Project::TransitionEdge::start, amount); break;
        case 5: project.moveJunction(index, Project::TransitionEdge::end, amount); break;
        case 6: project.setSpeed(index, 1e-300); break;
        case 7: project.addFreezeFrame(frame, amount); break;
        case 8: project.trimFreezeFrames(index); break;
        case 9: project.addAudio(media, frame, amount, AudioRole::voice); break;
        case 10: project.moveAudio(id(20), frame, amount); break;
        case 11: project.trimAudioStart(id(20), frame); break;
        case 12: project.trimAudioEnd(id(21), frame); break;
        case 13: project.splitAudio(id(20), frame); break;
        case 14: project.duplicateAudioClip(id(21)); break;
        default: project.setAudioFades(id(20), amount, frame); break;
        }
        project.reconnectItems();
        ASSERT_EQ(fixtures::problemsAbout(project, {"connect"}), std::vector<std::string>{}) << "round " << round;
        const auto back = decodeProject(encodeProject(project).value());
        ASSERT_TRUE(back.ok()) << "round " << round;
        ASSERT_EQ(*back, project) << "round " << round;
        (void)project.clipsEnd();
        (void)project.insertionIndex(frame);
        (void)project.nearestJunction(frame, amount);
        (void)project.maxTransitionLength(index);
        (void)project.audioRowCount();
        for (const Clip& clip : project.clips) {
            (void)project.segments(clip);
            (void)project.sourceFrame(clip, frame);
            (void)clip.cropAt(frame, 0, 0);
        }
        for (const OverlayClip& overlay : project.overlays) {
            (void)overlay.opacityAt(frame);
            (void)overlay.frameAt(frame);
        }
    }
}

} // namespace
} // namespace randomEditTests
} // namespace ravelmoss
