#include "core/pipeline/Exporter.h"

#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/MixedFrame.h"
#include "core/pipeline/ReducedStill.h"
#include "core/pipeline/RenderInstruction.h"
#include "core/pipeline/SilenceGenerator.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/av/AssetReader.h"
#include "platform/av/FrameSource.h"
#include "platform/av/PooledMemory.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/image/ImageContext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>
#include <optional>

namespace ravelmoss {

namespace {

// Draws the next few frames while the encoder takes the last ones, so that
// drawing and encoding overlap. Holds at most `depth` frames.
class ReadAhead {
public:
    explicit ReadAhead(av::AssetReaderOutput* output) : output_(output), thread_([this] { run(); }) {}
    ~ReadAhead() { stop(); }

    // The next frame, or none at the end; waits while it is being drawn.
    std::optional<av::VideoFrame> next()
    {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return !frames_.empty() || ended_; });
        if (frames_.empty())
            return std::nullopt;
        auto frame = std::move(frames_.front());
        frames_.pop_front();
        changed_.notify_all();
        return frame;
    }

    // Stops reading ahead and waits for the reader thread (whose read ends
    // at once once reading is cancelled).
    void stop()
    {
        {
            std::lock_guard lock(lock_);
            stopped_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    static constexpr std::size_t depth = 4;

    void run()
    {
        for (;;) {
            {
                std::unique_lock lock(lock_);
                changed_.wait(lock, [&] { return frames_.size() < depth || stopped_; });
                if (stopped_)
                    break;
            }
            auto frame = output_->copyNextVideoFrame();
            std::lock_guard lock(lock_);
            if (!frame || stopped_)
                break;
            frames_.push_back(std::move(*frame));
            changed_.notify_all();
        }
        std::lock_guard lock(lock_);
        ended_ = true;
        changed_.notify_all();
    }

    av::AssetReaderOutput* output_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<av::VideoFrame> frames_;
    bool ended_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

// Whether some frame of the movie joins two clips: those are drawn on the
// graphics device, where plain cuts are handed on as decoded.
bool joinsClips(const av::MutableVideoComposition& video)
{
    return std::any_of(video.instructions.begin(), video.instructions.end(), [](const auto& instruction) {
        const auto* drawn = dynamic_cast<const RenderInstruction*>(instruction.get());
        return drawn && drawn->transition();
    });
}

// Starts the graphics device and compiles the two-clip mix for frames of
// the commonest decoded layout, as a tiny frame drawn. Otherwise the first
// transition of an export waits for both (over half a second with a software
// renderer) while the encoder runs dry.
void warmUp(bool hlg)
{
    if (!image::imageRenderingAvailable())
        return;
    const auto frame = [hlg] {
        return image::PixelBuffer::allocate(8, 2, hlg ? image::PixelFormat::yuv420p10 : image::PixelFormat::yuv420p,
                                            hlg ? image::ColorTags::hlg() : image::ColorTags::bt709());
    };
    MixedFrame mix;
    mix.from = frame();
    mix.to = frame();
    mix.fromWeight = mix.toWeight = 0.5;
    image::PixelBuffer out = image::PixelBuffer::allocate(8, 2, hlg ? image::PixelFormat::p010 : image::PixelFormat::nv12);
    if (!mix.from || !mix.to || !out)
        return;
    (void)mix.render(out, hlg ? image::OutputColorSpace::hlg : image::OutputColorSpace::sRGB,
                     VideoCompositor::sharedContext());
}

} // namespace

// One track's pump: the writer input pulls on its own queue until the track
// is done, cancelled or refused; the export waits for that.
struct Exporter::Pump {
    av::AssetWriterInput* input = nullptr;
    std::function<bool()> appendNext; // false: nothing more, or the append failed
    bool finished = false;            // only touched on the input's queue
    std::promise<void> done;

    void resume()
    {
        finished = true;
        done.set_value();
    }
};

Exporter::Exporter(BuiltComposition built, Project project, ExportSettings settings, std::string outputPath)
    : built_(std::move(built)), project_(std::move(project)), settings_(settings), outputPath_(std::move(outputPath))
{
}

// The writer first: its queues may still call a pump, which reads the lock.
Exporter::~Exporter()
{
    writer_.reset();
    reader_.reset();
}

bool Exporter::isCancelled() const
{
    std::lock_guard guard(lock_);
    return isCancelled_;
}

void Exporter::cancel()
{
    std::shared_ptr<av::AssetReader> reader;
    std::shared_ptr<av::AssetWriter> writer;
    {
        std::lock_guard guard(lock_);
        isCancelled_ = true;
        reader = reader_;
        writer = writer_;
    }
    if (reader)
        reader->cancelReading();
    if (writer)
        writer->cancelWriting();
}

av::VideoSettings Exporter::videoSettings(const Project& project, const ExportSettings& settings)
{
    const bool hdr = ExportSettings::writesHDR(settings, project);
    av::VideoSettings video;
    video.codec = hdr ? av::VideoCodec::hevc : av::VideoCodec::h264;
    video.width = int(project.width);
    video.height = int(project.height);
    video.averageBitRate = settings.videoBitRate;
    video.expectedSourceFrameRate = int(project.frameRate);
    video.maxKeyFrameInterval = int(project.frameRate);
    video.profile = hdr ? av::VideoProfile::hevcMain10 : av::VideoProfile::h264High;
    // Standard-range movies say BT.709 too: players that guess from an
    // untagged stream may read it with another matrix (greens come out too
    // saturated), and the writer's frames are BT.709, limited range.
    video.colorProperties = hdr ? av::VideoColorProperties::hlg() : av::VideoColorProperties::bt709();
    return video;
}

std::optional<ExportError> Exporter::refusal(const Project& project)
{
    if (project.frameRate < 1 || project.frameRate > CompositionBuilder::maximumFrameRate)
        return ExportError{ExportError::Kind::unsupported,
                           "The movie can't be exported at " + std::to_string(project.frameRate) +
                               " frames per second: the frame rate must be between 1 and 1000."};
    if (project.width < 2 || project.height < 2 || project.width > CompositionBuilder::maximumSide ||
        project.height > CompositionBuilder::maximumSide || project.width % 2 || project.height % 2)
        return ExportError{ExportError::Kind::unsupported,
                           "The movie can't be exported at " + std::to_string(project.width) + " × " +
                               std::to_string(project.height) +
                               " pixels: width and height must be even and between 2 and 8192."};
    if (project.totalFrames() < 1)
        return ExportError{ExportError::Kind::nothingToExport, {}};
    return std::nullopt;
}

Result<Ok, ExportError> Exporter::exportMovie(const std::function<void(double)>& progress)
{
    // However the export ends, its reader and writer go with it (not with
    // the exporter, which its caller may keep), and what their decoders,
    // renders and encoder left in the shared pools goes back to the system.
    // Declared first, so that it runs after every other local has gone.
    struct Release {
        Exporter& exporter;
        ~Release()
        {
            std::shared_ptr<av::AssetReader> reader;
            std::shared_ptr<av::AssetWriter> writer;
            {
                std::lock_guard guard(exporter.lock_);
                reader = std::move(exporter.reader_);
                writer = std::move(exporter.writer_);
            }
            writer.reset(); // the writer first, as in the destructor
            reader.reset();
            av::PooledMemory::releaseIdle();
        }
    } release{*this};
    if (auto refused = refusal(project_))
        return fail(*refused);
    if (!built_.composition || !built_.videoComposition)
        return fail(ExportError::failed());
    // What the editor keeps for frames it is not drawing now (a paused
    // player's decoders, thumbnail decoders between bursts, pictures the
    // pools kept, the preview's copies of photos) would sit beside the
    // encoder's pictures for the whole export: it goes first, and comes
    // back when next asked for. A source that is drawing asks far more
    // often than this.
    av::FrameSource::closeUnused(std::chrono::milliseconds(250));
    ReducedStill::forgetPreviews();
    av::PooledMemory::releaseIdle();

    // No file is removed here: the writer renames its finished file over the
    // old one, so a failure or a cancel leaves the old one untouched.
    const bool hdr = ExportSettings::writesHDR(settings_, project_);
    // Beside the first frames, on a queue that outlives the export: a
    // cancelled export does not wait for it.
    if (joinsClips(*built_.videoComposition)) {
        static foundation::SerialQueue warming("Exporter.warmUp");
        warming.async([hlg = hdr] { warmUp(hlg); });
    }
    // An HDR project written as standard range: tone-mapped, on a copy.
    const std::shared_ptr<const av::MutableVideoComposition> video =
        hdr ? built_.videoComposition : VideoCompositor::standardRange(built_.videoComposition);

    std::shared_ptr<av::AssetReader> reader = av::AssetReader::make(built_.composition);
    reader->setTimeRange({Time::zero(), built_.duration});
    auto videoOutput = reader->addOutput(av::AssetReaderOutput::videoComposition(
        built_.composition, video, hdr ? image::PixelFormat::p010 : image::PixelFormat::nv12));
    if (!videoOutput)
        return fail(ExportError::failed(std::string(av::describe(videoOutput.error()))));
    // The writer takes a plain cut's decoded picture as it is.
    (*videoOutput)->setHandsOnPlanarFourTwoZero(true);
    av::AssetReaderOutput* soundOutput = nullptr;
    if (!built_.audioTracks.empty()) {
        auto added = reader->addOutput(av::AssetReaderOutput::audioMix(
            built_.composition, built_.audioTracks, built_.audioMix, {48000, 2, av::SampleFormat::int16}));
        if (!added)
            return fail(ExportError::failed(std::string(av::describe(added.error()))));
        soundOutput = *added;
    }

    auto made = av::AssetWriter::make(outputPath_, settings_.container == ExportContainer::mov ? av::FileType::quickTimeMovie
                                                                                               : av::FileType::mpeg4);
    if (!made)
        return fail(ExportError::failed(std::string(av::describe(made.error()))));
    std::shared_ptr<av::AssetWriter> writer = std::move(*made);
    auto videoInput = writer->addInput(videoSettings(project_, settings_));
    if (!videoInput)
        return fail(ExportError::failed(std::string(av::describe(videoInput.error()))));
    av::AssetWriterInput* soundInput = nullptr;
    if (soundOutput || settings_.silentAudioWhenEmpty) {
        av::AudioSettings audio;
        audio.sampleRate = 48000;
        audio.channels = 2;
        audio.bitRate = 256000;
        auto added = writer->addInput(audio);
        if (!added)
            return fail(ExportError::failed(std::string(av::describe(added.error()))));
        soundInput = *added;
    }

    {
        std::lock_guard guard(lock_);
        reader_ = reader;
        writer_ = writer;
        if (isCancelled_)
            return fail(ExportError::cancelled());
    }
    if (auto started = writer->startWriting(); !started) {
        // The writer's own description carries the system's reason.
        const std::string described = writer->errorDescription();
        return fail(ExportError::failed(described.empty() ? std::string(av::describe(started.error())) : described));
    }
    if (auto started = reader->startReading(); !started) {
        writer->cancelWriting();
        return fail(ExportError::failed(std::string(av::describe(started.error()))));
    }
    writer->startSession(Time::zero());
    writer->endSession(built_.duration);
    const double seconds = built_.duration.seconds();

    // The pumps' state is shared with the writer's queues, which may call
    // once more after the export has returned.
    av::AssetReaderOutput* pictures = *videoOutput;
    av::AssetWriterInput* pictureInput = *videoInput;
    auto videoPump = std::make_shared<Pump>();
    videoPump->input = pictureInput;
    auto ahead = std::make_shared<ReadAhead>(pictures);
    videoPump->appendNext = [ahead, pictureInput, progress, seconds] {
        auto frame = ahead->next();
        if (!frame)
            return false;
        double fraction = frame->presentation.start.seconds() / seconds;
        if (std::isnan(fraction) || fraction > 1.0)
            fraction = 1.0;
        if (progress)
            progress(fraction);
        return pictureInput->append(frame->buffer, frame->presentation.start);
    };

    auto soundPump = std::make_shared<Pump>();
    soundPump->input = soundInput;
    std::string soundLabel = "Exporter.audio";
    if (soundInput && !soundOutput) {
        auto silence = std::make_shared<SilenceGenerator>(std::int64_t(std::floor(seconds * 48000)), 48000);
        soundLabel = "Exporter.silence";
        soundPump->appendNext = [silence, soundInput] {
            auto samples = silence->next();
            return samples && soundInput->append(samples->int16Samples, samples->format.channels, samples->start);
        };
    } else if (soundInput) {
        soundPump->appendNext = [soundOutput, soundInput] {
            auto samples = soundOutput->copyNextAudioSamples();
            return samples && soundInput->append(samples->int16Samples, samples->format.channels, samples->start);
        };
    }

    auto run = [this](const std::shared_ptr<Pump>& pump, const std::string& label) {
        pump->input->requestMediaDataWhenReady(label, [this, pump] {
            if (pump->finished)
                return;
            while (pump->input->isReadyForMoreMediaData()) {
                if (isCancelled()) {
                    pump->resume();
                    return;
                }
                if (!pump->appendNext()) {
                    pump->input->markAsFinished();
                    pump->resume();
                    return;
                }
            }
        });
    };
    auto videoDone = videoPump->done.get_future();
    auto soundDone = soundPump->done.get_future();
    run(videoPump, "Exporter.video");
    if (soundInput)
        run(soundPump, soundLabel);
    videoDone.wait();
    if (soundInput)
        soundDone.wait();
    ahead->stop();

    if (isCancelled()) {
        writer->cancelWriting();
        return fail(ExportError::cancelled());
    }
    if (reader->status() == av::AssetReaderStatus::failed) {
        writer->cancelWriting();
        ExportError failure = ExportError::failed(reader->errorDescription());
        failure.sourcePath = reader->unreadablePath();
        return fail(std::move(failure));
    }
    auto finished = writer->finishWriting();
    if (!finished || writer->status() != av::AssetWriterStatus::completed) {
        if (isCancelled())
            return fail(ExportError::cancelled());
        return fail(ExportError::failed(writer->errorDescription()));
    }
    if (progress)
        progress(1.0);
    return Ok{};
}

} // namespace ravelmoss
