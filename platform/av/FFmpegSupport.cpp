#include "platform/av/internal/FFmpegSupport.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelmoss::av::ffmpeg {
namespace {

// A file read with some of its boxes' types read as "free": FFmpeg's
// QuickTime reader passes over such a box as over padding, so that the
// track it holds is never opened. Nothing is written to the file.
struct MaskedFile {
    int fd = -1;
    std::int64_t position = 0;
    std::vector<std::int64_t> masked; // where each hidden box's type lies
    ~MaskedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

int readMasked(void* opaque, std::uint8_t* buffer, int size)
{
    auto& file = *static_cast<MaskedFile*>(opaque);
    const ssize_t got = ::pread(file.fd, buffer, std::size_t(size), file.position);
    if (got < 0)
        return AVERROR(errno);
    if (got == 0)
        return AVERROR_EOF;
    static constexpr char kFree[4] = {'f', 'r', 'e', 'e'};
    for (const std::int64_t type : file.masked)
        for (int i = 0; i < 4; ++i)
            if (type + i >= file.position && type + i < file.position + got)
                buffer[type + i - file.position] = std::uint8_t(kFree[i]);
    file.position += got;
    return int(got);
}

std::int64_t seekMasked(void* opaque, std::int64_t offset, int whence)
{
    auto& file = *static_cast<MaskedFile*>(opaque);
    struct stat status {};
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE || whence == SEEK_END) {
        if (::fstat(file.fd, &status) < 0)
            return AVERROR(errno);
        if (whence == AVSEEK_SIZE)
            return status.st_size;
    }
    const std::int64_t to = whence == SEEK_SET   ? offset
                            : whence == SEEK_CUR ? file.position + offset
                            : whence == SEEK_END ? std::int64_t(status.st_size) + offset
                                                 : -1;
    if (to < 0)
        return AVERROR(EINVAL);
    file.position = to;
    return to;
}

void freeMaskedIO(AVIOContext* io)
{
    if (!io)
        return;
    delete static_cast<MaskedFile*>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
}

int openWith(const std::string& url, AVIOContext* io, FormatContext& context)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", formatWhitelist(), 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* opened = io ? avformat_alloc_context() : nullptr;
    if (io && !opened) {
        av_dict_free(&options);
        return AVERROR(ENOMEM);
    }
    if (opened)
        opened->pb = io;
    // On failure FFmpeg frees the context, never an input of our own.
    const int status = avformat_open_input(&opened, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0)
        return status;
    context.reset(opened);
    return 0;
}

// Opens the file with the boxes whose types lie at `masked` read as "free".
int openMasked(const std::string& url, const std::string& path, const std::vector<std::int64_t>& masked,
               FormatContext& context)
{
    auto file = std::make_unique<MaskedFile>();
    file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0)
        return AVERROR(errno);
    file->masked = masked;
    constexpr int kBufferSize = 1 << 15;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, file.get(), readMasked, nullptr, seekMasked)
                             : nullptr;
    if (!io) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    file.release();
    const int status = openWith(url, io, context);
    if (status < 0)
        freeMaskedIO(io);
    return status;
}

// A box of a QuickTime or MPEG-4 file: where it starts, where its contents
// start and where it ends, and its type.
struct Box {
    std::int64_t at = 0, body = 0, end = 0;
    std::array<char, 4> type{};
    bool cut = false; // it claims to reach past its parent's end
    bool is(const char* name) const { return std::memcmp(type.data(), name, 4) == 0; }
};

// The boxes directly within [from, to), as FFmpeg's reader walks them: a
// box that claims to reach past its parent ends with it. A bound keeps a
// run of empty boxes from holding the walk.
std::vector<Box> boxesWithin(int fd, std::int64_t from, std::int64_t to)
{
    constexpr int kBoxesAtMost = 1 << 14;
    std::vector<Box> found;
    for (std::int64_t at = from; at + 8 <= to && found.size() < kBoxesAtMost;) {
        std::uint8_t header[16];
        if (::pread(fd, header, 8, at) != 8)
            break;
        Box box;
        box.at = at;
        std::memcpy(box.type.data(), header + 4, 4);
        std::uint64_t size = (std::uint64_t(header[0]) << 24) | (std::uint64_t(header[1]) << 16) |
                             (std::uint64_t(header[2]) << 8) | header[3];
        box.body = at + 8;
        if (size == 1) {
            if (at + 16 > to || ::pread(fd, header + 8, 8, at + 8) != 8)
                break;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | header[i];
            box.body = at + 16;
        } else if (size == 0) {
            size = std::uint64_t(to - at);
        }
        if (size < std::uint64_t(box.body - at))
            break;
        box.cut = size > std::uint64_t(to - at);
        box.end = box.cut ? to : at + std::int64_t(size);
        found.push_back(box);
        at = box.end;
    }
    return found;
}

const Box* firstOf(const std::vector<Box>& boxes, const char* type)
{
    for (const Box& box : boxes)
        if (box.is(type))
            return &box;
    return nullptr;
}

// Where the type of each track box of the file's movie box lies, for the
// tracks of sound, and whether it has a track of pictures. FFmpeg reads the
// first movie box alone.
struct MovieTracks {
    std::vector<std::int64_t> sound;
    bool pictures = false;
};

MovieTracks movieTracks(int fd)
{
    MovieTracks tracks;
    struct stat status {};
    if (::fstat(fd, &status) < 0)
        return tracks;
    const std::vector<Box> top = boxesWithin(fd, 0, status.st_size);
    // A movie box cut short is no track's damage but the file's.
    const Box* movie = firstOf(top, "moov");
    if (!movie || movie->cut)
        return tracks;
    for (const Box& track : boxesWithin(fd, movie->body, movie->end)) {
        if (!track.is("trak"))
            continue;
        const std::vector<Box> inTrack = boxesWithin(fd, track.body, track.end);
        const Box* media = firstOf(inTrack, "mdia");
        const std::vector<Box> inMedia = media ? boxesWithin(fd, media->body, media->end) : std::vector<Box>{};
        const Box* handler = firstOf(inMedia, "hdlr");
        // Version and flags, a predefined field, then the handler's type.
        char type[4] = {};
        if (!handler || handler->body + 12 > handler->end || ::pread(fd, type, 4, handler->body + 8) != 4)
            continue;
        if (std::memcmp(type, "soun", 4) == 0)
            tracks.sound.push_back(track.at + 4);
        else if (std::memcmp(type, "vide", 4) == 0)
            tracks.pictures = true;
    }
    return tracks;
}

} // namespace

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

const char* formatWhitelist()
{
    return "mov,mp4,m4a,3gp,3g2,mj2,avi,mpeg,mpegts,dv,mp3,wav,aiff,aac,caf,flac,ogg";
}

void closeInput(AVFormatContext* context)
{
    if (!context)
        return;
    // An input of another reader's own (an Ogg link's) is its to free.
    AVIOContext* io = context->pb;
    const bool masked = (context->flags & AVFMT_FLAG_CUSTOM_IO) && io && io->read_packet == readMasked;
    avformat_close_input(&context);
    if (masked)
        freeMaskedIO(io);
}

int openInput(const std::string& path, FormatContext& context, bool* soundHidden)
{
    initialise();
    if (soundHidden)
        *soundHidden = false;
    // A "file:" URL of the absolute path, so that a colon in a file name is
    // never read as a protocol; the whitelist forbids every other protocol
    // (and the references some containers make to other files or URLs).
    const std::string url = "file:" + std::filesystem::absolute(path).string();
    const int status = openWith(url, nullptr, context);
    if (status >= 0)
        return status;
    // FFmpeg refuses a QuickTime or MPEG-4 file whole for one track's
    // tables it can't read (an offset table of one chunk where the
    // sample-to-chunk table names many, a time-to-sample table stating
    // 2^31 entries). Where that track is sound beside pictures, the movie
    // opens without it, as every reader then opens it. Each sound track
    // is kept that opens beside the others kept.
    MovieTracks tracks;
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        tracks = movieTracks(fd);
        ::close(fd);
    }
    if (!tracks.pictures || tracks.sound.empty())
        return status;
    std::vector<std::int64_t> masked = tracks.sound;
    FormatContext trial;
    if (openMasked(url, path, masked, trial) < 0)
        return status;
    for (const std::int64_t track : tracks.sound) {
        std::vector<std::int64_t> fewer;
        std::copy_if(masked.begin(), masked.end(), std::back_inserter(fewer),
                     [&](std::int64_t other) { return other != track; });
        if (openMasked(url, path, fewer, trial) >= 0)
            masked = std::move(fewer);
    }
    if (masked.empty() || openMasked(url, path, masked, context) < 0)
        return status;
    if (soundHidden)
        *soundHidden = true;
    return 0;
}

Time timeOfTicks(std::int64_t ticks, AVRational timeBase)
{
    if (timeBase.num <= 0 || timeBase.den <= 0)
        return Time::invalid();
    if (timeBase.num == 1)
        return Time(ticks, timeBase.den);
    return Time(ticks, timeBase.den).multiplied(timeBase.num);
}

std::int64_t ticksAtOrBefore(const Time& time, AVRational timeBase)
{
    if (!time.isNumeric())
        return time.isNegativeInfinity() ? INT64_MIN : INT64_MAX;
    // floor(value / timescale · den / num), in 128 bits.
    const __int128 numerator = __int128(time.value()) * timeBase.den;
    const __int128 denominator = __int128(time.timescale()) * timeBase.num;
    __int128 quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0)))
        --quotient;
    if (quotient > INT64_MAX)
        return INT64_MAX;
    if (quotient < INT64_MIN)
        return INT64_MIN;
    return std::int64_t(quotient);
}

bool samplesPastEnd(AVStream* stream, std::int64_t fileSize)
{
    const int count = avformat_index_get_entries_count(stream);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry && entry->pos >= 0 && entry->pos + std::int64_t(entry->size) > fileSize)
            return true;
    }
    return false;
}

std::ptrdiff_t TrackIndex::frameAt(std::int64_t ticks) const
{
    if (presentationTimes.empty())
        return -1;
    auto after = std::upper_bound(presentationTimes.begin(), presentationTimes.end(), ticks);
    if (after == presentationTimes.begin())
        return 0;
    return (after - presentationTimes.begin()) - 1;
}

std::int64_t TrackIndex::frameEnd(std::size_t frame) const
{
    return frame + 1 < presentationTimes.size() ? presentationTimes[frame + 1] : end;
}

std::ptrdiff_t TrackIndex::keyAtOrBefore(std::int64_t ticks) const
{
    if (keys.empty())
        return -1;
    auto after = std::upper_bound(keys.begin(), keys.end(), ticks,
                                  [](std::int64_t value, const Key& key) { return value < key.pts; });
    if (after == keys.begin())
        return 0;
    return (after - keys.begin()) - 1;
}

} // namespace ravelmoss::av::ffmpeg

namespace ravelmoss::av {

std::shared_ptr<const ffmpeg::TrackIndex> Asset::Private::index(int streamIndex)
{
    std::lock_guard guard(lock);
    if (auto found = indexes.find(streamIndex); found != indexes.end())
        return found->second;

    ffmpeg::FormatContext context;
    if (ffmpeg::openInput(path, context) < 0 || streamIndex >= int(context->nb_streams))
        return nullptr;
    // Read from a file cut short since it was opened, the table would end
    // where the bytes do, and every later time would show its last frame.
    if (shrunk())
        return nullptr;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream* stream = context->streams[streamIndex];

    auto index = std::make_shared<ffmpeg::TrackIndex>();
    index->timeBase = stream->time_base;
    std::int64_t end = INT64_MIN;
    ffmpeg::Packet packet(av_packet_alloc());
    while (av_read_frame(context.get(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex) {
            const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const bool presented = !(packet->flags & AV_PKT_FLAG_DISCARD) && pts != AV_NOPTS_VALUE;
            if (presented) {
                index->presentationTimes.push_back(pts);
                end = std::max(end, pts + std::max<std::int64_t>(packet->duration, 0));
            }
            if ((packet->flags & AV_PKT_FLAG_KEY) && pts != AV_NOPTS_VALUE)
                index->keys.push_back({pts});
        }
        av_packet_unref(packet.get());
    }
    std::sort(index->presentationTimes.begin(), index->presentationTimes.end());
    index->presentationTimes.erase(std::unique(index->presentationTimes.begin(), index->presentationTimes.end()),
                                   index->presentationTimes.end());
    std::stable_sort(index->keys.begin(), index->keys.end(),
                     [](const ffmpeg::TrackIndex::Key& a, const ffmpeg::TrackIndex::Key& b) { return a.pts < b.pts; });
    if (!index->presentationTimes.empty()) {
        const std::int64_t last = index->presentationTimes.back();
        // A last packet without a duration lasts as long as the one before it.
        if (end <= last) {
            const std::size_t n = index->presentationTimes.size();
            end = last + (n > 1 ? last - index->presentationTimes[n - 2] : 1);
        }
    }
    index->end = end;
    if (shrunk())
        return nullptr;
    indexes.emplace(streamIndex, index);
    return index;
}

bool Asset::Private::shrunk() const
{
    if (openedSize < 0)
        return false;
    std::error_code status;
    const std::uintmax_t size = std::filesystem::file_size(path, status);
    return status || std::int64_t(size) < openedSize;
}

} // namespace ravelmoss::av
