#pragma once

// Keeps one player showing the project being edited. Every change comes in
// through update; the project is reduced to the fingerprint of what shapes
// the composition's tracks and timing (Structure), rebuilt after a short
// debounce in one build task that always takes the newest request, and
// installed: with an unchanged fingerprint only the video composition (and
// the audio mix when the sound changed) is swapped on the current item, so
// the player keeps its position; otherwise a new item replaces it and is
// sought back to the frame the user was on. Main thread only.

#include "Ravelmoss/editor/LeftOut.h"
#include "base/Time.h"
#include "base/UUID.h"
#include "core/media/MediaSources.h"
#include "core/model/Project.h"
#include "core/pipeline/BuiltComposition.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/DrawingWarmup.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ravelmoss::av {
class MutableComposition;
class MutableVideoComposition;
class Player;
}

namespace ravelmoss {

class AudioLevels;

class PreviewEngine {
public:
    // The fingerprint of everything that needs a new player item when it
    // changes; what it leaves out (titles, effects, looks, volumes above
    // zero, crops, fades…) is carried by swapping compositions.
    struct Structure {
        std::int64_t frameRate = 0;
        std::int64_t total = 0;
        // One row of seven per clip placement (source start, duration,
        // start, transition in, transition out, reversed, freeze frame), then
        // one row of three per clip (audio detached, isolated, silent).
        std::vector<std::vector<std::int64_t>> clips;
        std::vector<double> speeds;
        std::vector<UUID> mediaIDs;
        // Source start, duration, start, speed in thousandths, isolated, silent.
        std::vector<std::vector<std::int64_t>> audioClips;
        std::vector<UUID> audioMediaIDs;
        // Source start, duration, start, isolated, silent.
        std::vector<std::vector<std::int64_t>> overlays;
        std::vector<UUID> overlayMediaIDs;
        // The length each clip's media records, in frames: where a clip's
        // held frames begin.
        std::vector<std::int64_t> clipMediaFrames;
        // Media by the file opened, and derived media by theirs: one read
        // again (its file replaced, or put back) or made again after its
        // file went away is a new composition, never the old one's tracks
        // reading whatever now lies at the same path.
        std::map<UUID, LoadedMediaRef> loaded;
        std::map<UUID, LoadedMediaRef> reversed;
        std::map<UUID, LoadedMediaRef> isolated;
        std::map<UUID, LoadedMediaRef> mattes;
        std::vector<CompositionBuilder::CloneMoment> clones;
        bool isHDR = false;

        Structure() = default;
        Structure(const Project& project, const MediaSources& sources);
        bool operator==(const Structure&) const = default;
    };

    struct Options {
        // False: the player plays into the null output (tests, benchmarks).
        bool systemAudio = true;
        // Frames the player draws ahead.
        int framesAhead = 12;
        // Each composition shown has its looks made ready for play ahead of
        // it (DrawingWarmup): the editor's preview. Off, nothing is drawn
        // but the frames asked for (tests).
        bool preparesDrawing = false;
    };

    PreviewEngine();
    explicit PreviewEngine(Options options);
    ~PreviewEngine();
    PreviewEngine(const PreviewEngine&) = delete;
    PreviewEngine& operator=(const PreviewEngine&) = delete;

    av::Player& player() { return *player_; }
    AudioLevels& levels() { return *levels_; }
    const std::shared_ptr<AudioLevels>& sharedLevels() const { return levels_; }

    // Set by the editor: the frame while playing and where playback stopped,
    // and the play state when it changes.
    std::function<void(std::int64_t)> onTimeChange;
    std::function<void(bool)> onPlayingChange;
    // Set by the editor: a file the preview couldn't read (a player's source
    // that failed, or a derived file a build found gone), on the main thread.
    std::function<void(const std::string& path)> onUnreadableSource;

    std::int64_t fps() const { return fps_; }
    std::int64_t totalFrames() const { return totalFrames_; }
    bool isPlaying() const;

    // Written by the editor together with the player's action at item end.
    bool loops = false;

    // The seek protocol: to show frame f, set requestedFrame to f and
    // pendingSeek to timeOfFrame(f), then call startPendingSeek. Only one
    // seek is in flight; the newest request wins.
    std::int64_t requestedFrame = 0;
    std::optional<Time> pendingSeek;
    Time timeOfFrame(std::int64_t frame) const { return Time(frame, std::int32_t(fps_)); }
    void startPendingSeek();
    // Shows frame f by the protocol above.
    void seekToFrame(std::int64_t frame);

    // Any project or catalog change; returns at once. `leftOut`: what the
    // project leaves out for the canvas over the picture to draw.
    void update(const Project& project, const MediaSources& sources, const LeftOut& leftOut = {});
    // Installs a build (the build task, and a deferred install after a seek).
    void install(BuiltComposition built, Structure structure, const Project& project, const LeftOut& leftOut = {});

    // What the player's pictures drawn with one of the engine's video
    // compositions were drawn from, as the engine was asked for them: what
    // the project shown left out, and whether an HDR movie was rolled off
    // into standard range, with what draws its frames before the roll-off.
    struct Drawn {
        LeftOut leftOut;
        // The titles the project drawn held: the picture lacks any other.
        TitlesDrawn titles;
        bool rolledOff = false;
        std::shared_ptr<const av::MutableComposition> composition;
        // The movie's own video composition, in its own range.
        std::shared_ptr<const av::MutableVideoComposition> movie;
    };
    // Null for a composition the engine didn't give the player. Each video
    // composition the engine gives the player carries its record, which
    // lives exactly as long as the composition does: as long as the player
    // draws with it or a picture drawn from it is held (the player's frame
    // on screen, a view's), and no longer, however many edits come.
    const Drawn* drawn(const std::shared_ptr<const av::MutableVideoComposition>& videoComposition) const;

    // Stops playback without reporting the stop time.
    void pause();
    // Pauses when playing; otherwise plays from requestedFrame (from frame 0
    // at or past the last frame).
    void togglePlay();

    // Why the newest build failed, in the words an export's sheet shows for
    // the same failure; none before any build has ended, and none again once
    // a build succeeds. The last good build's picture stays meanwhile.
    const std::optional<std::string>& buildFailure() const { return buildFailure_; }
    // Posted on the main thread, with the engine as its object, whenever
    // buildFailure changes.
    static const std::string buildFailureDidChange;

    // The installed fingerprint, and whether a build task runs.
    const std::optional<Structure>& structure() const { return structure_; }
    bool isBuilding() const { return buildTask_ != nullptr; }
    // A seek issued by the engine is in flight.
    bool isSeeking() const { return isSeeking_; }
    // The warm-up of the composition shown, while preparesDrawing is on;
    // null before the first.
    const DrawingWarmup* drawingWarmup() const { return warmup_.get(); }
    // Renders previews at most this size (aspect kept); none: the project's.
    void setMaximumRenderSize(std::optional<std::pair<int, int>> size);
    const std::optional<std::pair<int, int>>& maximumRenderSize() const { return maximumRenderSize_; }

private:
    struct BuildTask;
    struct Request {
        Project project;
        MediaSources sources;
        LeftOut leftOut;

        // Builds the same composition: the same project, titles left out
        // and media tables.
        bool sameAs(const Request& other) const;
    };
    struct WaitingInstall {
        BuiltComposition built;
        Structure structure;
        Project project;
        LeftOut leftOut;
    };

    void scheduleLoopHead(const std::shared_ptr<BuildTask>& task, int milliseconds);
    void loopHead(const std::shared_ptr<BuildTask>& task);
    void leaveLoop(const std::shared_ptr<BuildTask>& task);
    void setBuildFailure(std::optional<std::string> failure);
    void buildFinished(const std::shared_ptr<BuildTask>& task, Request request,
                       Result<BuiltComposition, CompositionBuildError> built);
    std::shared_ptr<const av::MutableVideoComposition> previewVideoComposition(
        const std::shared_ptr<const av::MutableVideoComposition>& video) const;
    // Makes the looks of `shown`, the current item's video composition,
    // ready for play, when the engine prepares drawing.
    void prepareDrawing(const std::shared_ptr<const av::MutableVideoComposition>& shown);
    void startPreparingIfIdle();
    // Gives the current item `preview`, drawn for the installed build.
    void show(const std::shared_ptr<const av::MutableVideoComposition>& preview);
    // A composition of its own that draws as `preview` does, carrying the
    // record of what its pictures are drawn from (the installed build's).
    struct Recorded;
    std::shared_ptr<const av::MutableVideoComposition> recorded(
        const std::shared_ptr<const av::MutableVideoComposition>& preview,
        std::shared_ptr<const av::MutableComposition> composition) const;
    std::optional<image::PixelFormat> previewPixelFormat(
        const std::shared_ptr<const av::MutableVideoComposition>& preview) const;

    void seekCompleted();
    void frameDidFinish();
    void frameWaitTimedOut();
    void seekDidFinish();
    void timeTick(const Time& time);
    void rateChanged();
    void itemDidPlayToEnd(const void* item);
    std::int64_t clampFrame(std::int64_t frame) const;
    void interruptIfSuperseded(std::uint64_t ask);
    // Which of the installed composition's instructions holds `time`.
    std::optional<std::size_t> spanIndex(const Time& time) const;

    std::unique_ptr<av::Player> player_;
    bool preparesDrawing_ = false;
    std::unique_ptr<DrawingWarmup> warmup_;
    // The composition shown whose warm-up waits for its frame.
    std::shared_ptr<const av::MutableVideoComposition> unprepared_;
    std::shared_ptr<AudioLevels> levels_;
    std::int64_t fps_ = 30;
    std::int64_t totalFrames_ = 0;
    std::shared_ptr<BuildTask> buildTask_;
    std::optional<Request> latest_;
    // What the last build that succeeded was made from.
    std::optional<Request> lastBuilt_;
    std::optional<Structure> structure_;
    std::optional<Structure> pendingStructure_;
    bool isSeeking_ = false;
    std::optional<Time> seekingTo_; // the time of the seek under way
    std::uint64_t supersededAsks_ = 0;
    bool reportedPlaying_ = false;
    bool ignoresStopTime_ = false;
    std::optional<WaitingInstall> waitingInstall_;
    bool frameFinished_ = false;
    std::optional<Project> installedSound_;
    bool seekEndsWithFrame_ = false;
    std::optional<std::pair<int, int>> maximumRenderSize_;
    // A frame asked for that a build too short to hold it cut requestedFrame
    // down from (to `shown`). The next build long enough shows it again, so
    // that a project shortened for a moment (by what the editor leaves out
    // of the preview) comes back on the frame the user was on. A new ask,
    // playback, or another frame written into requestedFrame forgets it.
    struct CutFrame {
        std::int64_t asked = 0;
        std::int64_t shown = 0;
    };
    std::optional<CutFrame> cutFrame_;
    std::shared_ptr<const av::MutableVideoComposition> installedVideo_;
    LeftOut installedLeftOut_;
    TitlesDrawn installedTitles_;
    std::optional<std::string> buildFailure_;

    struct Observers;
    std::unique_ptr<Observers> observers_;
    // Jobs on the main queue and the build queue find the engine gone through this.
    std::shared_ptr<PreviewEngine*> self_;
};

} // namespace ravelmoss
