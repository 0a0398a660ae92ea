#pragma once

// What the sources of this layer share about FFmpeg. Includes FFmpeg's
// headers: for the .cpp files of platform/av only, never for a public header.

#include "base/Time.h"
#include "platform/av/Asset.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ravelmoss::av::ffmpeg {

// Quiets FFmpeg's own logging once per process: failures reach callers as
// typed errors, and damaged files would otherwise fill the terminal.
void initialise();

// Closes an input, and what openInput made it read through.
void closeInput(AVFormatContext* context);

struct FormatCloser {
    void operator()(AVFormatContext* context) const { closeInput(context); }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatCloser>;

struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecCloser>;

struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// The sample rates a sound may have. Studio recorders go up to 768 kHz.
// The lowest rates in use are telephone sound's 8 kHz and a few dictation
// devices' 4 kHz; below 1 kHz a sound holds nothing above 500 Hz, no
// recording of speech or music. Every reader resamples to 48 kHz, so the
// lower bound also bounds what one decoded sample becomes: 48 samples at
// most, where a header claiming 1 Hz made it 48,000.
constexpr int kHighestSampleRate = 768000;
constexpr int kLowestSampleRate = 1000;
inline bool isRecordingSampleRate(int rate) { return rate >= kLowestSampleRate && rate <= kHighestSampleRate; }

// The demuxers of the accepted containers, as FFmpeg names them.
const char* formatWhitelist();

// Opens a local file for reading with the container and protocol whitelists;
// the error is FFmpeg's code. A QuickTime or MPEG-4 movie that FFmpeg
// refuses for the tables of a sound track alone opens without that track:
// `soundHidden`, when given, says whether one was left out.
int openInput(const std::string& path, FormatContext& context, bool* soundHidden = nullptr);

// Ticks of a stream's time base as an exact time, and a time as the ticks at
// or before it.
Time timeOfTicks(std::int64_t ticks, AVRational timeBase);
std::int64_t ticksAtOrBefore(const Time& time, AVRational timeBase);

// Whether a stream's sample table places a sample beyond `fileSize` bytes:
// the file was cut short after its index was written (an MP4 whose index
// sits at the front, copied or downloaded only in part). Reading only the
// header, or reading until the demuxer stops, can't tell that from a whole
// file.
bool samplesPastEnd(AVStream* stream, std::int64_t fileSize);

// Every packet of one track read once: the frame table and the key frames.
// Frame k is presented over [presentationTimes[k], presentationTimes[k + 1])
// (the last up to `end`), which gives variable-rate footage its true
// durations; seeking lands on the key frame at or before a frame.
struct TrackIndex {
    AVRational timeBase{1, 1};
    std::vector<std::int64_t> presentationTimes; // sorted, presented frames only
    std::int64_t end = 0;
    struct Key {
        std::int64_t pts;
    };
    std::vector<Key> keys; // sorted by pts

    // The frame whose span holds `ticks`; times before the first frame give
    // the first, after the last the last. -1 when there are no frames.
    std::ptrdiff_t frameAt(std::int64_t ticks) const;
    std::int64_t frameEnd(std::size_t frame) const;
    // The last key frame presented at or before `ticks` (the first when none).
    std::ptrdiff_t keyAtOrBefore(std::int64_t ticks) const;
};

} // namespace ravelmoss::av::ffmpeg

namespace ravelmoss::av {

struct Asset::Private {
    std::string path;
    // The file's size when it was opened (-1 when unknown).
    std::int64_t openedSize = -1;
    std::mutex lock;
    std::unordered_map<int, std::shared_ptr<const ffmpeg::TrackIndex>> indexes; // by stream index

    // Reads the track's packets the first time it is asked; null when the
    // file can no longer be read.
    std::shared_ptr<const ffmpeg::TrackIndex> index(int streamIndex);

    // The file has lost bytes since it was opened (cut short, or gone): the
    // samples its header promised can no longer all be read, and what runs
    // dry is damage, not the end of the movie.
    bool shrunk() const;
};

} // namespace ravelmoss::av
