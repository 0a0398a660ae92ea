#pragma once

#include "base/Result.h"
#include "base/UUID.h"
#include "core/model/AudioClip.h"
#include "core/model/Clip.h"
#include "core/model/ClipPlacement.h"
#include "core/model/CowList.h"
#include "core/model/DynamicRange.h"
#include "core/model/EffectLayer.h"
#include "core/model/JSONCodec.h"
#include "core/model/JSONError.h"
#include "core/model/LayerItem.h"
#include "core/model/LayerStack.h"
#include "core/model/MediaItem.h"
#include "core/model/OverlayClip.h"
#include "core/model/RGBAColor.h"
#include "core/model/TextOverlay.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ravelmoss {

// The whole edit as one value. Every change is a function from an old project
// to a new one; copies share their lists until one of them changes a list, so
// copying for each edit is cheap. The value enforces no invariant of its own:
// the edits keep the references between the lists and the rows consistent.
struct Project {
    // The format version this system writes.
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::int64_t width = 1920;
    std::int64_t height = 1080;
    std::int64_t frameRate = 30;
    RGBAColor backgroundColor = RGBAColor::black();
    CowList<MediaItem> media;
    CowList<Clip> clips;
    CowList<TextOverlay> texts;
    CowList<EffectLayer> effects;
    CowList<AudioClip> audioClips;
    CowList<OverlayClip> overlays;
    DynamicRange dynamicRange = DynamicRange::sdr;

    Project() = default;
    Project(std::int64_t width, std::int64_t height, std::int64_t frameRate)
        : width(width), height(height), frameRate(frameRate)
    {
    }

    bool isHDR() const { return dynamicRange == DynamicRange::hdr; }
    std::pair<double, double> canvasSize() const
    {
        return {static_cast<double>(width), static_cast<double>(height)};
    }

    // Seconds as whole frames at the project's rate, halves away from zero.
    // A product that is NaN gives 0 and one beyond the signed 64-bit range
    // gives the nearest end of that range.
    std::int64_t frames(double seconds) const;

    // Lookups by identifier: the first match wins.
    std::optional<MediaItem> mediaItem(const UUID& id) const;
    std::optional<std::size_t> clipIndex(const UUID& id) const;
    std::optional<std::size_t> audioClipIndex(const UUID& id) const;
    std::optional<std::size_t> overlayIndex(const UUID& id) const;
    std::optional<std::size_t> textIndex(const UUID& id) const;
    std::optional<std::size_t> effectIndex(const UUID& id) const;

    // --- The main row: where each clip lies (recomputed on every call) ---

    std::vector<ClipPlacement> clipPlacements() const;
    // The end of the last placement; 0 without clips.
    std::int64_t clipsEnd() const;
    // The clip's segments against its media; a clip without video media is
    // one normal run of its own length.
    ClipSegments segments(const Clip& clip) const;
    // The media frame (in the media's forward order) a clip shows `offset`
    // frames after its start; 0 without video media.
    std::int64_t sourceFrame(const Clip& clip, std::int64_t offset) const;
    // The clip shown at a timeline frame; inside a transition the later clip.
    std::optional<std::size_t> clipIndexAtFrame(std::int64_t frame) const;
    // The clip whose transition into the next one shows at `frame`, where
    // both clips are seen; absent outside every transition.
    std::optional<std::size_t> transitionIndexAtFrame(std::int64_t frame) const;
    // Whether a cut just before `frame` would fall inside a transition: the
    // frames on both sides of it are in the same transition.
    bool cutsTransition(std::int64_t frame) const;
    // Where a clip dropped at `frame` is inserted.
    std::size_t insertionIndex(std::int64_t frame) const;
    // The clip whose outgoing cut is nearest to `frame`, within `tolerance`.
    std::optional<std::size_t> nearestJunction(std::int64_t frame, std::int64_t tolerance) const;
    // The length the transition after clips[index] really has; 0 for any other index.
    std::int64_t transitionLength(std::int64_t index) const;
    // The longest transition that fits after clips[index] without moving other clips.
    std::int64_t maxTransitionLength(std::int64_t index) const;

    // --- Clip edits. Each changes this project in place; an index or
    // identifier that names nothing leaves it unchanged. ---

    enum class TransitionEdge { start, end };

    // A new clip of the whole video (or of `length`, three seconds by
    // default, for a still), inserted at `index` clamped to the clips.
    Clip insertClip(const MediaItem& media, std::int64_t index, std::optional<std::int64_t> length = std::nullopt);
    // Moves clips[from] to stand before the clip now at `to`; the clip that
    // ends up last loses a transition that no longer leads anywhere.
    void moveClip(std::int64_t from, std::int64_t to);
    // Cuts `delta` frames from the clip's head (negative: adds them), keeping at least 1.
    void trimClipStart(std::int64_t index, std::int64_t delta);
    // Changes the clip's length at its tail by `delta`, keeping at least 1 frame.
    void trimClipEnd(std::int64_t index, std::int64_t delta);
    // Sets the length; a reversed clip keeps the source frame it starts with.
    void setClipDuration(std::int64_t index, std::int64_t duration);
    // Splits the clip under `frame` in two; false when no clip is strictly
    // inside there, or when the cut would fall inside a transition.
    bool splitClip(std::int64_t frame);
    void removeClip(const UUID& id);
    void setTransition(std::optional<Transition> transition, std::int64_t index);
    // Drags one edge of the transition after clips[index] to make it `wanted` frames long.
    void moveJunction(std::int64_t index, TransitionEdge edge, std::int64_t wanted);
    // Changes the speed keeping about the same source frames covered.
    void setSpeed(std::int64_t index, double speed);
    void setReversed(std::int64_t index, bool reversed);
    // Inserts a held picture of the frame shown at `frame`; its identifier, or
    // absent when no video clip lies there or a transition shows there.
    std::optional<UUID> addFreezeFrame(std::int64_t frame, std::int64_t length);
    // Held frames (head, tail) of the clip against its media.
    std::pair<std::int64_t, std::int64_t> freezeFrameCounts(std::int64_t index) const;
    // Trims the clip's held frames at both ends.
    void trimFreezeFrames(std::int64_t index);

    // --- Audio rows and audio edits ---

    // The largest row + 1 over the audio clips; 0 without any.
    std::int64_t audioRowCount() const;
    std::optional<AudioClip> audioClip(const UUID& id) const;
    // No audio clip on `row` other than `leaveOut` overlaps [start, end).
    bool isAudioRowFree(std::int64_t row, std::int64_t start, std::int64_t end,
                        std::optional<UUID> leaveOut = std::nullopt) const;
    // The first row from max(preferred, 0) up on which [start, end) fits.
    std::int64_t freeAudioRow(std::int64_t start, std::int64_t end, std::int64_t preferred,
                              std::optional<UUID> leaveOut = std::nullopt) const;

    // Appends a clip playing the whole media item; the clip as stored.
    AudioClip addAudio(const MediaItem& media, std::int64_t start, std::optional<std::int64_t> row, AudioRole role);
    void removeAudioClip(const UUID& id);
    void moveAudio(const UUID& id, std::int64_t start, std::optional<std::int64_t> row);
    // Moves the clip's first frame to `frame`, keeping its end.
    void trimAudioStart(const UUID& id, std::int64_t frame);
    // Moves the clip's end to `frame`, keeping its start.
    void trimAudioEnd(const UUID& id, std::int64_t frame);
    // Cuts the clip at `frame`; the second part's identifier, or absent.
    std::optional<UUID> splitAudio(const UUID& id, std::int64_t frame);
    // Copies the clip onto a new row just below it; the copy's identifier, or absent.
    std::optional<UUID> duplicateAudioClip(const UUID& id);
    void setAudioFades(const UUID& id, std::optional<std::int64_t> fadeIn, std::optional<std::int64_t> fadeOut);

    // Opens an empty row at `row`.
    void insertAudioRow(std::int64_t row);
    // Renumbers the rows in use 0, 1, 2, … in their present order.
    void compactAudioRows();
    // Moves clips off rows where they overlap another clip.
    void resolveAudioOverlaps();
    // Clamps the fades of audioClips[index] to its length.
    void clampAudioFades(std::size_t index);

    // --- Connections of audio clips and overlays to main-track clips ---

    // The connection of an item starting at `frame`: to the clip it is
    // already connected to when that one still covers the frame, else to the
    // last covering clip; absent over no clip.
    static std::optional<ClipConnection> connectionAt(std::int64_t frame, const std::optional<ClipConnection>& present,
                                                      const ClipPlacementIndex& placements);
    // Recomputes the connections of every audio clip and overlay from its start.
    void reconnectItems();

    // --- Layer rows: titles, effect layers and overlays share one set of
    // rows above the main row; a higher row is drawn over a lower one. ---

    // Every title, then every effect layer, then every overlay, in stored order.
    std::vector<LayerItem> layerItems() const;
    std::optional<LayerItem> layerItem(const LayerID& id) const;
    // 1 + the highest row in use, at least 1.
    std::int64_t layerRowCount() const;
    // No layer on `row` other than `leaveOut` overlaps [start, end).
    bool isRowFree(std::int64_t row, std::int64_t start, std::int64_t end,
                   std::optional<LayerID> leaveOut = std::nullopt) const;
    // The first free row above every effect layer playing over [start, end).
    std::int64_t rowForNewTitle(std::int64_t start, std::int64_t end) const;
    struct RowChoice {
        std::int64_t row = 0;
        bool mustOpen = false; // the row is taken over the span: open it first
        friend bool operator==(const RowChoice&, const RowChoice&) = default;
    };
    // The row just above the effect layers (and overlays, when they count)
    // playing over [start, end).
    RowChoice rowForNewLayer(std::int64_t start, std::int64_t end, bool overlaysCount) const;
    // Every layer on `row` or above moves up one.
    void insertLayerRow(std::int64_t row);
    // Renumbers the rows in use 0, 1, 2, … keeping their order.
    void compactLayerRows();
    void setLayerRow(const LayerID& id, std::int64_t row);
    // Moves each layer that overlaps another on its row to a new row just above.
    void resolveLayerOverlaps();
    LayerStack layerStack() const;
    std::vector<ActiveLayer> activeLayers(std::int64_t frame) const;

    // --- Layer edits ---

    // Appends the title on the row rowForNewTitle chooses; rows are not renumbered.
    void addTitle(TextOverlay title);
    // Appends the layer just above the effect layers playing during it.
    void addEffect(EffectLayer layer);
    // A new overlay of the whole video (three seconds of a still) placed in
    // the frame's corner; the overlay as stored, or absent for audio media.
    std::optional<OverlayClip> addOverlay(const MediaItem& media, std::int64_t start,
                                          std::optional<std::int64_t> row = std::nullopt);
    void removeLayer(const LayerID& id);
    void removeEffectLayer(const UUID& id);
    void removeOverlay(const UUID& id);
    // A copy on a new row just above the layer; the copy's id, or absent.
    std::optional<LayerID> duplicateLayer(const LayerID& id);
    // Cuts the overlay at a frame strictly inside it; the second part's id, or absent.
    std::optional<UUID> splitOverlay(const UUID& id, std::int64_t frame);
    // Moves the layer to `start` (at least 0) keeping its length, and onto
    // `row` (its own row when absent), opening a row where it would overlap.
    void moveLayer(const LayerID& id, std::int64_t start, std::optional<std::int64_t> row = std::nullopt);
    void moveEffectLayer(const UUID& id, std::int64_t start, std::optional<std::int64_t> row = std::nullopt);
    // Sets the span without row work; a title whose length changes keeps its
    // text effects and word times at the same timeline frames.
    void setLayerSpan(const LayerID& id, std::int64_t start, std::int64_t end);
    // Puts the layer on `row`, or on a fresh row next to it in the direction
    // it moved from `previousRow` when `row` is taken.
    void placeLayerOnRow(const LayerID& id, std::int64_t row, std::int64_t previousRow);
    void trimLayerStart(const LayerID& id, std::int64_t frame);
    void trimLayerEnd(const LayerID& id, std::int64_t frame);
    // The frame count of the overlay's video; absent for stills and missing media.
    std::optional<std::int64_t> overlayMediaFrames(const OverlayClip& overlay) const;
    void clampOverlayFades(std::size_t index);

    // --- Items that follow their clips; a clip's sound as an audio clip ---

    // Run on an edited copy with the project as it was before the edit: each
    // connected item the edit did not move itself follows its clip to stay
    // over the same moment of the clip's content; then rows and connections
    // are normalised.
    void followConnections(const Project& previous);
    // The new start of one item, or absent when it stays. `placements` are
    // the edited project's by clip id, `previous` the clips before the edit.
    static std::optional<std::int64_t> connectedStart(const std::optional<ClipConnection>& connection,
                                                      std::int64_t start, std::optional<std::int64_t> previousStart,
                                                      const std::unordered_map<UUID, ClipPlacement>& placements,
                                                      const std::unordered_map<UUID, const Clip*>& previous,
                                                      const Project& edited);
    // The project's clips by id, the first of a repeated id; valid while its
    // clips are unchanged.
    static std::unordered_map<UUID, const Clip*> clipsByID(const Project& project);
    bool canDetachAudio(std::int64_t index) const;
    // Turns the clip's sound into a voice audio clip connected to it; its id, or absent.
    std::optional<UUID> detachAudio(std::int64_t index);
    // Removes the clip's detached sound and gives the clip its sound back.
    void reattachAudio(std::int64_t index);

    // --- Whole-project operations ---

    // The movie's length: the latest end of any clip, layer or audio clip.
    std::int64_t totalFrames() const;
    // Removes the media item and every clip, audio clip and overlay that uses it.
    void removeMediaItems(const UUID& mediaID);
    // Carries every frame count to the new rate.
    void changeFrameRate(std::int64_t newRate);
    void moveTitle(const UUID& id, std::int64_t start);
    void trimTitleStart(const UUID& id, std::int64_t frame);
    void trimTitleEnd(const UUID& id, std::int64_t frame);
    void removeTitle(const UUID& id);

    // --- Text effects of titles, found by their own id in any title. Frames
    // are timeline frames. ---

    // Copies of the holding title and the effect.
    std::optional<std::pair<TextOverlay, TextEffect>> textEffect(const UUID& id) const;
    // Runs `change` on the effect in place, with the title as it was.
    void updateTextEffect(const UUID& id, const std::function<void(TextEffect&, const TextOverlay&)>& change);
    void moveTextEffect(const UUID& id, std::int64_t frame);
    void trimTextEffectStart(const UUID& id, std::int64_t frame);
    void trimTextEffectEnd(const UUID& id, std::int64_t frame);
    void changeTextEffectKind(const UUID& id, TextEffectKind kind);
    void removeTextEffect(const UUID& id);
    std::optional<UUID> duplicateTextEffect(const UUID& id);

    // Scalars first, then the lists (shared lists compare at once), stopping
    // at the first difference.
    friend bool operator==(const Project& a, const Project& b);
};

void toJSON(JSONObjectWriter& out, const Project& project);
void fromJSON(const JSONObjectReader& in, Project& project);

// The project file's text: the project as one JSON object, members sorted, indented.
Result<std::string, JSONError> encodeProject(const Project& project);
Result<Project, JSONError> decodeProject(std::string_view text);

} // namespace ravelmoss
