/*
 * Checks on written files go through two independent readers here: probe gathers stream parameters
 * and counts packets without decoding pictures, and decodePictures decodes the best video stream
 * to RGB and raw luma codes. Each opens the file for itself and releases its FFmpeg objects before
 * returning. A file that can't be opened gives an empty result, not an error, so callers check
 * `opened` or the picture count first. solidPicture supplies plain input pictures for the writing
 * side.
 */
#pragma once

// Reading written movies back for the writer and reader tests: what the
// container says (through libavformat, as any player would see it) and the
// decoded pictures as RGB.

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/image/PixelBuffer.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace ravelmoss::av::testing {

struct ProbedStream {
    std::string type; // "video" or "audio"
    std::string codec;
    std::string profile;
    int width = 0, height = 0;
    std::string pixelFormat;
    int64_t packets = 0;
    std::string primaries, transfer, matrix;
    int sampleRate = 0, channels = 0;
    int64_t bitRate = 0;
    double start = 0;     // first presentation time, seconds
    double duration = 0;  // seconds
    double rotation = 0;  // degrees, from the display matrix
    bool hasDisplayMatrix = false;
    std::vector<int64_t> keyPackets; // indexes of the key-frame packets, in file order
};

// Everything stays at its default when the file can't be opened.
struct Probe {
    bool opened = false;
    std::string format;
    double duration = 0;
    std::vector<ProbedStream> streams;
    // The pointer leads into this Probe's own vector, so it is valid no longer than the Probe. On
    // a temporary, copy what is needed within the same expression. Null when no stream has the
    // type.
    const ProbedStream* first(const std::string& type) const
    {
        for (const auto& s : streams)
            if (s.type == type)
                return &s;
        return nullptr;
    }
};

inline Probe probe(const std::string& path)
{
    Probe result;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0)
        return result;
    avformat_find_stream_info(f, nullptr);
    result.opened = true;
    result.format = f->iformat->name;
    // Counted in AV_TIME_BASE units, microseconds. An unknown duration is a negative marker and
    // becomes 0 here.
    result.duration = f->duration > 0 ? double(f->duration) / AV_TIME_BASE : 0;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        AVStream* st = f->streams[i];
        AVCodecParameters* p = st->codecpar;
        ProbedStream s;
        // Other kinds of stream are kept as well, so that positions in the vector match the stream
        // indexes the packets carry.
        s.type = p->codec_type == AVMEDIA_TYPE_VIDEO ? "video" : p->codec_type == AVMEDIA_TYPE_AUDIO ? "audio" : "other";
        s.codec = avcodec_get_name(p->codec_id);
        // Null for a profile FFmpeg has no name for, which a std::string can't be built from.
        const char* profile = avcodec_profile_name(p->codec_id, p->profile);
        s.profile = profile ? profile : "";
        s.width = p->width;
        s.height = p->height;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && p->format >= 0)
            s.pixelFormat = av_get_pix_fmt_name(AVPixelFormat(p->format));
        // An untagged stream reads as "unknown" here, a name the writer tests compare with.
        s.primaries = av_color_primaries_name(p->color_primaries);
        s.transfer = av_color_transfer_name(p->color_trc);
        s.matrix = av_color_space_name(p->color_space);
        s.sampleRate = p->sample_rate;
        s.channels = p->ch_layout.nb_channels;
        s.bitRate = p->bit_rate;
        // A start of 300 in a 1/600 time base gives 0.5 s. An unset start also gives 0, so the two
        // can't be told apart.
        s.start = st->start_time != AV_NOPTS_VALUE ? double(st->start_time) * av_q2d(st->time_base) : 0;
        s.duration = st->duration > 0 ? double(st->duration) * av_q2d(st->time_base) : 0;
        // The matrix is optional side data; hasDisplayMatrix tells a stored rotation of 0 from no
        // matrix at all.
        if (const uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
            s.hasDisplayMatrix = true;
            s.rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
        }
        result.streams.push_back(s);
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(f, pkt) >= 0) {
        auto& s = result.streams[size_t(pkt->stream_index)];
        // The count before the increment is this packet's own index, so the first packet of a
        // stream is 0.
        if (pkt->flags & AV_PKT_FLAG_KEY)
            s.keyPackets.push_back(s.packets);
        s.packets++;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&f);
    return result;
}

// A decoded picture as 8-bit RGB (BT.709 or BT.2020 by the stream's matrix)
// and its presentation time.
struct DecodedPicture {
    double time = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel
    std::vector<uint16_t> luma; // the Y plane's codes (8 or 10 bits)
    std::array<uint8_t, 3> at(int x, int y) const
    {
        // Rows are packed without padding: pixel (32, 18) of a 64-wide picture starts at byte (18
        // × 64 + 32) × 3 = 3552. Coordinates aren't checked.
        size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Returns the pictures in the order the decoder gives them out, which is presentation order, not
// file order.
inline std::vector<DecodedPicture> decodePictures(const std::string& path)
{
    std::vector<DecodedPicture> out;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(f, nullptr);
    int index = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&f);
        return out;
    }
    AVStream* st = f->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(c, st->codecpar);
    c->pkt_timebase = st->time_base;
    avcodec_open2(c, decoder, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    // Empties the decoder after each packet, since one packet may yield no picture or several. The
    // frame and the scaler are reused from call to call.
    auto take = [&] {
        while (avcodec_receive_frame(c, frame) == 0) {
            DecodedPicture pic;
            pic.time = double(frame->best_effort_timestamp) * av_q2d(st->time_base);
            pic.width = frame->width;
            pic.height = frame->height;
            pic.rgb.resize(size_t(frame->width) * size_t(frame->height) * 3);
            // Source and target have the same size, so this only converts the pixel format. The
            // context is kept while size and format stay the same.
            sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                       frame->height, AV_PIX_FMT_RGB24, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr,
                                       nullptr);
            // Whatever isn't marked BT.2020 is read as BT.709, untagged streams included.
            int cs = frame->colorspace == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020 : SWS_CS_ITU709;
            // The source range follows the frame's flag and the RGB side is full range. The last
            // three values are neutral brightness, contrast and saturation, with 1 << 16 standing
            // for 1.0.
            sws_setColorspaceDetails(sws, sws_getCoefficients(cs), frame->color_range == AVCOL_RANGE_JPEG,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            uint8_t* dst[1] = {pic.rgb.data()};
            int dstStride[1] = {frame->width * 3};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            // Deeper samples take two bytes each. The line size is in bytes, so the row is stepped
            // to before the cast; reading only `width` samples drops the row padding.
            const bool deep = av_pix_fmt_desc_get(AVPixelFormat(frame->format))->comp[0].depth > 8;
            for (int y = 0; y < frame->height; ++y)
                for (int x = 0; x < frame->width; ++x)
                    pic.luma.push_back(deep ? reinterpret_cast<const uint16_t*>(frame->data[0] + y * frame->linesize[0])[x]
                                            : frame->data[0][y * frame->linesize[0] + x]);
            out.push_back(std::move(pic));
        }
    };
    while (av_read_frame(f, pkt) >= 0) {
        if (pkt->stream_index == index) {
            avcodec_send_packet(c, pkt);
            take();
        }
        av_packet_unref(pkt);
    }
    // An empty packet tells the decoder that the stream is over. Without it, pictures held back
    // for reordering would never come out and the counts would fall short.
    avcodec_send_packet(c, nullptr);
    take();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    avformat_close_input(&f);
    return out;
}

// A picture of one colour; BGRA8 or 8-bit grey.
inline image::PixelBuffer solidPicture(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    auto picture = image::PixelBuffer::allocate(width, height, image::PixelFormat::bgra8);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture.row(0, y);
        for (int x = 0; x < width; ++x) {
            // BGRA order in memory: red goes to offset 2, and alpha is opaque. Going through row()
            // for each line allows for padded rows.
            row[4 * x] = b;
            row[4 * x + 1] = g;
            row[4 * x + 2] = r;
            row[4 * x + 3] = 255;
        }
    }
    return picture;
}

} // namespace ravelmoss::av::testing
