#include "platform/av/AssetWriter.h"

#include "platform/av/AssetWriterPixels.h"
#include "platform/av/internal/FFmpegSupport.h"
#include "platform/foundation/MediaBudget.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/image/ImageContext.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace ravelmoss::av {

std::string_view describe(AssetWriterError error)
{
    switch (error) {
    case AssetWriterError::destinationUnwritable:
        return "The movie couldn't be saved because its folder can't be written to.";
    case AssetWriterError::diskFull: return "The movie couldn't be saved because the disk is full.";
    case AssetWriterError::unsupportedSetting: return "The movie couldn't be saved with these settings.";
    case AssetWriterError::writeFailed: return "The movie couldn't be written.";
    case AssetWriterError::cancelled: return "Writing the movie was cancelled.";
    }
    return "The movie couldn't be written.";
}

namespace {

using image::PixelBuffer;
using image::PixelFormat;

// An input that has run this far ahead of the slowest other input waits, so
// the muxer's interleaving queue stays short.
constexpr double kInterleaveWindow = 1.0;
// The x264 and x265 presets: a balance of export time and quality.
constexpr const char* kH264Preset = "medium";
constexpr const char* kHEVCPreset = "fast";

struct FormatFree {
    void operator()(AVFormatContext* c) const
    {
        if (c && c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

bool isRGB(PixelFormat f)
{
    return f == PixelFormat::bgra8 || f == PixelFormat::rgba8 || f == PixelFormat::rgbaHalf ||
           f == PixelFormat::rgbaFloat;
}

// Threads of the CPU conversion: the encoder's own threads wait on it.
int conversionThreads() { return std::clamp(foundation::MediaBudget::shared().cores / 2, 2, 8); }

// Semi-planar GPU output (one interleaved Cb, Cr plane) to the planar layout
// the encoders take; 10-bit samples move from the high bits to the low ones.
void unpackSemiPlanar(const PixelBuffer& in, AVFrame* out)
{
    const bool ten = in.format() == PixelFormat::p010;
    const int w = in.width(), h = in.height();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = in.row(0, y);
        uint8_t* o = out->data[0] + ptrdiff_t(y) * out->linesize[0];
        if (!ten) {
            std::memcpy(o, row, size_t(w));
            continue;
        }
        const auto* r16 = reinterpret_cast<const uint16_t*>(row);
        auto* o16 = reinterpret_cast<uint16_t*>(o);
        for (int x = 0; x < w; ++x)
            o16[x] = uint16_t(r16[x] >> 6);
    }
    const int cw = in.planeWidth(1), ch = in.planeHeight(1);
    for (int y = 0; y < ch; ++y) {
        const uint8_t* row = in.row(1, y);
        uint8_t* cb = out->data[1] + ptrdiff_t(y) * out->linesize[1];
        uint8_t* cr = out->data[2] + ptrdiff_t(y) * out->linesize[2];
        if (!ten) {
            for (int x = 0; x < cw; ++x) {
                cb[x] = row[2 * x];
                cr[x] = row[2 * x + 1];
            }
            continue;
        }
        const auto* r16 = reinterpret_cast<const uint16_t*>(row);
        auto* cb16 = reinterpret_cast<uint16_t*>(cb);
        auto* cr16 = reinterpret_cast<uint16_t*>(cr);
        for (int x = 0; x < cw; ++x) {
            cb16[x] = uint16_t(r16[2 * x] >> 6);
            cr16[x] = uint16_t(r16[2 * x + 1] >> 6);
        }
    }
}

AssetWriterError errorOfErrno(int e)
{
    switch (e) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return AssetWriterError::diskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EISDIR: return AssetWriterError::destinationUnwritable;
    default: return AssetWriterError::writeFailed;
    }
}

AssetWriterError errorOfAV(int code)
{
    if (code < 0 && code > -4096)
        return errorOfErrno(AVUNERROR(code));
    return AssetWriterError::writeFailed;
}

AVColorPrimaries avPrimaries(image::ColorPrimaries p)
{
    switch (p) {
    case image::ColorPrimaries::bt709: return AVCOL_PRI_BT709;
    case image::ColorPrimaries::bt601: return AVCOL_PRI_SMPTE170M;
    case image::ColorPrimaries::bt2020: return AVCOL_PRI_BT2020;
    case image::ColorPrimaries::displayP3: return AVCOL_PRI_SMPTE432;
    case image::ColorPrimaries::unspecified: break;
    }
    return AVCOL_PRI_UNSPECIFIED;
}

AVColorTransferCharacteristic avTransfer(image::TransferFunction t)
{
    switch (t) {
    case image::TransferFunction::bt709: return AVCOL_TRC_BT709;
    case image::TransferFunction::srgb: return AVCOL_TRC_IEC61966_2_1;
    case image::TransferFunction::linear: return AVCOL_TRC_LINEAR;
    case image::TransferFunction::hlg: return AVCOL_TRC_ARIB_STD_B67;
    case image::TransferFunction::pq: return AVCOL_TRC_SMPTE2084;
    case image::TransferFunction::unspecified: break;
    }
    return AVCOL_TRC_UNSPECIFIED;
}

AVColorSpace avMatrix(image::YCbCrMatrix m)
{
    switch (m) {
    case image::YCbCrMatrix::bt709: return AVCOL_SPC_BT709;
    case image::YCbCrMatrix::bt601: return AVCOL_SPC_SMPTE170M;
    case image::YCbCrMatrix::bt2020: return AVCOL_SPC_BT2020_NCL;
    case image::YCbCrMatrix::unspecified: break;
    }
    return AVCOL_SPC_UNSPECIFIED;
}

} // namespace

struct AssetWriter::State {
    std::string path;
    FileType type = FileType::quickTimeMovie;
    std::vector<std::unique_ptr<AssetWriterInput>> inputs;

    // The muxer and the temporary file: used under muxLock only.
    std::mutex muxLock;
    std::unique_ptr<AVFormatContext, FormatFree> format;
    std::string temporaryPath;

    // Status and the pumps' wake-ups.
    mutable std::mutex stateLock;
    std::condition_variable changed;
    AssetWriterStatus status = AssetWriterStatus::unknown;
    std::optional<AssetWriterError> error;
    bool committing = false;
    // Readable without the lock: appends check them before every picture.
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};

    Time sessionStart = Time::zero();
    std::optional<Time> sessionEnd;

    void notify()
    {
        { std::lock_guard lock(stateLock); }
        changed.notify_all();
    }

    // Stops writing with an error; the temporary file is removed by whoever
    // ends the write (finishWriting, cancelWriting or the destructor).
    void failWith(AssetWriterError e)
    {
        {
            std::lock_guard lock(stateLock);
            if (status == AssetWriterStatus::writing || status == AssetWriterStatus::unknown) {
                status = AssetWriterStatus::failed;
                error = e;
            }
            stopped = true;
        }
        changed.notify_all();
    }

    // Writes one encoded packet; any thread holding its input's lock.
    bool write(AVPacket* packet)
    {
        std::lock_guard lock(muxLock);
        if (!format || stopped)
            return false;
        int rc = av_interleaved_write_frame(format.get(), packet);
        if (rc < 0 || (format->pb && format->pb->error < 0)) {
            failWith(errorOfAV(rc < 0 ? rc : format->pb->error));
            return false;
        }
        return true;
    }

    // Closes and removes the temporary file. Takes every input's lock, so no
    // encoder is writing meanwhile.
    void discard();
};

struct AssetWriterInput::State {
    AssetWriter::State* writer = nullptr;
    bool video = true;
    VideoSettings videoSettings;
    AudioSettings audioSettings;

    std::mutex lock; // encoding state below
    std::unique_ptr<AVCodecContext, CodecFree> codec;
    AVStream* stream = nullptr;
    std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};

    // Video: the last picture waits for the next to learn its duration,
    // and is converted meanwhile (see convertAhead).
    AVPixelFormat encoderFormat = AV_PIX_FMT_YUV420P;
    struct Held {
        std::future<Frame> frame;
        int64_t pts = 0;
    };
    std::optional<Held> held;
    int64_t lastPts = std::numeric_limits<int64_t>::min();
    // Used on the conversion queue only.
    pixels::PixelConverter converter{conversionThreads()};
    image::ImageContext gpuContext{image::ImageContext::Options{gpu::Lane::exporting, 8192.0 * 8192.0}};
    bool gpuFailed = false;
    // Left to itself the writer times both paths on its first pictures: the
    // CPU's first, while a tiny picture compiles the GPU's programs aside.
    static constexpr int kCPUTrials = 3; // the first pays for setting up: not counted
    int cpuTrials = 0;
    double cpuSeconds = 0;
    int gpuTrials = 0;
    bool gpuWarm = false;
    std::optional<bool> gpuChosen;
    // Declared after the context it renders with: joined before it goes.
    std::future<bool> gpuWarmUp;
    std::map<int64_t, int64_t> durations;

    // Audio: samples gather in a FIFO until a whole AAC frame is there.
    std::unique_ptr<AVAudioFifo, FifoFree> fifo;
    int64_t nextSample = 0;   // session-relative frame of the next sample in
    int64_t encodedSamples = 0;

    std::atomic<double> position{0.0}; // seconds of the session written so far
    std::atomic<bool> finished{false};
    std::atomic<int64_t> appends{0};
    bool drained = false;

    // Conversions of pictures, one ahead of the encoder. Destroyed before the
    // converters it uses, after the pump that feeds it.
    std::unique_ptr<foundation::SerialQueue> conversions;
    // Declared last: destroyed first, so the pump ends before the state it uses.
    std::unique_ptr<foundation::SerialQueue> queue;

    bool readyLocked() const
    {
        if (writer->stopped)
            return true;
        if (finished || writer->status != AssetWriterStatus::writing)
            return false;
        double mine = position;
        for (const auto& other : writer->inputs) {
            const State& o = *other->state_;
            if (&o == this || o.finished)
                continue;
            if (o.position + kInterleaveWindow < mine)
                return false;
        }
        return true;
    }

    void advance(double seconds)
    {
        position = seconds;
        ++appends;
        writer->notify();
    }

    // Sends a frame (or the end) to the encoder and writes what comes out.
    bool encode(AVFrame* frame)
    {
        int rc = avcodec_send_frame(codec.get(), frame);
        if (rc < 0 && rc != AVERROR_EOF) {
            writer->failWith(AssetWriterError::writeFailed);
            return false;
        }
        for (;;) {
            rc = avcodec_receive_packet(codec.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                writer->failWith(AssetWriterError::writeFailed);
                return false;
            }
            if (video) {
                auto d = durations.find(packet->pts);
                if (d != durations.end()) {
                    packet->duration = d->second;
                    durations.erase(d);
                }
            }
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            bool written = writer->write(packet.get());
            av_packet_unref(packet.get());
            if (!written)
                return false;
        }
    }

    // A frame of the encoder's format and size, its planes allocated.
    Frame blankFrame() const
    {
        Frame frame(av_frame_alloc());
        if (!frame)
            return nullptr;
        frame->format = encoderFormat;
        frame->width = codec->width;
        frame->height = codec->height;
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            return nullptr;
        return frame;
    }

    // The picture in the encoder's format, when that takes no real work: the
    // picture itself when it already is in it, a grey matte filled in. None
    // when the picture needs converting (convertSlowly).
    std::optional<Frame> convertAtOnce(const PixelBuffer& picture)
    {
        const int width = codec->width;
        const int height = codec->height;
        const PixelFormat format = picture.format();
        AVPixelFormat source = pixels::avPixelFormat(format);
        bool positiveStrides = true;
        for (int p = 0; p < picture.planeCount(); ++p)
            positiveStrides = positiveStrides && picture.stride(p) > 0;

        // Passed to the encoder as it is when nothing needs converting: the
        // same layout and size, and limited range (which the file states).
        if (source == encoderFormat && picture.width() == width && picture.height() == height && positiveStrides &&
            picture.tags().range != image::ColorRange::full) {
            Frame frame(av_frame_alloc());
            if (!frame)
                return Frame();
            frame->format = encoderFormat;
            frame->width = width;
            frame->height = height;
            for (int p = 0; p < picture.planeCount(); ++p) {
                frame->data[p] = picture.data(p);
                frame->linesize[p] = int(picture.stride(p));
            }
            auto* keep = new PixelBuffer(picture);
            frame->buf[0] = av_buffer_create(
                picture.data(0), 1, [](void* opaque, uint8_t*) { delete static_cast<PixelBuffer*>(opaque); }, keep,
                AV_BUFFER_FLAG_READONLY);
            if (!frame->buf[0]) {
                delete keep;
                return Frame();
            }
            return frame;
        }

        if (format == PixelFormat::grey8 && encoderFormat == AV_PIX_FMT_YUV420P && picture.width() == width &&
            picture.height() == height) {
            Frame frame = blankFrame();
            if (!frame)
                return Frame();
            // A matte: grey codes in limited-range luma, neutral chroma, so
            // that the reader gets the same grey back.
            for (int y = 0; y < height; ++y) {
                const uint8_t* in = picture.row(0, y);
                uint8_t* out = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
                for (int x = 0; x < width; ++x)
                    out[x] = uint8_t(16 + (int(in[x]) * 219 + 127) / 255);
            }
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < (height + 1) / 2; ++y)
                    std::memset(frame->data[p] + ptrdiff_t(y) * frame->linesize[p], 128, size_t((width + 1) / 2));
            return frame;
        }
        return std::nullopt;
    }

    enum class GPUConversion { done, failed };

    // Whether the GPU output makes what the file asks for: the sRGB curve and
    // the BT.709 matrix for SDR, HLG and the BT.2020 matrix for HLG, limited
    // range, at the picture's own size. Not for another matrix, PQ or scaling.
    bool gpuCanConvert(const PixelBuffer& picture) const
    {
        if (gpuFailed || !isRGB(picture.format()))
            return false;
        const auto& tags = videoSettings.colorProperties;
        const bool hlg = tags && tags->transfer == image::TransferFunction::hlg;
        if (tags && (tags->transfer == image::TransferFunction::pq ||
                     tags->matrix != (hlg ? image::YCbCrMatrix::bt2020 : image::YCbCrMatrix::bt709)))
            return false;
        return picture.width() == codec->width && picture.height() == codec->height;
    }

    // RGB to YCbCr on the GPU: the image framework decodes the picture by its
    // tags and encodes it for the file. Conversion queue.
    GPUConversion convertOnGPU(const PixelBuffer& picture, AVFrame* frame)
    {
        const auto& tags = videoSettings.colorProperties;
        const bool hlg = tags && tags->transfer == image::TransferFunction::hlg;
        const bool ten = encoderFormat == AV_PIX_FMT_YUV420P10LE;
        auto rendered = gpuContext.render(image::Image::fromPixelBuffer(picture),
                                          ravelmoss::Rect{0, 0, double(picture.width()), double(picture.height())},
                                          ten ? PixelFormat::p010 : PixelFormat::nv12,
                                          hlg ? image::OutputColorSpace::hlg : image::OutputColorSpace::sRGB);
        if (!rendered) {
            // A kernel that didn't compile, no device: it stays so for this
            // write, and the CPU takes over.
            gpuFailed = true;
            return GPUConversion::failed;
        }
        unpackSemiPlanar(*rendered, frame);
        return GPUConversion::done;
    }

    // Compiles the GPU conversion's programs for pictures like this one, on
    // a thread of its own, so that the CPU converts meanwhile.
    void warmUpGPU(const PixelBuffer& picture)
    {
        auto tiny = PixelBuffer::allocate(16, 16, picture.format(), picture.tags());
        if (!tiny)
            return;
        for (int y = 0; y < 16; ++y)
            std::memset(tiny.row(0, y), 0, size_t(tiny.bytesPerSample(0)) * 16);
        const auto& tags = videoSettings.colorProperties;
        const bool hlg = tags && tags->transfer == image::TransferFunction::hlg;
        const PixelFormat format = encoderFormat == AV_PIX_FMT_YUV420P10LE ? PixelFormat::p010 : PixelFormat::nv12;
        gpuWarmUp = std::async(std::launch::async, [this, tiny, format, hlg] {
            return gpuContext
                .render(image::Image::fromPixelBuffer(tiny), ravelmoss::Rect{0, 0, 16, 16}, format,
                        hlg ? image::OutputColorSpace::hlg : image::OutputColorSpace::sRGB)
                .ok();
        });
    }

    // Which path converts a picture the GPU can convert. Left to itself, the
    // writer keeps the faster on this machine: a GPU is far faster than
    // swscale, while a software renderer (llvmpipe) is slower than swscale's
    // threads, as both take the cores the encoder needs.
    bool gpuForNextPicture(const PixelBuffer& picture)
    {
        switch (pixels::rgbConversion()) {
        case pixels::RGBConversion::gpu: return true;
        case pixels::RGBConversion::cpu: return false;
        case pixels::RGBConversion::automatic: break;
        }
        if (gpuChosen)
            return *gpuChosen;
        if (gpuWarm)
            return true;
        if (!gpuWarmUp.valid())
            warmUpGPU(picture);
        if (cpuTrials < kCPUTrials || !gpuWarmUp.valid() ||
            gpuWarmUp.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
        if (!gpuWarmUp.get()) {
            gpuFailed = true;
            gpuChosen = false;
            return false;
        }
        gpuWarm = true;
        return true;
    }

    // Conversion queue.
    Frame convertSlowly(const PixelBuffer& picture)
    {
        Frame frame = blankFrame();
        if (!frame)
            return nullptr;
        const bool timed = pixels::rgbConversion() == pixels::RGBConversion::automatic && !gpuChosen;
        const auto began = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
        if (gpuCanConvert(picture) && gpuForNextPicture(picture)) {
            if (convertOnGPU(picture, frame.get()) == GPUConversion::done) {
                // The GPU's first full-size picture sets up its textures: the
                // second is timed against the CPU's.
                if (timed && gpuTrials++ > 0)
                    gpuChosen = elapsed() * (kCPUTrials - 1) < cpuSeconds;
                return frame;
            }
            // Asked for the GPU by name (tests, benchmarks): no fallback
            // that would hide the failure.
            if (pixels::rgbConversion() == pixels::RGBConversion::gpu)
                return nullptr;
            gpuChosen = false;
        }
        // RGB to YCbCr with the matrix the file is tagged with, BT.709 when
        // untagged. YCbCr sources keep their own matrix (their tags pass
        // through to the file).
        const auto& tags = videoSettings.colorProperties;
        image::YCbCrMatrix target = tags ? tags->matrix : image::YCbCrMatrix::bt709;
        if (!converter.convert(picture, encoderFormat, codec->width, codec->height, target, frame->data,
                               frame->linesize, tags ? tags->transfer : image::TransferFunction::unspecified))
            return nullptr;
        if (timed && gpuCanConvert(picture) && cpuTrials < kCPUTrials) {
            if (cpuTrials > 0)
                cpuSeconds += elapsed();
            ++cpuTrials;
        }
        return frame;
    }

    // The picture in the encoder's format. What needs converting is converted
    // on the conversion queue while the encoder takes the picture before it,
    // so the pump's thread waits for neither; the frame is null when the
    // picture couldn't be converted.
    std::future<Frame> convertAhead(const PixelBuffer& picture)
    {
        if (auto now = convertAtOnce(picture)) {
            std::promise<Frame> ready;
            ready.set_value(std::move(*now));
            return ready.get_future();
        }
        auto promise = std::make_shared<std::promise<Frame>>();
        auto future = promise->get_future();
        if (!conversions)
            conversions = std::make_unique<foundation::SerialQueue>("AssetWriter.convert");
        conversions->async([this, picture, promise] { promise->set_value(convertSlowly(picture)); });
        return future;
    }

    int64_t frameDuration() const
    {
        int fps = videoSettings.expectedSourceFrameRate > 0 ? videoSettings.expectedSourceFrameRate : 30;
        return std::max<int64_t>(1, codec->time_base.den / (int64_t(codec->time_base.num) * fps));
    }

    bool sendHeld(int64_t nextPts)
    {
        if (!held)
            return true;
        const int64_t pts = held->pts;
        Frame frame = held->frame.get();
        held.reset();
        if (!frame) {
            writer->failWith(AssetWriterError::unsupportedSetting);
            return false;
        }
        frame->pts = pts;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        durations[pts] = std::max<int64_t>(1, nextPts - pts);
        return encode(frame.get());
    }

    bool encodeAudioFrames(bool final)
    {
        const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (final && av_audio_fifo_size(fifo.get()) > 0)) {
            int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            Frame frame(av_frame_alloc());
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
            frame->nb_samples = n;
            if (av_frame_get_buffer(frame.get(), 0) < 0 ||
                av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->data), n) != n) {
                writer->failWith(AssetWriterError::writeFailed);
                return false;
            }
            frame->pts = encodedSamples;
            encodedSamples += n;
            if (!encode(frame.get()))
                return false;
        }
        return true;
    }

    bool appendPlanar(const std::vector<std::vector<float>>& planes, int64_t frames)
    {
        void* data[2] = {};
        for (size_t c = 0; c < planes.size(); ++c)
            data[c] = const_cast<float*>(planes[c].data());
        if (av_audio_fifo_write(fifo.get(), data, int(frames)) != int(frames)) {
            writer->failWith(AssetWriterError::writeFailed);
            return false;
        }
        nextSample += frames;
        return encodeAudioFrames(false);
    }

    bool appendSamples(std::span<const float> interleaved, int channels, int64_t start)
    {
        std::lock_guard guard(lock);
        if (writer->stopped || finished)
            return false;
        const int trackChannels = audioSettings.channels;
        std::vector<float> converted;
        if (channels != trackChannels) {
            converted = convertChannels(interleaved, channels, trackChannels);
            interleaved = converted;
        }
        int64_t frames = int64_t(interleaved.size()) / trackChannels;
        start -= writer->sessionStart.convertScale(kAudioSampleRate).value();
        // Samples before what is written already (or before the session)
        // are dropped; a gap is filled with silence.
        int64_t skip = std::max<int64_t>(0, nextSample - start);
        if (skip >= frames)
            return true;
        if (start > nextSample) {
            int64_t gap = start - nextSample;
            std::vector<std::vector<float>> silence(size_t(trackChannels), std::vector<float>(size_t(gap), 0.0f));
            if (!appendPlanar(silence, gap))
                return false;
        }
        std::vector<std::vector<float>> planes(size_t(trackChannels), std::vector<float>(size_t(frames - skip)));
        for (int64_t f = skip; f < frames; ++f)
            for (int c = 0; c < trackChannels; ++c)
                planes[size_t(c)][size_t(f - skip)] = interleaved[size_t(f * trackChannels + c)];
        if (!appendPlanar(planes, frames - skip))
            return false;
        advance(double(nextSample) / kAudioSampleRate);
        return true;
    }

    // Drains the encoder at the end of the file; holds `lock`.
    bool drain()
    {
        if (drained)
            return true;
        drained = true;
        if (video) {
            int64_t endPts = lastPts == std::numeric_limits<int64_t>::min() ? 0 : lastPts + frameDuration();
            if (writer->sessionEnd && held) {
                Time end = *writer->sessionEnd - writer->sessionStart;
                int64_t ticks = end.convertScale(codec->time_base.den).value();
                if (ticks > held->pts)
                    endPts = ticks;
            }
            if (!sendHeld(endPts))
                return false;
        } else if (!encodeAudioFrames(true)) {
            return false;
        }
        return encode(nullptr);
    }
};

void AssetWriter::State::discard()
{
    std::vector<std::unique_lock<std::mutex>> held;
    for (auto& input : inputs)
        held.emplace_back(input->state_->lock);
    std::lock_guard lock(muxLock);
    format.reset();
    if (!temporaryPath.empty()) {
        ::unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
}

AssetWriterInput::AssetWriterInput(std::unique_ptr<State> state) : state_(std::move(state)) {}
AssetWriterInput::~AssetWriterInput() = default;

bool AssetWriterInput::isVideo() const { return state_->video; }

bool AssetWriterInput::isReadyForMoreMediaData() const
{
    std::lock_guard lock(state_->writer->stateLock);
    return state_->readyLocked();
}

bool AssetWriterInput::append(const image::PixelBuffer& picture, const Time& presentationTime)
{
    State& s = *state_;
    if (!s.video || !picture || !presentationTime.isNumeric())
        return false;
    std::lock_guard guard(s.lock);
    if (s.writer->stopped || s.finished || !s.writer->started)
        return false;
    Time relative = presentationTime - s.writer->sessionStart;
    if (relative < Time::zero())
        return true; // before the session: not part of the file
    int64_t pts = relative.convertScale(s.codec->time_base.den).value();
    if (pts <= s.lastPts)
        return false; // pictures must come in presentation order
    // This picture converts while the one before it is encoded; a picture
    // that can't be converted stops the writer at the next append or at the
    // end, one picture late.
    auto frame = s.convertAhead(picture);
    if (frame.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        // Converted at once: a failure shows now.
        Frame now = frame.get();
        if (!now) {
            s.writer->failWith(AssetWriterError::unsupportedSetting);
            return false;
        }
        std::promise<Frame> ready;
        ready.set_value(std::move(now));
        frame = ready.get_future();
    }
    if (!s.sendHeld(pts))
        return false;
    s.held = AssetWriterInput::State::Held{std::move(frame), pts};
    s.lastPts = pts;
    s.advance(relative.seconds());
    return true;
}

bool AssetWriterInput::append(const AudioBuffer& buffer)
{
    if (state_->video || buffer.channels < 1 || buffer.channels > 2)
        return false;
    return state_->appendSamples(buffer.samples, buffer.channels, buffer.start);
}

bool AssetWriterInput::append(std::span<const int16_t> interleaved, int channels, int64_t startFrame)
{
    if (state_->video || channels < 1 || channels > 2)
        return false;
    auto samples = toFloat(interleaved);
    return state_->appendSamples(samples, channels, startFrame);
}

void AssetWriterInput::markAsFinished()
{
    state_->finished = true;
    state_->writer->notify();
}

void AssetWriterInput::requestMediaDataWhenReady(const std::string& label, std::function<void()> pull)
{
    State& s = *state_;
    if (s.queue)
        return; // one pump per input
    s.queue = std::make_unique<foundation::SerialQueue>(label);
    s.queue->async([&s, pull = std::move(pull)] {
        AssetWriter::State& w = *s.writer;
        for (;;) {
            {
                std::unique_lock lock(w.stateLock);
                w.changed.wait(lock, [&] { return s.finished || w.stopped || s.readyLocked(); });
            }
            if (s.finished && !w.stopped)
                return;
            bool stopped = w.stopped;
            int64_t before = s.appends;
            pull();
            if (stopped || s.finished)
                return;
            // A pull that appended nothing (its source had nothing yet) is
            // asked again shortly, not in a tight loop.
            if (s.appends == before) {
                std::unique_lock lock(w.stateLock);
                w.changed.wait_for(lock, std::chrono::milliseconds(2));
            }
        }
    });
}

AssetWriter::AssetWriter(std::shared_ptr<State> state) : state_(std::move(state)) {}

AssetWriter::~AssetWriter()
{
    if (status() == AssetWriterStatus::writing)
        cancelWriting();
    else if (status() == AssetWriterStatus::failed)
        state_->discard();
    // The pumps end now: the writer has stopped or every input finished.
    state_->stopped = true;
    state_->notify();
    for (auto& input : state_->inputs)
        input->state_->queue.reset();
}

Result<std::unique_ptr<AssetWriter>, AssetWriterError> AssetWriter::make(const std::string& path, FileType type)
{
    ffmpeg::initialise();
    if (path.empty())
        return fail(AssetWriterError::destinationUnwritable);
    auto state = std::make_shared<State>();
    state->path = path;
    state->type = type;
    return std::unique_ptr<AssetWriter>(new AssetWriter(std::move(state)));
}

const std::string& AssetWriter::path() const { return state_->path; }

AssetWriterStatus AssetWriter::status() const
{
    std::lock_guard lock(state_->stateLock);
    return state_->status;
}

std::optional<AssetWriterError> AssetWriter::error() const
{
    std::lock_guard lock(state_->stateLock);
    return state_->error;
}

Result<AssetWriterInput*, AssetWriterError> AssetWriter::addInput(const VideoSettings& settings)
{
    if (state_->status != AssetWriterStatus::unknown || state_->type == FileType::m4a)
        return fail(AssetWriterError::unsupportedSetting);
    // 4:2:0 needs even sizes; the encoders take nothing larger than 8K.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2 ||
        settings.width > 8192 || settings.height > 8192 || settings.averageBitRate < 0 ||
        settings.expectedSourceFrameRate < 0 || settings.expectedSourceFrameRate > 1000 ||
        settings.maxKeyFrameInterval < 0)
        return fail(AssetWriterError::unsupportedSetting);
    if (settings.profile) {
        bool h264 = *settings.profile == VideoProfile::h264High;
        if (h264 != (settings.codec == VideoCodec::h264))
            return fail(AssetWriterError::unsupportedSetting);
    }
    auto state = std::make_unique<AssetWriterInput::State>();
    state->writer = state_.get();
    state->video = true;
    state->videoSettings = settings;
    state_->inputs.push_back(std::unique_ptr<AssetWriterInput>(new AssetWriterInput(std::move(state))));
    return state_->inputs.back().get();
}

Result<AssetWriterInput*, AssetWriterError> AssetWriter::addInput(const AudioSettings& settings)
{
    if (state_->status != AssetWriterStatus::unknown)
        return fail(AssetWriterError::unsupportedSetting);
    if (settings.sampleRate != kAudioSampleRate || settings.channels < 1 || settings.channels > 2 ||
        settings.bitRate < 0 || settings.bitRate > 512000)
        return fail(AssetWriterError::unsupportedSetting);
    auto state = std::make_unique<AssetWriterInput::State>();
    state->writer = state_.get();
    state->video = false;
    state->audioSettings = settings;
    state_->inputs.push_back(std::unique_ptr<AssetWriterInput>(new AssetWriterInput(std::move(state))));
    return state_->inputs.back().get();
}

namespace {

// A libx264 or libx265 context set up (not opened) for the settings; null
// when this system's FFmpeg lacks the encoder.
AVCodecContext* videoEncoder(const VideoSettings& v, AVPixelFormat& encoderFormat)
{
    const bool hevc = v.codec == VideoCodec::hevc;
    const AVCodec* encoder = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (!encoder)
        return nullptr;
    VideoProfile profile = v.profile.value_or(hevc ? VideoProfile::hevcMain : VideoProfile::h264High);
    encoderFormat = profile == VideoProfile::hevcMain10 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    AVCodecContext* c = avcodec_alloc_context3(encoder);
    if (!c)
        return nullptr;
    const int fps = v.expectedSourceFrameRate > 0 ? v.expectedSourceFrameRate : 30;
    c->width = v.width;
    c->height = v.height;
    c->pix_fmt = encoderFormat;
    // A thousand ticks per expected frame keep NTSC rates (1001/30000) exact
    // and variable frame timing close enough.
    c->time_base = AVRational{1, fps * 1000};
    c->framerate = AVRational{fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    if (v.averageBitRate > 0)
        c->bit_rate = v.averageBitRate;
    if (v.maxKeyFrameInterval > 0)
        c->gop_size = v.maxKeyFrameInterval;
    c->thread_count = foundation::MediaBudget::shared().encodeThreads();
    c->color_range = AVCOL_RANGE_MPEG;
    if (v.colorProperties) {
        c->color_primaries = avPrimaries(v.colorProperties->primaries);
        c->color_trc = avTransfer(v.colorProperties->transfer);
        c->colorspace = avMatrix(v.colorProperties->matrix);
    }
    return c;
}

} // namespace

Result<Ok, AssetWriterError> AssetWriter::startWriting()
{
    State& s = *state_;
    {
        std::lock_guard lock(s.stateLock);
        if (s.status != AssetWriterStatus::unknown)
            return fail(s.error.value_or(AssetWriterError::writeFailed));
    }
    if (s.inputs.empty())
        return fail(AssetWriterError::unsupportedSetting);
    auto refuse = [&](AssetWriterError e) -> Result<Ok, AssetWriterError> {
        s.failWith(e);
        s.discard();
        return fail(e);
    };

    namespace fs = std::filesystem;
    fs::path destination(s.path);
    std::error_code ec;
    if (fs::is_directory(destination, ec))
        return refuse(AssetWriterError::destinationUnwritable);
    fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    // The temporary file sits beside the destination, so the final rename
    // stays on one file system and replaces the old file in one step.
    std::string pattern = (folder / ("." + destination.filename().string() + "-XXXXXX.writing")).string();
    int fd = mkstemps(pattern.data(), 8);
    if (fd < 0)
        return refuse(errorOfErrno(errno));
    ::close(fd);
    s.temporaryPath = pattern;

    const char* formatName = s.type == FileType::quickTimeMovie ? "mov" : s.type == FileType::mpeg4 ? "mp4" : "ipod";
    AVFormatContext* rawFormat = nullptr;
    if (avformat_alloc_output_context2(&rawFormat, nullptr, formatName, s.temporaryPath.c_str()) < 0 || !rawFormat)
        return refuse(AssetWriterError::writeFailed);
    s.format.reset(rawFormat);
    const bool globalHeader = rawFormat->oformat->flags & AVFMT_GLOBALHEADER;

    for (auto& input : s.inputs) {
        AssetWriterInput::State& in = *input->state_;
        AVCodecContext* c = nullptr;
        AVDictionary* options = nullptr;
        if (in.video) {
            const VideoSettings& v = in.videoSettings;
            c = videoEncoder(v, in.encoderFormat);
            in.codec.reset(c);
            if (!c)
                return refuse(AssetWriterError::unsupportedSetting);
            const bool hevc = v.codec == VideoCodec::hevc;
            VideoProfile profile = v.profile.value_or(hevc ? VideoProfile::hevcMain : VideoProfile::h264High);
            av_dict_set(&options, "preset", hevc ? kHEVCPreset : kH264Preset, 0);
            av_dict_set(&options, "profile",
                        profile == VideoProfile::h264High ? "high" : profile == VideoProfile::hevcMain ? "main" : "main10",
                        0);
            if (hevc)
                av_dict_set(&options, "x265-params", "log-level=error", 0);
        } else {
            const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
            if (!encoder)
                return refuse(AssetWriterError::unsupportedSetting);
            c = avcodec_alloc_context3(encoder);
            in.codec.reset(c);
            if (!c)
                return refuse(AssetWriterError::writeFailed);
            const AudioSettings& a = in.audioSettings;
            c->sample_fmt = AV_SAMPLE_FMT_FLTP;
            c->sample_rate = a.sampleRate;
            av_channel_layout_default(&c->ch_layout, a.channels);
            c->bit_rate = a.bitRate > 0 ? a.bitRate : 128000 * a.channels;
            c->time_base = AVRational{1, a.sampleRate};
            c->profile = FF_PROFILE_AAC_LOW;
        }
        if (globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int rc = avcodec_open2(c, c->codec, &options);
        av_dict_free(&options);
        if (rc < 0)
            return refuse(AssetWriterError::unsupportedSetting);
        AVStream* stream = avformat_new_stream(rawFormat, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, c) < 0)
            return refuse(AssetWriterError::writeFailed);
        stream->time_base = c->time_base;
        in.stream = stream;
        if (in.video) {
            if (in.videoSettings.codec == VideoCodec::hevc && s.type != FileType::m4a)
                stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1'); // the tag players expect in MP4 and MOV
            const AffineTransform& t = in.videoSettings.transform;
            if (t != AffineTransform{}) {
                auto* matrix = reinterpret_cast<int32_t*>(
                    av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
                if (!matrix)
                    return refuse(AssetWriterError::writeFailed);
                // The container's matrix: a, b, c, d and the translation in
                // 16.16 fixed point, the third column in 2.30.
                auto fixed = [](double v) { return int32_t(std::lround(v * 65536.0)); };
                int32_t values[9] = {fixed(t.a), fixed(t.b), 0, fixed(t.c), fixed(t.d), 0,
                                     fixed(t.tx), fixed(t.ty), 1 << 30};
                std::memcpy(matrix, values, sizeof values);
            }
        } else {
            in.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, in.audioSettings.channels, 4096));
            if (!in.fifo)
                return refuse(AssetWriterError::writeFailed);
        }
    }

    int rc = avio_open(&rawFormat->pb, s.temporaryPath.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return refuse(errorOfAV(rc));
    // One movie timescale that divides every track's: the edit lists (the
    // AAC priming skipped, a late first picture) are then exact to the
    // sample, not rounded to milliseconds.
    int64_t movieTimescale = 1;
    for (auto& input : s.inputs) {
        int64_t den = input->state_->codec->time_base.den;
        movieTimescale = movieTimescale / std::gcd(movieTimescale, den) * den;
    }
    AVDictionary* muxerOptions = nullptr;
    if (movieTimescale <= std::numeric_limits<int32_t>::max())
        av_dict_set_int(&muxerOptions, "movie_timescale", movieTimescale, 0);
    rc = avformat_write_header(rawFormat, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (rc < 0)
        return refuse(rc == AVERROR(EINVAL) ? AssetWriterError::unsupportedSetting : errorOfAV(rc));
    {
        std::lock_guard lock(s.stateLock);
        s.status = AssetWriterStatus::writing;
        s.started = true;
    }
    s.notify();
    return Ok{};
}

void AssetWriter::startSession(const Time& time)
{
    if (time.isNumeric())
        state_->sessionStart = time;
}

void AssetWriter::endSession(const Time& time)
{
    if (time.isNumeric())
        state_->sessionEnd = time;
}

Result<Ok, AssetWriterError> AssetWriter::finishWriting()
{
    State& s = *state_;
    auto stoppedError = [&]() -> Result<Ok, AssetWriterError> {
        s.discard();
        std::lock_guard lock(s.stateLock);
        return fail(s.error.value_or(AssetWriterError::writeFailed));
    };
    if (status() != AssetWriterStatus::writing)
        return stoppedError();
    for (auto& input : s.inputs) {
        AssetWriterInput::State& in = *input->state_;
        std::lock_guard guard(in.lock);
        in.finished = true;
        if (!s.stopped && !in.drain())
            break;
    }
    s.notify();
    if (s.stopped)
        return stoppedError();

    {
        std::lock_guard lock(s.muxLock);
        if (s.stopped || !s.format)
            return stoppedError();
        int rc = av_write_trailer(s.format.get());
        int ioError = s.format->pb ? s.format->pb->error : 0;
        int closed = avio_closep(&s.format->pb);
        if (rc < 0 || ioError < 0 || closed < 0) {
            s.failWith(errorOfAV(rc < 0 ? rc : ioError < 0 ? ioError : closed));
        } else {
            // On disk before it takes the name: a crash must not leave an
            // empty file where the old movie was.
            int fd = ::open(s.temporaryPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                if (::fsync(fd) != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EIO))
                    s.failWith(errorOfErrno(errno));
                ::close(fd);
            }
        }
    }
    {
        std::lock_guard lock(s.stateLock);
        if (s.status != AssetWriterStatus::writing) {
            // Cancelled or failed meanwhile.
        } else {
            s.committing = true;
        }
    }
    if (!s.committing)
        return stoppedError();
    if (std::rename(s.temporaryPath.c_str(), s.path.c_str()) != 0) {
        int e = errno;
        {
            std::lock_guard lock(s.stateLock);
            s.status = AssetWriterStatus::failed;
            s.error = errorOfErrno(e) == AssetWriterError::diskFull ? AssetWriterError::diskFull
                                                                     : AssetWriterError::destinationUnwritable;
            s.stopped = true;
        }
        s.changed.notify_all();
        return stoppedError();
    }
    {
        std::lock_guard lock(s.muxLock);
        s.temporaryPath.clear();
        s.format.reset();
    }
    {
        std::lock_guard lock(s.stateLock);
        s.status = AssetWriterStatus::completed;
    }
    s.changed.notify_all();
    return Ok{};
}

void AssetWriter::cancelWriting()
{
    State& s = *state_;
    {
        std::lock_guard lock(s.stateLock);
        if (s.committing || s.status == AssetWriterStatus::completed || s.status == AssetWriterStatus::cancelled)
            return;
        if (s.status != AssetWriterStatus::failed) {
            s.status = AssetWriterStatus::cancelled;
            s.error = AssetWriterError::cancelled;
        }
        s.stopped = true;
    }
    s.changed.notify_all();
    s.discard();
}

} // namespace ravelmoss::av
