// Seeded random sequences of layer, clip, audio and whole-project edits,
// each committed the way the document commits it (the edit on a copy, then
// the pass that lets connected items follow their clips), with the project's
// consistency checked after every step.

#include "core/model/Project.h"
#include "core/model/ProjectCommit.h"
#include "core/model/ProjectConsistency.h"

#include "LayerFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace ravelmoss {
namespace layerRandomEditTests {
namespace {

using namespace fixtures;

// Two videos, an image, a sound item and a video without sound, so that edits meet media of each
// sort. Each call builds the list anew with the same ids, which is what lets someMedia bring back
// an item after its removal.
std::vector<MediaItem> library()
{
    MediaItem picture = video(3);
    picture.kind = MediaKind::image;
    MediaItem music = video(4, 20);
    music.kind = MediaKind::audio;
    MediaItem silent = video(5, 3);
    silent.hasAudio = false;
    return {video(1, 4), video(2, 1.5), picture, music, silent};
}

Project startingProject()
{
    Project project(1280, 720, 30);
    project.media = library();
    // The clips fit their media at 30 fps: 120 frames are the 4 seconds of media 1, and 5 + 40 =
    // 45 frames are the 1.5 seconds of media 2.
    project.clips = {Clip(id(10), id(1), 0, 120), Clip(id(11), id(2), 5, 40), Clip(id(12), id(3), 0, 90)};
    project.audioClips = {AudioClip(id(20), id(4), 0, 200, 30, 0, AudioRole::music)};
    project.overlays = {OverlayClip(id(30), id(2), 0, 45, 60, 0, OverlayFrame::full())};
    project.addTitle(TextOverlay::make(id(40), 10, 80, "Opening"));
    project.addEffect(EffectLayer::make(id(50), 0, 100, Effect{}));
    // The clip, audio and overlay lists were filled directly, without connections, so this has to
    // run once all items are in place. The test checks the result for consistency before its first
    // edit.
    project.reconnectItems();
    return project;
}

// Supplies the random edits of one run. The helpers draw from the one generator, so adding,
// dropping or reordering a draw changes what follows for the same seed. New ids come from
// UUID::random(), which is not given the seed. Argument order and distributions can also differ
// between compilers and libraries, so a step number is comparable only within one build.
class Sequence {
public:
    explicit Sequence(std::uint32_t seed) : random_(seed) {}

    // Both bounds are included and low must not exceed high. Callers that pick an index therefore
    // rule out an empty list first, since its bounds would be 0 and -1.
    std::int64_t pick(std::int64_t low, std::int64_t high)
    {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
    }

    // An existing layer most of the time; now and then one that names nothing.
    LayerID someLayer(const Project& project)
    {
        const std::vector<LayerItem> items = project.layerItems();
        // The empty check stands first so that the pick below has a valid range. One time in ten a
        // fresh id is returned even when layers exist, so edits must also cope with an unknown
        // layer.
        if (items.empty() || pick(0, 9) == 0)
            return {static_cast<LayerID::Kind>(pick(0, 2)), UUID::random()};
        return items[static_cast<std::size_t>(pick(0, std::int64_t(items.size()) - 1))].id;
    }

    UUID someTextEffect(const Project& project)
    {
        // Titles may have no effect list at all, so ids are gathered across the titles that do; an
        // effect is then chosen evenly among them, not title by title.
        std::vector<UUID> ids;
        for (const TextOverlay& title : project.texts)
            if (title.effects)
                for (const TextEffect& effect : *title.effects)
                    ids.push_back(effect.id);
        if (ids.empty() || pick(0, 9) == 0)
            return UUID::random();
        return ids[static_cast<std::size_t>(pick(0, std::int64_t(ids.size()) - 1))];
    }

    // A media item of the library, imported into the project first when a
    // removal took it out.
    MediaItem someMedia(Project& project)
    {
        const std::vector<MediaItem> all = library();
        const MediaItem& item = all[static_cast<std::size_t>(pick(0, std::int64_t(all.size()) - 1))];
        // The import is an edit in itself: it stays in the project even if the caller then does
        // nothing with the item.
        if (!project.mediaItem(item.id))
            project.media.append(item);
        // The item is a reference into a local list, so it has to be returned by value.
        return item;
    }

    std::optional<std::int64_t> maybe(std::int64_t low, std::int64_t high)
    {
        // Two times in three a number from the range, otherwise no value, which leaves the choice
        // to the called edit.
        return pick(0, 2) ? std::optional(pick(low, high)) : std::nullopt;
    }

    // One random edit; its name.
    std::string edit(Project& project)
    {
        // These numbers are drawn before the edit is chosen, whether or not it uses them. The
        // returned name says what was tried, not that anything changed; the test finds that out by
        // comparing projects.
        const std::int64_t clipCount = static_cast<std::int64_t>(project.clips.size());
        // The range goes one past each end: with 3 clips it is -1 to 3, so the clip edits also get
        // indexes that name no clip.
        const std::int64_t index = pick(-1, clipCount);
        // At least 1, so that an empty project still gives usable ranges, such as 0 to 1 for a new
        // start and -20 to 21 for the frame.
        const std::int64_t end = std::max<std::int64_t>(project.totalFrames(), 1);
        const std::int64_t frame = pick(-20, end + 20);
        // Edits that add layers stop at 40, while those that move, trim or remove go on. This
        // keeps projects small enough for thousands of checked steps.
        const bool roomForLayers = project.layerItems().size() < 40;
        switch (pick(0, 28)) {
        case 0:
            if (roomForLayers) {
                TextOverlay title = TextOverlay::make(UUID::random(), pick(0, end), pick(1, 150), "Title");
                // About half of the new titles get an effect, which gives the text effect edits
                // further down something to work on.
                if (pick(0, 1))
                    title.addEffect(TextEffectKind::pop, pick(0, 20), project.frameRate);
                project.addTitle(title);
            }
            return "addTitle";
        case 1:
            if (roomForLayers)
                project.addEffect(EffectLayer::make(UUID::random(), pick(0, end), pick(1, 150), Effect{}));
            return "addEffect";
        case 2:
            if (roomForLayers)
                project.addOverlay(someMedia(project), frame, maybe(-2, 8));
            return "addOverlay";
        case 3: project.removeLayer(someLayer(project)); return "removeLayer";
        case 4:
            if (roomForLayers)
                project.duplicateLayer(someLayer(project));
            return "duplicateLayer";
        case 5: {
            // No index means that the split gets an id that names no overlay. The emptiness check
            // again comes before the pick.
            const auto i = project.overlays.isEmpty() || pick(0, 9) == 0
                ? std::nullopt
                : std::optional(static_cast<std::size_t>(pick(0, std::int64_t(project.overlays.size()) - 1)));
            const UUID overlay = i ? project.overlays[*i].id : UUID::random();
            // The split frame runs from 2 before the start to 2 after the end, so it also falls on
            // the edges and just outside the overlay.
            if (roomForLayers)
                project.splitOverlay(overlay, i ? pick(project.overlays[*i].start - 2, project.overlays[*i].end() + 2)
                                                : frame);
            return "splitOverlay";
        }
        case 6: project.moveLayer(someLayer(project), frame, maybe(-2, 8)); return "moveLayer";
        case 7: project.trimLayerStart(someLayer(project), frame); return "trimLayerStart";
        case 8: project.trimLayerEnd(someLayer(project), frame + pick(0, 200)); return "trimLayerEnd";
        case 9: project.placeLayerOnRow(someLayer(project), pick(-2, 8), pick(-1, 8)); return "placeLayerOnRow";
        case 10: project.trimClipEnd(index, pick(-60, 30)); return "trimClipEnd";
        case 11: project.trimClipStart(index, pick(-30, 60)); return "trimClipStart";
        case 12: project.setSpeed(index, std::uniform_real_distribution<double>(0.05, 25)(random_)); return "setSpeed";
        case 13:
            if (clipCount < 20)
                project.splitClip(pick(0, project.clipsEnd()));
            return "splitClip";
        case 14:
            if (!project.clips.isEmpty())
                project.removeClip(project.clips[static_cast<std::size_t>(pick(0, clipCount - 1))].id);
            return "removeClip";
        case 15:
            // One time in four no transition is passed, so the edit also covers clearing one.
            project.setTransition(pick(0, 3) == 0 ? std::nullopt
                                                  : std::optional(Transition{TransitionKind::crossDissolve,
                                                                             pick(1, 60), {}, {}}),
                                  index);
            return "setTransition";
        case 16: {
            // The media is chosen before the limits are checked, so this case can change the
            // project by the import alone, without a new clip.
            const MediaItem media = someMedia(project);
            if (clipCount < 20 && media.kind != MediaKind::audio)
                project.insertClip(media, index, pick(1, 90));
            return "insertClip";
        }
        case 17: project.moveClip(index, pick(-1, clipCount + 1)); return "moveClip";
        case 18:
            if (project.audioClips.size() < 12)
                project.addAudio(someMedia(project), frame, maybe(-2, 5), pick(0, 1) ? AudioRole::music : AudioRole::voice);
            return "addAudio";
        case 19:
            if (!project.audioClips.isEmpty())
                project.moveAudio(project.audioClips[static_cast<std::size_t>(pick(0, std::int64_t(project.audioClips.size()) - 1))].id,
                                  frame, maybe(-2, 6));
            return "moveAudio";
        case 20:
            if (project.audioClips.size() < 12)
                project.detachAudio(index);
            return "detachAudio";
        case 21: project.reattachAudio(index); return "reattachAudio";
        case 22:
            // A new rate is tried in only one of ten draws. With 29 cases and 2500 steps that
            // makes about 2500 / 290, or 8 to 9 tries per seed, and the test asks for at least 3
            // that changed something.
            if (pick(0, 9) == 0) {
                const std::int64_t rates[] = {12, 24, 25, 30, 50, 60};
                project.changeFrameRate(rates[pick(0, 5)]);
            }
            return "changeFrameRate";
        case 23:
            // One draw in five removes media, about 17 times per seed. The index range 0 to 4
            // matches the five items of library and has to follow its size.
            if (pick(0, 4) == 0)
                project.removeMediaItems(library()[static_cast<std::size_t>(pick(0, 4))].id);
            return "removeMediaItems";
        case 24: {
            const UUID effect = someTextEffect(project);
            switch (pick(0, 3)) {
            case 0: project.moveTextEffect(effect, frame); break;
            case 1: project.trimTextEffectStart(effect, frame); break;
            case 2: project.trimTextEffectEnd(effect, frame); break;
            default: project.duplicateTextEffect(effect); break;
            }
            return "text effect edit";
        }
        case 25: project.removeTextEffect(someTextEffect(project)); return "removeTextEffect";
        case 26: {
            // Only the bare id is passed on, without the kind, so the title edits also meet ids of
            // effects and overlays and must find no title for them.
            const LayerID layer = someLayer(project);
            switch (pick(0, 2)) {
            case 0: project.moveTitle(layer.uuid, frame); break;
            case 1: project.trimTitleStart(layer.uuid, frame); break;
            default: project.trimTitleEnd(layer.uuid, frame + pick(0, 100)); break;
            }
            return "title edit";
        }
        case 27:
            if (!project.audioClips.isEmpty())
                project.removeAudioClip(project.audioClips[static_cast<std::size_t>(pick(0, std::int64_t(project.audioClips.size()) - 1))].id);
            return "removeAudioClip";
        default:
            // Removing clips or media can leave no clips at all, and then most clip edits have
            // nothing to act on. This case puts one back unless it draws a sound item.
            if (clipCount == 0) {
                const MediaItem media = someMedia(project);
                if (media.kind != MediaKind::audio)
                    project.insertClip(media, 0);
            }
            return "refill";
        }
    }

private:
    std::mt19937 random_;
};

TEST(LayerRandomEdits, RowsStayDenseAndFreeOfOverlapsAfterEveryCommittedEdit)
{
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        Sequence sequence(seed);
        Project project = startingProject();
        // Checking the start first means that a later failure can be put down to an edit.
        ASSERT_EQ(checkConsistency(project), std::vector<std::string>{});
        std::map<std::string, int> changed;
        for (int step = 0; step < 2500; ++step) {
            const Project before = project;
            std::string edit;
            // The edit runs on a copy inside commit, and the callback stores the name for the
            // messages below. When commit gives no project, the step keeps the one from before.
            project = commit(before, [&](Project& p) { edit = sequence.edit(p); }).value_or(before);
            ASSERT_EQ(checkConsistency(project), std::vector<std::string>{}) << "seed " << seed << ", step " << step << ", after " << edit;

            // The pass is settled: again against the same project, or
            // against its own result, it changes nothing.
            Project again = project;
            again.followConnections(before);
            ASSERT_EQ(again, project) << "seed " << seed << ", step " << step << ", after " << edit;
            again.followConnections(project);
            ASSERT_EQ(again, project) << "seed " << seed << ", step " << step << ", after " << edit;

            // Writing and reading back happens at steps 0, 300 and so on to 2400, nine times per
            // seed.
            if (step % 300 == 0) {
                const auto back = decodeProject(encodeProject(project).value());
                ASSERT_TRUE(back.ok());
                ASSERT_EQ(*back, project);
            }
            // An entry is made only when the project really changed, so the size of the map counts
            // the kinds of edit that had an effect. There are 29 names, so at most two may be
            // missing.
            if (!(project == before))
                ++changed[edit];
        }
        // The sequence must really edit: nearly every kind of edit changed the project.
        EXPECT_GE(changed.size(), 27u) << "seed " << seed;
        // Looking up a name with [] adds it with a count of 0, so this loop has to come after the
        // check of the map's size.
        for (const char* edit : {"moveLayer", "trimLayerStart", "trimLayerEnd", "duplicateLayer", "splitOverlay",
                                 "placeLayerOnRow", "trimClipEnd", "setSpeed", "detachAudio", "changeFrameRate",
                                 "removeMediaItems", "text effect edit"})
            EXPECT_GE(changed[edit], 3) << edit << " with seed " << seed;
    }
}

} // namespace
} // namespace layerRandomEditTests
} // namespace ravelmoss

namespace ravelmoss {
namespace layerRandomEditTests {
namespace {

using namespace fixtures;

// A damaged file can hold any 64-bit number in any frame field; the layer
// edits, the pass and the whole-project operations must still give a
// defined result (scripts/sanitize asan shows any undefined behaviour on the
// way). The damage itself stays, but after the pass the connections match
// the starts, the audio rows are 0, 1, 2, … and the project reads back
// exactly as it was written.
TEST(LayerRandomEdits, AbsurdValuesFromAFileStayDefined)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // The neighbours of the limits matter as well: min cannot be negated without overflow, while
    // min + 1 gives exactly max. Adding 1 overflows at max but not at max - 1.
    const std::int64_t extremes[] = {min, min + 1, -1, 0, 1, 30, max - 1, max};
    std::mt19937 random(9);
    const auto extreme = [&] { return extremes[std::uniform_int_distribution<int>(0, 7)(random)]; };
    for (int round = 0; round < 600; ++round) {
        Project project(1920, 1080, extreme());
        // A length of 1e300 and a speed of 1e-300 lead to frame counts far outside 64 bits.
        // Converting such a double straight to an integer is undefined in C++, so the model has to
        // limit it first.
        project.media = {video(1, round % 2 ? 1e300 : 4)};
        Clip clip(id(10), id(1), extreme(), extreme());
        clip.speed = round % 3 ? std::optional(1e-300) : std::nullopt;
        clip.transitionOut = Transition{TransitionKind::crossDissolve, extreme(), {}, {}};
        // The records go straight into the lists, as from a decoded file, so no adding method gets
        // to correct their values before the edit sees them.
        project.clips = {clip, Clip(id(11), id(1), extreme(), extreme())};
        AudioClip audio(id(20), id(1), extreme(), extreme(), extreme(), extreme(), AudioRole::music);
        // The clip named here exists, but the second value is random and need not agree with the
        // starts. Bringing the two into line is left to the pass after the edit.
        audio.connection = ClipConnection{id(10), extreme()};
        audio.fadeIn = extreme();
        project.audioClips = {audio};
        OverlayClip overlay(id(30), id(1), extreme(), extreme(), extreme(), extreme(), OverlayFrame::full());
        overlay.connection = ClipConnection{id(11), extreme()};
        overlay.move = OverlayMove{{}, extreme(), extreme(), Easing::linear};
        overlay.fadeOut = extreme();
        project.overlays = {overlay};
        TextOverlay title = TextOverlay::make(id(40), extreme(), extreme(), "Title");
        title.row = extreme();
        title.wordTimes = std::vector<std::int64_t>{extreme(), extreme()};
        title.effects = std::vector<TextEffect>{TextEffect::make(id(41), TextEffectKind::pop, extreme(), extreme(), extreme())};
        project.texts = {title};
        EffectLayer layer = EffectLayer::make(id(50), extreme(), extreme(), Effect{});
        layer.row = extreme();
        project.effects = {layer};

        // The pass compares with the project as it was before the edit, so the copy is taken after
        // the damage and before the switch.
        const Project before = project;
        // Both numbers serve as start, length, row or rate, depending on the edit. They are used
        // again in the calls that end the round, whose results are dropped: running them without
        // undefined behaviour is the check.
        const std::int64_t frame = extreme();
        const std::int64_t other = extreme();
        const LayerID layers[] = {LayerID::text(id(40)), LayerID::effect(id(50)), LayerID::overlay(id(30))};
        // 3 and 20 share no factor, so within 60 rounds each edit that takes a target meets the
        // title, the effect layer and the overlay. The 600 rounds repeat this ten times with other
        // numbers.
        const LayerID& target = layers[round % 3];
        switch (round % 20) {
        case 0: project.addTitle(TextOverlay::make(id(42), frame, other, "More")); break;
        case 1: project.addEffect(EffectLayer::make(id(51), frame, other, Effect{})); break;
        case 2: project.addOverlay(project.media[0], frame, other); break;
        case 3: project.duplicateLayer(target); break;
        case 4: project.splitOverlay(id(30), frame); break;
        case 5: project.moveLayer(target, frame, other); break;
        case 6: project.trimLayerStart(target, frame); break;
        case 7: project.trimLayerEnd(target, frame); break;
        case 8: project.placeLayerOnRow(target, frame, other); break;
        case 9: project.resolveLayerOverlaps(); break;
        case 10: project.changeFrameRate(other); break;
        // There are two clips, so index 2 names none: round 11 passes 2, round 31 passes 1 and
        // round 51 passes 0.
        case 11: project.detachAudio(round % 3); break;
        case 12: project.moveTextEffect(id(41), frame); break;
        case 13: project.trimTextEffectStart(id(41), frame); break;
        case 14: project.trimTextEffectEnd(id(41), frame); break;
        case 15: project.insertLayerRow(frame); break;
        case 16: project.setLayerSpan(target, frame, other); break;
        case 17: project.trimClipStart(0, frame); break;
        case 18: project.setSpeed(1, 7.5); break;
        // Media 1 is used by both clips, the audio and the overlay, so this removal touches them
        // all at once.
        default: project.removeMediaItems(id(1)); break;
        }
        project.followConnections(before);
        // Only these two subjects are asked about, because the other damaged values stay in the
        // project and a full consistency check could report them.
        ASSERT_EQ(problemsAbout(project, {"connect", "audio rows"}), std::vector<std::string>{}) << "round " << round;
        const auto back = decodeProject(encodeProject(project).value());
        ASSERT_TRUE(back.ok()) << "round " << round;
        ASSERT_EQ(*back, project) << "round " << round;
        (void)project.totalFrames();
        (void)project.layerRowCount();
        (void)project.rowForNewTitle(frame, other);
        (void)project.rowForNewLayer(frame, other, true);
        (void)project.activeLayers(frame);
        (void)project.layerStack().activeLayers(other);
    }
}

} // namespace
} // namespace layerRandomEditTests
} // namespace ravelmoss
