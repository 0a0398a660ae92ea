/*
 * Reads pictures and sound out of a media file or a composition, one video frame or one chunk of
 * samples per call. A factory records what an output should deliver, addOutput checks that against
 * the reader's source, startReading prepares the decoder, mixer or renderer, and the copyNext
 * calls then pull from it until they return nothing. The outputs share the reader's State with its
 * status, error and stop flag, so a failure in one output ends reading for them all. An empty
 * answer may mean the end of the range, a failure or a cancel; the reader's status tells which.
 * Outputs are refused once startReading has been called.
 */
#include "platform/av/AssetReader.h"

#include "platform/av/AudioDecoder.h"
#include "platform/av/AudioMixRenderer.h"
#include "platform/av/FrameSource.h"
#include "platform/av/VideoCompositionRenderer.h"
#include "platform/av/internal/PixelConverter.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>

namespace ravelmoss::av {

std::string_view describe(AssetReaderError error)
{
    switch (error) {
    case AssetReaderError::unreadable: return "The media couldn't be read.";
    case AssetReaderError::compositorFailed: return "The movie's pictures couldn't be drawn.";
    case AssetReaderError::unsupportedOutput: return "The media can't be read in this form.";
    case AssetReaderError::cancelled: return "Reading was cancelled.";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new error lacks its sentence.
    return "The media couldn't be read.";
}

int64_t AudioSampleBuffer::frames() const
{
    // Just one of the two sample arrays is filled, the one the format names. Channels are
    // interleaved, so 8192 stereo samples are 4096 frames; a format without channels counts as
    // empty rather than dividing by zero.
    const size_t count = format.sampleFormat == SampleFormat::int16 ? int16Samples.size() : floatSamples.size();
    return format.channels > 0 ? int64_t(count) / format.channels : 0;
}

namespace {

// Composition frames in the works at once while reading: one drawing, the
// next decoding, one more queued so the compositor never waits.
constexpr std::size_t kCompositionFramesAhead = 3;

// Samples handed out per call: about 85 ms.
constexpr int64_t kAudioChunk = 4096;

// The formats an output may be asked for. The planar and half-float ones can still come out of it,
// but only by way of setHandsOnPlanarFourTwoZero.
bool readablePixelFormat(image::PixelFormat f)
{
    return f == image::PixelFormat::bgra8 || f == image::PixelFormat::nv12 || f == image::PixelFormat::p010;
}

// The planar layout of a semi-planar format's samples; none for the others.
std::optional<image::PixelFormat> planarOf(image::PixelFormat f)
{
    if (f == image::PixelFormat::nv12)
        return image::PixelFormat::yuv420p;
    if (f == image::PixelFormat::p010)
        return image::PixelFormat::yuv420p10;
    return std::nullopt;
}

// The RGB of a 4:2:0 format's depth that its consumer may convert itself.
std::optional<image::PixelFormat> rgbOf(image::PixelFormat f)
{
    if (f == image::PixelFormat::nv12)
        return image::PixelFormat::bgra8;
    if (f == image::PixelFormat::p010)
        return image::PixelFormat::rgbaHalf;
    return std::nullopt;
}

} // namespace

// What the reader and its outputs share. The lock guards status, error, ended and unreadablePath;
// started and stopped are atomic because the copy calls test them without taking it.
struct AssetReader::State {
    std::shared_ptr<const Asset> asset;
    std::shared_ptr<const MutableComposition> composition;
    TimeRange range;
    std::vector<std::unique_ptr<AssetReaderOutput>> outputs;

    mutable std::mutex lock;
    AssetReaderStatus status = AssetReaderStatus::unknown;
    std::optional<AssetReaderError> error;
    // Set once all outputs have started; until then the copy calls return nothing.
    std::atomic<bool> started{false};
    // Set by a failure or a cancel and not cleared again: a stopped reader can't be restarted, not
    // even by resetting an output's range.
    std::atomic<bool> stopped{false};
    // How many outputs have reached the end of their current range; the reader is complete when
    // this reaches the number of outputs.
    size_t ended = 0;

    // The file whose frames or samples could not be read, when known.
    std::string unreadablePath;

    // The first outcome stands: once the status is failed, cancelled or completed, a later error
    // changes neither it nor the path. That is how a cancel stays a cancel when the frames it
    // interrupts then report errors of their own. Reading stops in any case.
    void failWith(AssetReaderError e, const std::string& path = {})
    {
        std::lock_guard guard(lock);
        if (status == AssetReaderStatus::reading || status == AssetReaderStatus::unknown) {
            status = AssetReaderStatus::failed;
            error = e;
            unreadablePath = path;
        }
        stopped = true;
    }

    // Must be called once per output and range, which finishRange sees to; a second call for the
    // same output would complete the reader while another output still has media to give.
    void outputEnded()
    {
        std::lock_guard guard(lock);
        if (++ended >= outputs.size() && status == AssetReaderStatus::reading)
            status = AssetReaderStatus::completed;
    }

    // Takes back one outputEnded. With two outputs both ended the count goes from 2 to 1 and a
    // completed reader is reading again, until the restarted output ends once more.
    void outputRestarted()
    {
        std::lock_guard guard(lock);
        if (ended > 0)
            --ended;
        if (status == AssetReaderStatus::completed)
            status = AssetReaderStatus::reading;
    }
};

// One output's request and its place in the range. The kind decides which members are in use:
// asset and trackID for the two track kinds, composition for the other two, and one of frames,
// decoder, mixer or renderer as the source.
struct AssetReaderOutput::State {
    enum class Kind { videoTrack, audioTrack, videoComposition, audioMix };
    Kind kind = Kind::videoTrack;
    // Null until addOutput accepts the output. Not owning: it points at the State whose outputs
    // list owns this object.
    AssetReader::State* reader = nullptr;

    std::shared_ptr<const Asset> asset;
    std::int32_t trackID = 0;
    std::shared_ptr<const MutableComposition> composition;
    std::shared_ptr<const MutableVideoComposition> videoComposition;
    std::vector<std::int32_t> audioTrackIDs;
    AudioMix mix;
    image::PixelFormat pixelFormat = image::PixelFormat::bgra8;
    bool handsOnPlanar = false;
    PCMFormat pcm;

    TimeRange range;
    // Video advances by time, in next and end; audio advances by whole sample frames, in nextFrame
    // and endFrame, so that chunks join without rounding.
    Time next;
    Time end;
    bool ended = false;
    int64_t nextFrame = 0;
    int64_t endFrame = 0;

    std::unique_ptr<FrameSource> frames;
    std::unique_ptr<AudioDecoder> decoder;
    std::unique_ptr<AudioMixRenderer> mixer;
    pixels::PixelConverter converter;
    // The renderer is made on the reading thread and cancelled from any.
    std::mutex rendererLock;
    std::shared_ptr<VideoCompositionRenderer> renderer;
    // Composition frames asked for ahead of the one being read, oldest
    // first, and the time of the next one to ask for: the next frame decodes
    // while the compositor draws this one.
    using Drawn = Result<image::PixelBuffer, VideoRenderFailure>;
    struct Ahead {
        Time time;
        std::future<Drawn> drawn;
    };
    std::deque<Ahead> ahead;
    Time asked;

    bool isVideo() const { return kind == Kind::videoTrack || kind == Kind::videoComposition; }

    // Where the media stops, whatever range was asked for. A track that can't be found counts as
    // ending at zero, which leaves nothing to read.
    Time sourceEnd() const
    {
        if (asset) {
            const AssetTrack* track = asset->track(trackID);
            return track ? track->timeRange.end() : Time::zero();
        }
        return composition ? composition->duration() : Time::zero();
    }

    // Points the output at a range, both for startReading and for a later reset. Whatever decodes
    // or draws is made the first time and kept, so that a further range costs a seek and not
    // another opening of the file.
    Result<Ok, AssetReaderError> start(const TimeRange& r)
    {
        range = r;
        next = r.start;
        // A range running past the media is cut short: 0 to 10 s of a track that ends at 6 s reads
        // 0 to 6 s. A range that begins after the end gives next >= end, and so nothing.
        end = Time::min(r.end(), sourceEnd());
        ended = false;
        nextFrame = audioFrame(r.start);
        endFrame = audioFrame(end);
        switch (kind) {
        case Kind::videoTrack:
            if (!frames)
                frames = std::make_unique<FrameSource>(FrameSource::Use::reading);
            break;
        case Kind::videoComposition: {
            // cancelReading may be fetching this pointer on another thread at the same moment.
            std::lock_guard guard(rendererLock);
            if (!renderer) {
                renderer = std::make_shared<VideoCompositionRenderer>(composition, videoComposition,
                                                                      FrameSource::Use::reading, pixelFormat);
                // Told once, when the renderer is made, which is why the setting can't change
                // after reading has started.
                if (handsOnPlanar)
                    renderer->setConsumerConvertsRGB(true);
            }
            // Frames asked for the last range are of no use in this one.
            if (!ahead.empty())
                renderer->cancelAll();
            ahead.clear();
            // Asking starts over at the range's first frame. From here on, asked equals next plus
            // one frame duration for each entry in ahead.
            asked = next;
            break;
        }
        case Kind::audioTrack: {
            if (!decoder) {
                auto opened = AudioDecoder::open(asset->path(), asset->streamIndex(trackID), pcm.channels);
                if (!opened)
                    return fail(AssetReaderError::unreadable);
                decoder = std::move(opened).value();
            }
            // Needed for a fresh decoder too, as the range may begin anywhere in the track.
            if (!decoder->seek(nextFrame))
                return fail(AssetReaderError::unreadable);
            break;
        }
        case Kind::audioMix: {
            if (!mixer) {
                std::vector<const MutableCompositionTrack*> tracks;
                // addOutput has already turned away ids that have no audio track in the
                // composition.
                for (auto id : audioTrackIDs)
                    tracks.push_back(composition->track(id));
                mixer = std::make_unique<AudioMixRenderer>(audioMixTracks(tracks), mix, pcm.channels);
            }
            mixer->seek(nextFrame);
            break;
        }
        }
        return Ok{};
    }

    // The flag lets an output be counted as ended just once, and makes further copy calls return
    // at once until a new range is set.
    void finishRange()
    {
        if (!ended) {
            ended = true;
            reader->outputEnded();
        }
    }

    // Hands the picture on untouched when it has the wanted format, or when the consumer takes
    // planar or RGB pictures itself: for nv12 that lets yuv420p and bgra8 through as well. For
    // bgra8 both lookups give none, which matches no format. Anything else is converted by the
    // picture's own matrix, or by BT.709 when it states none.
    image::PixelBuffer converted(const image::PixelBuffer& picture)
    {
        if (picture.format() == pixelFormat ||
            (handsOnPlanar && (picture.format() == planarOf(pixelFormat) || picture.format() == rgbOf(pixelFormat))))
            return picture;
        return converter.convert(picture, pixelFormat,
                                 picture.tags().matrix != image::YCbCrMatrix::unspecified ? picture.tags().matrix
                                                                                          : image::YCbCrMatrix::bt709);
    }

    // Asks for the frame showing at next, then moves next to that frame's end, so frames of uneven
    // length are followed without a frame rate. Starting at 0.05 s in a 25 fps track gives the
    // frame of 0.04 to 0.08 s and then asks at 0.08 s; the first frame may thus begin before the
    // range does.
    std::optional<VideoFrame> nextTrackFrame()
    {
        if (next >= end)
            return std::nullopt;
        auto frame = frames->frame(asset, trackID, next);
        if (!frame) {
            reader->failWith(AssetReaderError::unreadable, asset->path());
            return std::nullopt;
        }
        // A frame that ends at or before next has been handed out already, and one that starts at
        // or after the end lies outside the range; either one ends the reading.
        VideoFrame f = std::move(frame).value();
        // The decoder clamps times past the last frame to the last frame.
        if (f.presentation.end() <= next || f.presentation.start >= end)
            return std::nullopt;
        next = f.presentation.end();
        image::PixelBuffer picture = converted(f.buffer);
        if (!picture) {
            // No path is passed: the file was read and the conversion failed, so the description
            // stays the general one.
            reader->failWith(AssetReaderError::unreadable);
            return std::nullopt;
        }
        return VideoFrame{picture, f.presentation};
    }

    // Keeps a short queue of frames being drawn and waits for the oldest. At 30 fps the first call
    // asks for frames 0, 1 and 2 and waits for 0; the second asks for 3 and waits for 1.
    std::optional<VideoFrame> nextCompositionFrame()
    {
        if (next >= end)
            return std::nullopt;
        // A reference of its own keeps the renderer alive for this call without holding the lock
        // while frames are drawn, so that cancelReading can get at it meanwhile.
        std::shared_ptr<VideoCompositionRenderer> drawing;
        {
            std::lock_guard guard(rendererLock);
            drawing = renderer;
        }
        // The stop flag is tested before each request, so that a cancelled reader doesn't queue
        // more work.
        while (ahead.size() < kCompositionFramesAhead && asked < end && !reader->stopped) {
            // The callback shares ownership of the promise, so it can still deliver after a reset
            // has cleared the queue and dropped the future.
            auto promise = std::make_shared<std::promise<Drawn>>();
            ahead.push_back({asked, promise->get_future()});
            drawing->render(asked, [promise](Drawn drawn) { promise->set_value(std::move(drawn)); });
            asked = asked + videoComposition->frameDuration;
        }
        // As next is before the end here, the queue can be empty only if the reader was stopped
        // before a frame was asked for.
        if (ahead.empty())
            return std::nullopt;
        // Blocks until the renderer calls back for the oldest frame, with a picture or an error.
        // cancelReading relies on cancelAll to get a thread waiting here moving again.
        Drawn drawn = ahead.front().drawn.get();
        ahead.pop_front();
        if (!drawn) {
            switch (drawn.error().error) {
            // After cancelReading the status is already cancelled and this changes nothing.
            case VideoRenderError::cancelled: reader->failWith(AssetReaderError::cancelled); break;
            case VideoRenderError::sourceUnreadable:
                reader->failWith(AssetReaderError::unreadable, drawn.error().sourcePath);
                break;
            case VideoRenderError::noCompositor:
            case VideoRenderError::noInstruction:
            case VideoRenderError::compositorFailed: reader->failWith(AssetReaderError::compositorFailed); break;
            }
            return std::nullopt;
        }
        // The time comes from the frame grid, not from the picture. The last frame isn't trimmed
        // to the range: with an end of 1.0 s and frames of 0.3 s, the fourth covers 0.9 to 1.2 s.
        TimeRange presentation{next, videoComposition->frameDuration};
        next = next + videoComposition->frameDuration;
        image::PixelBuffer picture = converted(drawn.value());
        if (!picture) {
            reader->failWith(AssetReaderError::compositorFailed);
            return std::nullopt;
        }
        return VideoFrame{picture, presentation};
    }

    // Reads the next chunk from the decoder or the mixer and converts it to the wanted sample
    // type. A range of 10000 frames comes as 4096, 4096 and 1808, and then nothing.
    std::optional<AudioSampleBuffer> nextSamples()
    {
        int64_t count = std::min(kAudioChunk, endFrame - nextFrame);
        if (count <= 0)
            return std::nullopt;
        AudioBuffer buffer{pcm.channels, nextFrame, {}};
        if (kind == Kind::audioTrack) {
            auto got = decoder->read(buffer.samples, count);
            if (!got) {
                reader->failWith(AssetReaderError::unreadable, asset->path());
                return std::nullopt;
            }
            // The decoder ran out before the range's end; the caller takes this as the end of the
            // range, not as a failure.
            if (got.value() == 0)
                return std::nullopt;
            // The position is already past the samples just read, so stepping back by their count
            // gives the place they really came from, even if that isn't where reading was expected
            // to go on.
            buffer.start = decoder->position() - got.value();
        } else {
            auto mixed = mixer->render(count);
            if (!mixed) {
                reader->failWith(AssetReaderError::unreadable, mixer->failedPath());
                return std::nullopt;
            }
            buffer = std::move(mixed).value();
        }
        // Follows what was delivered rather than what was asked for, so a short read is continued
        // where it stopped.
        nextFrame = buffer.start + buffer.frames();
        AudioSampleBuffer out;
        out.format = PCMFormat{kAudioSampleRate, pcm.channels, pcm.sampleFormat};
        out.start = buffer.start;
        if (pcm.sampleFormat == SampleFormat::int16)
            out.int16Samples = toInt16(buffer.samples);
        else
            out.floatSamples = std::move(buffer.samples);
        return out;
    }
};

AssetReaderOutput::AssetReaderOutput(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because destroying the State needs its full definition, which is in this source
// file.
AssetReaderOutput::~AssetReaderOutput() = default;

// Records the request and opens nothing. A wrong track or pixel format is found by addOutput, a
// file that can't be decoded not until reading.
std::unique_ptr<AssetReaderOutput> AssetReaderOutput::track(std::shared_ptr<const Asset> asset, std::int32_t trackID,
                                                            image::PixelFormat format)
{
    auto state = std::make_unique<State>();
    state->kind = State::Kind::videoTrack;
    state->asset = std::move(asset);
    state->trackID = trackID;
    state->pixelFormat = format;
    return std::unique_ptr<AssetReaderOutput>(new AssetReaderOutput(std::move(state)));
}

std::unique_ptr<AssetReaderOutput> AssetReaderOutput::track(std::shared_ptr<const Asset> asset, std::int32_t trackID,
                                                            PCMFormat format)
{
    auto state = std::make_unique<State>();
    state->kind = State::Kind::audioTrack;
    state->asset = std::move(asset);
    state->trackID = trackID;
    state->pcm = format;
    return std::unique_ptr<AssetReaderOutput>(new AssetReaderOutput(std::move(state)));
}

// The composition must be the very object the reader is made with, or addOutput refuses the
// output.
std::unique_ptr<AssetReaderOutput> AssetReaderOutput::videoComposition(
    std::shared_ptr<const MutableComposition> composition,
    std::shared_ptr<const MutableVideoComposition> videoComposition, image::PixelFormat format)
{
    auto state = std::make_unique<State>();
    state->kind = State::Kind::videoComposition;
    state->composition = std::move(composition);
    state->videoComposition = std::move(videoComposition);
    state->pixelFormat = format;
    return std::unique_ptr<AssetReaderOutput>(new AssetReaderOutput(std::move(state)));
}

std::unique_ptr<AssetReaderOutput> AssetReaderOutput::audioMix(std::shared_ptr<const MutableComposition> composition,
                                                               std::vector<std::int32_t> audioTrackIDs, AudioMix mix,
                                                               PCMFormat format)
{
    auto state = std::make_unique<State>();
    state->kind = State::Kind::audioMix;
    state->composition = std::move(composition);
    state->audioTrackIDs = std::move(audioTrackIDs);
    state->mix = std::move(mix);
    state->pcm = format;
    return std::unique_ptr<AssetReaderOutput>(new AssetReaderOutput(std::move(state)));
}

bool AssetReaderOutput::isVideo() const { return state_->isVideo(); }

// Without effect once reading has started, as the renderer has been told by then.
void AssetReaderOutput::setHandsOnPlanarFourTwoZero(bool handsOn)
{
    if (!state_->reader || !state_->reader->started)
        state_->handsOnPlanar = handsOn;
}

// Returns nothing before the start, for a sound output, at the end of the range and after a stop.
// Blocks while the frame is decoded or drawn.
std::optional<VideoFrame> AssetReaderOutput::copyNextVideoFrame()
{
    State& s = *state_;
    if (!s.isVideo() || !s.reader || s.reader->stopped || s.ended || !s.reader->started)
        return std::nullopt;
    auto frame = s.kind == State::Kind::videoTrack ? s.nextTrackFrame() : s.nextCompositionFrame();
    // No frame while the reader still runs can only mean the end of the range, since failures stop
    // the reader before they return.
    if (!frame && !s.reader->stopped)
        s.finishRange();
    // Tested again because a cancel may have come in while the frame was being made; such a frame
    // is dropped.
    return s.reader->stopped ? std::nullopt : frame;
}

// The sound counterpart of copyNextVideoFrame, with the same rules for the end and for a stop.
std::optional<AudioSampleBuffer> AssetReaderOutput::copyNextAudioSamples()
{
    State& s = *state_;
    if (s.isVideo() || !s.reader || s.reader->stopped || s.ended || !s.reader->started)
        return std::nullopt;
    auto samples = s.nextSamples();
    if (!samples && !s.reader->stopped)
        s.finishRange();
    return s.reader->stopped ? std::nullopt : samples;
}

// Lets an output read another range, also after it has ended, as long as the reader hasn't been
// stopped. An invalid range is ignored and leaves the position as it was.
void AssetReaderOutput::resetForReadingTimeRange(const TimeRange& range)
{
    State& s = *state_;
    if (!s.reader || s.reader->stopped || !range.isValid())
        return;
    // Has to be noted first, as start clears the flag. An output reset halfway was not counted as
    // ended, so there is nothing to take back for it.
    bool wasEnded = s.ended;
    if (!s.start(range)) {
        s.reader->failWith(AssetReaderError::unreadable);
        return;
    }
    if (wasEnded)
        s.reader->outputRestarted();
}

AssetReader::AssetReader(std::shared_ptr<State> state) : state_(std::move(state)) {}

AssetReader::~AssetReader()
{
    // Outputs may hold a compositor that is still drawing: let it stop first.
    cancelReading();
}

// The range is the whole asset until setTimeRange narrows it; a null asset gives an empty range.
std::unique_ptr<AssetReader> AssetReader::make(const std::shared_ptr<const Asset>& asset)
{
    auto state = std::make_shared<State>();
    state->asset = asset;
    state->range = TimeRange{Time::zero(), asset ? asset->duration() : Time::zero()};
    return std::unique_ptr<AssetReader>(new AssetReader(std::move(state)));
}

std::unique_ptr<AssetReader> AssetReader::make(const std::shared_ptr<const MutableComposition>& composition)
{
    auto state = std::make_shared<State>();
    state->composition = composition;
    state->range = TimeRange{Time::zero(), composition ? composition->duration() : Time::zero()};
    return std::unique_ptr<AssetReader>(new AssetReader(std::move(state)));
}

// Takes effect only before startReading; an invalid range or a late call is ignored without
// notice.
void AssetReader::setTimeRange(const TimeRange& range)
{
    if (range.isValid() && status() == AssetReaderStatus::unknown)
        state_->range = range;
}

const TimeRange& AssetReader::timeRange() const { return state_->range; }

// Takes ownership in either case: a refused output is destroyed. The pointer returned is borrowed
// and lasts as long as the reader's State.
Result<AssetReaderOutput*, AssetReaderError> AssetReader::addOutput(std::unique_ptr<AssetReaderOutput> output)
{
    State& s = *state_;
    if (!output || status() != AssetReaderStatus::unknown)
        return fail(AssetReaderError::unsupportedOutput);
    auto& o = *output->state_;
    using Kind = AssetReaderOutput::State::Kind;
    switch (o.kind) {
    case Kind::videoTrack:
    case Kind::audioTrack: {
        const AssetTrack* track = o.asset ? o.asset->track(o.trackID) : nullptr;
        MediaType wanted = o.kind == Kind::videoTrack ? MediaType::video : MediaType::audio;
        // The assets are compared by identity, so a second Asset opened from the same path is
        // refused.
        if (!track || track->mediaType != wanted || o.asset != s.asset)
            return fail(AssetReaderError::unsupportedOutput);
        break;
    }
    case Kind::videoComposition:
        // The frame duration must be a positive number, as nextCompositionFrame steps by it: with
        // zero, its times would stay in place and the range would not end.
        if (!o.composition || o.composition != s.composition || !o.videoComposition ||
            !o.videoComposition->frameDuration.isNumeric() || o.videoComposition->frameDuration <= Time::zero())
            return fail(AssetReaderError::unsupportedOutput);
        break;
    case Kind::audioMix:
        if (!o.composition || o.composition != s.composition)
            return fail(AssetReaderError::unsupportedOutput);
        // An empty list of tracks passes; a single id that is missing or not a sound track refuses
        // the whole output.
        for (auto id : o.audioTrackIDs) {
            const auto* track = o.composition->track(id);
            if (!track || track->mediaType() != MediaType::audio)
                return fail(AssetReaderError::unsupportedOutput);
        }
        break;
    }
    if (o.isVideo() && !readablePixelFormat(o.pixelFormat))
        return fail(AssetReaderError::unsupportedOutput);
    // Mono or stereo at the common rate; nextSamples labels its buffers with that rate without
    // converting to another.
    if (!o.isVideo() && (o.pcm.channels < 1 || o.pcm.channels > 2 || o.pcm.sampleRate != kAudioSampleRate))
        return fail(AssetReaderError::unsupportedOutput);
    // The State stays where it is when its owner is moved into the list, so this pointer and the
    // reference o remain good.
    o.reader = &s;
    s.outputs.push_back(std::move(output));
    return s.outputs.back().get();
}

// Works once. A second call fails with the stored error, or with unsupportedOutput if there is
// none, for instance while reading is going on.
Result<Ok, AssetReaderError> AssetReader::startReading()
{
    State& s = *state_;
    {
        std::lock_guard guard(s.lock);
        if (s.status != AssetReaderStatus::unknown)
            return fail(s.error.value_or(AssetReaderError::unsupportedOutput));
        // Set before the outputs start, which shuts out further outputs and a second start while
        // decoders are being opened.
        s.status = AssetReaderStatus::reading;
    }
    // Done without the lock, since failWith takes it and the mutex can't be locked twice by one
    // thread.
    for (auto& output : s.outputs) {
        auto started = output->state_->start(s.range);
        if (!started) {
            s.failWith(started.error());
            return started;
        }
    }
    s.started = true;
    // With no outputs nobody would ever report an end, so the reader completes at once.
    if (s.outputs.empty()) {
        std::lock_guard guard(s.lock);
        s.status = AssetReaderStatus::completed;
    }
    return Ok{};
}

// May interrupt a copy call on another thread. The stop flag goes up before the renderers are
// cancelled, so that a thread woken by the cancel finds it set. A reader that has completed or
// failed keeps its status.
void AssetReader::cancelReading()
{
    State& s = *state_;
    {
        std::lock_guard guard(s.lock);
        if (s.status == AssetReaderStatus::reading || s.status == AssetReaderStatus::unknown) {
            s.status = AssetReaderStatus::cancelled;
            s.error = AssetReaderError::cancelled;
        }
        s.stopped = true;
    }
    for (auto& output : s.outputs) {
        std::shared_ptr<VideoCompositionRenderer> renderer;
        {
            std::lock_guard guard(output->state_->rendererLock);
            // Copied out so that cancelAll runs without rendererLock held.
            renderer = output->state_->renderer;
        }
        if (renderer)
            renderer->cancelAll();
    }
}

AssetReaderStatus AssetReader::status() const
{
    std::lock_guard guard(state_->lock);
    return state_->status;
}

std::optional<AssetReaderError> AssetReader::error() const
{
    std::lock_guard guard(state_->lock);
    return state_->error;
}

// When the failing file is known, the message names it and tells a file that has gone since from
// one that can't be read. The disk is looked at on each call, so the answer may change.
std::string AssetReader::errorDescription() const
{
    std::lock_guard guard(state_->lock);
    if (!state_->error)
        return {};
    if (*state_->error == AssetReaderError::unreadable && !state_->unreadablePath.empty()) {
        std::error_code status;
        // The overload with an error code doesn't throw; a path that can't be checked counts as
        // missing.
        const bool there = std::filesystem::exists(state_->unreadablePath, status);
        return AssetFailure{there ? AssetError::unreadable : AssetError::missing, state_->unreadablePath}.message();
    }
    return std::string(describe(*state_->error));
}

// Empty unless reading failed as unreadable and the failing file was known.
std::string AssetReader::unreadablePath() const
{
    std::lock_guard guard(state_->lock);
    return state_->error == AssetReaderError::unreadable ? state_->unreadablePath : std::string();
}

} // namespace ravelmoss::av
