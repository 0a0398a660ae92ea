#include "platform/av/Asset.h"

#include "base/ShownText.h"
#include "platform/av/internal/FFmpegSupport.h"
#include "platform/av/internal/OggLinks.h"
#include "platform/image/Image.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/dovi_meta.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string_view>

namespace ravelmoss::av {
namespace {

std::string fileName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

bool isAccepted(const char* demuxerNames)
{
    // A demuxer may answer to several names ("mov,mp4,m4a,3gp,3g2,mj2"); any
    // accepted one will do, as FFmpeg's own whitelist check does.
    std::string names = demuxerNames;
    std::string accepted = std::string(",") + ffmpeg::formatWhitelist() + ",";
    std::size_t from = 0;
    while (from <= names.size()) {
        std::size_t comma = names.find(',', from);
        if (comma == std::string::npos)
            comma = names.size();
        if (accepted.find("," + names.substr(from, comma - from) + ",") != std::string::npos)
            return true;
        from = comma + 1;
    }
    return false;
}

// Why a file FFmpeg refused to open was refused: a container we do not
// accept, one we accept but whose header is damaged, or no media at all.
AssetError classifyRefusal(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> head(4096 + AVPROBE_PADDING_SIZE, 0);
    file.read(reinterpret_cast<char*>(head.data()), 4096);
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = head.data();
    probe.buf_size = int(file.gcount());
    const AVInputFormat* format = av_probe_input_format(&probe, 1);
    if (!format || probe.buf_size == 0)
        return AssetError::notMedia;
    return isAccepted(format->name) ? AssetError::unreadable : AssetError::unsupportedContainer;
}

AffineTransform transformOf(const AVStream* stream)
{
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return {};
    // The display matrix is the file's track matrix as stored: coefficient by
    // coefficient, 16.16 fixed point for a, b, c, d and the translation.
    auto fixed = [&](int index) { return matrix[index] / 65536.0; };
    return {fixed(0), fixed(1), fixed(3), fixed(4), fixed(6), fixed(7)};
}

// Dolby Vision whose base layer no ordinary decoder shows correctly (profile
// 5's IPT colour, or no base layer at all).
bool isDolbyVisionWithoutBaseLayer(const AVStream* stream)
{
    const auto* config = reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DOVI_CONF, nullptr));
    if (!config)
        return false;
    return !config->bl_present_flag || config->dv_bl_signal_compatibility_id == 0;
}

VideoFormat videoFormatOf(const AVCodecParameters* parameters)
{
    VideoFormat format;
    format.codec = avcodec_get_name(parameters->codec_id);
    if (const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(parameters->format))) {
        format.bitDepth = desc->comp[0].depth;
        if (desc->nb_components < 3)
            format.chromaSubsampling = 400;
        else if (desc->log2_chroma_w && desc->log2_chroma_h)
            format.chromaSubsampling = 420;
        else if (desc->log2_chroma_w)
            format.chromaSubsampling = 422;
        else
            format.chromaSubsampling = 444;
    }
    format.primaries = parameters->color_primaries;
    format.transfer = parameters->color_trc;
    format.matrix = parameters->color_space;
    format.fullRange = parameters->color_range == AVCOL_RANGE_JPEG
        || parameters->format == AV_PIX_FMT_YUVJ420P || parameters->format == AV_PIX_FMT_YUVJ422P
        || parameters->format == AV_PIX_FMT_YUVJ444P;
    format.isHDR = parameters->color_trc == AVCOL_TRC_ARIB_STD_B67 || parameters->color_trc == AVCOL_TRC_SMPTE2084;
    return format;
}

// A QuickTime or MPEG-4 track whose edit list presents none of the samples
// its sample table holds (its one edit is an empty one): nothing of it is
// ever played, and its reader finds nothing to decode. The index of other
// containers is built while reading: an empty one tells nothing there.
bool presentsNoSample(const AVFormatContext* context, const AVStream* stream)
{
    return std::string_view(context->iformat->name).find("mov") != std::string_view::npos && stream->nb_frames > 0
        && avformat_index_get_entries_count(stream) == 0;
}

// Whether most of the samples of a QuickTime or MPEG-4 track lie at or past
// the end its header states, where every reader stops: its time-to-sample
// table times fewer samples than the track holds (its first entry's count
// cut from 346 to 1 left 345 timed as the entry's one, from where the track
// states its 23 ms end), or its media header states a length of a few of
// them. Such a table tells nothing of how long the sound lasts, and it is
// damaged. The samples an edit list leaves out FFmpeg already dropped; a
// sample timed a second long moves the second after it past the end, which
// leaves most of a longer track's samples within.
bool mostSamplesPastStatedEnd(const AVFormatContext* context, AVStream* stream)
{
    if (std::string_view(context->iformat->name).find("mov") == std::string_view::npos ||
        stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
        return false;
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    if (start > 0 && stream->duration > INT64_MAX - start)
        return false;
    const std::int64_t end = start + stream->duration;
    std::int64_t presented = 0, past = 0;
    const int count = avformat_index_get_entries_count(stream);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (!entry || (entry->flags & AVINDEX_DISCARD_FRAME))
            continue;
        ++presented;
        past += entry->timestamp >= end;
    }
    return past * 2 > presented;
}

// A sample of a stream that lies over bytes another sample holds: where it
// begins in the file, and its time as the index has it.
struct SampleOverOthers {
    int stream;
    std::int64_t pos;
    std::int64_t timestamp;
};

// Where the samples of `streams`, as a QuickTime or MPEG-4 sample table
// places them, lie over bytes other samples hold. A whole table never does
// that: samples are packed one after another in their chunks. A damaged one
// does: a sample-to-chunk table whose first entry starts at chunk 0 (they
// count from 1) is read as though the next entry began there, which hands
// the first chunks the wrong number of samples, and every sample after them
// is then looked for where other samples lie. Samples named twice with
// their very bytes (an edit list that presents some twice) are one sample.
// The index of other containers is built while reading and tells nothing
// here.
struct SamplesOverOthers {
    // Streams some of whose samples lie over others of their own: their
    // table is damaged.
    std::vector<int> overTheirOwn;
    // The first sample of each stream that lies over another stream's: one
    // of the two tables is damaged, which the samples alone can't tell.
    std::vector<SampleOverOthers> overAnother;
};

SamplesOverOthers samplesOverOthers(const AVFormatContext* context, const std::vector<int>& streams)
{
    SamplesOverOthers found;
    if (std::string_view(context->iformat->name).find("mov") == std::string_view::npos)
        return found;
    struct Span {
        std::int64_t begin, end;
        int stream;
        std::int64_t timestamp;
        auto operator<=>(const Span&) const = default;
    };
    std::vector<Span> spans;
    for (int index : streams) {
        AVStream* stream = context->streams[index];
        const int count = avformat_index_get_entries_count(stream);
        for (int i = 0; i < count; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
            if (entry && entry->pos >= 0 && entry->size > 0)
                spans.push_back({entry->pos, entry->pos + entry->size, index, entry->timestamp});
        }
    }
    std::sort(spans.begin(), spans.end());
    spans.erase(std::unique(spans.begin(), spans.end(),
                            [](const Span& a, const Span& b) {
                                return a.begin == b.begin && a.end == b.end && a.stream == b.stream;
                            }),
                spans.end());
    const auto markOwn = [&](int stream) {
        if (std::find(found.overTheirOwn.begin(), found.overTheirOwn.end(), stream) == found.overTheirOwn.end())
            found.overTheirOwn.push_back(stream);
    };
    const auto markAnother = [&](const Span& span) {
        const bool known = std::any_of(found.overAnother.begin(), found.overAnother.end(),
                                       [&](const SampleOverOthers& sample) { return sample.stream == span.stream; });
        if (!known)
            found.overAnother.push_back({span.stream, span.begin, span.timestamp});
    };
    // The span reaching furthest so far: any later span that begins before
    // its end lies over it.
    const Span* furthest = nullptr;
    for (const Span& span : spans) {
        if (furthest && span.begin < furthest->end) {
            if (span.stream == furthest->stream) {
                markOwn(span.stream);
            } else {
                markAnother(*furthest);
                markAnother(span);
            }
        }
        if (!furthest || span.end > furthest->end)
            furthest = &span;
    }
    return found;
}

// Whether the video sample decodes, from the key frame before it, each
// sample on the way giving its picture: of two tracks whose samples lie
// over each other's, the one whose table is damaged is looked for in the
// other's bytes, and a picture decoder refuses those, or makes nothing of
// them (a length prefix of sound bytes, or of a box's header, makes no
// picture).
bool pictureDecodesAt(const std::string& path, const SampleOverOthers& sample)
{
    ffmpeg::FormatContext context;
    if (ffmpeg::openInput(path, context) < 0 || sample.stream >= int(context->nb_streams))
        return false;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = int(i) == sample.stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodecParameters* parameters = context->streams[sample.stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    ffmpeg::CodecContext decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0)
        return false;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0 ||
        av_seek_frame(context.get(), sample.stream, sample.timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    ffmpeg::Packet packet(av_packet_alloc());
    ffmpeg::Frame frame(av_frame_alloc());
    if (!packet || !frame)
        return false;
    int pictures = 0;
    const auto receive = [&] {
        for (;;) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0 || frame->decode_error_flags)
                return false;
            ++pictures;
            av_frame_unref(frame.get());
        }
    };
    // A key frame's run is short; a bound keeps a table that never reaches
    // the sample from reading the whole file.
    constexpr int kPacketsAtMost = 4096;
    bool reached = false;
    int sentPackets = 0;
    for (int read = 0; !reached && read < kPacketsAtMost; ++read) {
        if (av_read_frame(context.get(), packet.get()) < 0)
            return false;
        if (packet->stream_index != sample.stream) {
            av_packet_unref(packet.get());
            continue;
        }
        // Samples come in their table's order, which need not be the
        // file's: the sample is known by its time.
        reached = packet->dts != AV_NOPTS_VALUE ? packet->dts >= sample.timestamp : packet->pos == sample.pos;
        ++sentPackets;
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if ((sent < 0 && sent != AVERROR(EAGAIN)) || !receive())
            return false;
    }
    avcodec_send_packet(decoder.get(), nullptr);
    return reached && receive() && pictures == sentPackets;
}

TimeRange timeRangeOf(const AVStream* stream, const AVFormatContext* context)
{
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    Time duration = Time::zero();
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        duration = ffmpeg::timeOfTicks(stream->duration, stream->time_base);
    else if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        duration = ffmpeg::timeOfTicks(context->duration, AVRational{1, AV_TIME_BASE});
    return {ffmpeg::timeOfTicks(start, stream->time_base), duration};
}

// Whether a stream's length is one its file states: a sample count, a frame
// count, an index, the last page's time. FFmpeg otherwise divides the file's
// size by a bit rate measured over the first packets, which for sound at a
// variable rate is a guess (3 s of a quiet start and a loud rest came out 7
// s), or, where it has no bit rate (FLAC written to a pipe), gives nothing.
// Sound of a constant size per sample (PCM) is the exception: its size
// divided by its rate is its length.
bool statesItsLength(const AVStream* stream, const AVFormatContext* context)
{
    const bool stated = stream->duration != AV_NOPTS_VALUE && stream->duration > 0;
    if (!stated)
        return false;
    return context->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE ||
           av_get_exact_bits_per_sample(stream->codecpar->codec_id) > 0;
}

// Sound whose file states no length (raw ADTS, FLAC, MP3 or a WAV written to
// a pipe) lasts as long as its packets: the end of the last one, read packet
// by packet without decoding (each ADTS, MP3 or FLAC frame header gives its
// samples), a pass over the file of about a tenth of a second for an hour of
// sound. A track that has not one packet, or no length at all, is no sound,
// and is dropped, rather than lasting 0 s.
void findSoundLengths(AVFormatContext* context, std::vector<AssetTrack>& tracks, std::vector<int>& streamIndexes)
{
    std::vector<int> unstated;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (!statesItsLength(context->streams[streamIndexes[i]], context))
            unstated.push_back(streamIndexes[i]);
    if (unstated.empty())
        return;
    struct Extent {
        std::int64_t end = INT64_MIN;
        std::int64_t summed = 0; // the packets' durations, for packets without a time
        bool any = false;
    };
    std::vector<Extent> extents(context->nb_streams);
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (std::find(unstated.begin(), unstated.end(), int(i)) == unstated.end())
            context->streams[i]->discard = AVDISCARD_ALL;
    ffmpeg::Packet packet(av_packet_alloc());
    while (packet && av_read_frame(context, packet.get()) >= 0) {
        Extent& extent = extents[std::size_t(packet->stream_index)];
        const std::int64_t duration = std::max<std::int64_t>(packet->duration, 0);
        const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (at != AV_NOPTS_VALUE)
            extent.end = std::max(extent.end, at + duration);
        extent.summed += duration;
        extent.any = true;
        av_packet_unref(packet.get());
    }
    std::vector<AssetTrack> kept;
    std::vector<int> keptIndexes;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        AssetTrack track = tracks[i];
        const int index = streamIndexes[i];
        if (std::find(unstated.begin(), unstated.end(), index) != unstated.end()) {
            const AVStream* stream = context->streams[index];
            const Extent& extent = extents[std::size_t(index)];
            const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
            const std::int64_t end = extent.end != INT64_MIN ? extent.end : start + extent.summed;
            if (end > start)
                track.timeRange = {ffmpeg::timeOfTicks(start, stream->time_base),
                                   ffmpeg::timeOfTicks(end - start, stream->time_base)};
            // Packets whose timing can't be told (their codec's parameters
            // never came out of a first decode) keep FFmpeg's guess: the
            // readers find whether they hold sound.
            else if (!extent.any || track.timeRange.duration <= Time::zero())
                continue;
        }
        kept.push_back(track);
        keptIndexes.push_back(index);
    }
    tracks = std::move(kept);
    streamIndexes = std::move(keptIndexes);
}

// An Ogg file whose pages FFmpeg's one demuxer reads other than as one
// whole stream: links one after another, whose times start again and
// whose length it takes from the last link alone, or pages of a stream no
// link began, where it ends the stream's length. The sound lasts what its
// readable links hold together, up to a link that can't be read with them.
void takeEveryLink(const std::string& path, std::vector<AssetTrack>& tracks,
                   std::optional<Asset::SoundCut>& cut)
{
    const auto sound = std::find_if(tracks.begin(), tracks.end(),
                                    [](const AssetTrack& track) { return track.mediaType == MediaType::audio; });
    if (sound == tracks.end())
        return;
    const std::optional<ogg::Links> links = ogg::readLinks(path);
    if (!links || !links->unusual())
        return;
    const int rate = links->links.front().granuleRate();
    if (rate <= 0)
        return;
    sound->timeRange.duration = Time(links->readableLength(), rate) - sound->timeRange.start;
    using Reason = Asset::SoundCut::Reason;
    switch (links->mismatch) {
    case ogg::Mismatch::none: break;
    case ogg::Mismatch::codec: cut = Asset::SoundCut{sound->timeRange.end(), Reason::codec}; break;
    case ogg::Mismatch::sampleRate: cut = Asset::SoundCut{sound->timeRange.end(), Reason::sampleRate}; break;
    case ogg::Mismatch::channels: cut = Asset::SoundCut{sound->timeRange.end(), Reason::channels}; break;
    }
}

// The matrices files store for the seven orientations other than upright
// (y down, as the track header has it).
struct StoredTurn {
    double a, b, c, d;
    image::Orientation orientation;
};
constexpr StoredTurn kStoredTurns[] = {
    {0, 1, -1, 0, image::Orientation::right},
    {0, -1, 1, 0, image::Orientation::left},
    {-1, 0, 0, -1, image::Orientation::down},
    {-1, 0, 0, 1, image::Orientation::upMirrored},
    {1, 0, 0, -1, image::Orientation::downMirrored},
    // The mirrored quarter turns: a transpose and an anti-transpose.
    {0, 1, 1, 0, image::Orientation::leftMirrored},
    {0, -1, -1, 0, image::Orientation::rightMirrored},
};

} // namespace

image::Orientation orientationOf(const AffineTransform& t)
{
    // std::round rounds halves away from zero; a NaN matches nothing.
    const double a = std::round(t.a), b = std::round(t.b), c = std::round(t.c), d = std::round(t.d);
    for (const StoredTurn& turn : kStoredTurns)
        if (a == turn.a && b == turn.b && c == turn.c && d == turn.d)
            return turn.orientation;
    return image::Orientation::up;
}

AffineTransform storedTransformOf(image::Orientation orientation)
{
    for (const StoredTurn& turn : kStoredTurns)
        if (turn.orientation == orientation)
            return {turn.a, turn.b, turn.c, turn.d, 0, 0};
    return {};
}

std::string AssetFailure::message() const
{
    const std::string name = "\u201C" + showable(fileName(path)) + "\u201D";
    switch (error) {
    case AssetError::missing: return name + " can't be found.";
    case AssetError::notLocal: return name + " is not a file on this computer.";
    case AssetError::notMedia: return name + " is not a media file.";
    case AssetError::unsupportedContainer: return name + " is in a format Ravelmoss can't open.";
    case AssetError::unreadable: return name + " is damaged or incomplete and can't be read.";
    case AssetError::noDecoder: return name + " uses a codec Ravelmoss can't decode.";
    case AssetError::zeroSize: return "The video in " + name + " has no picture size.";
    case AssetError::dolbyVisionWithoutBaseLayer:
        return name + " is Dolby Vision video without a standard picture, which Ravelmoss can't show.";
    }
    return name + " can't be opened.";
}

const std::vector<MediaFileType>& Asset::audiovisualTypes()
{
    static const std::vector<MediaFileType> types = {
        {"com.apple.quicktime-movie", {"mov", "qt"}, true, false},
        {"public.mpeg-4", {"mp4"}, true, false},
        {"com.apple.m4v-video", {"m4v"}, true, false},
        {"public.3gpp", {"3gp", "3gpp"}, true, false},
        {"public.3gpp2", {"3g2", "3gp2"}, true, false},
        {"public.avi", {"avi"}, true, false},
        {"public.mpeg", {"mpg", "mpeg", "m1v", "vob"}, true, false},
        {"public.mpeg-2-transport-stream", {"ts", "mts", "m2ts"}, true, false},
        {"public.dv-movie", {"dv", "dif"}, true, false},
        {"com.apple.m4a-audio", {"m4a"}, false, true},
        {"public.mp3", {"mp3"}, false, true},
        {"com.microsoft.waveform-audio", {"wav", "wave"}, false, true},
        {"public.aiff-audio", {"aif", "aiff", "aifc"}, false, true},
        {"public.aac-audio", {"aac", "adts"}, false, true},
        {"com.apple.coreaudio-format", {"caf"}, false, true},
        {"org.xiph.flac", {"flac"}, false, true},
        {"org.xiph.ogg-audio", {"ogg", "oga"}, false, true},
        {"org.xiph.opus", {"opus"}, false, true},
    };
    return types;
}

Result<std::shared_ptr<const Asset>, AssetFailure> Asset::open(const std::string& path)
{
    ffmpeg::initialise();
    std::error_code status;
    const auto kind = std::filesystem::status(path, status);
    if (status || !std::filesystem::exists(kind))
        return fail(AssetFailure{AssetError::missing, path});
    if (!std::filesystem::is_regular_file(kind))
        return fail(AssetFailure{AssetError::notLocal, path});

    ffmpeg::FormatContext context;
    // A sound track whose tables FFmpeg can't read at all is left out of a
    // movie whose pictures it can (below), as its other damaged sound is.
    bool soundHidden = false;
    if (ffmpeg::openInput(path, context, &soundHidden) < 0)
        return fail(AssetFailure{classifyRefusal(path), path});
    // A failure here still leaves what the header said; the tracks are
    // judged one by one below.
    const bool probed = avformat_find_stream_info(context.get(), nullptr) >= 0;

    std::shared_ptr<Asset> asset(new Asset);
    asset->path_ = path;
    asset->private_ = std::make_shared<Private>();
    asset->private_->path = path;
    const std::int64_t fileSize = context->pb ? avio_size(context->pb) : -1;
    asset->private_->openedSize = fileSize;

    bool sawUndecodable = false, sawUndecodableVideo = false, sawZeroSize = false, sawDolbyVision = false;
    bool sawSilentEdit = false;
    // Sound whose table places samples past the end, or that FFmpeg can't
    // open at all, left out.
    bool damagedSound = soundHidden;
    for (unsigned index = 0; index < context->nb_streams; ++index) {
        const AVStream* stream = context->streams[index];
        const AVCodecParameters* parameters = stream->codecpar;
        const bool video = parameters->codec_type == AVMEDIA_TYPE_VIDEO
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
        const bool audio = parameters->codec_type == AVMEDIA_TYPE_AUDIO;
        if (!video && !audio)
            continue;
        if (!avcodec_find_decoder(parameters->codec_id)) {
            (video ? sawUndecodableVideo : sawUndecodable) = true;
            continue;
        }
        // A sound track that presents nothing is no sound: a movie holding
        // one has none, and every reader and the export agree on that. A
        // sound file holding nothing else is damaged (below).
        if (audio && presentsNoSample(context.get(), stream)) {
            sawSilentEdit = true;
            continue;
        }
        // Samples past the file's end: a file cut short, or a damaged
        // table. Pictures that can't all be had are damage; sound that
        // can't is left out of a movie whose pictures can (below).
        if (fileSize >= 0 && ffmpeg::samplesPastEnd(context->streams[index], fileSize)) {
            if (video)
                return fail(AssetFailure{AssetError::unreadable, path});
            damagedSound = true;
            continue;
        }
        if (audio && mostSamplesPastStatedEnd(context.get(), context->streams[index])) {
            damagedSound = true;
            continue;
        }
        // No recording has a rate outside these bounds; every reader of the
        // sound would build its resampler for it. (A header may leave the
        // rate to the frames, which the decoder checks one by one.)
        if (audio && parameters->sample_rate != 0 && !ffmpeg::isRecordingSampleRate(parameters->sample_rate))
            return fail(AssetFailure{AssetError::unreadable, path});
        AssetTrack track;
        track.trackID = std::int32_t(index + 1);
        track.timeRange = timeRangeOf(stream, context.get());
        if (video) {
            if (parameters->width <= 0 || parameters->height <= 0) {
                sawZeroSize = true;
                continue;
            }
            if (isDolbyVisionWithoutBaseLayer(stream)) {
                sawDolbyVision = true;
                continue;
            }
            track.mediaType = MediaType::video;
            const AVRational aspect = parameters->sample_aspect_ratio;
            if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
                track.pixelAspect = double(aspect.num) / aspect.den;
            track.naturalSize = {parameters->width * track.pixelAspect, double(parameters->height)};
            track.preferredTransform = transformOf(stream);
            AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            track.nominalFrameRate = rate.den > 0 ? av_q2d(rate) : 0;
            track.videoFormat = videoFormatOf(parameters);
        } else {
            track.mediaType = MediaType::audio;
            track.audioFormat.codec = avcodec_get_name(parameters->codec_id);
            track.audioFormat.sampleRate = parameters->sample_rate;
            track.audioFormat.channels = std::uint32_t(std::max(0, parameters->ch_layout.nb_channels));
        }
        asset->tracks_.push_back(track);
        asset->streamIndexes_.push_back(int(index));
    }
    // Samples over other samples: pictures over their own, or that don't
    // decode where they lie over sound, are damage. Sound so placed stays:
    // its readers hear what doesn't decode as a gap, and the sound after it
    // at its time, as they do damage within its own bytes.
    const SamplesOverOthers over = samplesOverOthers(context.get(), asset->streamIndexes_);
    const auto isVideo = [&](int index) { return context->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO; };
    if (std::any_of(over.overTheirOwn.begin(), over.overTheirOwn.end(), isVideo))
        return fail(AssetFailure{AssetError::unreadable, path});
    for (const SampleOverOthers& sample : over.overAnother)
        if (isVideo(sample.stream) && !pictureDecodesAt(path, sample))
            return fail(AssetFailure{AssetError::unreadable, path});
    if (damagedSound && !asset->tracks(MediaType::video).empty() && asset->tracks(MediaType::audio).empty())
        asset->soundLeftOut_ = AssetError::unreadable;
    if (asset->tracks_.empty()) {
        if (sawDolbyVision)
            return fail(AssetFailure{AssetError::dolbyVisionWithoutBaseLayer, path});
        if (sawZeroSize)
            return fail(AssetFailure{AssetError::zeroSize, path});
        if (sawUndecodable || sawUndecodableVideo)
            return fail(AssetFailure{AssetError::noDecoder, path});
        if (sawSilentEdit || damagedSound)
            return fail(AssetFailure{AssetError::unreadable, path});
        return fail(AssetFailure{probed ? AssetError::notMedia : AssetError::unreadable, path});
    }
    // A movie whose only pictures are refused is refused, not opened as sound.
    if (asset->tracks(MediaType::video).empty()) {
        if (sawDolbyVision)
            return fail(AssetFailure{AssetError::dolbyVisionWithoutBaseLayer, path});
        if (sawZeroSize)
            return fail(AssetFailure{AssetError::zeroSize, path});
        if (sawUndecodableVideo)
            return fail(AssetFailure{AssetError::noDecoder, path});
        // A sound file whose sound can't be read has nothing else to offer.
        if (damagedSound)
            return fail(AssetFailure{AssetError::unreadable, path});
        findSoundLengths(context.get(), asset->tracks_, asset->streamIndexes_);
        if (asset->tracks_.empty())
            return fail(AssetFailure{AssetError::unreadable, path});
        if (std::string_view(context->iformat->name) == "ogg")
            takeEveryLink(path, asset->tracks_, asset->soundCut_);
    }
    return std::shared_ptr<const Asset>(std::move(asset));
}

std::vector<const AssetTrack*> Asset::tracks(MediaType type) const
{
    std::vector<const AssetTrack*> found;
    for (const AssetTrack& track : tracks_)
        if (track.mediaType == type)
            found.push_back(&track);
    return found;
}

const AssetTrack* Asset::track(std::int32_t trackID) const
{
    for (const AssetTrack& track : tracks_)
        if (track.trackID == trackID)
            return &track;
    return nullptr;
}

int Asset::streamIndex(std::int32_t trackID) const
{
    for (std::size_t i = 0; i < tracks_.size(); ++i)
        if (tracks_[i].trackID == trackID)
            return streamIndexes_[i];
    return -1;
}

Time Asset::duration() const
{
    Time longest = Time::zero();
    for (const AssetTrack& track : tracks_)
        longest = Time::max(longest, track.timeRange.end());
    return longest;
}

} // namespace ravelmoss::av
