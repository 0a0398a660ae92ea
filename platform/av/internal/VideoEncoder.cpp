#include "platform/av/internal/VideoEncoder.h"

#include "platform/av/internal/SemiPlanar.h"

#include "platform/foundation/MediaBudget.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace ravelmoss::av {
namespace {

using image::PixelBuffer;
using image::PixelFormat;

// The x264 and x265 presets: a balance of export time and quality.
constexpr const char* kH264Preset = "medium";
constexpr const char* kHEVCPreset = "fast";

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

VideoProfile profileOf(const VideoSettings& v)
{
    return v.profile.value_or(v.codec == VideoCodec::hevc ? VideoProfile::hevcMain : VideoProfile::h264High);
}

// x264 decides frame types and macroblock-tree weights on one lookahead
// thread, a frame at a time, ahead of all its frame threads: at 1080p with
// the medium preset that one thread needs some 9 ms a frame, which bounds a
// whole export on an idle machine however many cores encode. Left to itself
// x264 splits that work only past six frame threads a slice; half the cores
// keep it off the critical path.
int h264LookaheadThreads()
{
    return std::clamp(foundation::MediaBudget::shared().cores / 2, 1, 8);
}

EncoderPictureFormat pictureFormatOf(const VideoSettings& v)
{
    const AVPixelFormat format = profileOf(v) == VideoProfile::hevcMain10 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    return {format, v.width, v.height, v.colorProperties};
}

// x264 asks for transparent huge pages for its pictures and tables (about
// 1 GB at 1080p with the medium preset), all first touched as the encode
// starts. Where a fresh 2 MB page is slow to come by (on a virtual machine
// whose host takes free memory back, about 100 MB/s against over 2 GB/s for
// the same memory in 4 KB pages), faulting them in took a third of a short
// export's processor time, most of it on the thread that hands x264 its
// pictures. While an H.264 encoder is open the process takes ordinary
// pages; the flag is the whole process's, so the encoders count themselves.
std::mutex hugePagesLock;
int ordinaryPagesHolders = 0;
int hugePagesBefore = 0;

} // namespace

VideoEncoder::OrdinaryPages::OrdinaryPages()
{
    std::lock_guard guard(hugePagesLock);
    if (ordinaryPagesHolders++ == 0) {
        hugePagesBefore = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
        (void)prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    }
}

VideoEncoder::OrdinaryPages::~OrdinaryPages()
{
    std::lock_guard guard(hugePagesLock);
    // What the process asked for before (a child inherits the flag: the
    // process may have been started with it).
    if (--ordinaryPagesHolders == 0 && hugePagesBefore == 0)
        (void)prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
}

VideoEncoder::VideoEncoder(PacketSink& sink, const VideoSettings& settings)
    : Encoder(sink), settings_(settings), format_(pictureFormatOf(settings)), cpu_(format_),
      rgb_(PictureConverter::forRGB(settings.pictureConversion, format_, cpu_))
{
}

VideoEncoder::~VideoEncoder() = default;

Result<Ok, AssetWriterError> VideoEncoder::open(AVFormatContext* file, FileType type)
{
    const VideoSettings& v = settings_;
    const bool hevc = v.codec == VideoCodec::hevc;
    // Null when this system's FFmpeg lacks the encoder.
    const AVCodec* encoder = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (!encoder)
        return fail(AssetWriterError::unsupportedSetting);
    codec_.reset(avcodec_alloc_context3(encoder));
    if (!codec_)
        return fail(AssetWriterError::unsupportedSetting);
    AVCodecContext* c = codec_.get();
    const int fps = v.expectedSourceFrameRate > 0 ? v.expectedSourceFrameRate : 30;
    c->width = v.width;
    c->height = v.height;
    c->pix_fmt = format_.format;
    // A thousand ticks per expected frame keep NTSC rates (1001/30000) exact
    // and variable frame timing close enough.
    c->time_base = AVRational{1, fps * 1000};
    c->framerate = AVRational{fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    if (v.averageBitRate > 0)
        c->bit_rate = v.averageBitRate;
    if (v.maxKeyFrameInterval > 0)
        c->gop_size = v.maxKeyFrameInterval;
    // Left to itself x264 takes one and a half frame threads a core, each
    // with its own pictures: at 1080p that alone weighs 600 MB on eight
    // cores. Its lookahead threads are set apart below, so fewer frame
    // threads leave the lookahead as quick.
    c->thread_count = hevc ? foundation::MediaBudget::shared().encodeThreads()
                           : foundation::MediaBudget::shared().h264EncodeThreads(v.width, v.height);
    c->color_range = AVCOL_RANGE_MPEG;
    if (v.colorProperties) {
        c->color_primaries = avPrimaries(v.colorProperties->primaries);
        c->color_trc = avTransfer(v.colorProperties->transfer);
        c->colorspace = avMatrix(v.colorProperties->matrix);
    }

    const VideoProfile profile = profileOf(v);
    if (!hevc)
        ordinaryPages_.emplace();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", hevc ? kHEVCPreset : kH264Preset, 0);
    av_dict_set(&options, "profile",
                profile == VideoProfile::h264High ? "high" : profile == VideoProfile::hevcMain ? "main" : "main10", 0);
    if (hevc)
        av_dict_set(&options, "x265-params", "log-level=error", 0);
    else
        av_dict_set(&options, "x264-params", ("lookahead-threads=" + std::to_string(h264LookaheadThreads())).c_str(), 0);
    auto opened = openStream(file, &options);
    av_dict_free(&options);
    if (!opened)
        return opened;

    if (hevc && type != FileType::m4a)
        stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1'); // the tag players expect in MP4 and MOV
    const AffineTransform& t = v.transform;
    if (t != AffineTransform{}) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (!matrix)
            return fail(AssetWriterError::writeFailed);
        // The container's matrix: a, b, c, d and the translation in 16.16
        // fixed point, the third column in 2.30.
        auto fixed = [](double value) { return int32_t(std::lround(value * 65536.0)); };
        int32_t values[9] = {fixed(t.a), fixed(t.b), 0, fixed(t.c), fixed(t.d), 0, fixed(t.tx), fixed(t.ty), 1 << 30};
        std::memcpy(matrix, values, sizeof values);
    }
    return Ok{};
}

void VideoEncoder::stamp(AVPacket* packet)
{
    auto d = durations_.find(packet->pts);
    if (d != durations_.end()) {
        packet->duration = d->second;
        durations_.erase(d);
    }
}

VideoEncoder::Frame VideoEncoder::blankFrame() const
{
    Frame frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = format_.format;
    frame->width = format_.width;
    frame->height = format_.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

std::optional<VideoEncoder::Frame> VideoEncoder::convertAtOnce(const PixelBuffer& picture)
{
    const int width = format_.width;
    const int height = format_.height;
    const PixelFormat format = picture.format();
    bool positiveStrides = true;
    for (int p = 0; p < picture.planeCount(); ++p)
        positiveStrides = positiveStrides && picture.stride(p) > 0;

    // Passed to the encoder as it is when nothing needs converting: the
    // same layout and size, and limited range (which the file states).
    if (pixels::avPixelFormat(format) == format_.format && picture.width() == width && picture.height() == height &&
        positiveStrides && picture.tags().range != image::ColorRange::full) {
        Frame frame(av_frame_alloc());
        if (!frame)
            return Frame();
        frame->format = format_.format;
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

    // The compositor's semi-planar output: the luma plane is the encoder's
    // as it stands, only the chroma needs taking apart.
    if (format == PixelFormat::nv12 && format_.format == AV_PIX_FMT_YUV420P && isSemiPlanarOfSize(picture, width, height) &&
        picture.tags().range != image::ColorRange::full) {
        Frame frame(av_frame_alloc());
        if (!frame)
            return Frame();
        const int chromaStride = (picture.planeWidth(1) + 63) / 64 * 64;
        const int chromaHeight = picture.planeHeight(1);
        const std::size_t chromaBytes = std::size_t(chromaStride) * std::size_t(chromaHeight);
        if (!chromaPool_ || chromaPoolBytes_ != chromaBytes) {
            chromaPool_.reset(av_buffer_pool_init(2 * chromaBytes, nullptr));
            chromaPoolBytes_ = chromaBytes;
        }
        frame->format = format_.format;
        frame->width = width;
        frame->height = height;
        frame->buf[0] = av_buffer_pool_get(chromaPool_.get());
        auto* keep = new PixelBuffer(picture);
        frame->buf[1] = av_buffer_create(
            picture.data(0), 1, [](void* opaque, uint8_t*) { delete static_cast<PixelBuffer*>(opaque); }, keep,
            AV_BUFFER_FLAG_READONLY);
        if (!frame->buf[1])
            delete keep;
        if (!frame->buf[0] || !frame->buf[1])
            return Frame();
        frame->data[0] = picture.data(0);
        frame->linesize[0] = int(picture.stride(0));
        frame->data[1] = frame->buf[0]->data;
        frame->data[2] = frame->buf[0]->data + chromaBytes;
        frame->linesize[1] = frame->linesize[2] = chromaStride;
        unpackSemiPlanar(picture, frame.get(), true);
        return frame;
    }

    if (format == PixelFormat::grey8 && format_.format == AV_PIX_FMT_YUV420P && picture.width() == width &&
        picture.height() == height) {
        Frame frame = blankFrame();
        if (!frame)
            return Frame();
        // A matte: grey codes in limited-range luma, neutral chroma, so that
        // the reader gets the same grey back.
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

VideoEncoder::Frame VideoEncoder::convertSlowly(const PixelBuffer& picture)
{
    Frame frame = blankFrame();
    if (!frame)
        return nullptr;
    // 10-bit semi-planar output of the compositor: a plain repack.
    if (picture.format() == PixelFormat::p010 && format_.format == AV_PIX_FMT_YUV420P10LE &&
        isSemiPlanarOfSize(picture, format_.width, format_.height) && picture.tags().range != image::ColorRange::full) {
        unpackSemiPlanar(picture, frame.get());
        return frame;
    }
    PictureConverter& converter = rgb_ && rgb_->accepts(picture) ? *rgb_ : cpu_;
    if (!converter.convert(picture, frame.get()))
        return nullptr;
    return frame;
}

std::future<VideoEncoder::Frame> VideoEncoder::convertAhead(const PixelBuffer& picture)
{
    if (auto now = convertAtOnce(picture)) {
        std::promise<Frame> ready;
        ready.set_value(std::move(*now));
        return ready.get_future();
    }
    auto promise = std::make_shared<std::promise<Frame>>();
    auto future = promise->get_future();
    if (!conversions_)
        conversions_ = std::make_unique<foundation::SerialQueue>("AssetWriter.convert");
    conversions_->async([this, picture, promise] { promise->set_value(convertSlowly(picture)); });
    return future;
}

int64_t VideoEncoder::frameDuration() const
{
    int fps = settings_.expectedSourceFrameRate > 0 ? settings_.expectedSourceFrameRate : 30;
    return std::max<int64_t>(1, codec_->time_base.den / (int64_t(codec_->time_base.num) * fps));
}

bool VideoEncoder::sendHeld(int64_t nextPts)
{
    if (!held_)
        return true;
    const int64_t pts = held_->pts;
    Frame frame = held_->frame.get();
    held_.reset();
    if (!frame) {
        sink_.fail(AssetWriterError::unsupportedSetting);
        return false;
    }
    frame->pts = pts;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    durations_[pts] = std::max<int64_t>(1, nextPts - pts);
    return encode(frame.get());
}

bool VideoEncoder::append(const PixelBuffer& picture, const Time& time)
{
    const int64_t pts = time.convertScale(codec_->time_base.den).value();
    if (pts <= lastPts_)
        return false; // pictures must come in presentation order
    // This picture converts while the one before it is encoded.
    auto frame = convertAhead(picture);
    if (frame.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        // Converted at once: a failure shows now.
        Frame now = frame.get();
        if (!now) {
            sink_.fail(AssetWriterError::unsupportedSetting);
            return false;
        }
        std::promise<Frame> ready;
        ready.set_value(std::move(now));
        frame = ready.get_future();
    }
    if (!sendHeld(pts))
        return false;
    held_ = Held{std::move(frame), pts};
    lastPts_ = pts;
    return true;
}

bool VideoEncoder::finish(const std::optional<Time>& end)
{
    int64_t endPts = lastPts_ == std::numeric_limits<int64_t>::min() ? 0 : lastPts_ + frameDuration();
    if (end && held_) {
        int64_t ticks = end->convertScale(codec_->time_base.den).value();
        if (ticks > held_->pts)
            endPts = ticks;
    }
    if (!sendHeld(endPts))
        return false;
    return encode(nullptr);
}

} // namespace ravelmoss::av
