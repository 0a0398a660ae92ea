#pragma once

// Source frames for compositions: decoders keyed by (asset, track, cursor),
// so that two clips of one file meeting in a transition each decode their own
// way forward, and playback decodes each frame once; a small cache of decoded
// frames per source track serves the previous-frame tracks.

#include "base/Result.h"
#include "platform/av/Composition.h"
#include "platform/av/VideoFrame.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ravelmoss::av {

struct DecodedFrame;

enum class FrameSourceError {
    // The file went away or is damaged where the frame lies: a track whose
    // samples there give no picture is damaged, never a gap.
    unreadable,
    noDecoder,  // the codec can't be opened
    noFrame,    // no such track (or a decoder primed ahead gave way)
};

// A track whose frame could not be had, why, and from which file.
struct SourceFrameFailure {
    std::int32_t trackID = 0;
    FrameSourceError error = FrameSourceError::unreadable;
    std::string path;
};

class FrameSource {
public:
    enum class Use {
        playback,  // decodes ahead with frame threads
        scrubbing, // wants each first frame soon: few frame threads
        // Goes once through a movie, forward (an export): decodes ahead
        // with fewer frame threads than playback, beside an encoder that
        // takes the other cores, and keeps only the last few frames of each
        // track.
        reading,
    };

    explicit FrameSource(Use use = Use::playback);
    ~FrameSource();
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // The frame of a source track at a source time, through the decoder of
    // `cursor`. Any thread; different cursors decode in parallel, one cursor
    // serves one request at a time.
    Result<VideoFrame, FrameSourceError> frame(const std::shared_ptr<const Asset>& asset, std::int32_t trackID,
                                               const Time& sourceTime, std::int64_t cursor = 0);

    // The frame of each listed composition track at a composition time, each
    // track its own cursor. Tracks in a gap there, or whose frame could not
    // be decoded, are absent; `failures`, when given, is told which and
    // why. A playback or reading source also opens, ahead of time, the
    // decoders of the clips that start soon after, and closes those of clips
    // a track has left behind.
    std::unordered_map<std::int32_t, VideoFrame> frames(const MutableComposition& composition,
                                                        const std::vector<std::int32_t>& trackIDs,
                                                        const Time& compositionTime,
                                                        std::vector<SourceFrameFailure>* failures = nullptr);

    Use use() const;

    // Whether the track gives the picture it presents first, decoding from
    // its presented start until a presented picture comes out, without a
    // frame source's decoders or caches: a track whose every sample is
    // damaged, unreadable or hidden by its edit list gives none and is
    // unreadable. Any thread; blocks on the file (to its end for such a
    // track).
    static Result<Ok, FrameSourceError> yieldsAPicture(const std::shared_ptr<const Asset>& asset,
                                                        std::int32_t trackID);

    // Frames decoded so far by every decoder (benchmarks, tests).
    std::int64_t decodedFrameCount() const;
    // Decoders open now (tests).
    std::size_t openDecoders() const;

    // Drops every decoder and cached frame.
    void removeAll();

    // Keeps the decoders and decoded frames of the source tracks that
    // `composition`'s video tracks show, unless their file has changed on
    // disk (its size or modification time) since they were opened, and
    // drops the rest: a composition rebuilt after an edit finds the frame it
    // shows already decoded. A decoder busy now, of an unchanged file, stays.
    void keepSourcesOf(const MutableComposition& composition);

    // The frames a player shows: those of the listed composition tracks at
    // a composition time. closeUnused keeps them decoded, so that the
    // picture on screen drawn again (an edit made while paused, the light
    // under a title typed over it) finds its frames however long the player
    // has been idle. Each call replaces the last. Any thread.
    void setFramesShown(const MutableComposition& composition, const std::vector<std::int32_t>& trackIDs,
                        const Time& compositionTime);

    // Closes, in every frame source of the process, the decoders and cached
    // frames of sources that no request has used for `unused` (a paused
    // player, a thumbnail generator between bursts): each holds reference
    // pictures and frame threads for nothing. Only the frames shown stay
    // (setFramesShown). A decoder busy now stays; the next request opens a
    // new one. Returns how many decoders closed. Any thread.
    static std::size_t closeUnused(std::chrono::milliseconds unused);

private:
    // Opens and primes, on a queue of its own, the decoders of clips that
    // start on a track within a moment of `compositionTime`.
    void prepareAhead(const MutableComposition& composition, const Time& compositionTime);
    // The decoded frame through the decoder of `cursor`. `primedAfter`: a
    // priming that was queued at that use count, which gives way to any
    // request made since.
    Result<DecodedFrame, FrameSourceError> decode(const std::shared_ptr<const Asset>& asset, std::int32_t trackID,
                                                  const Time& sourceTime, std::int64_t cursor,
                                                  std::optional<std::uint64_t> primedAfter);

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ravelmoss::av
