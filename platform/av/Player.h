#pragma once

// Real-time playback of a composition: its video composition's frames drawn
// ahead on the compositor's queue and shown as images on the main thread,
// its audio mix played through the audio device, which is the clock (a wall
// clock when the system has no device). Frames that come too late are
// dropped; the main thread never waits for drawing or decoding.

#include "base/Time.h"
#include "platform/av/AudioMix.h"
#include "platform/av/Composition.h"
#include "platform/av/VideoComposition.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QImage;

namespace ravelmoss::av {

class FrameSource;
class Player;

// One composition to play with its video composition and audio mix. Both
// can be swapped while the item plays: the player keeps its position.
// Main thread.
class PlayerItem {
public:
    // `audioTrackIDs`: the sound tracks the mix plays, in order; empty: all.
    PlayerItem(std::shared_ptr<const MutableComposition> composition,
               std::shared_ptr<const MutableVideoComposition> videoComposition, AudioMix audioMix,
               std::vector<std::int32_t> audioTrackIDs = {});
    ~PlayerItem();
    PlayerItem(const PlayerItem&) = delete;
    PlayerItem& operator=(const PlayerItem&) = delete;

    const std::shared_ptr<const MutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<const MutableVideoComposition>& videoComposition() const { return videoComposition_; }
    // The render size may change; the frame on screen is drawn again only
    // when asked (a seek), frames ahead at once.
    void setVideoComposition(std::shared_ptr<const MutableVideoComposition> videoComposition);
    const AudioMix& audioMix() const { return audioMix_; }
    void setAudioMix(AudioMix audioMix);
    const std::vector<std::int32_t>& audioTrackIDs() const { return audioTrackIDs_; }
    Time duration() const;

    // The format the player asks the compositor to draw in; none: the
    // compositor's own. Y′CbCr lets a compositor hand a plain cut's decoded
    // frame through without drawing it, which pays when the render size is
    // the sources' size. Frames are converted for display off the
    // compositor's queue. Takes effect with the next video composition.
    void setPreferredPixelFormat(std::optional<image::PixelFormat> format) { preferredPixelFormat_ = format; }
    const std::optional<image::PixelFormat>& preferredPixelFormat() const { return preferredPixelFormat_; }

    // Sees the mixed sound after the volumes, before the output: interleaved
    // float frames at 48 kHz. Runs on the player's audio thread, so it must
    // not block; an empty function removes the tap.
    using AudioTap = std::function<void(const float* samples, std::int64_t frames, int channels)>;
    void setAudioTap(AudioTap tap);
    const AudioTap& audioTap() const { return audioTap_; }

    // Before the item is made current: the files that whoever made it makes
    // again when they can't be read (a derived copy gone from its cache),
    // handing the player a new item made with the new file. A picture that
    // finds one of them unreadable isn't shown, the one before it stays.
    // Any other file that can't be read is left out of the pictures drawn
    // (a clip shown as missing). Either is heard as silence.
    void setReplaceableSources(std::set<std::string> paths);

    // Seeks of the item not yet completed complete as not finished.
    void cancelPendingSeeks();

    // Posted on the main thread, with the item as object, once each time
    // playback reaches the item's end.
    static const std::string didPlayToEndTime;

private:
    friend class Player;
    std::shared_ptr<const MutableComposition> composition_;
    std::shared_ptr<const MutableVideoComposition> videoComposition_;
    AudioMix audioMix_;
    std::vector<std::int32_t> audioTrackIDs_;
    std::optional<image::PixelFormat> preferredPixelFormat_;
    AudioTap audioTap_;
    std::set<std::string> replaceableSources_;
    Player* player_ = nullptr;
};

class Player {
public:
    enum class ActionAtItemEnd { pause, none };

    struct Options {
        // False plays into the null output on a wall clock even where a
        // device exists (tests, benchmarks).
        bool systemAudio = true;
        // Frames drawn ahead of the one on screen, at most: enough to carry
        // playback through a stretch that draws slower than real time (a
        // transition's two sources) or a moment the machine is busy
        // elsewhere. Large render sizes draw fewer ahead (down to 4), as
        // many as fit in some 32 MB.
        int framesAhead = 12;
    };

    // Whether time runs: when play starts, the player first waits until the
    // first frames ahead are drawn (or half a second has passed), so that
    // they are not late; the rate says playing all along.
    enum class TimeControlStatus { paused, waitingToPlayAtSpecifiedRate, playing };

    struct Statistics {
        std::int64_t shownFrames = 0;
        // Frames never shown because they were drawn too late, or skipped
        // to catch up with the clock.
        std::int64_t droppedFrames = 0;
        // Of the dropped frames, those that were drawn but came too late:
        // drawing spent for nothing.
        std::int64_t lateFrames = 0;
        // Frames the compositor gave back drawn while playing: shown,
        // dropped as late, or waiting for their time.
        std::int64_t drawnFrames = 0;
        bool operator==(const Statistics&) const = default;
    };

    using Token = std::uint64_t;

    // Main thread (it must have Qt's event loop).
    Player();
    explicit Player(Options options);
    // `nullClock`: the null output's clock in seconds, which tests step by
    // hand so that nothing they check depends on how busy the machine is;
    // empty: the wall clock. Unused when a device plays the sound.
    Player(Options options, std::function<double()> nullClock);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Everything below: main thread.

    const std::shared_ptr<PlayerItem>& currentItem() const;
    // The new item starts paused at time zero; the rate is kept.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

    double rate() const;
    // Any rate other than 0 plays, with the pitch kept (rates are clamped to
    // the time stretcher's range).
    void setRate(double rate);
    void play() { setRate(1); }
    void pause() { setRate(0); }

    Time currentTime() const;
    TimeControlStatus timeControlStatus() const;

    // Shows the exact frame at `time` (clamped to the item); the tolerances
    // are accepted for the interface's sake and every seek is exact. The
    // completion runs on the main thread: true once the frame is shown (or
    // could not be drawn), false when a later seek or cancelPendingSeeks
    // interrupted it, or when there is no item.
    void seek(const Time& time, const Time& toleranceBefore, const Time& toleranceAfter,
              std::function<void(bool finished)> completion = {});
    void cancelPendingSeeks();
    // Cuts short the drawing of the frame a seek under way waits for, if
    // it is still being drawn (a photo's read stops where it is): the seek
    // completes as one whose frame could not be drawn, and the picture
    // shown stays.
    void interruptSeekDrawing();

    ActionAtItemEnd actionAtItemEnd() const;
    void setActionAtItemEnd(ActionAtItemEnd action);
    bool isMuted() const;
    void setMuted(bool muted);

    // Called on the main thread every `interval` while playing.
    Token addPeriodicTimeObserver(const Time& interval, std::function<void(Time)> observer);
    // Called on the main thread, after the change, with the new rate.
    Token addRateObserver(std::function<void(double)> observer);
    // Each frame shown, on the main thread.
    Token addVideoOutput(std::function<void(const QImage&)> output);
    // Called on the main thread with a source file the item plays that
    // couldn't be read where a picture or the sound needed it (removed, cut
    // short or overwritten since it was opened): the player shows and plays
    // the rest without it. Once per file and item.
    Token addUnreadableSourceObserver(std::function<void(const std::string& path)> observer);
    void removeObserver(Token token);

    // The frame on screen; a null image before the first.
    const QImage& currentImage() const;
    // What the frame on screen was drawn from: the video composition the
    // item had when the frame was drawn (which a swap may since have
    // replaced) and the composition time drawn. Set before the outputs are
    // told of the frame.
    struct ImageSource {
        std::shared_ptr<const MutableVideoComposition> videoComposition;
        Time time = Time::zero();
    };
    const ImageSource& currentImageSource() const;
    // Expires when the player is destroyed: views that outlive it check it
    // before they let go of their outputs.
    std::weak_ptr<const void> lifetime() const;
    bool hasAudioDevice() const;
    Statistics statistics() const;
    void resetStatistics();
    // Source frames decoded so far (tests, benchmarks); waits for a decode
    // running now.
    std::int64_t decodedFrameCount() const;
    // Source decoders open now (tests).
    std::size_t openDecoders() const;
    // How long a frame of each of these spans of `videoComposition` (the
    // item's, as the player draws it now) takes to draw at full size, as
    // measured ahead of play. A span whose frames take longer than a
    // quarter of the longest a frame should stay on screen is drawn at the
    // cheaper size from its first frame while playing, rather than once
    // its first frames have held the picture. Times for another video
    // composition than the item's are not taken.
    void expectDrawTimes(std::shared_ptr<const MutableVideoComposition> videoComposition,
                         std::map<const VideoCompositionInstruction*, double> seconds);
    // The size frames of a stretch too slow to play at full size are drawn
    // at while playing: half of `width` × `height` each way, of its shape,
    // even both ways; none for a size too small to halve.
    static std::optional<std::pair<int, int>> cheaperSize(int width, int height);

    // What the player decodes its frames through, which any thread may ask
    // for frames: a frame of the item drawn again finds the frame on screen
    // decoded there, rather than opening decoders of its own.
    std::shared_ptr<FrameSource> frameSource() const;

    struct State;

private:
    friend class PlayerItem;
    void itemVideoCompositionChanged(PlayerItem& item);
    void itemAudioChanged(PlayerItem& item);
    void itemCancelledSeeks(PlayerItem& item);
    void tick();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ravelmoss::av
