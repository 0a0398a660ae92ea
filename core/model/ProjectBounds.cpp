/*
 * Checks the numbers of a project against fixed limits and reports the first one outside, as a
 * member path and a reason. Picture size and frame rate are tested first, because the limit in
 * frames is computed from the rate. One BoundsCheck is then handed through clips, titles, effect
 * layers, audio, overlays and media, and it holds the only state, the first failure. That order
 * decides which of several bad numbers is reported. The project itself is only read.
 */
#include "core/model/ProjectBounds.h"

#include "core/model/Project.h"

#include <cmath>
#include <string>

namespace ravelmoss {

namespace {

// Walks the project's numbers, stopping at the first one out of bounds.
class BoundsCheck {
public:
    // `frameLimit` is inclusive and applies on both sides of 0.
    explicit BoundsCheck(std::int64_t frameLimit) : frameLimit_(frameLimit) {}

    bool failed() const { return bool(found_); }
    std::optional<JSONError> result() const { return found_; }

    void fail(std::string path, std::string why)
    {
        // The first failure stays. The check functions finish the item they are on after a
        // failure, so later calls have to leave the stored path alone.
        if (!found_)
            found_ = JSONError{std::move(path), std::move(why)};
    }

    // A frame number, length, fade or offset, either way from 0.
    void frames(const std::string& path, std::int64_t value)
    {
        // Compared with both limits instead of through an absolute value, which would overflow for
        // the smallest 64-bit number. At 30 frames per second the limit is 5,184,000: that value
        // passes and 5,184,001 fails.
        if (value > frameLimit_ || value < -frameLimit_)
            fail(path, "beyond the longest project");
    }
    void frames(const std::string& path, const std::optional<std::int64_t>& value)
    {
        // An absent value passes.
        if (value)
            frames(path, *value);
    }
    void seconds(const std::string& path, double value)
    {
        // Written as a negated comparison so that NaN fails: it compares false with everything,
        // and a plain "greater than" would let it through.
        if (!(std::abs(value) <= double(ProjectBounds::longestSeconds)))
            fail(path, "beyond the longest project");
    }
    // A template, so any connection type with an `offset` member can be checked.
    template <typename T>
    void connection(const std::string& path, const std::optional<T>& value)
    {
        if (value)
            frames(path + ".offset", value->offset);
    }

private:
    std::int64_t frameLimit_;
    std::optional<JSONError> found_;
};

// Builds paths such as "clips[2].duration". `member` may also be an unfinished piece like
// "wordTimes[", which the caller completes.
std::string at(const char* list, std::size_t index, const char* member)
{
    return std::string(list) + "[" + std::to_string(index) + "]." + member;
}

void checkClips(const Project& project, BoundsCheck& check)
{
    // A failure ends the loop before the next clip, not within the current one.
    for (std::size_t i = 0; i < project.clips.size() && !check.failed(); ++i) {
        const Clip& c = project.clips[i];
        check.frames(at("clips", i, "sourceStart"), c.sourceStart);
        check.frames(at("clips", i, "duration"), c.duration);
        check.frames(at("clips", i, "audioFadeIn"), c.audioFadeIn);
        check.frames(at("clips", i, "audioFadeOut"), c.audioFadeOut);
        // Optional parts are read only when present; a clip without them has nothing more to
        // check.
        if (c.transitionOut)
            check.frames(at("clips", i, "transitionOut.duration"), c.transitionOut->duration);
        if (c.cropMove) {
            check.frames(at("clips", i, "cropMove.start"), c.cropMove->start);
            check.frames(at("clips", i, "cropMove.duration"), c.cropMove->duration);
        }
    }
}

void checkTitles(const Project& project, BoundsCheck& check)
{
    for (std::size_t i = 0; i < project.texts.size() && !check.failed(); ++i) {
        const TextOverlay& t = project.texts[i];
        check.frames(at("texts", i, "start"), t.start);
        check.frames(at("texts", i, "duration"), t.duration);
        check.frames(at("texts", i, "fadeIn"), t.fadeIn);
        check.frames(at("texts", i, "fadeOut"), t.fadeOut);
        // The path is put together in pieces: "texts[1].wordTimes[", then the word's index, then
        // the closing bracket.
        if (t.wordTimes)
            for (std::size_t w = 0; w < t.wordTimes->size(); ++w)
                check.frames(at("texts", i, "wordTimes[") + std::to_string(w) + "]", (*t.wordTimes)[w]);
        if (!t.effects)
            continue;
        for (std::size_t e = 0; e < t.effects->size(); ++e) {
            const TextEffect& effect = (*t.effects)[e];
            // Prefix shared by the members of one effect, for example "texts[1].effects[0].", to
            // which each check adds its member name.
            const std::string path = at("texts", i, "effects[") + std::to_string(e) + "].";
            check.frames(path + "start", effect.start);
            check.frames(path + "duration", effect.duration);
            check.frames(path + "entrance", effect.entrance);
            // Word indices: no title has as many words as a project has frames.
            if (effect.words)
                for (std::size_t w = 0; w < effect.words->size(); ++w)
                    check.frames(path + "words[" + std::to_string(w) + "]", (*effect.words)[w]);
        }
    }
}

void checkLayersAndAudio(const Project& project, BoundsCheck& check)
{
    // Each loop in this function tests for a failure before its first item, so one bad effect
    // layer also skips audio, overlays and media.
    for (std::size_t i = 0; i < project.effects.size() && !check.failed(); ++i) {
        const EffectLayer& e = project.effects[i];
        check.frames(at("effects", i, "start"), e.start);
        check.frames(at("effects", i, "duration"), e.duration);
        check.frames(at("effects", i, "fadeIn"), e.fadeIn);
        check.frames(at("effects", i, "fadeOut"), e.fadeOut);
    }
    for (std::size_t i = 0; i < project.audioClips.size() && !check.failed(); ++i) {
        const AudioClip& a = project.audioClips[i];
        check.frames(at("audioClips", i, "sourceStart"), a.sourceStart);
        check.frames(at("audioClips", i, "duration"), a.duration);
        check.frames(at("audioClips", i, "start"), a.start);
        check.frames(at("audioClips", i, "fadeIn"), a.fadeIn);
        check.frames(at("audioClips", i, "fadeOut"), a.fadeOut);
        check.connection(at("audioClips", i, "connection"), a.connection);
    }
    for (std::size_t i = 0; i < project.overlays.size() && !check.failed(); ++i) {
        const OverlayClip& o = project.overlays[i];
        check.frames(at("overlays", i, "sourceStart"), o.sourceStart);
        check.frames(at("overlays", i, "duration"), o.duration);
        check.frames(at("overlays", i, "start"), o.start);
        check.frames(at("overlays", i, "fadeIn"), o.fadeIn);
        check.frames(at("overlays", i, "fadeOut"), o.fadeOut);
        check.connection(at("overlays", i, "connection"), o.connection);
        // The start and duration of the move are held to the same limit as those of the overlay,
        // but not compared with them.
        if (o.move) {
            check.frames(at("overlays", i, "move.start"), o.move->start);
            check.frames(at("overlays", i, "move.duration"), o.move->duration);
        }
    }
    // Media durations are in seconds, not frames, so they are held to the limit in seconds
    // whatever the frame rate.
    for (std::size_t i = 0; i < project.media.size() && !check.failed(); ++i)
        check.seconds(at("media", i, "duration"), project.media[i].duration);
}

} // namespace

std::optional<JSONError> outOfBounds(const Project& project)
{
    // Zero and negative sides are refused along with those that are too large.
    const auto side = [](std::int64_t value) { return value >= 1 && value <= ProjectBounds::largestSide; };
    if (!side(project.width))
        return JSONError{"width", "not between 1 and 8192 pixels"};
    if (!side(project.height))
        return JSONError{"height", "not between 1 and 8192 pixels"};
    // Has to come before the limit is computed: a rate of 0 would make the limit 0 and blame some
    // harmless length, and a huge one could overflow the multiplication. Within 1 to 1000 the
    // limit is at most 172,800,000 frames.
    if (project.frameRate < 1 || project.frameRate > ProjectBounds::fastestFrameRate)
        return JSONError{"frameRate", "not between 1 and 1000 frames per second"};
    BoundsCheck check(ProjectBounds::longestFrames(project.frameRate));
    // Once one of these calls has recorded a failure, the following ones return without checking
    // an item.
    checkClips(project, check);
    checkTitles(project, check);
    checkLayersAndAudio(project, check);
    return check.result();
}

} // namespace ravelmoss
