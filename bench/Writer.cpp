// Writing a movie: our asset writer against the ffmpeg command line on the
// same 10 s 1080p30 clip, at the export bit rate and the same x264 preset.
// Both decode the clip and encode H.264 High with AAC sound; the figure is
// our throughput as a fraction of ffmpeg's, measured in this one run. Our
// writer is fed decoded YCbCr (nothing to convert), and BGRA (as the
// compositor draws SDR frames) with each way of converting RGB to YCbCr.

#include "platform/av/AssetWriter.h"
#include "base/CpuCount.h"
#include "platform/av/AudioDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

using namespace ravelmoss;
using namespace ravelmoss::av;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 30;
constexpr int kSeconds = 10;
// What the export suggests for 1920 × 1080 at 30: width × height × rate × 0.2.
constexpr int64_t kBitRate = int64_t(kWidth) * kHeight * kFps / 5;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Decodes the clip's pictures one by one, wrapped without a copy.
class PictureReader {
public:
    explicit PictureReader(const std::string& path)
    {
        avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
        avformat_find_stream_info(format_, nullptr);
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* decoder = avcodec_find_decoder(format_->streams[stream_]->codecpar->codec_id);
        codec_ = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar);
        codec_->thread_count = 0;
        avcodec_open2(codec_, decoder, nullptr);
        packet_ = av_packet_alloc();
    }
    ~PictureReader()
    {
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }

    // The next picture and its time; false at the end.
    bool next(image::PixelBuffer& picture, Time& time)
    {
        AVFrame* frame = av_frame_alloc();
        for (;;) {
            int rc = avcodec_receive_frame(codec_, frame);
            if (rc == 0)
                break;
            if (rc == AVERROR_EOF) {
                av_frame_free(&frame);
                return false;
            }
            if (av_read_frame(format_, packet_) < 0) {
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (packet_->stream_index == stream_)
                avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
        }
        AVRational tb = format_->streams[stream_]->time_base;
        time = Time(frame->best_effort_timestamp, tb.den).multipliedByRatio(tb.num, 1);
        std::array<image::Plane, 3> planes{};
        for (int p = 0; p < 3; ++p)
            planes[size_t(p)] = {frame->data[p], frame->linesize[p]};
        std::shared_ptr<const void> owner(frame, [](const void* f) {
            auto* owned = const_cast<AVFrame*>(static_cast<const AVFrame*>(f));
            av_frame_free(&owned);
        });
        picture = image::PixelBuffer::wrap(frame->width, frame->height, image::PixelFormat::yuv420p, planes, owner,
                                           image::ColorTags::bt709());
        return true;
    }

private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
};

// BGRA pictures made from the clip on a thread of their own, a few ahead, as
// the compositor draws frames on its own queue (on the GPU) while the writer
// encodes. They are made with swscale's fast path, so that what is measured
// is the writer, not this stand-in for the compositor.
class BGRASource {
public:
    explicit BGRASource(const std::string& clip) : reader_(clip)
    {
        thread_ = std::thread([this] {
            SwsContext* sws = nullptr;
            for (;;) {
                image::PixelBuffer picture;
                Time time;
                bool more = reader_.next(picture, time);
                if (more) {
                    const int w = picture.width(), h = picture.height();
                    sws = sws_getCachedContext(sws, w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                               nullptr, nullptr, nullptr);
                    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0,
                                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
                    auto bgra = image::PixelBuffer::allocate(w, h, image::PixelFormat::bgra8, image::ColorTags::sRGB());
                    const uint8_t* in[4] = {picture.data(0), picture.data(1), picture.data(2), nullptr};
                    const int inStrides[4] = {int(picture.stride(0)), int(picture.stride(1)), int(picture.stride(2)), 0};
                    uint8_t* out[4] = {bgra.data(0), nullptr, nullptr, nullptr};
                    const int outStrides[4] = {int(bgra.stride(0)), 0, 0, 0};
                    sws_scale(sws, in, inStrides, 0, h, out, outStrides);
                    picture = bgra;
                }
                std::unique_lock lock(lock_);
                changed_.wait(lock, [&] { return ready_.size() < 3 || stop_; });
                if (stop_)
                    break;
                ready_.push_back({more ? picture : image::PixelBuffer(), time});
                changed_.notify_all();
                if (!more)
                    break;
            }
            sws_freeContext(sws);
        });
    }
    ~BGRASource()
    {
        {
            std::lock_guard lock(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool next(image::PixelBuffer& picture, Time& time)
    {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return !ready_.empty(); });
        picture = ready_.front().first;
        time = ready_.front().second;
        ready_.pop_front();
        changed_.notify_all();
        return bool(picture);
    }

private:
    PictureReader reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::pair<image::PixelBuffer, Time>> ready_;
    bool stop_ = false;
    std::thread thread_;
};

// YCbCr to BGRA with swscale's accurate path, one picture at a time on the
// calling thread: a slow stand-in for a compositor that draws on the pump's
// thread.
class AccurateBGRA {
public:
    ~AccurateBGRA() { sws_freeContext(sws_); }
    image::PixelBuffer operator()(const image::PixelBuffer& picture)
    {
        const int w = picture.width(), h = picture.height();
        sws_ = sws_getCachedContext(sws_, w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA,
                                    SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT,
                                    nullptr, nullptr, nullptr);
        sws_setColorspaceDetails(sws_, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_ITU709), 1,
                                 0, 1 << 16, 1 << 16);
        image::ColorTags tags = picture.tags();
        tags.matrix = image::YCbCrMatrix::unspecified;
        tags.range = image::ColorRange::full;
        auto bgra = image::PixelBuffer::allocate(w, h, image::PixelFormat::bgra8, tags);
        const uint8_t* in[4] = {picture.data(0), picture.data(1), picture.data(2), nullptr};
        const int inStrides[4] = {int(picture.stride(0)), int(picture.stride(1)), int(picture.stride(2)), 0};
        uint8_t* out[4] = {bgra.data(0), nullptr, nullptr, nullptr};
        const int outStrides[4] = {int(bgra.stride(0)), 0, 0, 0};
        sws_scale(sws_, in, inStrides, 0, h, out, outStrides);
        return bgra;
    }

private:
    SwsContext* sws_ = nullptr;
};

enum class Source {
    yuv,        // decoded pictures as they are: no conversion in the writer
    bgraInline, // BGRA made on the pump's thread, one by one, with the accurate (slow) converter
    bgraAhead,  // BGRA made ahead on a thread of its own (BGRASource)
};

// The BGRA cases hand over BGRA, as the compositor draws SDR frames, and the
// writer converts them to YCbCr.
bool writeWithOurWriter(const std::string& clip, const std::string& out, Source source, PictureConversion conversion)
{
    const bool bgra = source == Source::bgraInline;
    auto made = AssetWriter::make(out, FileType::quickTimeMovie);
    if (!made)
        return false;
    AssetWriter& writer = *made.value();
    VideoSettings video{VideoCodec::h264, kWidth, kHeight, kBitRate, kFps, kFps, VideoProfile::h264High, {}, {},
                        conversion};
    auto* videoInput = writer.addInput(video).value();
    auto* audioInput = writer.addInput(AudioSettings{48000, 2, 256000}).value();
    if (!writer.startWriting())
        return false;
    writer.startSession(Time::zero());
    PictureReader pictures(clip);
    std::optional<BGRASource> ahead;
    if (source == Source::bgraAhead)
        ahead.emplace(clip);
    AccurateBGRA converter;
    auto sound = AudioDecoder::open(clip, -1, 2);
    if (!sound)
        return false;
    std::promise<void> videoDone, audioDone;
    videoInput->requestMediaDataWhenReady("Exporter.video", [&] {
        while (videoInput->isReadyForMoreMediaData()) {
            image::PixelBuffer picture;
            Time time;
            bool more = ahead ? ahead->next(picture, time) : pictures.next(picture, time);
            if (more && bgra)
                picture = converter(picture);
            if (!more || !videoInput->append(picture, time)) {
                videoInput->markAsFinished();
                videoDone.set_value();
                return;
            }
        }
    });
    audioInput->requestMediaDataWhenReady("Exporter.audio", [&] {
        while (audioInput->isReadyForMoreMediaData()) {
            AudioBuffer buffer{2, sound.value()->position(), {}};
            auto got = sound.value()->read(buffer.samples, 4800);
            if (!got || got.value() == 0 || !audioInput->append(buffer)) {
                audioInput->markAsFinished();
                audioDone.set_value();
                return;
            }
        }
    });
    videoDone.get_future().wait();
    audioDone.get_future().wait();
    writer.endSession(Time(kSeconds, 1));
    return writer.finishWriting().ok();
}

} // namespace

int main()
{
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("ravelmoss-bench-writer-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string clip = (folder / "clip.mp4").string();
    std::printf("Writer: %d s of %dx%d at %d fps, H.264 High at %lld b/s, x264 preset medium, %d cores\n", kSeconds,
                kWidth, kHeight, kFps, static_cast<long long>(kBitRate), ravelmoss::usableCores());
    if (run("ffmpeg -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=10 -f lavfi -i sine=f=1000:d=10:r=48000 "
            "-c:v libx264 -preset ultrafast -crf 16 -pix_fmt yuv420p -c:a aac -b:a 256k " + clip) != 0) {
        std::printf("Writer: could not make the clip with ffmpeg\n");
        return 1;
    }

    auto start = std::chrono::steady_clock::now();
    int rc = run("ffmpeg -y -i " + clip + " -c:v libx264 -preset medium -profile:v high -b:v " +
                 std::to_string(kBitRate) + " -g 30 -c:a aac -b:a 256k " + (folder / "ffmpeg.mov").string());
    double baseline = seconds(start);
    const double frames = kSeconds * kFps;
    std::printf("ffmpeg command line: %.2f s (%.1f fps)\n", baseline, frames / baseline);

    auto measure = [&](const char* name, Source source, PictureConversion conversion) {
        auto began = std::chrono::steady_clock::now();
        bool ok = writeWithOurWriter(clip, (folder / "ours.mov").string(), source, conversion);
        double took = seconds(began);
        if (!ok) {
            std::printf("%s: the write failed\n", name);
            return false;
        }
        std::printf("%-58s %.2f s (%.1f fps), ratio %.2f\n", name, took, frames / took, baseline / took);
        return true;
    };
    using C = PictureConversion;
    bool ok = rc == 0;
    ok = measure("AssetWriter from YCbCr (no conversion):", Source::yuv, C::automatic) && ok;
    ok = measure("from BGRA made ahead, default conversion (target >= 0.80):", Source::bgraAhead, C::automatic) && ok;
    ok = measure("from BGRA made ahead, GPU conversion:", Source::bgraAhead, C::gpu) && ok;
    ok = measure("from BGRA made ahead, threaded CPU conversion:", Source::bgraAhead, C::cpu) && ok;
    ok = measure("from BGRA made on the pump's thread (slowly), default:", Source::bgraInline, C::automatic) && ok;
    fs::remove_all(folder);
    return ok ? 0 : 1;
}
