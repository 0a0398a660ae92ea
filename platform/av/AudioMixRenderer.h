#pragma once

#include "base/Result.h"
#include "base/Time.h"
#include "platform/av/AudioDecoder.h"
#include "platform/av/Composition.h"
#include "platform/av/AudioFormat.h"
#include "platform/av/AudioMix.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ravelmoss::av {

// One stretch of a composition audio track as the mix hears it: the source
// range of a file's audio stream played over the target range, faster or
// slower (at its own pitch) when the two durations differ. A segment without
// a path is empty: silence.
struct AudioTrackSegment {
    std::string path;
    int streamIndex = -1;
    TimeRange sourceRange;
    TimeRange targetRange;
    // The file as it was opened when the segment was laid, when known: a
    // file that has lost bytes since can't give the sound it had.
    std::shared_ptr<const Asset> asset;

    bool isEmpty() const { return path.empty(); }
    bool operator==(const AudioTrackSegment&) const = default;
};

struct AudioMixTrack {
    int32_t trackID = 0;
    std::vector<AudioTrackSegment> segments; // in target order, not overlapping

    bool operator==(const AudioMixTrack&) const = default;
};

// Plays a composition's audio tracks through an audio mix: every track
// decoded at 48 kHz, stretched where its segments are scaled, multiplied by
// its volume frame by frame, and summed (no clipping in float). Reads run
// forward from the last seek; one renderer belongs to one reading thread.
class AudioMixRenderer {
public:
    AudioMixRenderer(std::vector<AudioMixTrack> tracks, AudioMix mix, int channels);
    ~AudioMixRenderer();
    AudioMixRenderer(const AudioMixRenderer&) = delete;
    AudioMixRenderer& operator=(const AudioMixRenderer&) = delete;

    int channels() const;
    // The next render starts at this composition frame (48 kHz).
    void seek(int64_t frame);
    int64_t position() const;
    // The next `frames` frames of the mix.
    Result<AudioBuffer, AudioDecodeError> render(int64_t frames);
    // The file whose sound the last failed render could not read.
    const std::string& failedPath() const { return failedPath_; }
    // For playback: a track whose file can't be read (missing, damaged, cut
    // short) is heard as silence and the mix goes on with the others, where
    // an export fails naming the file. failedPath() still names it.
    void hearUnreadableSourcesAsSilence() { silenceUnreadable_ = true; }

private:
    struct Track;
    std::vector<std::unique_ptr<Track>> tracks_;
    AudioMix mix_;
    int channels_ = 2;
    int64_t position_ = 0;
    std::string failedPath_;
    bool silenceUnreadable_ = false;
};

// The audio tracks of a composition as the mix plays them.
std::vector<AudioMixTrack> audioMixTracks(const MutableComposition& composition);
// Only the listed tracks, in that order (a reader's audio mix output names them).
std::vector<AudioMixTrack> audioMixTracks(const std::vector<const MutableCompositionTrack*>& tracks);

// A composition time as a 48 kHz frame, rounded half away from zero.
int64_t audioFrame(const Time& time);

} // namespace ravelmoss::av
