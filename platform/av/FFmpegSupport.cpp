#include "platform/av/internal/FFmpegSupport.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <filesystem>

namespace ravelmoss::av::ffmpeg {

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

const char* formatWhitelist()
{
    return "mov,mp4,m4a,3gp,3g2,mj2,avi,mpeg,mpegts,dv,mp3,wav,aiff,aac,caf,flac,ogg";
}

int openInput(const std::string& path, FormatContext& context)
{
    initialise();
    // A "file:" URL of the absolute path, so that a colon in a file name is
    // never read as a protocol; the whitelist forbids every other protocol
    // (and the references some containers make to other files or URLs).
    const std::string url = "file:" + std::filesystem::absolute(path).string();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", formatWhitelist(), 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* opened = nullptr;
    const int status = avformat_open_input(&opened, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0)
        return status;
    context.reset(opened);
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
