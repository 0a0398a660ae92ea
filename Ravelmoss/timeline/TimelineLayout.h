#pragma once

#include "Ravelmoss/editor/Selection.h"
#include "base/Geometry.h"
#include "base/UUID.h"
#include "core/model/ClipPlacement.h"
#include "core/model/LayerItem.h"
#include "core/model/Project.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ravelmoss {

// Where everything of a project lies on the timeline at one zoom, in the
// timeline view's coordinates (origin top left, y down, points). A value
// built afresh for every draw, press, drag and drop, so that what is drawn
// and what is hit always agree. Frames are whole frames of the project.
struct TimelineLayout {
    // Bands from the top.
    static constexpr double leftMargin = 16;
    static constexpr double rulerHeight = 36;
    static constexpr double rulerHitHeight = 28;
    static constexpr double laneHeight = 24;
    static constexpr double clipRowHeight = 72;
    static constexpr double transitionRowHeight = 22;
    static constexpr double audioRowHeight = 36;
    static constexpr double bottomMargin = 16;

    // What lies under a point.
    struct Hit {
        enum class Kind : std::uint8_t {
            transition, transitionStart, transitionEnd,
            layerBody, layerStart, layerEnd,
            textEffectBody, textEffectStart, textEffectEnd,
            clipBody, clipStart, clipEnd,
            audioBody, audioStart, audioEnd, audioFadeIn, audioFadeOut,
            ruler, empty,
        };
        Kind kind = Kind::empty;
        std::int64_t index = -1; // clip index: transitions and clips
        LayerID layer;           // layer items
        UUID id;                 // text effects and audio clips

        static Hit atIndex(Kind kind, std::int64_t index) { return {kind, index, {}, {}}; }
        static Hit atLayer(Kind kind, const LayerID& layer) { return {kind, -1, layer, {}}; }
        static Hit atID(Kind kind, const UUID& id) { return {kind, -1, {}, id}; }
        static Hit of(Kind kind) { return {kind, -1, {}, {}}; }

        friend bool operator==(const Hit&, const Hit&) = default;
    };

    // Tick intervals of the ruler in frames.
    struct RulerTicks {
        std::int64_t major = 1;
        std::optional<std::int64_t> mid;
        std::int64_t minor = 1;
        friend bool operator==(const RulerTicks&, const RulerTicks&) = default;
    };

    struct Span {
        double x = 0;
        double width = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };

    Project project;
    double pps = 60;
    // Where the ruler's band begins: the top of what the view shows, so
    // that the ruler stays in view however far the rows are scrolled.
    double rulerTop = 0;
    std::vector<ClipPlacement> placements;
    std::int64_t layerRowCount = 1;
    std::int64_t audioRowCount = 1;
    std::vector<std::int64_t> rowLanes;

    TimelineLayout(Project project, double pointsPerSecond);

    std::int64_t fps() const { return project.frameRate < 1 ? 1 : project.frameRate; }
    double x(std::int64_t frame) const { return leftMargin + pps * (double(frame) / double(fps())); }
    // The frame under an x, halves away from zero.
    std::int64_t frameAt(double x) const;

    double layerRowsHeight() const { return layerRowsHeight_; }
    double clipRowY() const { return rulerHeight + layerRowsHeight_ + 12; }
    double transitionRowY() const { return clipRowY() + clipRowHeight + 6; }
    double audioRowsY() const { return transitionRowY() + transitionRowHeight + 8; }
    double contentHeight() const { return audioRowsY() + audioRowHeight * double(audioRowCount) + bottomMargin; }

    Span xSpan(std::int64_t start, std::int64_t end, double minWidth) const;
    // The visible frames of a clip: its transitions are shared half and half.
    static std::pair<std::int64_t, std::int64_t> visibleSpan(const ClipPlacement& placement);
    Rect clipRect(const ClipPlacement& placement) const;
    // Only a clip with a transitionOut and a clip after it has a transition box.
    bool hasTransition(const ClipPlacement& placement) const;
    Rect transitionRect(const ClipPlacement& placement) const;
    Rect layerItemRect(const LayerItem& item) const;
    Rect textEffectRect(const TextOverlay& title, const TextEffect& effect) const;
    Rect audioClipRect(const AudioClip& clip) const;
    std::pair<Point, Point> audioVolumeLine(const AudioClip& clip) const;

    std::int64_t layerRow(double y) const;
    std::int64_t audioRow(double y) const;

    Hit hit(Point point) const;
    std::optional<Selection> selection(const Hit& hit) const;
    SelectionSet selections(const Rect& rect) const;

    RulerTicks rulerTicks() const;
    std::int64_t gridFrame(std::int64_t frame) const;
    std::vector<std::int64_t> snapFrames(const std::optional<LayerID>& excludingLayer,
                                         const std::optional<UUID>& excludingAudio,
                                         const std::optional<UUID>& excludingTextEffect) const;

    static LayerItem titleItem(const TextOverlay& title);

private:
    struct EffectLanes;

    double layerRowsHeight_ = laneHeight;
    // The bottom of each layer row's band, from row 0 up, and the ruler's
    // bottom after the last.
    std::vector<double> rowBottoms_;
    // The lanes of the titles' text effects, shared by every layout of the
    // same titles.
    std::shared_ptr<const EffectLanes> effectLanes_;
};

} // namespace ravelmoss
