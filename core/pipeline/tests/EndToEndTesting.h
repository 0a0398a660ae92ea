/*
 * Turns a built movie, or a file written from one, into numbers a test can compare with source
 * frame indices. For a built movie, withIndexCompositor swaps the drawing for pixels that carry
 * indices, and composedFrames reads them back from the middle of each frame as Shown values. For a
 * file, probe decodes each stream it has a decoder for and keeps the mean luma of each picture,
 * which fx::indexOfLuma turns into an index. Both paths measure only the middle half of a picture
 * each way, and in the first 255 means that no frame arrived.
 */
#pragma once

// Real movies for the pipeline's end-to-end tests: a source whose frames
// encode their index, a stand-in compositor that shows which source frame
// each track delivered, and a probe of written files with FFmpeg.

#include "core/media/MediaImporter.h"
#include "core/pipeline/BuiltComposition.h"
#include "core/pipeline/RenderInstruction.h"
#include "platform/av/AssetReader.h"
#include "platform/av/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace ravelmoss::pipelinetest {

namespace fx = av::fixtures;

// Averages plane 0 as one byte a sample, so the buffer must hold 8-bit luma there. For 64 × 36 it
// takes rows 9 to 26 and columns 16 to 47, 576 samples, leaving the edges out. A buffer too small
// to have a middle gives 0.
inline double lumaOf(const image::PixelBuffer& buffer)
{
    double sum = 0;
    int count = 0;
    for (int y = buffer.height() / 4; y < buffer.height() * 3 / 4; ++y)
        for (int x = buffer.width() / 4; x < buffer.width() * 3 / 4; ++x, ++count)
            sum += buffer.row(0, y)[x];
    return count ? sum / count : 0;
}

// For tests only: instead of drawing, writes which source frames arrived:
// blue = the frame index of the first clip layer's track, green = the
// second's, red = the overlay's on the lowest lane; 255 where there is none.
class IndexCompositor : public av::VideoCompositing {
public:
    image::PixelFormat requiredPixelBufferFormatForRenderContext() const override { return image::PixelFormat::bgra8; }
    void startVideoCompositionRequest(std::shared_ptr<av::AsynchronousVideoCompositionRequest> request) override
    {
        // A request must be finished on every path, so an instruction of another type ends in an
        // error and not in a silent return.
        const auto* instruction = dynamic_cast<const RenderInstruction*>(request->videoCompositionInstruction().get());
        if (!instruction)
            return request->finishWithError({"IndexCompositor", 1});
        // A layer without a track and a track that delivered nothing both give 255, so a test
        // can't tell them apart. The index is kept in one byte, so sources need fewer than 255
        // frames.
        auto index = [&](std::optional<std::int32_t> track) -> std::uint8_t {
            if (!track)
                return 255;
            image::PixelBuffer source = request->sourceFrameByTrackID(*track);
            return source ? std::uint8_t(fx::indexOfLuma(lumaOf(source))) : 255;
        };
        const auto& layers = instruction->layers();
        // Takes the smallest track number whatever order the overlays come in: of tracks 1000 and
        // 1001 it reports 1000. Overlays without a source track are passed over.
        std::optional<std::int32_t> overlay;
        for (const auto& [id, layer] : instruction->overlays())
            if (auto track = layer.sourceTrack(); track && (!overlay || *track < *overlay))
                overlay = track;
        // In the byte order of bgra8: blue, green, red, then opaque alpha. composedFrames relies
        // on this order.
        const std::uint8_t pixel[4] = {index(layers.size() > 0 ? layers[0].sourceTrack() : std::nullopt),
                                       index(layers.size() > 1 ? layers[1].sourceTrack() : std::nullopt),
                                       index(overlay), 255};
        image::PixelBuffer out = request->renderContext().newPixelBuffer();
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                std::copy(pixel, pixel + 4, out.row(0, y) + 4 * x);
        request->finishWithComposedVideoFrame(out);
    }
    // Each request is finished before startVideoCompositionRequest returns, so none is left to
    // cancel.
    void cancelAllPendingVideoCompositionRequests() override {}
};

// The built movie with the stand-in compositor.
inline BuiltComposition withIndexCompositor(BuiltComposition built)
{
    // Changes a copy, because the video composition is shared with the caller's build, which must
    // keep its own compositor. The build must have a video composition, as it is dereferenced
    // here.
    auto video = std::make_shared<av::MutableVideoComposition>(*built.videoComposition);
    video->customVideoCompositorFactory = [] { return std::make_shared<IndexCompositor>(); };
    built.videoComposition = video;
    return built;
}

struct Shown {
    // The defaults equal the compositor's mark for no frame, so a Shown left unset compares equal
    // to a frame nothing arrived for.
    int first = 255, second = 255, overlay = 255;
    bool operator==(const Shown&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    return out << "(" << s.first << ", " << s.second << ", " << s.overlay << ")";
}

// Every composed frame, read as an export reads it.
inline std::vector<Shown> composedFrames(const BuiltComposition& built)
{
    std::vector<Shown> frames;
    auto reader = av::AssetReader::make(built.composition);
    reader->setTimeRange({Time::zero(), built.duration});
    auto output = reader->addOutput(
        av::AssetReaderOutput::videoComposition(built.composition, built.videoComposition, image::PixelFormat::bgra8));
    // A reader that can't start gives an empty list, and one that stops early a short one. Callers
    // therefore check the number of frames before they index into it.
    if (!output || !reader->startReading())
        return frames;
    while (auto frame = (*output)->copyNextVideoFrame()) {
        // The compositor fills the whole frame with one value, so the centre pixel stands for all
        // of it. The bytes p[0], p[1] and p[2] are blue, green and red: first, second and overlay.
        const std::uint8_t* p = frame->buffer.row(0, frame->buffer.height() / 2) + 4 * (frame->buffer.width() / 2);
        frames.push_back({p[0], p[1], p[2]});
    }
    return frames;
}

// The fields down to bitRate, and durationSamples, are what the file states. The other counts and
// the lumas come from decoding, and stay empty for a stream that has no working decoder.
struct StreamProbe {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::string codec;
    int profile = 0;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    int width = 0, height = 0;
    int sampleRate = 0, channels = 0;
    std::int64_t bitRate = 0;
    std::int64_t decodedSamples = 0; // audio: samples decoded, encoder padding included
    std::int64_t durationSamples = 0; // audio: the track's length after its edit list, in samples
    int decodedFrames = 0;           // video
    std::vector<double> lumas;       // video: mean 8-bit luma code of each frame's middle
};

struct FileProbe {
    std::string format;
    std::string brand; // the file type box's major brand
    std::vector<StreamProbe> streams;
    // The first stream of that type, or null. It points into `streams`, so it is valid only as
    // long as this FileProbe is.
    const StreamProbe* stream(AVMediaType type) const
    {
        for (const auto& s : streams)
            if (s.type == type)
                return &s;
        return nullptr;
    }
};

// Opens a written file with FFmpeg and decodes every stream.
inline FileProbe probe(const std::string& path)
{
    FileProbe result;
    AVFormatContext* format = nullptr;
    // A file that won't open gives an empty result, with no streams, and nothing needs freeing:
    // FFmpeg frees the context itself when opening fails.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return result;
    avformat_find_stream_info(format, nullptr);
    result.format = format->iformat->name;
    if (const AVDictionaryEntry* brand = av_dict_get(format->metadata, "major_brand", nullptr, 0))
        result.brand = brand->value;
    // Runs parallel to result.streams. A stream that can't be decoded keeps a null entry, so that
    // a packet's stream index fits both lists.
    std::vector<AVCodecContext*> decoders;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        StreamProbe s;
        s.type = par->codec_type;
        s.codec = avcodec_get_name(par->codec_id);
        s.profile = par->profile;
        s.primaries = par->color_primaries;
        s.transfer = par->color_trc;
        s.range = par->color_range;
        s.matrix = par->color_space;
        s.width = par->width;
        s.height = par->height;
        s.sampleRate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        s.bitRate = par->bit_rate;
        // Converts the length from the stream's time base to samples: 1000 units of 1/1000 s at
        // 48000 Hz become 48000. An unknown duration is negative in FFmpeg and leaves 0.
        if (par->sample_rate > 0 && format->streams[i]->duration > 0)
            s.durationSamples = av_rescale_q(format->streams[i]->duration, format->streams[i]->time_base, AVRational{1, par->sample_rate});
        result.streams.push_back(s);
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (context && (avcodec_parameters_to_context(context, par) < 0 || avcodec_open2(context, codec, nullptr) < 0))
            avcodec_free_context(&context);
        decoders.push_back(context);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every picture or block of sound the decoder has ready. It runs after each packet
    // because a decoder whose output isn't collected stops accepting input.
    auto drain = [&](std::size_t i) {
        while (avcodec_receive_frame(decoders[i], frame) == 0) {
            if (result.streams[i].type == AVMEDIA_TYPE_AUDIO)
                result.streams[i].decodedSamples += frame->nb_samples;
            else {
                ++result.streams[i].decodedFrames;
                double sum = 0;
                int count = 0;
                // Brings 10-bit samples, stored two bytes each, to 8-bit codes: 940 >> 2 = 235.
                // Other formats are read as one byte a sample, so another deep format would need
                // its own case here.
                const int shift = frame->format == AV_PIX_FMT_YUV420P10LE ? 2 : 0;
                for (int y = frame->height / 4; y < frame->height * 3 / 4; ++y)
                    for (int x = frame->width / 4; x < frame->width * 3 / 4; ++x, ++count)
                        sum += shift ? double(reinterpret_cast<const std::uint16_t*>(frame->data[0] + y * frame->linesize[0])[x] >> shift)
                                     : double(frame->data[0][y * frame->linesize[0] + x]);
                result.streams[i].lumas.push_back(count ? sum / count : 0);
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        const auto i = std::size_t(packet->stream_index);
        // The size check is needed because FFmpeg may find further streams while reading, after
        // the decoders were made. Packets that are refused or have no decoder are skipped but
        // still released below.
        if (i < decoders.size() && decoders[i] && avcodec_send_packet(decoders[i], packet) >= 0)
            drain(i);
        av_packet_unref(packet);
    }
    for (std::size_t i = 0; i < decoders.size(); ++i)
        if (decoders[i]) {
            // An empty packet tells the decoder that the input has ended. Decoders hold pictures
            // back to put them in order, so without this the last frames would be missing from the
            // counts and the lumas.
            avcodec_send_packet(decoders[i], nullptr);
            drain(i);
            avcodec_free_context(&decoders[i]);
        }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return result;
}

} // namespace ravelmoss::pipelinetest
