#include "platform/av/AssetWriter.h"

#include "platform/av/internal/FFmpegSupport.h"
#include "platform/av/internal/AudioEncoder.h"
#include "platform/av/internal/MoveIntoPlace.h"
#include "platform/av/internal/VideoEncoder.h"
#include "platform/foundation/SerialQueue.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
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

// An input that has run this far ahead of the slowest other input waits, so
// the muxer's interleaving queue stays short.
constexpr double kInterleaveWindow = 1.0;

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

// The system's or FFmpeg's own words for a failure.
std::string reasonOfErrno(int e)
{
    return std::strerror(e);
}

std::string reasonOfAV(int code)
{
    if (code < 0 && code > -4096)
        return reasonOfErrno(AVUNERROR(code));
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The temporary file is named after the movie, cut short: its name must fit
// wherever the movie's own name fits.
std::string temporaryStem(const std::string& name)
{
    constexpr std::size_t longestKept = 40;
    if (name.size() <= longestKept)
        return name;
    std::size_t cut = longestKept;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut; // never inside a UTF-8 sequence
    return name.substr(0, cut) + "~";
}

} // namespace

// The file being written and the writer's status; the muxer the encoders
// deliver to.
struct AssetWriter::State final : PacketSink {
    struct FormatFree {
        void operator()(AVFormatContext* c) const
        {
            if (c && c->pb)
                avio_closep(&c->pb);
            avformat_free_context(c);
        }
    };

    std::string path;
    FileType type = FileType::quickTimeMovie;
    bool replacesExisting = true;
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
    std::string reason; // the system's words for the error, when known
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
    void fail(AssetWriterError e) override { fail(e, {}); }
    void fail(AssetWriterError e, std::string why)
    {
        {
            std::lock_guard lock(stateLock);
            if (status == AssetWriterStatus::writing || status == AssetWriterStatus::unknown) {
                status = AssetWriterStatus::failed;
                error = e;
                reason = std::move(why);
            }
            stopped = true;
        }
        changed.notify_all();
    }

    // Any thread holding its input's lock.
    bool write(AVPacket* packet) override
    {
        std::lock_guard lock(muxLock);
        if (!format || stopped)
            return false;
        int rc = av_interleaved_write_frame(format.get(), packet);
        if (rc < 0 || (format->pb && format->pb->error < 0)) {
            const int code = rc < 0 ? rc : format->pb->error;
            fail(errorOfAV(code), reasonOfAV(code));
            return false;
        }
        return true;
    }

    // Closes and removes the temporary file. Takes every input's lock, so no
    // encoder is writing meanwhile.
    void discard();
};

// One track: its encoder, how far it has got, and the pump that feeds it.
struct AssetWriterInput::State {
    AssetWriter::State* writer = nullptr;

    std::mutex lock; // the encoder and `drained`
    // One of the two.
    std::unique_ptr<VideoEncoder> video;
    std::unique_ptr<AudioEncoder> audio;
    bool drained = false;

    std::atomic<double> position{0.0}; // seconds of the session written so far
    std::atomic<bool> finished{false};
    std::atomic<int64_t> appends{0};

    // Declared last: destroyed first, so the pump ends before the state it uses.
    std::unique_ptr<foundation::SerialQueue> queue;

    Encoder& encoder() { return video ? static_cast<Encoder&>(*video) : *audio; }

    // Interleaving: whether this input may run on, or has got a window ahead
    // of another input that is still writing. Holds the writer's stateLock.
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

    bool appendSamples(std::span<const float> interleaved, int channels, int64_t start)
    {
        std::lock_guard guard(lock);
        if (writer->stopped || finished || !writer->started)
            return false;
        const int64_t before = audio->frames();
        if (!audio->append(interleaved, channels, start - writer->sessionStart.convertScale(kAudioSampleRate).value()))
            return false;
        if (audio->frames() != before)
            advance(double(audio->frames()) / kAudioSampleRate);
        return true;
    }

    // Ends the track at the end of the file; holds `lock`.
    bool drain()
    {
        if (drained)
            return true;
        drained = true;
        std::optional<Time> end;
        if (writer->sessionEnd)
            end = *writer->sessionEnd - writer->sessionStart;
        return encoder().finish(end);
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

bool AssetWriterInput::isVideo() const { return bool(state_->video); }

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
    if (!s.video->append(picture, relative))
        return false;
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

void AssetWriter::setReplacesExistingFile(bool replaces)
{
    state_->replacesExisting = replaces;
}

AssetWriterStatus AssetWriter::status() const
{
    std::lock_guard lock(state_->stateLock);
    return state_->status;
}

std::string AssetWriter::errorDescription() const
{
    std::lock_guard lock(state_->stateLock);
    if (!state_->error)
        return {};
    std::string text(describe(*state_->error));
    // As other errors of the application: the message, then the reason.
    if (!state_->reason.empty() && *state_->error != AssetWriterError::cancelled)
        text += " (" + state_->reason + ")";
    return text;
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
    state->video = std::make_unique<VideoEncoder>(*state_, settings);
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
    state->audio = std::make_unique<AudioEncoder>(*state_, settings);
    state_->inputs.push_back(std::unique_ptr<AssetWriterInput>(new AssetWriterInput(std::move(state))));
    return state_->inputs.back().get();
}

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
    auto refuse = [&](AssetWriterError e, std::string why = {}) -> Result<Ok, AssetWriterError> {
        s.fail(e, std::move(why));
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
    std::string pattern = (folder / ("." + temporaryStem(destination.filename().string()) + "-XXXXXX.writing")).string();
    int fd = mkstemps(pattern.data(), 8);
    if (fd < 0) {
        const int e = errno;
        return refuse(errorOfErrno(e), reasonOfErrno(e));
    }
    ::close(fd);
    s.temporaryPath = pattern;

    const char* formatName = s.type == FileType::quickTimeMovie ? "mov" : s.type == FileType::mpeg4 ? "mp4" : "ipod";
    AVFormatContext* rawFormat = nullptr;
    if (avformat_alloc_output_context2(&rawFormat, nullptr, formatName, s.temporaryPath.c_str()) < 0 || !rawFormat)
        return refuse(AssetWriterError::writeFailed);
    s.format.reset(rawFormat);
    for (auto& input : s.inputs) {
        if (auto opened = input->state_->encoder().open(rawFormat, s.type); !opened)
            return refuse(opened.error());
    }

    int rc = avio_open(&rawFormat->pb, s.temporaryPath.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return refuse(errorOfAV(rc), reasonOfAV(rc));
    // One movie timescale that divides every track's: the edit lists (the
    // AAC priming skipped, a late first picture) are then exact to the
    // sample, not rounded to milliseconds.
    int64_t movieTimescale = 1;
    for (auto& input : s.inputs) {
        int64_t den = input->state_->encoder().codec()->time_base.den;
        movieTimescale = movieTimescale / std::gcd(movieTimescale, den) * den;
    }
    AVDictionary* muxerOptions = nullptr;
    if (movieTimescale <= std::numeric_limits<int32_t>::max())
        av_dict_set_int(&muxerOptions, "movie_timescale", movieTimescale, 0);
    rc = avformat_write_header(rawFormat, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (rc < 0)
        return refuse(rc == AVERROR(EINVAL) ? AssetWriterError::unsupportedSetting : errorOfAV(rc), reasonOfAV(rc));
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
            const int code = rc < 0 ? rc : ioError < 0 ? ioError : closed;
            s.fail(errorOfAV(code), reasonOfAV(code));
        } else {
            // On disk before it takes the name: a crash must not leave an
            // empty file where the old movie was.
            int fd = ::open(s.temporaryPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                if (::fsync(fd) != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EIO)) {
                    const int e = errno;
                    s.fail(errorOfErrno(e), reasonOfErrno(e));
                }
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
    std::string destination = s.path;
    const int moved = s.replacesExisting ? moveIntoPlace(s.temporaryPath, destination)
                                         : moveIntoFreePlace(s.temporaryPath, destination);
    if (int e = moved; e != 0) {
        {
            std::lock_guard lock(s.stateLock);
            s.status = AssetWriterStatus::failed;
            // A name too long for the file system is no fault of the folder.
            s.error = errorOfErrno(e) == AssetWriterError::diskFull ? AssetWriterError::diskFull
                      : e == ENAMETOOLONG                          ? AssetWriterError::writeFailed
                                                                   : AssetWriterError::destinationUnwritable;
            s.reason = reasonOfErrno(e);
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
        s.path = std::move(destination);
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
