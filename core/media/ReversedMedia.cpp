/*
 * Decodes a video track chunk by chunk from its end and encodes the frames, newest first, as an
 * HEVC movie that starts at time zero. make derives the Format from the track and hands
 * makeDerivedFile a callback that runs write on a temporary path. write uses one reader and one
 * writer throughout: a chunk is decoded forwards, sorted by falling time and appended at mirrored
 * times. The times given to the writer must rise strictly, so the chunks have to go from last to
 * first.
 */
#include "core/media/ReversedMedia.h"

#include "core/media/internal/MediaWriting.h"
#include "platform/av/AssetReader.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ravelmoss::ReversedMedia {
namespace {

// FFmpeg's colour enumeration values, as av::VideoFormat keeps them.
image::ColorPrimaries primariesOf(int code)
{
    // Reached only for HDR sources, so an unknown or unstated code falls to BT.2020 rather than
    // BT.709.
    switch (code) {
    case 1: return image::ColorPrimaries::bt709;
    case 5:
    case 6: return image::ColorPrimaries::bt601;
    case 9: return image::ColorPrimaries::bt2020;
    case 12: return image::ColorPrimaries::displayP3;
    default: return image::ColorPrimaries::bt2020;
    }
}

image::TransferFunction transferOf(int code)
{
    // The four codes of the first case name the same curve under different standards. Anything not
    // listed becomes HLG, so a PQ track must state its code 16 to stay PQ.
    switch (code) {
    case 1:
    case 6:
    case 14:
    case 15: return image::TransferFunction::bt709;
    case 13: return image::TransferFunction::srgb;
    case 8: return image::TransferFunction::linear;
    case 16: return image::TransferFunction::pq;
    default: return image::TransferFunction::hlg;
    }
}

image::YCbCrMatrix matrixOf(int code)
{
    switch (code) {
    case 1: return image::YCbCrMatrix::bt709;
    case 5:
    case 6: return image::YCbCrMatrix::bt601;
    default: return image::YCbCrMatrix::bt2020;
    }
}

// Drops the fraction, then adds one to an odd number: 1079 gives 1080, and 1080.9 gives 1080.
int evenSize(double size)
{
    const int whole = int(size);
    return whole + (whole % 2);
}

struct Entry {
    Time presented;
    Time duration;
    image::PixelBuffer picture;
};

} // namespace

// Uses the size before evenSize rounds it. For 1920 × 1080 at 30 fps this is 18,662,400.
std::int64_t bitRate(const Format& format)
{
    return std::int64_t(format.size.width * format.size.height * format.fps * 0.3);
}

av::VideoColorProperties colourProperties(const av::VideoFormat& format)
{
    return {primariesOf(format.primaries), transferOf(format.transfer), matrixOf(format.matrix)};
}

Result<LoadedMediaRef, MediaError> make(const LoadedMediaRef& source, const std::optional<std::filesystem::path>& folder,
                                        const std::atomic<bool>* cancel)
{
    const std::filesystem::path directory = folder ? *folder : cacheDirectory();
    // An empty directory leaves the target empty instead of building a path relative to nowhere.
    // isHDR is part of the cache name, so the HDR and SDR copies of one file don't replace each
    // other.
    const std::filesystem::path target =
        directory.empty() ? std::filesystem::path() : cacheURL(source->url, source->isHDR, directory);
    auto made = makeDerivedFile(target, ".mov", source->id, [&](const std::filesystem::path& temporary) {
        if (!source->videoTrack)
            return std::optional<MediaError>(ReversedMediaError::unreadable(source->fileName()));
        const av::AssetTrack& track = *source->videoTrack;
        Format format;
        format.size = track.naturalSize;
        format.transform = track.preferredTransform;
        // The comparison also turns a NaN rate into 1, which keeps the division by fps in write
        // finite.
        format.fps = track.nominalFrameRate >= 1.0 ? track.nominalFrameRate : 1.0;
        if (source->isHDR)
            format.hdrColours = colourProperties(track.videoFormat);
        return write(*source, format, temporary, cancel);
    });
    // Rewords only a failure of the cache folder; errors that write returned pass through
    // unchanged, as they already name the source.
    return media::cacheFailureSaidOfSource(std::move(made), [&](std::string reason) {
        return ReversedMediaError::writeFailed(source->fileName(), std::move(reason));
    });
}

std::optional<MediaError> write(const LoadedMedia& source, const Format& format, const std::filesystem::path& output,
                                const std::atomic<bool>* cancel)
{
    const std::string name = source.fileName();
    if (!source.asset || !source.videoTrack)
        return ReversedMediaError::unreadable(name);
    const auto notWritten = [&](const std::optional<av::AssetWriterError>& error) {
        return media::writerFailure(
            error, [&](std::string reason) { return ReversedMediaError::writeFailed(name, std::move(reason)); });
    };

    auto reader = av::AssetReader::make(source.asset);
    // P010 holds the ten-bit samples that the Main 10 profile below expects; NV12 has eight bits.
    // Both choices hang on hdrColours and must change together.
    const auto pixelFormat = format.hdrColours ? image::PixelFormat::p010 : image::PixelFormat::nv12;
    auto added = reader->addOutput(av::AssetReaderOutput::track(source.asset, source.videoTrack->trackID, pixelFormat));
    if (!added)
        return ReversedMediaError::unreadable(name);
    av::AssetReaderOutput& frames = **added;

    auto made = av::AssetWriter::make(output.string(), av::FileType::quickTimeMovie);
    if (!made)
        return notWritten(made.error());
    auto& writer = *made;
    av::VideoSettings settings;
    settings.codec = av::VideoCodec::hevc;
    // 4:2:0 pictures have even sizes: an odd size (rare: no camera makes
    // one) is written one pixel larger, the pictures scaled to it.
    settings.width = evenSize(format.size.width);
    settings.height = evenSize(format.size.height);
    settings.averageBitRate = bitRate(format);
    settings.expectedSourceFrameRate = int(std::lround(std::clamp(format.fps, 1.0, 240.0)));
    // The pictures are written unturned, as the size is the natural one; the transform alone
    // carries the rotation.
    settings.transform = format.transform;
    if (format.hdrColours) {
        settings.profile = av::VideoProfile::hevcMain10;
        settings.colorProperties = format.hdrColours;
    }
    auto input = writer->addInput(settings);
    if (!input)
        return ReversedMediaError::writeFailed(name);
    // Opening the encoder starts its threads: not worth it once cancelled.
    if (cancel && cancel->load())
        return MediaError(av::AssetWriterError::cancelled);
    if (auto started = writer->startWriting(); !started)
        return notWritten(started.error());
    // The copy's time line starts at zero wherever the source's range starts.
    writer->startSession(Time::zero());

    const TimeRange range = source.videoTimeRange;
    const Time first = range.start, last = range.end();
    if (!first.isNumeric() || !last.isNumeric())
        return ReversedMediaError::unreadable(name);
    const Time halfSecond(1, 2);
    // Used for frames without a usable duration. At 25 fps it is 24,000 ticks of 1/600,000 s.
    const Time fallbackDuration = Time::fromSeconds(1.0 / format.fps, 600000);
    // Ends both sides after a failure or cancel once frames are being handled, and passes the
    // error on for the caller to return.
    auto stop = [&](MediaError error) {
        writer->cancelWriting();
        reader->cancelReading();
        return std::optional<MediaError>(std::move(error));
    };

    Time end = last;
    // Lies below any real time, so the first frame can be written at zero.
    Time lastWritten = Time::negativeInfinity();
    bool started = false;
    std::vector<Entry> chunk;
    // Chunks are half-open, from chunkStart up to but not including end. A range of 0 to 1.2 s is
    // read as 0.7–1.2, 0.2–0.7 and 0–0.2. Only one chunk's decoded pictures are held at a time,
    // about 15 at 30 fps.
    while (end > first) {
        const Time chunkStart = Time::max(first, end - halfSecond);
        const TimeRange chunkRange = TimeRange::fromStartEnd(chunkStart, end);
        // The reader is started once, with the last chunk as its range; later chunks only reset
        // its output.
        if (!started) {
            reader->setTimeRange(chunkRange);
            if (!reader->startReading())
                return stop(ReversedMediaError::unreadable(name));
            started = true;
        } else {
            frames.resetForReadingTimeRange(chunkRange);
        }
        chunk.clear();
        while (auto frame = frames.copyNextVideoFrame()) {
            const Time presented = frame->presentation.start;
            // A frame that the reader returns for two neighbouring chunks is kept only by the one
            // in which it starts.
            if (!frame->buffer || presented < chunkStart || !(presented < end))
                continue;
            Time duration = frame->presentation.duration;
            if (!duration.isNumeric() || !(duration > Time::zero()))
                duration = fallbackDuration;
            chunk.push_back({presented, duration, frame->buffer});
        }
        // The loop above ends the same way at the end of the chunk and on a read error, so the
        // status has to tell them apart. Without this, a damaged source would give a copy with
        // frames missing.
        if (reader->status() == av::AssetReaderStatus::failed)
            return stop(ReversedMediaError::unreadable(name));
        // Stable, so frames with equal times keep their reading order, and of two with equal
        // durations too the first one read is written.
        std::stable_sort(chunk.begin(), chunk.end(),
                         [](const Entry& a, const Entry& b) { return a.presented > b.presented; });
        for (Entry& entry : chunk) {
            if (cancel && cancel->load())
                return stop(av::AssetWriterError::cancelled);
            // A frame's end in the source becomes its start in the copy. With a range ending at 10
            // s, a frame at 9.5 s lasting 0.04 s goes to 0.46 s. One at 9.98 s would land at -0.02
            // s and is raised to zero.
            const Time at = Time::max(Time::zero(), last - entry.presented - entry.duration);
            // Two frames can't share a time in the copy: a later duplicate
            // (equal presentation times, or frames that overhang the end)
            // is dropped instead of failing the whole copy.
            if (!(at > lastWritten))
                continue;
            if (!(*input)->append(entry.picture, at)) {
                // The writer's error is read before stop cancels the writer, so it describes the
                // failed append.
                auto failure = notWritten(writer->error());
                return stop(std::move(failure));
            }
            lastWritten = at;
            // Lets go of the chunk's hold on the picture now instead of when the whole chunk is
            // done.
            entry.picture = {};
        }
        // chunkStart is never below first, so the last step lands exactly on it and ends the loop.
        end = chunkStart;
    }
    reader->cancelReading();
    (*input)->markAsFinished();
    // Gives the copy the length of the source's range, whatever time the last appended frame has.
    writer->endSession(range.duration);
    if (!writer->finishWriting())
        return notWritten(writer->error());
    return std::nullopt;
}

} // namespace ravelmoss::ReversedMedia
