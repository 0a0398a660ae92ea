#include "platform/av/AudioDecoder.h"

#include "platform/av/internal/FFmpegSupport.h"
#include "platform/av/internal/OggLinkInput.h"
#include "platform/av/internal/OggLinks.h"
#include "platform/av/internal/PacketTimeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace ravelmoss::av {

std::string_view describe(AudioDecodeError error)
{
    switch (error) {
    case AudioDecodeError::unreadable: return "The file couldn't be read as media.";
    case AudioDecodeError::noAudioTrack: return "The file has no sound.";
    case AudioDecodeError::unsupportedCodec: return "The sound of the file is in a format that can't be played.";
    case AudioDecodeError::damaged: return "The sound of the file is damaged.";
    }
    return "The sound of the file couldn't be read.";
}

namespace {

// Decoding an AAC or MP3 frame needs the frame before it (overlapping
// transforms), so a seek starts this much earlier and drops the excess.
constexpr int64_t kSeekPreroll = kAudioSampleRate / 10;

// How far before the place sought decoding starts, in frames at 48 kHz.
// An MP3 frame's data may begin in the frames before it (the bit
// reservoir), as far as 511 bytes back, 255 at the half and quarter rates.
// A frame decoded after a seek without them comes out garbled, or silent:
// a burst of sound in it was heard up to 10 ms late, or lost. Frames of the
// lowest bit rate hold the fewest bytes, so that the reservoir reaches
// furthest back over them, as an encoder at a variable rate makes them
// wherever the sound is quiet: eight frames at 44.1 kHz, and the one before
// them, 0.24 s; at 24 kHz, where a stereo frame of the lowest rate holds a
// byte of data, 6.1 s.
int64_t seekPreroll(const AVCodecParameters& codec)
{
    if (codec.codec_id != AV_CODEC_ID_MP3 || codec.sample_rate < 8000)
        return kSeekPreroll;
    const bool mpeg1 = codec.sample_rate >= 32000;
    const bool mono = codec.ch_layout.nb_channels == 1;
    // The smallest frame, at 32 kbit/s (8 at the half and quarter rates),
    // less its header, checksum and side information.
    const int64_t smallest = mpeg1 ? 144 * 32000 / codec.sample_rate : 72 * 8000 / codec.sample_rate;
    const int64_t sideInformation = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const int64_t data = std::max<int64_t>(1, smallest - 4 - 2 - sideInformation);
    const int64_t reach = mpeg1 ? 511 : 255;
    // The frames the reservoir reaches over, and the one before them whose
    // transform overlaps theirs.
    const int64_t frames = (reach + data - 1) / data + 1;
    const int64_t samples = frames * (mpeg1 ? 1152 : 576);
    return std::max(kSeekPreroll, av_rescale_rnd(samples, kAudioSampleRate, codec.sample_rate, AV_ROUND_UP));
}

// Before the first seek, reading starts at the stream's first sample.
constexpr int64_t kNoTarget = INT64_MIN;

// How far short of its stated length a whole stream may end: encoders pad
// and trim their last frame by a few thousand samples at most. A stream that
// ends sooner has lost its tail.
constexpr int64_t kShortfallTolerance = kAudioSampleRate / 5;

// Damage of any length with sound decoded after it is heard as silence of
// its length, as players play it: a file that plays is never refused for
// what it lost in the middle. Stretches longer than this are reported, so
// that the user can be told where sound was lost. At the end of the
// stream, the last packet alone damaged, holding no more than the whole
// packets before it, is where the writing stopped within it (a recording
// interrupted, a copy cut a few bytes short): the sound ends at the last
// sample decoded, as players end it. Any other damaged tail (two packets or
// more, or bytes past what a packet holds) is sound lost, and damage.
constexpr int64_t kReportedLoss = kAudioSampleRate;

// A damaged packet that states no duration, where the codec states no frame
// size and no frame has been decoded yet, is taken to last this many samples
// of the stream's rate: an AAC frame's.
constexpr int kUsualFrameSamples = 1024;

// A quarter of Vorbis's longest block, 8,192 samples: how far FFmpeg's
// times of a Vorbis stream's packets may stray from the lengths they hold
// (within an Ogg page; a page's first packet is timed by a granule).
constexpr int64_t kVorbisLongestQuarterBlock = 2048;
constexpr int64_t kVorbisLongestPacket = 2 * kVorbisLongestQuarterBlock;
// An Opus packet holds at most 120 ms of sound, in samples at 48 kHz.
constexpr int64_t kOpusLongestPacket = 5760;
// Where the times break, how far ahead they are read to see what the times
// after the break do, and how far back sound heard is recognised when it
// comes again.
constexpr int64_t kTimelineReachSeconds = 10;

// How far, over a whole stream, sound whose frames follow on one from another
// may part from where its sample table's times put it: less than a picture
// lasts at 50 a second, out of sync by less than anyone sees, and within
// what a whole reading may fall short of the stream's stated length. A
// table that parts it further runs at another pace than its sound.
constexpr double kLongestDriftSeconds = 0.02;

// Frames at each end of a reading whose lengths a pace is not measured
// from: an encoder's priming trims the first frame or two, and the end of
// the sound the last one or two (an MP3's padding may reach into the frame
// before the last).
constexpr int kPacedEdgeFrames = 2;

// An Ogg page holds at most 255 packets.
constexpr int kFailedReadsInPlace = 256;

// How much of a gap, in samples at the resampler's input rate, is handed to
// the resampler at a time: at 8 kHz, a second of sound at 48 kHz.
constexpr int64_t kGapPiece = 8192;

} // namespace

struct AudioDecoder::State {
    struct SwrCloser {
        void operator()(SwrContext* c) const { swr_free(&c); }
    };

    // The link being read of an Ogg file read by its links (see `links`),
    // which its demuxer reads: it outlives the demuxer.
    std::unique_ptr<ogg::LinkInput> linkInput;
    ffmpeg::FormatContext format;
    ffmpeg::CodecContext codec;
    std::unique_ptr<SwrContext, SwrCloser> swr;
    ffmpeg::Frame frame{av_frame_alloc()};
    ffmpeg::Packet packet{av_packet_alloc()};
    AVStream* stream = nullptr;
    int channels = 2;
    // How far before the place sought decoding starts (see seekPreroll).
    int64_t preroll = kSeekPreroll;

    // Converted samples not yet handed out, starting at frame `pendingStart`.
    std::vector<float> pending;
    int64_t pendingStart = 0;
    // Where the next converted sample lands; unknown right after a seek until
    // a decoded frame tells its time.
    int64_t nextFrame = 0;
    bool synced = false;
    // Samples before this frame are dropped (the seek target).
    int64_t target = kNoTarget;
    // Samples from this frame on are dropped: the end the container states.
    int64_t endFrame = INT64_MAX;
    // Where the header says the sound ends (when it states a length at all,
    // rather than guessing it from the bit rate), and where the stream's
    // first sample lies. A stated end may be any value, INT64_MAX included.
    bool declared = false;
    int64_t declaredEnd = 0;
    int64_t streamStart = 0;
    // Silence owed before the pending samples, [silenceFrom, silenceTo): a
    // seek before a stream's late first sample.
    int64_t silenceFrom = 0;
    int64_t silenceTo = 0;
    // A gap before a frame, in samples at the resampler's input rate, still
    // to be handed to the resampler, a piece at a time as reading takes
    // what it made of the piece before: a gap may be as long as the whole
    // stream states, hours. The frame after it waits, with the samples of
    // its start that overlap what was heard.
    int64_t gapToConvert = 0;
    ffmpeg::Frame afterGap{av_frame_alloc()};
    bool holdingAfterGap = false;
    int64_t afterGapStart = 0;
    int64_t afterGapSkip = 0;
    // Packets of the stream handed to the decoder since the last seek.
    bool sentPacket = false;
    // The time and duration (stream time base) of the packet last handed to
    // the decoder: the one a decoding error is about.
    int64_t packetPts = AV_NOPTS_VALUE;
    int64_t packetDuration = 0;
    // Its size, and the largest of the packets handed over before it.
    int packetBytes = 0;
    int largestBefore = 0;
    int largestPacket = 0;
    // Where the sound handed to the resampler ends, in the stream's time
    // base: a frame decoded after damaged packets is placed by its time
    // against it, so that the sound after a gap keeps its time. Counted in
    // samples from a time, as a coarse time base (Matroska's milliseconds)
    // would drift if each frame's length were rounded to it.
    int64_t anchorPts = AV_NOPTS_VALUE;
    int anchorRate = 0;
    int64_t anchorSamples = 0;
    int lastFrameSamples = 0;
    // Damaged packets since the last decoded frame: where the first lies
    // (stream time base, unknown without a time) and how long they last
    // together, in frames at 48 kHz. Silence of that length stands in for
    // them once sound decodes again.
    bool damaged = false;
    int64_t damageFrom = AV_NOPTS_VALUE;
    int64_t damageLength = 0;
    int damagedPackets = 0;
    // The first damaged packet's size, and the largest before it: a packet
    // cut within holds less than the whole ones before it.
    int damageBytes = 0;
    int damageLargestBefore = 0;
    int64_t position = 0;
    // Stretches of more than kReportedLoss heard as silence, in order.
    std::vector<LostSound> lost;
    // Where each packet's sound belongs, from the times the container states
    // for it and for the packets after it.
    std::unique_ptr<PacketTimeline> timeline;
    bool vorbis = false;
    bool inOgg = false;
    // Whether the packet last sent had its time made up by the timeline (its
    // sound following on from the packets before it, its stated time wrong).
    bool sentFollowsOn = false;
    // The time of a packet to be placed at its time rather than follow on,
    // whose frame is yet to be placed.
    bool hasBreak = false;
    bool breakForward = false;
    int64_t breakPts = 0;
    // A raw ADTS stream states no times: its demuxer counts them from the
    // packets it finds, passing over bytes where no frame can be found (a
    // zeroed frame, header and all). A seek reads its packets again from a
    // place reading passed, so that it counts the times reading from the
    // start counts:
    // FFmpeg's own seek guesses a place from the bit rate, and after such
    // bytes lands on the sound of a later time than reading gave there.
    bool seeksByCounting = false;
    // Where reading found a packet about each second of the counted time,
    // in order: a seek counts on from the last before it rather than from
    // the first packet. After a seek the demuxer counts from 0 again, and
    // the counted time of where it landed is added to its times.
    struct Checkpoint {
        int64_t pos = 0;
        int64_t pts = 0;
    };
    std::vector<Checkpoint> checkpoints;
    // The demuxer places a packet found after bytes it passed over where its
    // search began, and those after it that much early: from there on, a
    // place it gives is no place to seek to, and no checkpoint is kept.
    bool placesTrusted = true;
    int64_t countOffset = 0;
    bool offsetPending = false;
    int64_t offsetTarget = 0;
    // A packet read ahead, handed to the decoder before reading on.
    ffmpeg::Packet held;
    // Where a FLAC stream's first frame lies in the file (-1: not known). A
    // seek to the stream's start goes there by its place: FFmpeg's search by
    // time finds a frame numbered as the first wherever it lies, and one
    // renumbered further on would start the reading there.
    int64_t firstFramePos = -1;
    // An Ogg file FFmpeg's one demuxer would read other than as one whole
    // stream (see ogg::Links) is read link by link, each through a demuxer
    // of its own that reads the link's bytes alone, without its foreign
    // pages, as a file of its own (ogg::LinkInput): its times, moved on by
    // the length of the links before it, and its seeks are then its own.
    // The readable links only: reading ends where the first other one
    // begins.
    std::optional<ogg::Links> links;
    std::size_t link = 0;
    int64_t linkOffset = 0; // stream time base
    // The link's demuxer has ended, and the decoder gives what it holds
    // before the next link is opened.
    bool linkDraining = false;
    // The next frame is a link's first: placed by its time.
    bool linkStart = false;
    // Where the page of the last packet read lies in the link's bytes, and
    // whether a foreign page was left out between it and the page before:
    // the sound lost there is told whatever its length, as no damage of
    // the stream's own data is.
    int64_t lastPacketAt = -1;
    bool passedForeignPage = false;
    std::string path;
    int requestedStream = -1;
    // Whether the last frame lay wholly within the sound already heard, so
    // that the next is placed by its time too.
    bool catchingUp = false;
    // Whether the last frame's sound lasted other than the time its packet
    // states (an MP4 sample table that gives one sample a second where its
    // sound lasts 21 ms): the packets after it lie where the table puts
    // them, and the next frame is placed by its time.
    bool strayed = false;
    // Frames whose packets state a length, and those of them that lasted
    // other than it, since the last seek.
    int64_t framesTimed = 0;
    int64_t framesStrayed = 0;
    // What the frames that followed on since the last seek add up to, in
    // seconds: as their packets state them, and as their sound lasts. The
    // first few are left out (the encoder's priming trimmed from them), and
    // the last few are held back until frames come after them (the end of
    // the sound trimmed from them).
    struct Lengths {
        double stated = 0;
        double heard = 0;
    };
    std::vector<Lengths> heldLengths;
    int64_t framesPaced = 0;
    Lengths paced;
    // Where the demuxer stood after its last failed read, and how many
    // reads have failed there.
    int64_t failedReadAt = -1;
    int failedReads = 0;
    bool demuxerDone = false;
    bool decoderDone = false;
    bool resamplerDone = false;
    // The input layout the resampler was made for.
    AVChannelLayout swrLayout{};
    int swrRate = 0;
    int swrFormat = -1;

    ~State() { av_channel_layout_uninit(&swrLayout); }

    bool makeResampler(const AVFrame* f)
    {
        AVChannelLayout in{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels == 0)
            av_channel_layout_default(&in, std::max(1, f->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&in, &f->ch_layout);
        AVChannelLayout out{};
        av_channel_layout_default(&out, channels);
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, kAudioSampleRate, &in,
                                     AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        swr.reset(raw);
        if (rc < 0 || !raw) {
            av_channel_layout_uninit(&in);
            return false;
        }
        // Stereo to mono as the average of the two sides, so that a centred
        // voice keeps its level instead of rising by 3 dB.
        if (channels == 1 && in.nb_channels == 2) {
            double matrix[2] = {0.5, 0.5};
            swr_set_matrix(raw, matrix, 2);
        }
        // Mono to stereo as the same sound at full level on both sides, as
        // every player plays a mono file, not 3 dB down.
        if (channels == 2 && in.nb_channels == 1) {
            double matrix[2] = {1.0, 1.0};
            swr_set_matrix(raw, matrix, 1);
        }
        // Surround folded down adds the centre and the rears to each side:
        // scaled so that each side's coefficients sum to at most 1, sound
        // at full scale on every channel stays within full scale instead of
        // clipping 7.7 dB over it.
        if (in.nb_channels > 2)
            av_opt_set_double(raw, "rematrix_maxval", 1.0, 0);
        rc = swr_init(raw);
        av_channel_layout_uninit(&swrLayout);
        swrLayout = in;
        swrRate = f->sample_rate;
        swrFormat = f->format;
        return rc >= 0;
    }

    // A fresh decoder for the stream.
    bool openCodec()
    {
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder)
            return false;
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
            return false;
        codec->pkt_timebase = stream->time_base;
        return avcodec_open2(codec.get(), decoder, nullptr) >= 0;
    }

    bool resamplerMatches(const AVFrame* f) const
    {
        if (!swr || f->sample_rate != swrRate || f->format != swrFormat)
            return false;
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            return f->ch_layout.nb_channels == swrLayout.nb_channels;
        return av_channel_layout_compare(&f->ch_layout, &swrLayout) == 0;
    }

    // Appends converted samples at nextFrame, dropping what lies before the
    // seek target.
    void deliver(const float* data, int64_t count)
    {
        int64_t first = nextFrame;
        nextFrame += count;
        if (first >= endFrame)
            return;
        if (nextFrame > endFrame)
            count -= nextFrame - endFrame;
        bool seeking = target != kNoTarget;
        if (seeking && nextFrame <= target)
            return;
        int64_t skip = seeking ? std::max<int64_t>(0, target - first) : 0;
        if (pending.empty())
            pendingStart = first + skip;
        pending.insert(pending.end(), data + size_t(skip) * size_t(channels), data + size_t(count) * size_t(channels));
    }

    // At the end of the stream: a stream that stops well short of the length
    // its header states, or that gave not one sample for all its packets,
    // has lost its sound; its silence must not pass for the sound.
    Result<Ok, AudioDecodeError> checkEnd() const
    {
        const int64_t reached = synced ? nextFrame : target == kNoTarget ? streamStart : target;
        if (declared && std::max(reached, target) < declaredEnd - kShortfallTolerance)
            return fail(AudioDecodeError::damaged);
        // Read from its start, a stream has samples to give; a seek to its
        // last packets may rightly give none.
        const bool fromStart = target == kNoTarget || target - preroll <= streamStart;
        if (!synced && sentPacket && fromStart)
            return fail(AudioDecodeError::damaged);
        return Ok{};
    }

    // Converts the frame's samples from `skip` on (all of them, or what the
    // resampler holds when `f` is null).
    bool convert(const AVFrame* f, int skip = 0)
    {
        const int count = f ? f->nb_samples - skip : 0;
        int outCount = swr_get_out_samples(swr.get(), count);
        if (outCount <= 0)
            return true;
        const uint8_t* inPlanes[AV_NUM_DATA_POINTERS] = {};
        const uint8_t** in = nullptr;
        if (f) {
            const auto format = AVSampleFormat(f->format);
            const bool planar = av_sample_fmt_is_planar(format);
            const int planes = planar ? f->ch_layout.nb_channels : 1;
            const size_t step = size_t(av_get_bytes_per_sample(format)) * size_t(planar ? 1 : f->ch_layout.nb_channels);
            if (planes > AV_NUM_DATA_POINTERS && skip > 0)
                return false;
            if (planes <= AV_NUM_DATA_POINTERS) {
                for (int p = 0; p < planes; ++p)
                    inPlanes[p] = f->extended_data[p] + size_t(skip) * step;
                in = inPlanes;
            } else {
                in = const_cast<const uint8_t**>(f->extended_data);
            }
        }
        std::vector<float> buffer(size_t(outCount) * size_t(channels));
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(buffer.data())};
        int got = swr_convert(swr.get(), outPlanes, outCount, in, count);
        if (got < 0)
            return false;
        deliver(buffer.data(), got);
        return true;
    }

    int64_t sourceEnd() const
    {
        if (anchorPts == AV_NOPTS_VALUE || anchorRate <= 0)
            return AV_NOPTS_VALUE;
        return anchorPts + av_rescale_q(anchorSamples, AVRational{1, anchorRate}, stream->time_base);
    }

    void advanceSource(int rate, int64_t samples)
    {
        if (anchorPts == AV_NOPTS_VALUE)
            return;
        if (rate != anchorRate) {
            if (anchorRate > 0)
                anchorPts = sourceEnd();
            anchorRate = rate;
            anchorSamples = 0;
        }
        anchorSamples += samples;
    }

    // Hands `count` samples of silence at the resampler's input rate to
    // it, in the form of the frames before, so that its filter runs on
    // through the gap as through sound.
    bool convertSilence(int64_t count)
    {
        ffmpeg::Frame silent(av_frame_alloc());
        if (!silent)
            return false;
        while (count > 0) {
            av_frame_unref(silent.get());
            silent->format = swrFormat;
            silent->sample_rate = swrRate;
            silent->nb_samples = int(std::min<int64_t>(count, 8192));
            if (av_channel_layout_copy(&silent->ch_layout, &swrLayout) < 0 || av_frame_get_buffer(silent.get(), 0) < 0)
                return false;
            av_samples_set_silence(silent->extended_data, 0, silent->nb_samples, swrLayout.nb_channels,
                                   AVSampleFormat(swrFormat));
            if (!convert(silent.get()))
                return false;
            advanceSource(swrRate, silent->nb_samples);
            count -= silent->nb_samples;
        }
        return true;
    }

    // How long the packet in hand lasts, in frames at 48 kHz: as it states,
    // or else as long as the codec's frames, or as the last frame decoded.
    int64_t packetLength() const
    {
        // At least a frame, so that a run of damaged packets, each stating
        // a length too short to count, still comes to an end.
        const AVRational frames{1, kAudioSampleRate};
        if (packetDuration > 0)
            return std::max<int64_t>(1, av_rescale_q(packetDuration, stream->time_base, frames));
        const int samples = codec->frame_size > 0 ? codec->frame_size
                            : lastFrameSamples > 0 ? lastFrameSamples
                                                   : kUsualFrameSamples;
        const int rate = codec->sample_rate > 0 ? codec->sample_rate : kAudioSampleRate;
        return std::max<int64_t>(1, av_rescale(samples, kAudioSampleRate, rate));
    }

    // The decoder refused the packet in hand: it is skipped, as players
    // skip it, and heard as silence of its length once sound decodes again.
    // The decoder goes on from the next packet as it is (no flush): what it
    // keeps of the frames before smooths the way back, as in players.
    Result<Ok, AudioDecodeError> damagedPacket()
    {
        if (!damaged) {
            damaged = true;
            damageFrom = packetPts;
            damageLength = 0;
            damagedPackets = 0;
            damageBytes = packetBytes;
            damageLargestBefore = largestBefore;
        }
        damageLength += packetLength();
        ++damagedPackets;
        return Ok{};
    }

    // A frame decoded that holds no sound of the stream: damage, as a packet
    // the decoder refused, lasting what its packet states.
    void damagedFrame(const AVFrame* f)
    {
        const int64_t stamp = f->best_effort_timestamp;
        if (!damaged) {
            damaged = true;
            damageFrom = stamp;
            damageLength = 0;
            damagedPackets = 0;
            damageBytes = packetBytes;
            damageLargestBefore = largestBefore;
        }
        const AVRational frames{1, kAudioSampleRate};
        damageLength += f->pkt_duration > 0 ? std::max<int64_t>(1, av_rescale_q(f->pkt_duration, stream->time_base, frames))
                                            : packetLength();
        ++damagedPackets;
    }

    // The rules the timeline decides packets' places by, in ticks of the
    // stream's time base.
    PacketTimeline::Rules timelineRules() const
    {
        const AVRational frames{1, kAudioSampleRate};
        const int64_t tick = av_rescale_q_rnd(1, stream->time_base, frames, AV_ROUND_UP);
        const int64_t slackFrames = std::max<int64_t>(kAudioSampleRate / 500, tick + 1);
        int64_t pageSlackFrames = slackFrames;
        // FFmpeg times a Vorbis page's first packet from the granule of the
        // page before and the packets after it by the lengths it works out
        // for them, which can differ by a quarter of a long block from what
        // they hold: the sound decoded follows the packets.
        const int rate = stream->codecpar->sample_rate;
        if (vorbis && rate > 0)
            pageSlackFrames = std::max(slackFrames, av_rescale(kVorbisLongestQuarterBlock, kAudioSampleRate, rate));
        PacketTimeline::Rules rules;
        rules.pages = inOgg;
        const AVCodecID codecID = stream->codecpar->codec_id;
        rules.countBack = inOgg && (codecID == AV_CODEC_ID_FLAC || codecID == AV_CODEC_ID_SPEEX);
        if (codecID == AV_CODEC_ID_OPUS)
            rules.longestPacket = av_rescale_q(kOpusLongestPacket, frames, stream->time_base);
        rules.slack = std::max<int64_t>(1, av_rescale_q(slackFrames, frames, stream->time_base));
        rules.pageSlack = std::max<int64_t>(1, av_rescale_q(pageSlackFrames, frames, stream->time_base));
        // Outside Ogg pages every Vorbis packet is timed from lengths.
        if (vorbis && !rules.pages)
            rules.slack = rules.pageSlack;
        rules.reach = av_rescale_q(kTimelineReachSeconds, AVRational{1, 1}, stream->time_base);
        return rules;
    }

    // The stated end the timeline trusts times up to, in ticks: in a chained
    // file read link by link, where the link being read ends.
    void stateEndToTimeline()
    {
        if (!timeline)
            return;
        if (links && link + 1 < links->starts.size()) {
            timeline->setStatedEnd(av_rescale_q(links->starts[link + 1],
                                                AVRational{1, links->links.front().granuleRate()},
                                                stream->time_base));
            return;
        }
        timeline->setStatedEnd(declared ? av_rescale_q_rnd(declaredEnd, AVRational{1, kAudioSampleRate},
                                                           stream->time_base,
                                                           AVRounding(AV_ROUND_UP | AV_ROUND_PASS_MINMAX))
                                         : INT64_MAX);
    }

    // The stream's next packet: one read ahead first (a raw ADTS stream's),
    // packets of other streams passed over.
    PacketTimeline::Status readStreamPacket(AVPacket* out)
    {
        if (held) {
            av_packet_move_ref(out, held.get());
            held.reset();
            return PacketTimeline::Status::packet;
        }
        for (;;) {
            const int64_t readFrom = format->pb ? avio_tell(format->pb) : -1;
            const int rc = av_read_frame(format.get(), out);
            if (rc == AVERROR_EOF) {
                // A link of a chained file ends here, and its sound is
                // decoded out before the next link is opened.
                if (links && link + 1 < links->readable) {
                    linkDraining = true;
                    return PacketTimeline::Status::end;
                }
                // A file cut short since its index was written ends here
                // too: the sound its index promises is gone, not silent.
                const std::int64_t size = format->pb ? avio_size(format->pb) : -1;
                if (size >= 0 && ffmpeg::samplesPastEnd(stream, size))
                    return PacketTimeline::Status::damaged;
                return PacketTimeline::Status::end;
            }
            if (rc < 0) {
                // A part of the file the demuxer can't read (an Ogg page
                // stating a granule position no stream reaches, refused
                // packet by packet) is dropped, and reading goes on after
                // it, the sound there at its time. Reads that fail without
                // moving on past as many packets as a page holds are the end
                // of what can be read.
                const int64_t at = format->pb ? avio_tell(format->pb) : -1;
                if (at != failedReadAt) {
                    failedReadAt = at;
                    failedReads = 0;
                }
                if (rc == AVERROR(ENOMEM) || at < 0 || ++failedReads > kFailedReadsInPlace)
                    return PacketTimeline::Status::damaged;
                continue;
            }
            if (out->stream_index != stream->index) {
                av_packet_unref(out);
                continue;
            }
            if (seeksByCounting)
                countPacket(*out, readFrom);
            placePacket(*out);
            return PacketTimeline::Status::packet;
        }
    }

    // How far a frame's time may lie from where the sound before it ends and
    // still follow on from it, in samples at the resampler's input rate: two
    // milliseconds, less than any packet of sound lasts, or a tick of a
    // coarser time base. Stamps that wander by less (an MPEG stream's, from
    // a clock of its own) are no lost data.
    int64_t slack() const
    {
        const int64_t tick = av_rescale_q_rnd(1, stream->time_base, AVRational{1, swrRate}, AV_ROUND_UP);
        return std::max<int64_t>(swrRate / 500, tick + 1);
    }

    // Whether a frame stamped `pts` may lie where its stamp says: within the
    // end the stream states. A stamp past it (a page's granule of 2^63 - 1)
    // says nothing of where the sound belongs.
    bool withinStatedEnd(int64_t pts) const
    {
        if (!declared)
            return true;
        // Sound already heard up to the stated end, with packets still to
        // come, shows that end wrong: FFmpeg states an Ogg stream's end by
        // the last page it could read, and a page it took for another
        // stream's stops it short.
        const int64_t heard = sourceEnd();
        if (heard != AV_NOPTS_VALUE &&
            av_rescale_q(heard, stream->time_base, AVRational{1, kAudioSampleRate}) >= declaredEnd)
            return true;
        const int64_t at = av_rescale_q_rnd(pts, stream->time_base, AVRational{1, kAudioSampleRate},
                                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        return at <= declaredEnd;
    }

    // From here on, the sound handed over is taken to end at `pts`.
    void reanchor(int64_t pts)
    {
        anchorPts = pts;
        anchorRate = swrRate;
        anchorSamples = 0;
    }

    // A frame decoded lands at `pts`, the time the timeline gave its packet
    // (the sound's start), whoever lost the data before it: the decoder
    // refusing packets, the demuxer dropping what it couldn't read (an Ogg
    // page whose checksum fails, FLAC frames cut out), or a decoder making
    // more or fewer samples of a packet than its time allows (a zeroed Ogg
    // page, an Opus packet that claims two frames, an MP4 sample timed
    // longer or shorter than the sound it holds). A frame later than the
    // sound before it ends leaves silence up to it; one earlier loses the
    // samples that overlap what was heard (the timeline keeps that within a
    // packet). A time past the stream's stated end is not a place: the sound
    // follows on there, as players play it. A frame without a time, after
    // packets the decoder refused, follows after silence as long as the
    // packets state; the silence is left in gapToConvert. Returns how many
    // of the frame's first samples to drop.
    Result<int64_t, AudioDecodeError> placeByTime(int64_t pts)
    {
        const bool refused = damaged;
        damaged = false;
        if (!swr)
            return int64_t(0);
        const int64_t end = sourceEnd();
        int64_t gap = 0;
        if (pts == AV_NOPTS_VALUE || end == AV_NOPTS_VALUE) {
            if (!refused)
                return int64_t(0);
            gap = av_rescale(damageLength, swrRate, kAudioSampleRate);
        } else {
            // Stamps near the ends of 64 bits can't be subtracted; they are
            // past any stated end and no place either.
            const bool huge = (end < 0 && pts > INT64_MAX + end) || (end > 0 && pts < INT64_MIN + end);
            const int64_t ahead = huge ? 0 : av_rescale_q(pts - end, stream->time_base, AVRational{1, swrRate});
            if (huge || (ahead > 0 && !withinStatedEnd(pts))) {
                reanchor(pts);
                return int64_t(0);
            }
            if (ahead < -slack())
                return -ahead;
            if (ahead > (refused ? 0 : slack()))
                gap = ahead;
        }
        if (gap > 0) {
            if (end != AV_NOPTS_VALUE)
                noteLoss(av_rescale_q(end, stream->time_base, AVRational{1, kAudioSampleRate}),
                         av_rescale(gap, kAudioSampleRate, swrRate));
            gapToConvert = gap;
        }
        return int64_t(0);
    }

    // Whether the frame's sound lasts longer or shorter than the time its
    // packet states, by more than a tick or a decoder's rounding: a Vorbis
    // decoder hands out the overlap of its blocks up to a quarter of a long
    // block off its packets' lengths.
    bool lastsOtherThanStated(const AVFrame* f) const
    {
        if (f->pkt_duration <= 0 || f->sample_rate <= 0)
            return false;
        const AVRational samples{1, f->sample_rate};
        const int64_t stated = av_rescale_q(f->pkt_duration, stream->time_base, samples);
        const int64_t tick = av_rescale_q_rnd(1, stream->time_base, samples, AV_ROUND_UP);
        int64_t tolerance = std::max<int64_t>(f->sample_rate / 500, tick + 1);
        if (stream->codecpar->codec_id == AV_CODEC_ID_VORBIS && stream->codecpar->sample_rate > 0)
            tolerance = std::max(tolerance, av_rescale(kVorbisLongestQuarterBlock, f->sample_rate,
                                                       stream->codecpar->sample_rate));
        // A length past what 64 bits hold rescales to a negative one.
        return stated < 0 || std::llabs(stated - f->nb_samples) > tolerance;
    }

    // Counts the frame into what the frames add up to: one whose packet
    // states a length, past the first few since the last seek. One that
    // lasted further from what it states than a frame may part from its
    // time is left out: the frame after it is placed by its time, and
    // nothing it parts by carries on.
    void notePace(const AVFrame* f)
    {
        if (f->pkt_duration <= 0 || f->sample_rate <= 0 || ++framesPaced <= kPacedEdgeFrames || strayed)
            return;
        heldLengths.push_back({double(f->pkt_duration) * av_q2d(stream->time_base),
                               double(f->nb_samples) / f->sample_rate});
        if (heldLengths.size() <= size_t(kPacedEdgeFrames))
            return;
        paced.stated += heldLengths.front().stated;
        paced.heard += heldLengths.front().heard;
        heldLengths.erase(heldLengths.begin());
    }

    // How far, over the stream's whole length (`seconds`), sound that
    // follows on from frame to frame parts from where its packets' times
    // put it: what the frames counted part by, beyond the rounding of a
    // tick and a sample, at the pace they part at. Only a QuickTime or
    // MPEG-4 sample table states each packet's length apart from the sound
    // it holds; elsewhere the times are counted from the sound itself (an
    // Ogg page's granule, a FLAC frame's number, an MP3's frames), and a
    // Vorbis decoder's frames part from the lengths FFmpeg works out for
    // its packets by tens of milliseconds over a second of them.
    double pacedDrift(double seconds) const
    {
        if (paced.heard <= 0 || swrRate <= 0 || stream->codecpar->codec_id == AV_CODEC_ID_VORBIS ||
            std::string_view(format->iformat->name).find("mov") == std::string_view::npos)
            return 0;
        const double rounding = av_q2d(stream->time_base) + 1.0 / swrRate;
        const double parted = std::fabs(paced.stated - paced.heard) - rounding;
        return parted > 0 ? parted * std::max(1.0, seconds / paced.heard) : 0;
    }

    void noteLoss(int64_t start, int64_t length)
    {
        if (length <= kReportedLoss && !passedForeignPage)
            return;
        const LostSound span{start, length};
        const auto at = std::lower_bound(lost.begin(), lost.end(), span,
                                         [](const LostSound& a, const LostSound& b) { return a.start < b.start; });
        // Read again after a seek, a stretch is found again where it was.
        if (at != lost.end() && std::llabs(at->start - start) <= kAudioSampleRate / 100)
            return;
        lost.insert(at, span);
    }

    // Where a frame's sound starts. A Vorbis frame runs from the middle of
    // the block before its packet to the middle of its own: the end its
    // packet's time and length state is where it ends, and its start
    // depends on the block decoded before. Decoded after a block other than
    // the one it was made after (a zeroed or damaged packet before it), it
    // holds less or more than its packet states; and FFmpeg states the time
    // of a short block after a long one a few hundred samples late, its
    // length as much short. In Ogg, where FFmpeg works every packet's end
    // out from its page's granule, every Vorbis frame is placed by its end,
    // but those whose times the timeline made up; elsewhere one that holds
    // less than its packet states, or whose place is taken from its time
    // (after a seek, at a break).
    int64_t frameStart(const AVFrame* f, bool byEnd) const
    {
        const int64_t stamp = f->best_effort_timestamp;
        if (!vorbis || stamp == AV_NOPTS_VALUE || f->pkt_duration <= 0 || f->sample_rate <= 0)
            return stamp;
        const int64_t made = av_rescale_q(f->nb_samples, AVRational{1, f->sample_rate}, stream->time_base);
        // No Vorbis packet holds more than half the longest block: a length
        // past that (FFmpeg's for a last page stamped wrong, 2^32 less a
        // few thousand) places nothing.
        if (f->pkt_duration > av_rescale_q(kVorbisLongestPacket, AVRational{1, f->sample_rate}, stream->time_base))
            return stamp;
        if (made == f->pkt_duration || (!byEnd && !placedByEnd() && made > f->pkt_duration))
            return stamp;
        if (stamp > INT64_MAX - f->pkt_duration)
            return stamp;
        return stamp + f->pkt_duration - made;
    }

    // Whether the frame decoded next is placed by its end whatever it holds.
    bool placedByEnd() const { return vorbis && inOgg && !sentFollowsOn; }

    Result<Ok, AudioDecodeError> handleFrame(AVFrame* f)
    {
        // A frame may state its own rate (FLAC's frame headers do), past the
        // header's that opening checked: one no recording has is damage, and
        // the resampler is never built for it. A FLAC stream has the one
        // rate its STREAMINFO states, which its frames' numbers count
        // samples of: a frame stating another holds no sound of the stream's
        // time, and is heard as silence of its place, as a packet the
        // decoder refused, the sound after it at its time.
        if (stream->codecpar->codec_id == AV_CODEC_ID_FLAC && f->sample_rate != stream->codecpar->sample_rate) {
            damagedFrame(f);
            return Ok{};
        }
        if (!ffmpeg::isRecordingSampleRate(f->sample_rate))
            return fail(AudioDecodeError::damaged);
        // A frame is placed by its time where the timeline says so, after
        // packets the decoder refused, or after a frame that lasted other
        // than its packet states. Elsewhere the sound follows on: a
        // decoder's frames need not match its packets' times one by one
        // (Vorbis hands out the overlap of long and short blocks a few
        // hundred samples off the times its packets state, and makes up for
        // it in the frames after).
        const int64_t stamp = f->best_effort_timestamp;
        const bool atBreak = hasBreak && stamp != AV_NOPTS_VALUE &&
                             (stamp == breakPts || (breakForward && stamp > breakPts));
        if (atBreak)
            hasBreak = false;
        const int64_t start = frameStart(f, atBreak || !synced);
        const bool byEnd = start != stamp || (placedByEnd() && stamp != AV_NOPTS_VALUE);
        int64_t skip = 0;
        // A link's first frame follows the sound of the links before it at
        // its time, whatever the decoder made of the link before: a tail
        // longer or shorter than its last page states, or damage.
        const bool firstOfLink = linkStart;
        linkStart = false;
        if (synced && (atBreak || damaged || catchingUp || strayed || byEnd || firstOfLink)) {
            auto placed = placeByTime(start);
            if (!placed)
                return fail(placed.error());
            skip = placed.value();
            // Frames stamped wholly within what was heard (a page written
            // twice hands its packets over again) are dropped one after
            // another, until one reaches past it.
            catchingUp = skip >= f->nb_samples;
        }
        if (gapToConvert > 0) {
            av_frame_move_ref(afterGap.get(), f);
            holdingAfterGap = true;
            afterGapStart = start;
            afterGapSkip = skip;
            return Ok{};
        }
        return convertFrame(f, start, skip);
    }

    // Converts a frame whose sound starts at `start` (stream time base), but
    // for its first `skip` samples.
    Result<Ok, AudioDecodeError> convertFrame(AVFrame* f, int64_t start, int64_t skip)
    {
        if (!resamplerMatches(f)) {
            if (swr && synced)
                convert(nullptr); // flush what the old resampler holds
            if (!makeResampler(f))
                return fail(AudioDecodeError::damaged);
        }
        if (!synced) {
            int64_t pts = start;
            if (pts != AV_NOPTS_VALUE)
                nextFrame = av_rescale_q_rnd(pts, stream->time_base, AVRational{1, kAudioSampleRate},
                                             AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
            else
                nextFrame = target == kNoTarget ? streamStart : target;
            // A stream that starts after the target reads as silence up to
            // its first sample, so that positions stay exact. The gap may
            // be days long: it is counted, and handed out piece by piece.
            if (target != kNoTarget && nextFrame > target) {
                silenceFrom = target;
                silenceTo = std::min(nextFrame, endFrame);
            }
            // Read from the start, damaged first packets are silence from
            // where they lie to the first frame that decodes.
            if (damaged) {
                damaged = false;
                const AVRational frames{1, kAudioSampleRate};
                int64_t from = damageFrom != AV_NOPTS_VALUE ? av_rescale_q(damageFrom, stream->time_base, frames)
                                                            : nextFrame - damageLength;
                from = std::max(from, streamStart);
                if (target == kNoTarget && from < nextFrame) {
                    silenceFrom = from;
                    silenceTo = std::min(nextFrame, endFrame);
                    noteLoss(from, nextFrame - from);
                }
            }
            anchorPts = pts != AV_NOPTS_VALUE
                            ? pts
                            : av_rescale_q(nextFrame, AVRational{1, kAudioSampleRate}, stream->time_base);
            anchorRate = f->sample_rate;
            anchorSamples = 0;
            synced = true;
        }
        lastFrameSamples = f->nb_samples;
        strayed = lastsOtherThanStated(f);
        framesTimed += f->pkt_duration > 0;
        framesStrayed += strayed;
        notePace(f);
        // Samples that overlap what was heard are dropped, the frame whole
        // when all of it does.
        if (skip >= f->nb_samples)
            return Ok{};
        advanceSource(f->sample_rate, f->nb_samples - skip);
        if (!convert(f, int(skip)))
            return fail(AudioDecodeError::damaged);
        return Ok{};
    }

    // Everything reading keeps of where it was, forgotten for a read from
    // `frame` on; `firstTicks` is the stream's first time when reading starts
    // from its first packet (AV_NOPTS_VALUE elsewhere).
    void resetReading(int64_t frame, int64_t firstTicks)
    {
        swr.reset();
        pending.clear();
        silenceFrom = silenceTo = 0;
        gapToConvert = 0;
        av_frame_unref(afterGap.get());
        holdingAfterGap = false;
        sentPacket = false;
        packetPts = anchorPts = damageFrom = AV_NOPTS_VALUE;
        packetDuration = damageLength = 0;
        damaged = false;
        synced = false;
        target = frame;
        nextFrame = frame;
        demuxerDone = decoderDone = resamplerDone = false;
        failedReadAt = -1;
        failedReads = 0;
        if (timeline)
            timeline->reset(firstTicks);
        sentFollowsOn = false;
        hasBreak = false;
        catchingUp = false;
        strayed = false;
        framesTimed = framesStrayed = 0;
        heldLengths.clear();
        framesPaced = 0;
        paced = {};
        linkDraining = linkStart = passedForeignPage = false;
        lastPacketAt = -1;
    }

    // A raw ADTS packet just read (the file's reader at `readFrom` before
    // it, -1 when unknown): its counted time, and a checkpoint.
    void countPacket(AVPacket& p, int64_t readFrom)
    {
        if (readFrom >= 0 && format->pb) {
            const int64_t readTo = avio_tell(format->pb);
            if (readTo > readFrom && readTo - readFrom > p.size)
                placesTrusted = false;
        }
        const int64_t demuxed = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        if (offsetPending && demuxed != AV_NOPTS_VALUE) {
            countOffset = offsetTarget - demuxed;
            offsetPending = false;
        }
        if (countOffset != 0) {
            if (p.pts != AV_NOPTS_VALUE)
                p.pts += countOffset;
            if (p.dts != AV_NOPTS_VALUE)
                p.dts += countOffset;
        }
        const int64_t at = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        const int64_t second = av_rescale_q(1, AVRational{1, 1}, stream->time_base);
        if (placesTrusted && at != AV_NOPTS_VALUE && p.pos >= 0 &&
            (checkpoints.empty() || (at > checkpoints.back().pts && at - checkpoints.back().pts >= second)))
            checkpoints.push_back({p.pos, at});
    }

    // Reads the stream's packets again, without decoding them, from the
    // last checkpoint before `frame` (the first packet when none is) up to
    // the one that holds the preroll before it, and starts decoding there.
    Result<Ok, AudioDecodeError> seekByCounting(int64_t frame)
    {
        const int64_t ts = av_rescale_q(frame - preroll, AVRational{1, kAudioSampleRate}, stream->time_base);
        held.reset();
        if (checkpoints.empty())
            return fail(AudioDecodeError::damaged);
        size_t from = 0;
        while (from + 1 < checkpoints.size() && checkpoints[from + 1].pts <= ts)
            ++from;
        if (av_seek_frame(format.get(), stream->index, checkpoints[from].pos, AVSEEK_FLAG_BYTE) < 0)
            return fail(AudioDecodeError::damaged);
        offsetPending = true;
        offsetTarget = checkpoints[from].pts;
        countOffset = 0;
        ffmpeg::Packet read(av_packet_alloc());
        bool first = from == 0, fromFirst = from == 0;
        for (;;) {
            const int64_t readFrom = format->pb ? avio_tell(format->pb) : -1;
            if (!read || av_read_frame(format.get(), read.get()) < 0)
                break;
            if (read->stream_index != stream->index) {
                av_packet_unref(read.get());
                continue;
            }
            countPacket(*read, readFrom);
            const int64_t at = read->pts != AV_NOPTS_VALUE ? read->pts : read->dts;
            if (at != AV_NOPTS_VALUE && read->duration > 0 && at + read->duration <= ts) {
                av_packet_unref(read.get());
                first = false;
                continue;
            }
            fromFirst = first;
            held = std::move(read);
            break;
        }
        // From the first packet there is no preroll to settle a flushed
        // decoder: a fresh one decodes as reading from the start does.
        if (fromFirst ? !openCodec() : (avcodec_flush_buffers(codec.get()), false))
            return fail(AudioDecodeError::damaged);
        resetReading(frame, fromFirst ? checkpoints.front().pts : AV_NOPTS_VALUE);
        return Ok{};
    }

    // Reads link `index` from its start, through a demuxer of its own and a
    // fresh decoder for its headers.
    bool openLink(std::size_t index)
    {
        ffmpeg::FormatContext opened;
        std::unique_ptr<ogg::LinkInput> input = ogg::LinkInput::open(path, *links, index, opened);
        if (!input || avformat_find_stream_info(opened.get(), nullptr) < 0)
            return false;
        const int found = av_find_best_stream(opened.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (found < 0)
            return false;
        for (unsigned i = 0; i < opened->nb_streams; ++i)
            if (int(i) != found)
                opened->streams[i]->discard = AVDISCARD_ALL;
        // The demuxer reading the link before goes before its input.
        format = std::move(opened);
        linkInput = std::move(input);
        stream = format->streams[found];
        link = index;
        linkOffset = av_rescale_q(links->starts[index], AVRational{1, links->links.front().granuleRate()},
                                  stream->time_base);
        linkDraining = false;
        lastPacketAt = -1;
        stateEndToTimeline();
        return openCodec();
    }

    // Moves the packet just read to the time of the whole sound.
    void placePacket(AVPacket& p)
    {
        if (!links || linkOffset == 0)
            return;
        if (p.pts != AV_NOPTS_VALUE)
            p.pts += linkOffset;
        if (p.dts != AV_NOPTS_VALUE)
            p.dts += linkOffset;
    }

    // Notes a foreign page passed before the packet about to be decoded:
    // told of by the frames of the first page after the foreign one, where
    // the sound after it is placed.
    void notePassedPage(const AVPacket& p)
    {
        if (!links || p.pos < 0 || p.pos == lastPacketAt)
            return;
        const std::vector<int64_t>& cuts = linkInput->cuts();
        const auto next = std::upper_bound(cuts.begin(), cuts.end(), lastPacketAt);
        passedForeignPage = lastPacketAt >= 0 && next != cuts.end() && *next <= p.pos;
        lastPacketAt = p.pos;
    }

    // Decodes until some samples are pending or the stream has ended.
    Result<Ok, AudioDecodeError> fill()
    {
        while (pending.empty() && !resamplerDone) {
            if (gapToConvert > 0) {
                const int64_t piece = std::min(gapToConvert, kGapPiece);
                if (!convertSilence(piece))
                    return fail(AudioDecodeError::damaged);
                gapToConvert -= piece;
                continue;
            }
            if (holdingAfterGap) {
                holdingAfterGap = false;
                auto converted = convertFrame(afterGap.get(), afterGapStart, afterGapSkip);
                av_frame_unref(afterGap.get());
                if (!converted)
                    return converted;
                continue;
            }
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == 0) {
                auto handled = handleFrame(frame.get());
                av_frame_unref(frame.get());
                if (!handled)
                    return handled;
                continue;
            }
            if (rc == AVERROR_EOF && linkDraining) {
                // The link's last frames are out: on to the next link, what
                // was damaged at this one's end heard as silence up to it.
                // Its packets' times start again where the links before end.
                if (!openLink(link + 1))
                    return fail(AudioDecodeError::damaged);
                timeline->reset(AV_NOPTS_VALUE);
                demuxerDone = false;
                linkStart = true;
                continue;
            }
            if (rc == AVERROR_EOF) {
                decoderDone = true;
                // Damaged packets with nothing decoded after them: the
                // sound's tail is lost, as a file cut short loses it, but
                // for the last packet alone cut within, no larger than the
                // whole ones before it.
                const bool cutWithin = damagedPackets == 1 && damageBytes <= damageLargestBefore &&
                                       damageLength <= kShortfallTolerance;
                if (damaged && !cutWithin)
                    return fail(AudioDecodeError::damaged);
                damaged = false;
                if (swr && synced)
                    convert(nullptr);
                resamplerDone = true;
                if (auto whole = checkEnd(); !whole)
                    return whole;
                continue;
            }
            if (rc != AVERROR(EAGAIN)) {
                // Bad data after a frame already decoded from the packet in
                // hand (a FLAC packet holding a second frame, bytes past an
                // AAC frame's end) is reported here; bad data at a packet's
                // start, when the packet is handed over.
                if (rc == AVERROR(ENOMEM))
                    return fail(AudioDecodeError::damaged);
                if (auto skipped = damagedPacket(); !skipped)
                    return skipped;
                continue;
            }
            if (demuxerDone) {
                packetPts = AV_NOPTS_VALUE;
                packetDuration = 0;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            PacketTimeline::Placement placement;
            const PacketTimeline::Status status = timeline->next(packet.get(), placement);
            if (status == PacketTimeline::Status::damaged)
                return fail(AudioDecodeError::damaged);
            if (status == PacketTimeline::Status::end) {
                demuxerDone = true;
                packetPts = AV_NOPTS_VALUE;
                packetDuration = 0;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            notePassedPage(*packet);
            sentPacket = true;
            packetPts = packet->pts;
            packetDuration = packet->duration;
            sentFollowsOn = placement.followsOn;
            if (placement.byTime && packetPts != AV_NOPTS_VALUE) {
                hasBreak = true;
                breakPts = packetPts;
                breakForward = placement.forward;
            }
            packetBytes = packet->size;
            largestBefore = largestPacket;
            largestPacket = std::max(largestPacket, packet->size);
            // A Vorbis packet whose first bit marks it a header, in the
            // midst of the sound (packets run together by a damaged page),
            // is refused before the decoder sees it: FFmpeg's decoder takes
            // it for a header sent again, drops the stream's setup, and
            // refuses every packet after it.
            const bool strayHeader = vorbis && packet->size > 0 && (packet->data[0] & 1) != 0;
            int sent = strayHeader ? AVERROR_INVALIDDATA : avcodec_send_packet(codec.get(), packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                av_packet_unref(packet.get());
                if (sent == AVERROR(ENOMEM))
                    return fail(AudioDecodeError::damaged);
                if (auto skipped = damagedPacket(); !skipped)
                    return skipped;
                continue;
            }
            av_packet_unref(packet.get());
        }
        return Ok{};
    }
};

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioDecoder::~AudioDecoder() = default;

Result<std::unique_ptr<AudioDecoder>, AudioDecodeError> AudioDecoder::open(const std::string& path, int streamIndex,
                                                                           int channels)
{
    auto state = std::make_unique<State>();
    state->channels = std::clamp(channels, 1, 2);

    // Local files in the accepted containers only, as assets are opened.
    if (ffmpeg::openInput(path, state->format) < 0)
        return fail(AudioDecodeError::unreadable);
    AVFormatContext* raw = state->format.get();
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return fail(AudioDecodeError::unreadable);

    if (streamIndex < 0)
        streamIndex = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (streamIndex < 0 || streamIndex >= int(raw->nb_streams) ||
        raw->streams[streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return fail(AudioDecodeError::noAudioTrack);
    state->stream = raw->streams[streamIndex];
    state->preroll = seekPreroll(*state->stream->codecpar);
    // A header that claims a rate no recording has is damaged; a resampler
    // built for it would hold the reader for minutes.
    const int rate = state->stream->codecpar->sample_rate;
    if (rate != 0 && !ffmpeg::isRecordingSampleRate(rate))
        return fail(AudioDecodeError::unreadable);
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (int(i) != streamIndex)
            raw->streams[i]->discard = AVDISCARD_ALL;

    if (!state->openCodec())
        return fail(AudioDecodeError::unsupportedCodec);

    // An AAC track in a QuickTime or MPEG-4 file states its true length in
    // its edit list; the decoder would also play the encoder's padding of
    // the last frame, which the edit leaves out.
    AVStream* stream = state->stream;
    const AVRational frames{1, kAudioSampleRate};
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    state->streamStart = av_rescale_q(start, stream->time_base, frames);
    const bool stated = stream->duration > 0 && stream->duration != AV_NOPTS_VALUE;
    if (std::string_view(raw->iformat->name).find("mov") != std::string_view::npos && stated)
        state->endFrame = av_rescale_q(start + stream->duration, stream->time_base, frames);
    // The length the header states (a FLAC stream's sample count, an MP3's
    // frame count, an MP4's sample table), which the decoded sound must
    // reach; a length guessed from the file's size and bit rate promises
    // nothing.
    if (stated && raw->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        // An end past what 64 bits hold (a last Ogg page's time of 2^63 - 1)
        // is stated as the furthest there is: no sound reaches it.
        const int64_t end = start > 0 && stream->duration > INT64_MAX - start ? INT64_MAX : start + stream->duration;
        state->declared = true;
        state->declaredEnd = av_rescale_q_rnd(end, stream->time_base, frames,
                                              AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    }
    // A raw ADTS stream's first packet, read now: where it lies is where a
    // seek starts counting from, until reading has passed further places. A
    // FLAC stream's: where a seek to the start goes.
    const std::string_view demuxer = raw->iformat->name;
    if (demuxer == "aac" || demuxer == "flac") {
        ffmpeg::Packet first(av_packet_alloc());
        while (first && av_read_frame(raw, first.get()) >= 0) {
            if (first->stream_index == streamIndex) {
                if (demuxer == "aac") {
                    state->seeksByCounting = first->pos >= 0;
                    state->countPacket(*first, -1);
                } else {
                    state->firstFramePos = first->pos;
                }
                state->held = std::move(first);
                break;
            }
            av_packet_unref(first.get());
        }
    }
    state->path = path;
    state->requestedStream = streamIndex;
    if (std::string_view(raw->iformat->name) == "ogg") {
        std::optional<ogg::Links> links = ogg::readLinks(path);
        if (links && links->unusual() && links->links.front().granuleRate() > 0) {
            // FFmpeg states the length of the last link alone, or ends the
            // stream at a foreign page; the links' pages state the whole.
            state->declared = true;
            state->declaredEnd = av_rescale(links->readableLength(), kAudioSampleRate, links->links.front().granuleRate());
            state->links = std::move(links);
            if (!state->openLink(0))
                return fail(AudioDecodeError::unreadable);
        }
    }
    // The packets of the stream (of its first link) as the timeline places
    // them.
    State* reading = state.get();
    state->vorbis = state->stream->codecpar->codec_id == AV_CODEC_ID_VORBIS;
    state->inOgg = std::string_view(state->format->iformat->name) == "ogg";
    state->timeline = std::make_unique<PacketTimeline>(
        state->timelineRules(), [reading](AVPacket* out) { return reading->readStreamPacket(out); });
    state->stateEndToTimeline();
    state->timeline->reset(start);
    std::unique_ptr<AudioDecoder> decoderObject(new AudioDecoder(std::move(state)));
    return decoderObject;
}

int AudioDecoder::channels() const { return state_->channels; }
const std::vector<LostSound>& AudioDecoder::lostSound() const { return state_->lost; }
int AudioDecoder::streamIndex() const { return state_->requestedStream; }
int AudioDecoder::sourceSampleRate() const { return state_->stream->codecpar->sample_rate; }
int AudioDecoder::sourceChannels() const { return state_->stream->codecpar->ch_layout.nb_channels; }
int64_t AudioDecoder::position() const
{
    if (state_->silenceTo > state_->silenceFrom)
        return state_->silenceFrom;
    if (!state_->pending.empty())
        return state_->pendingStart;
    if (!state_->synced)
        return state_->target == kNoTarget ? 0 : state_->target;
    return std::max(std::min(state_->nextFrame, state_->endFrame), state_->target);
}

Result<Ok, AudioDecodeError> AudioDecoder::seek(int64_t frame)
{
    State& s = *state_;
    if (s.seeksByCounting)
        return s.seekByCounting(frame);
    // In a chained file, the link that holds the frame, sought by its own
    // times: from its start when the preroll would reach into the link
    // before.
    if (s.links) {
        const std::size_t holding = s.links->linkAt(
            av_rescale_rnd(frame, s.links->links.front().granuleRate(), kAudioSampleRate, AV_ROUND_DOWN));
        if (holding != s.link && !s.openLink(holding))
            return fail(AudioDecodeError::damaged);
    }
    // A packet read ahead from where reading was has no place after a seek.
    s.held.reset();
    int64_t from = frame - s.preroll;
    int64_t ts = av_rescale_q(from, AVRational{1, kAudioSampleRate}, s.stream->time_base) - s.linkOffset;
    // Never before the first packet: a seek there would fail, and the first
    // packet (an AAC encoder's priming, skipped on decoding) must be decoded
    // for the first real samples to come out right. The first packet is the
    // earlier of the index's first and the stream's start: an index that
    // reading builds (a FLAC file without a seek table) starts where the
    // first seek landed, and a seek back before that read silence. A raw
    // stream (ADTS, MP3) has neither an index nor a start time: it starts
    // at 0.
    int64_t floor = 0;
    bool known = false;
    if (const AVIndexEntry* first = avformat_index_get_entry(s.stream, 0)) {
        floor = first->timestamp;
        known = true;
    }
    if (s.stream->start_time != AV_NOPTS_VALUE && (!known || s.stream->start_time < floor))
        floor = s.stream->start_time;
    // A seek guided by times the file states wrongly (a page whose packets
    // FFmpeg stamps 0) can land past the place asked for: it is made again
    // from further back, as far as the first packet, so that it reads what
    // reading from the start has there.
    for (int64_t back = av_rescale_q(1, AVRational{1, 1}, s.stream->time_base);; back *= 2) {
        ts = std::max(ts, floor);
        const bool byPlace = ts == floor && s.firstFramePos >= 0 &&
                             av_seek_frame(s.format.get(), s.stream->index, s.firstFramePos, AVSEEK_FLAG_BYTE) >= 0;
        if (!byPlace && av_seek_frame(s.format.get(), s.stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(s.format.get(), s.stream->index, INT64_MIN, ts, ts, 0) < 0)
            return fail(AudioDecodeError::damaged);
        // From the first packet there is no preroll to settle a flushed
        // decoder (an AAC decoder keeps its last window shape): a fresh one
        // decodes the first samples exactly as reading from the start does.
        if (ts == floor) {
            if (!s.openCodec())
                return fail(AudioDecodeError::damaged);
        } else {
            avcodec_flush_buffers(s.codec.get());
        }
        // The timeline sees a link's times moved on by the links before it.
        s.resetReading(frame, ts == floor ? floor + s.linkOffset : AV_NOPTS_VALUE);
        if (ts == floor)
            return Ok{};
        const std::optional<int64_t> landed = s.timeline->landing();
        if ((landed && (*landed == AV_NOPTS_VALUE || *landed <= ts + s.linkOffset)) || back > INT64_MAX / 4)
            return Ok{};
        ts = ts - back < floor ? floor : ts - back;
    }
}

Result<int64_t, AudioDecodeError> AudioDecoder::read(std::vector<float>& out, int64_t maxFrames)
{
    State& s = *state_;
    int64_t total = 0;
    while (total < maxFrames) {
        auto filled = s.fill();
        if (!filled)
            return fail(filled.error());
        if (s.silenceTo > s.silenceFrom) {
            const int64_t take = std::min(s.silenceTo - s.silenceFrom, maxFrames - total);
            out.insert(out.end(), size_t(take) * size_t(s.channels), 0.0f);
            s.silenceFrom += take;
            total += take;
            continue;
        }
        if (s.pending.empty())
            break;
        int64_t available = int64_t(s.pending.size()) / s.channels;
        int64_t take = std::min(available, maxFrames - total);
        size_t count = size_t(take) * size_t(s.channels);
        out.insert(out.end(), s.pending.begin(), s.pending.begin() + long(count));
        s.pending.erase(s.pending.begin(), s.pending.begin() + long(count));
        s.pendingStart += take;
        total += take;
    }
    return total;
}

Result<Ok, AudioDecodeError> AudioDecoder::verify(const std::string& path, int streamIndex, int64_t foundEnd)
{
    auto opened = open(path, streamIndex, 1);
    if (!opened)
        return fail(opened.error());
    AudioDecoder& decoder = *opened.value();
    std::vector<float> samples;
    auto first = decoder.read(samples, 1);
    if (!first)
        return fail(first.error());
    if (first.value() == 0)
        return fail(AudioDecodeError::damaged);
    State& s = *decoder.state_;
    // A length read from the packets' headers is only as true as the frames
    // behind them: a frame that can't be decoded, or that states a rate no
    // recording has, is found by reading there.
    if (!s.declared && foundEnd > s.streamStart) {
        s.declared = true;
        s.declaredEnd = foundEnd;
        s.stateEndToTimeline();
    }
    if (!s.declared)
        return Ok{};
    // Reading the last second to the end runs the check every reading
    // makes there: the sound must reach the length the header states.
    if (auto sought = decoder.seek(std::max(s.streamStart, s.declaredEnd - kAudioSampleRate)); !sought)
        return sought;
    for (;;) {
        samples.clear();
        auto got = decoder.read(samples, kAudioSampleRate);
        if (!got)
            return fail(got.error());
        if (got.value() == 0)
            break;
    }
    // Frames that each last other than their packets state are placed by
    // their times, the one after a sample timed a second long a second
    // later. A table that times most of them so (a timescale restated, the
    // table's lengths doubled) holds no times of this sound: placed by them
    // it would be cut into pieces, or lose half of each frame, and followed
    // on it would part from the pictures by seconds. It is damaged. The last
    // packet may rightly state less than its frame holds, the sound ending
    // within it.
    if (s.framesStrayed > 2 && s.framesStrayed * 2 > s.framesTimed)
        return fail(AudioDecodeError::damaged);
    // Frames that each last a little other than their packets state (a
    // sound track's timescale stated as 44,100 for sound at 48 kHz: each
    // 1,024 samples stated 1.9 ms longer than they last) follow on, and
    // what they part by adds up over the track: 0.9 s over 10 s, which the
    // whole reading falls short of, and a seek lands that far from where
    // reading from the start has the sound. A table that parts its sound
    // by more than 20 ms over the whole length its header states runs at
    // another pace than the sound: it is damaged.
    const double seconds = double(s.declaredEnd - s.streamStart) / kAudioSampleRate;
    if (s.pacedDrift(seconds) > kLongestDriftSeconds)
        return fail(AudioDecodeError::damaged);
    return Ok{};
}

Result<AudioBuffer, AudioDecodeError> AudioDecoder::decodeAll(const std::string& path, int channels)
{
    auto opened = open(path, -1, channels);
    if (!opened)
        return fail(opened.error());
    auto& decoder = *opened.value();
    AudioBuffer buffer;
    buffer.channels = decoder.channels();
    bool first = true;
    for (;;) {
        auto got = decoder.read(buffer.samples, kAudioSampleRate);
        if (!got)
            return fail(got.error());
        if (first && got.value() > 0) {
            buffer.start = decoder.position() - got.value();
            first = false;
        }
        if (got.value() == 0)
            break;
    }
    return buffer;
}

} // namespace ravelmoss::av
