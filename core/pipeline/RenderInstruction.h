#pragma once

// What the compositor draws each span of the movie from.
//
// The composition builder cuts the timeline into spans between edit
// boundaries and describes each span as one RenderInstruction; every
// instruction of a build shares one RenderScene (what is the same for the
// whole movie). The compositor hands both to the frame renderer on its render
// queue. Everything here is immutable once made, so the builder's task, the
// render queue and the platform's threads read it without locks.
//
// Composition track identifiers, assigned by the builder:
//   1, 2          clip pictures, by clip index parity (even on 1, odd on 2)
//   3             the blank filler movie placed in gaps
//   4, 5          the clips' person-matte movies, same parity
//   6, 7          the clips' previous-frame copies, same parity
//   8 and up      sound (never a picture source)
//   1000 + lane   overlay pictures
//   2000 + lane   overlay person mattes
//   4000 + lane   clone copies
//   5000 + lane   clone person mattes

#include "base/Geometry.h"
#include "base/Time.h"
#include "base/UUID.h"
#include "core/media/HandPath.h"
#include "core/media/HeardSound.h"
#include "core/model/Clip.h"
#include "core/model/CropMove.h"
#include "core/model/CropRect.h"
#include "core/model/LayerStack.h"
#include "core/model/RGBAColor.h"
#include "core/model/TransitionKind.h"
#include "core/model/TransitionScript.h"
#include "platform/av/VideoComposition.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

namespace ravelmoss {

namespace RenderTrack {
inline constexpr std::int32_t clipEven = 1;
inline constexpr std::int32_t clipOdd = 2;
inline constexpr std::int32_t filler = 3;
inline constexpr std::int32_t matteEven = 4;
inline constexpr std::int32_t matteOdd = 5;
inline constexpr std::int32_t previousEven = 6;
inline constexpr std::int32_t previousOdd = 7;
inline constexpr std::int32_t firstSound = 8;
inline constexpr std::int32_t overlayBase = 1000;
inline constexpr std::int32_t overlayMatteBase = 2000;
inline constexpr std::int32_t cloneBase = 4000;
inline constexpr std::int32_t cloneMatteBase = 5000;

// The tracks of clip i (0-based) on the main row.
inline std::int32_t clip(std::size_t i) { return i % 2 == 0 ? clipEven : clipOdd; }
inline std::int32_t matte(std::size_t i) { return i % 2 == 0 ? matteEven : matteOdd; }
inline std::int32_t previous(std::size_t i) { return i % 2 == 0 ? previousEven : previousOdd; }
} // namespace RenderTrack

// What is the same for every frame of one build: made once per build and
// shared (strongly) by all its instructions.
class RenderScene {
public:
    // `background` is the project's colour in sRGB; the scene keeps it as a
    // solid picture covering exactly the canvas. `layers` is the project's
    // one LayerStack, whose index over the layers' spans is built once and
    // answers every frame.
    RenderScene(std::int64_t frameRate, Size canvasSize, const RGBAColor& background, LayerStack layers,
                std::unordered_map<UUID, HeardSound> heard = {}, std::unordered_map<UUID, HandPath> hands = {});

    const Size& canvasSize() const { return canvasSize_; }
    std::int64_t frameRate() const { return frameRate_; }
    const image::Image& background() const { return background_; }
    // The project's colour the background picture shows, sRGB-encoded.
    const RGBAColor& backgroundColor() const { return backgroundColor_; }
    // The background is opaque black: a frame showing nothing else needs no drawing.
    bool backgroundIsBlack() const
    {
        return backgroundColor_.r <= 0 && backgroundColor_.g <= 0 && backgroundColor_.b <= 0 && backgroundColor_.a >= 1;
    }
    const LayerStack& layers() const { return layers_; }
    // What was heard, and the hand tracks, under each effect layer (by its id).
    const std::unordered_map<UUID, HeardSound>& heard() const { return heard_; }
    const std::unordered_map<UUID, HandPath>& hands() const { return hands_; }

    // The canvas rectangle (0, 0, width, height).
    Rect canvasRect() const { return {0, 0, canvasSize_.width, canvasSize_.height}; }

private:
    Size canvasSize_;
    std::int64_t frameRate_;
    image::Image background_;
    RGBAColor backgroundColor_;
    LayerStack layers_;
    std::unordered_map<UUID, HeardSound> heard_;
    std::unordered_map<UUID, HandPath> hands_;
};

// One picture source and how it is placed on the canvas.
struct RenderLayer {
    // Frames of a composition track.
    struct TrackSource {
        std::int32_t trackID = 0;
        bool operator==(const TrackSource&) const = default;
    };
    // A still picture, the same for every frame (an image clip). Equal when
    // it is the same recipe.
    struct ImageSource {
        image::Image image;
        bool operator==(const ImageSource& other) const { return image.node() == other.image.node(); }
    };
    // No picture: the frame renderer shows the background in its place.
    struct Missing {
        bool operator==(const Missing&) const = default;
    };
    using Source = std::variant<TrackSource, ImageSource, Missing>;

    Source source = Missing{};
    image::Orientation orientation = image::Orientation::up;
    FitMode fit = FitMode::fit;
    std::optional<CropRect> crop;
    // Its start and duration count from `clipStart`.
    std::optional<CropMove> cropMove;
    // The timeline frame at which the clip begins.
    std::int64_t clipStart = 0;
    // A track with the same clip placed one frame later: at any time it shows
    // the clip's previous frame.
    std::optional<std::int32_t> previousTrack;
    // A track with the clip's person-matte movie, aligned with the clip.
    std::optional<std::int32_t> matteTrack;

    // Whether a crop (still or moving) changes what the layer shows: only a
    // picture scaled to fill is cropped; one scaled to fit ignores its crop.
    bool isCropped() const;
    // The source's track, when it comes from one.
    std::optional<std::int32_t> sourceTrack() const;
    // The source track, then the previous-frame track, then the matte track;
    // nothing for a still or missing source (whatever its other tracks).
    std::vector<std::int32_t> trackIDs() const;

    bool operator==(const RenderLayer&) const = default;
};

// The transition running in a span.
struct RenderTransition {
    TransitionKind kind = TransitionKind::crossDissolve;
    // The timeline frame of its first frame, and its length in frames.
    std::int64_t startFrame = 0;
    std::int64_t duration = 0;
    std::optional<double> softness;
    std::optional<double> setting;
    // The lines written for scripted kinds.
    std::optional<TransitionScript> script;

    // (f − startFrame + 1) / (duration + 1), limited to 0…1: the first frame
    // gets 1/(N+1) and the last N/(N+1), so neither 0 nor 1 is reached inside.
    double progress(std::int64_t frame) const;

    bool operator==(const RenderTransition&) const = default;
};

// A duplicate-print passage, timeline frames [startFrame, endFrame).
struct RenderDupe {
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    bool operator==(const RenderDupe&) const = default;
};

// One timed copy of the clones effect.
struct RenderClone {
    // Half-open timeline frames.
    struct Frames {
        std::int64_t lowerBound = 0;
        std::int64_t upperBound = 0;
        bool operator==(const Frames&) const = default;
    };
    std::int32_t track = 0;      // the copy's footage
    std::int32_t matteTrack = 0; // that footage's person matte
    Frames frames;               // when the copy is drawn
    std::int64_t fade = 0;       // its fade length in frames

    bool operator==(const RenderClone&) const = default;
};

// One span of the movie, as the video composition carries it.
class RenderInstruction final : public av::VideoCompositionInstruction {
public:
    // Overlays and clones are ordered by identifier, so the required tracks
    // come out the same on every build.
    using Overlays = std::map<UUID, RenderLayer>;
    using Clones = std::map<UUID, std::vector<RenderClone>>;

    // `timeRange` runs from (span start, frameRate) to (span end, frameRate),
    // end exclusive; `layers` are the clip layers in drawing order (while a
    // transition runs: the outgoing clip, then the incoming one).
    RenderInstruction(TimeRange timeRange, std::vector<RenderLayer> layers, std::optional<RenderTransition> transition,
                      std::shared_ptr<const RenderScene> scene, Overlays overlays = {},
                      std::optional<RenderDupe> dupe = std::nullopt, Clones clones = {});

    TimeRange timeRange() const override { return timeRange_; }
    bool enablePostProcessing() const override { return false; }
    bool containsTweening() const override { return true; }
    std::optional<std::vector<std::int32_t>> requiredSourceTrackIDs() const override { return required_; }
    std::int32_t passthroughTrackID() const override { return 0; }

    const std::vector<RenderLayer>& layers() const { return layers_; }
    const std::optional<RenderTransition>& transition() const { return transition_; }
    const RenderScene& scene() const { return *scene_; }
    const std::shared_ptr<const RenderScene>& sharedScene() const { return scene_; }
    // The picture source of each overlay clip of the span, by the clip's id.
    const Overlays& overlays() const { return overlays_; }
    const std::optional<RenderDupe>& dupe() const { return dupe_; }
    // The timed copies of each clones effect layer, by the layer's id.
    const Clones& clones() const { return clones_; }

    // The layers' track identifiers, concatenated in order.
    static std::vector<std::int32_t> trackIDs(const std::vector<RenderLayer>& layers);
    // Every clone's track then its matte track, lane by lane.
    static std::vector<std::int32_t> cloneTrackIDs(const Clones& clones);

private:
    TimeRange timeRange_;
    std::vector<RenderLayer> layers_;
    std::optional<RenderTransition> transition_;
    std::shared_ptr<const RenderScene> scene_;
    Overlays overlays_;
    std::optional<RenderDupe> dupe_;
    Clones clones_;
    std::optional<std::vector<std::int32_t>> required_;
};

} // namespace ravelmoss
