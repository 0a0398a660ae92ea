/*
 * Builds the ids, media and projects used as test data for the model. Numbers tie the values
 * together: a clip names its media, and a connection names its clip, by calling id() with the same
 * number again, so changing a number in one place breaks the reference. problemsAbout() narrows
 * the result of the consistency check to the subjects a test is about.
 */
#pragma once

#include "core/model/Project.h"
#include "core/model/ProjectConsistency.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss::fixtures {

inline UUID id(int n)
{
    std::array<std::uint8_t, 16> bytes{};
    // Two bytes are filled, so ids differ from 0 to 65535; 300 puts 1 and 44 in the last two
    // bytes.
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    bytes[15] = static_cast<std::uint8_t>(n);
    return UUID(bytes);
}

inline MediaItem video(int n, double seconds = 10)
{
    MediaItem item;
    item.id = id(n);
    item.kind = MediaKind::video;
    item.displayName = "clip" + std::to_string(n) + ".mov";
    item.path = "/home/user/Movies/clip" + std::to_string(n) + ".mov";
    item.pixelWidth = 1920;
    item.pixelHeight = 1080;
    // In seconds, while clips count frames: the default of 10 is 300 frames at 30 frames per
    // second.
    item.duration = seconds;
    item.hasAudio = true;
    return item;
}

// A project with every optional member of every value present somewhere.
inline Project fullProject()
{
    Project project(1920, 1080, 30);
    project.backgroundColor = {0.25, 0.5, 0.75, 0.5};
    project.dynamicRange = DynamicRange::hdr;
    MediaItem first = video(1);
    first.bookmark = std::vector<std::uint8_t>{0, 1, 2, 250, 251, 255, 7};
    first.isHDR = false;
    project.media = {first, video(2)};

    Clip plain(id(10), id(1), 0, 90);
    Clip rich(id(11), id(2), 15, 60);
    rich.volume = 0.5;
    rich.muted = true;
    rich.fit = FitMode::fill;
    rich.crop = CropRect{0.1, 0.2, 0.5, 0.5};
    rich.speed = 1.5;
    rich.reversed = false;
    rich.freezeFrame = true;
    rich.cropMove = CropMove{{0, 0, 0.25, 0.25}, 5, 20, Easing::easeInOut};
    rich.audioFadeIn = 3;
    rich.audioFadeOut = 4;
    rich.audioDetached = true;
    rich.isolation = 0.3;
    // The transition overlaps the two clips by its 15 frames, so rich starts at 90 - 15 = 75.
    plain.transitionOut = Transition{TransitionKind::crossDissolve, 15, 40.0, std::nullopt};
    project.clips = {plain, rich};

    AudioClip music(id(20), id(2), 0, 120, 10, 0, AudioRole::music);
    AudioClip voice(id(21), id(1), 30, 45, 40, 1, AudioRole::voice);
    voice.speed = 0.5;
    // The offset counts from the start of the clip. plain starts at 0 and voice at 40, hence 40;
    // nothing in this function works it out again, so the two numbers have to be changed together.
    voice.connection = ClipConnection{id(10), 40};
    voice.duck = 1;
    voice.isolation = 1;
    voice.fadeIn = 2;
    voice.fadeOut = 6;
    voice.volume = 2;
    voice.muted = true;
    project.audioClips = {music, voice};

    OverlayClip overlay(id(30), id(1), 5, 50, 20, 0, OverlayFrame{0.8, 0.7, 0.35});
    overlay.connection = ClipConnection{id(10), 20};
    overlay.opacity = 0.8;
    overlay.crop = CropRect{0, 0, 0.5, 1};
    overlay.move = OverlayMove{{0.2, 0.3, 0.5}, 4, 10, Easing::easeOut};
    overlay.fadeIn = 5;
    overlay.fadeOut = 6;
    overlay.corners = 12;
    overlay.shadowRadius = 8;
    overlay.border = OverlayBorder{3, RGBAColor::white()};
    overlay.volume = 0.7;
    overlay.muted = true;
    overlay.isolation = 0.5;
    project.overlays = {overlay, OverlayClip(id(31), id(2), 0, 10, 0, 1, OverlayFrame::full())};

    TextOverlay title;
    title.id = id(40);
    project.texts = {title};
    EffectLayer effect;
    effect.id = id(50);
    project.effects = {effect};
    return project;
}

// The problems checkConsistency finds that name one of `topics`: the rules
// a pass re-establishes whatever a damaged file held, checked apart from the
// damage it leaves alone.
inline std::vector<std::string> problemsAbout(const Project& project, std::initializer_list<std::string_view> topics)
{
    std::vector<std::string> found = checkConsistency(project);
    // A problem stays if its text contains at least one topic, compared as plain text with
    // capitals counting. With an empty list of topics nothing matches, so the result is empty
    // whatever the check found.
    std::erase_if(found, [&](const std::string& problem) {
        return std::none_of(topics.begin(), topics.end(),
                            [&](std::string_view topic) { return problem.find(topic) != std::string::npos; });
    });
    return found;
}

} // namespace ravelmoss::fixtures
