#pragma once

// Turns a project and a snapshot of its loaded media into a composition: the
// numbered video and sound tracks that carry every clip, matte, clone copy,
// overlay and sound, one render instruction per span of the timeline, and an
// audio mix with fades and ducking. Pure functions of their arguments; the
// build keeps no state between calls.

#include "base/Time.h"
#include "base/UUID.h"
#include "core/media/ClosedRange.h"
#include "core/media/CowMap.h"
#include "core/media/HandPath.h"
#include "core/media/HeardSound.h"
#include "core/media/LoadedMedia.h"
#include "core/media/Waveform.h"
#include "core/model/Project.h"
#include "core/model/TransitionScript.h"
#include "core/pipeline/BuiltComposition.h"
#include "core/pipeline/RenderInstruction.h"
#include "core/pipeline/VolumeEnvelope.h"
#include "platform/av/AudioMix.h"
#include "platform/av/Composition.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ravelmoss {

struct MediaSources;

using MediaTable = CowMap<UUID, LoadedMediaRef>;

// One sound that ducks the music: the timeline frames it plays over and the
// file position heard at their start.
struct SoundSpan {
    UUID mediaID;
    FrameRange frames;
    std::int64_t sourceStart = 0; // source frames at the project's rate, from the file's start
    double rate = 1;              // source frames per timeline frame
    bool operator==(const SoundSpan&) const = default;
};

// Why a build could not be made.
struct CompositionBuildError {
    enum class Kind {
        frameRateOutOfRange, // outside 1…1000 frames per second
        sizeOutOfRange,      // a side outside 1…8192 pixels
        insertionFailed,     // the composition refused a source range
        fillerFailed,        // the blank filler movie could not be made
    };
    Kind kind = Kind::insertionFailed;
    std::string detail;
    std::string message() const;
    bool operator==(const CompositionBuildError&) const = default;
};

struct CompositionBuilder {
    CompositionBuilder() = delete;

    // Composition track identifiers.
    static constexpr std::int32_t mainTracks[2] = {1, 2};
    static constexpr std::int32_t fillerTrack = 3;
    static constexpr std::int32_t matteTracks[2] = {4, 5};
    static constexpr std::int32_t previousTracks[2] = {6, 7};
    static constexpr std::int32_t firstSoundTrack = 8;
    static constexpr std::int32_t overlayTrackBase = 1000;
    static constexpr std::int32_t overlayPreviousTrackBase = 2000;
    static constexpr std::int32_t cloneTrackBase = 4000;
    static constexpr std::int32_t cloneMatteTrackBase = 5000;
    // Lanes stop short of the next family of identifiers.
    static constexpr std::int32_t maximumLanes = 1000;

    // --- Shared track operations ---

    // Stable, by lower bound only.
    static void sortRanges(std::vector<FrameRange>& ranges);
    // A gap from the track's end up to `time` when it ends earlier.
    static void padTrack(av::MutableCompositionTrack& track, const Time& time);
    // Cuts every track that runs past `time`.
    static void trimTracks(const Time& time, const std::vector<av::MutableCompositionTrack*>& tracks);

    struct AudioTrackPool;
    // Sample rate and channel count of a source sound track; none when unreadable.
    struct AudioFormat {
        double sampleRate = 0;
        std::uint32_t channels = 0;
        bool operator==(const AudioFormat&) const = default;
    };
    static std::optional<AudioFormat> audioFormat(const av::AssetTrack& track);

    // --- Person-matte spans and clone moments ---

    struct MatteSpan {
        std::size_t index = 0; // the clip's position
        UUID mediaID;
        TimeRange source;      // media time shown, within the video's range
        FrameRange timeline;
        bool operator==(const MatteSpan&) const = default;
    };

    struct CloneMoment {
        UUID effect; // the clones layer's id
        UUID mediaID;
        Time source; // media time of the frozen frame
        FrameRange frames;
        std::int64_t fade = 0;
        bool operator==(const CloneMoment&) const = default;
    };

    static std::vector<MatteSpan> matteSpans(const Project& project, const MediaTable& media);
    // One source range per media item covering all its spans.
    static std::unordered_map<UUID, TimeRange> matteRanges(const Project& project, const MediaTable& media);
    static std::vector<CloneMoment> cloneMoments(const Project& project, const MediaSources& sources);

    // --- Sounds that duck the music ---

    static std::vector<SoundSpan> duckingSounds(const Project& project);
    // The timeline frames in which one of them is audible in its waveform,
    // widened and merged.
    static std::vector<FrameRange> soundSpans(const CowMap<UUID, Waveform>& waveforms, const Project& project);

    // --- Sound of the composition ---

    struct Sound {
        LoadedMediaRef media;
        LoadedMediaRef isolated; // null when none has been made
        std::optional<double> isolation;
        TimeRange sourceRange;
        Time at;
        std::pair<std::int32_t, std::int32_t> scale{1, 1}; // timeline length : source length
        VolumeEnvelope envelope;
    };

    struct AudioTrackPool {
        av::MutableComposition* composition = nullptr;
        std::int32_t fps = 30;
        std::vector<av::MutableCompositionTrack*> tracks;
        std::vector<av::AudioMixInputParameters> parameters;
        std::vector<std::int64_t> busyUntil;
        std::vector<std::optional<AudioFormat>> formats;

        // The first free track of an equal format, else a new one (8, 9, …);
        // null-free: a composition that refuses a new track is a programming error.
        std::size_t track(std::int64_t start, std::int64_t end, const std::optional<AudioFormat>& format);
    };

    static Result<Ok, av::CompositionError> insertSound(const Sound& sound, AudioTrackPool& pool);

    // --- Analyses the renderers draw from ---

    static std::unordered_map<UUID, HeardSound::Request> heardRequests(const Project& project, const MediaTable& media);
    static std::unordered_map<UUID, HeardSound> heardByEffect(const std::unordered_map<UUID, HeardSound::Request>& requests,
                                                              const MediaSources& sources);
    static std::unordered_map<std::int64_t, TransitionScript::Request> scriptRequests(const Project& project,
                                                                                      const MediaTable& media);
    static std::unordered_map<std::int64_t, TransitionScript> scriptsByClip(
        const std::unordered_map<std::int64_t, TransitionScript::Request>& requests, const MediaSources& sources);

    struct HandLayer {
        EffectLayer layer;
        std::vector<std::pair<ClipPlacement, LoadedMediaRef>> clips;
    };
    static std::vector<HandLayer> clipsUnderHandLayers(const Project& project, const MediaTable& media);
    static std::unordered_map<UUID, ClosedRange> handScanRequests(const Project& project, const MediaTable& media);
    static std::unordered_map<UUID, HandPath> handPaths(const Project& project, const MediaTable& media,
                                                        const CowMap<UUID, HandScan>& hands);

    // --- Render instructions ---

    struct CloneEntry {
        FrameRange frames;
        UUID effect;
        RenderClone clone;
    };

    // One instruction per span between consecutive edges that change what
    // the compositor must be given, covering 0 ..< end.
    static std::vector<std::shared_ptr<const RenderInstruction>> instructions(
        const Project& project, const std::vector<ClipPlacement>& placements, const MediaTable& media, std::int64_t end,
        const std::shared_ptr<const RenderScene>& scene, const std::unordered_map<UUID, std::int32_t>& overlayTracks,
        const std::unordered_map<std::size_t, std::vector<FrameRange>>& matteFramesByClip,
        const std::vector<CloneEntry>& cloneEntries, const std::unordered_map<std::int64_t, TransitionScript>& scriptsByClip);

    // --- The build ---

    // Frame rates and sizes a composition can be built for.
    static constexpr std::int64_t maximumFrameRate = 1000;
    static constexpr std::int64_t maximumSide = 8192;

    // The whole movie of a project from a snapshot of its media. Any thread
    // but the main one: it blocks while the filler movie is first written.
    static Result<BuiltComposition, CompositionBuildError> build(const Project& project, const MediaSources& sources);
    // The same with only loaded media and reversed copies, no analyses.
    static Result<BuiltComposition, CompositionBuildError> buildWithMedia(const Project& project, const MediaTable& media,
                                                                          const MediaTable& reversed);
};

} // namespace ravelmoss
