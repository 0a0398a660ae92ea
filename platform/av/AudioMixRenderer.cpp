/*
 * Reads each track's segments forward and sums them under the mix's volumes. For each chunk, a
 * track's render walks the segments it meets, start readies the decoder when the segment changes
 * or the position jumps, and produce collects frames through readSource, by way of a TimeStretch
 * when the durations differ. Decoder, stretcher and leftover samples stay with the track between
 * calls, so consecutive renders carry on without a new seek. Seeking the mix only sets its
 * position; a track notices the jump when its next frame isn't the one asked for.
 */
#include "platform/av/AudioMixRenderer.h"

#include "platform/av/TimeStretch.h"
#include "platform/av/internal/FFmpegSupport.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::av {

namespace {

constexpr int kMixChannels = 2;
// Bounds the per-track buffers however many frames are asked for: 10000 frames go as 4096, 4096
// and 1808.
constexpr int64_t kChunk = 4096;

} // namespace

int64_t audioFrame(const Time& time)
{
    // Infinite ends map to the limits of int64_t, so they still compare correctly with real
    // frames. The remaining non-numeric times also land on the upper limit.
    if (!time.isNumeric())
        return time.isNegativeInfinity() ? INT64_MIN : INT64_MAX;
    return time.convertScale(kAudioSampleRate).value();
}

std::vector<AudioMixTrack> audioMixTracks(const std::vector<const MutableCompositionTrack*>& tracks)
{
    std::vector<AudioMixTrack> out;
    for (const auto* track : tracks) {
        if (!track || track->mediaType() != MediaType::audio)
            continue;
        AudioMixTrack mixTrack{track->trackID(), {}};
        for (const auto& segment : track->segments()) {
            if (segment.isEmpty()) {
                // The empty path is what marks silence for the renderer; the target range is kept
                // so that the stretch still takes its time.
                mixTrack.segments.push_back({{}, -1, {}, segment.target, {}});
                continue;
            }
            mixTrack.segments.push_back({segment.asset->path(), segment.asset->streamIndex(segment.sourceTrackID),
                                         segment.source, segment.target, segment.asset});
        }
        out.push_back(std::move(mixTrack));
    }
    return out;
}

std::vector<AudioMixTrack> audioMixTracks(const MutableComposition& composition)
{
    return audioMixTracks(composition.tracks(MediaType::audio));
}

struct AudioMixRenderer::Track {
    AudioMixTrack track;

    // The segment pipeline: which segment, and the next frame it gives.
    const AudioTrackSegment* segment = nullptr;
    int64_t next = 0;
    std::unique_ptr<AudioDecoder> decoder;
    std::string decoderPath;
    int decoderStream = -2;
    std::unique_ptr<TimeStretch> stretch;
    // The next source frame to read and, below it, the exclusive end, both in 48 kHz frames of the
    // file.
    int64_t sourceNext = 0;
    int64_t sourceEnd = 0;
    // Set once the source has nothing more to give, so that produce stops reading and pads with
    // silence.
    bool sourceDone = false;
    // Interleaved stereo that is made but not yet handed out; what exceeds one request serves the
    // next.
    std::vector<float> pending;
    std::vector<float> scratch;
    std::string failedPath; // the file of the segment that last failed

    // Ranges are half-open, so the frame where two segments meet belongs to the later one.
    // nextStart is meaningful only when null is returned: it is then the earliest start after the
    // frame, or INT64_MAX when none follows, and lets render jump the gap.
    const AudioTrackSegment* segmentAt(int64_t frame, int64_t& nextStart) const
    {
        nextStart = INT64_MAX;
        for (const auto& s : track.segments) {
            int64_t a = audioFrame(s.targetRange.start);
            int64_t b = audioFrame(s.targetRange.end());
            if (frame >= a && frame < b)
                return &s;
            if (a > frame)
                nextStart = std::min(nextStart, a);
        }
        return nullptr;
    }

    Result<Ok, AudioDecodeError> start(const AudioTrackSegment& s, int64_t at)
    {
        int64_t a = audioFrame(s.targetRange.start);
        int64_t b = audioFrame(s.targetRange.end());
        int64_t sa = audioFrame(s.sourceRange.start);
        int64_t sb = audioFrame(s.sourceRange.end());
        // Target length over source length, so 2 means half speed. With 48000 source frames over
        // 96000 target frames, a start 24000 frames into the target reads from 12000 frames into
        // the source.
        double ratio = sb > sa ? double(b - a) / double(sb - sa) : 1.0;
        int64_t from = sa + int64_t(std::llround(double(at - a) / ratio));
        // Consecutive segments of the same file and stream share one decoder, and a segment that
        // continues where the last one stopped needs no seek either.
        if (!decoder || decoderPath != s.path || decoderStream != s.streamIndex) {
            decoder.reset();
            auto opened = AudioDecoder::open(s.path, s.streamIndex, kMixChannels);
            if (!opened)
                return fail(opened.error());
            decoder = std::move(opened).value();
            decoderPath = s.path;
            decoderStream = s.streamIndex;
            auto sought = decoder->seek(from);
            if (!sought)
                return sought;
        } else if (decoder->position() != from) {
            auto sought = decoder->seek(from);
            if (!sought)
                return sought;
        }
        // A new stretcher for each start keeps sound from the previous place out of this one. At a
        // ratio of exactly 1 samples pass straight through.
        stretch = ratio != 1.0 ? std::make_unique<TimeStretch>(kMixChannels, ratio) : nullptr;
        segment = &s;
        next = at;
        sourceNext = from;
        sourceEnd = sb;
        sourceDone = false;
        pending.clear();
        return Ok{};
    }

    // Reads source frames up to the segment's source end.
    Result<int64_t, AudioDecodeError> readSource(std::vector<float>& into, int64_t want)
    {
        // Keeps a read from running past the segment's cut into sound that doesn't belong to it.
        want = std::min(want, sourceEnd - sourceNext);
        if (want <= 0)
            return int64_t(0);
        auto got = decoder->read(into, want);
        if (!got)
            return got;
        // A segment may rightly run past the end of its sound (a clip's
        // pictures outlast it), which plays as silence; but a file cut
        // short since it was opened has lost sound that was there, and
        // whose header may no longer say so.
        if (got.value() == 0 && segment->asset && segment->asset->privateState()->shrunk())
            return fail(AudioDecodeError::damaged);
        sourceNext += got.value();
        return got;
    }

    // Produces `count` frames of the current segment into out.
    Result<Ok, AudioDecodeError> produce(int64_t count, float* out)
    {
        while (int64_t(pending.size()) / kMixChannels < count) {
            int64_t have = int64_t(pending.size()) / kMixChannels;
            if (stretch) {
                // Output the stretcher already has is drained before sourceDone is looked at, so
                // the tail it still holds after the last push is heard.
                if (stretch->pull(pending, count - have) > 0)
                    continue;
                if (sourceDone)
                    break;
                scratch.clear();
                // Asks for at least 1024 frames even when the stretcher wants fewer, so each round
                // either brings input or finds the source's end.
                auto got = readSource(scratch, std::max<int64_t>(stretch->inputWanted(), 1024));
                if (!got)
                    return fail(got.error());
                // The flag goes along with the push, even an empty one, to tell the stretcher that
                // no input follows.
                sourceDone = got.value() == 0 || sourceNext >= sourceEnd;
                stretch->push(scratch, sourceDone);
            } else {
                if (sourceDone)
                    break;
                auto got = readSource(pending, count - have);
                if (!got)
                    return fail(got.error());
                if (got.value() == 0)
                    sourceDone = true;
            }
        }
        // Whatever the source could not give (it ended early) is silence.
        pending.resize(std::max(pending.size(), size_t(count) * kMixChannels), 0.0f);
        std::copy(pending.begin(), pending.begin() + long(count) * kMixChannels, out);
        // Frames beyond count stay at the front for the next call.
        pending.erase(pending.begin(), pending.begin() + long(count) * kMixChannels);
        next += count;
        return Ok{};
    }

    Result<Ok, AudioDecodeError> render(int64_t first, int64_t count, float* out)
    {
        // Starting from silence means that gaps and empty segments need only move the cursor.
        std::fill(out, out + count * kMixChannels, 0.0f);
        int64_t cursor = first;
        int64_t end = first + count;
        while (cursor < end) {
            int64_t nextStart = INT64_MAX;
            const AudioTrackSegment* s = segmentAt(cursor, nextStart);
            if (!s) {
                cursor = std::min(end, nextStart);
                continue;
            }
            int64_t segmentEnd = audioFrame(s->targetRange.end());
            int64_t until = std::min(end, segmentEnd);
            if (s->isEmpty()) {
                cursor = until;
                continue;
            }
            // Comparing pointers works because the segment list doesn't change after the
            // constructor has sorted it.
            if (segment != s || next != cursor) {
                auto started = start(*s, cursor);
                if (!started) {
                    failedPath = s->path;
                    return started;
                }
            }
            auto made = produce(until - cursor, out + (cursor - first) * kMixChannels);
            if (!made) {
                failedPath = s->path;
                return made;
            }
            cursor = until;
        }
        return Ok{};
    }
};

AudioMixRenderer::AudioMixRenderer(std::vector<AudioMixTrack> tracks, AudioMix mix, int channels)
    : mix_(std::move(mix)), channels_(std::clamp(channels, 1, 2))
{
    for (auto& t : tracks) {
        auto track = std::make_unique<Track>();
        track->track = std::move(t);
        // Sorted before any track keeps a pointer into the vector, since sorting later would
        // change what that pointer refers to.
        std::sort(track->track.segments.begin(), track->track.segments.end(),
                  [](const auto& a, const auto& b) { return a.targetRange.start < b.targetRange.start; });
        tracks_.push_back(std::move(track));
    }
}

// Defined here because destroying the unique_ptrs needs the complete Track type, which the header
// only declares.
AudioMixRenderer::~AudioMixRenderer() = default;

int AudioMixRenderer::channels() const { return channels_; }
void AudioMixRenderer::seek(int64_t frame) { position_ = frame; }
int64_t AudioMixRenderer::position() const { return position_; }

// The position advances only after all chunks succeed, so a failed render leaves it where it was.
// A zero or negative count gives an empty buffer and moves nothing.
Result<AudioBuffer, AudioDecodeError> AudioMixRenderer::render(int64_t frames)
{
    AudioBuffer mixed;
    mixed.channels = kMixChannels;
    mixed.start = position_;
    mixed.samples.assign(size_t(std::max<int64_t>(frames, 0)) * kMixChannels, 0.0f);
    std::vector<float> trackSamples;
    std::vector<float> gains;
    for (int64_t done = 0; done < frames;) {
        int64_t n = std::min(kChunk, frames - done);
        int64_t at = position_ + done;
        trackSamples.resize(size_t(n) * kMixChannels);
        gains.resize(size_t(n));
        for (auto& track : tracks_) {
            auto made = track->render(at, n, trackSamples.data());
            if (!made) {
                failedPath_ = track->failedPath;
                if (!silenceUnreadable_)
                    return fail(made.error());
                // The track may have written part of this chunk before it failed, so the whole
                // chunk is cleared for it.
                std::fill(trackSamples.begin(), trackSamples.end(), 0.0f);
                track->segment = nullptr; // tried afresh on the next render
            }
            if (const auto* p = mix_.parameters(track->track.trackID))
                p->volumes(at, n, gains.data());
            else
                std::fill(gains.begin(), gains.end(), 1.0f);
            float* sum = mixed.samples.data() + done * kMixChannels;
            for (int64_t i = 0; i < n; ++i)
                for (int c = 0; c < kMixChannels; ++c)
                    sum[i * kMixChannels + c] += trackSamples[size_t(i * kMixChannels + c)] * gains[size_t(i)];
        }
        done += n;
    }
    position_ += std::max<int64_t>(frames, 0);
    // Tracks are summed in stereo whatever the output; mono is averaged from the finished sum.
    if (channels_ == 1) {
        mixed.samples = convertChannels(mixed.samples, kMixChannels, 1);
        mixed.channels = 1;
    }
    return mixed;
}

} // namespace ravelmoss::av
