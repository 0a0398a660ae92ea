/*
 * Makes a grey movie that shows where the person is in a stretch of a video, and names the cache
 * file that holds it. The maker derives the file's name from the source and the range, then has
 * the writing step decode each frame, turn it upright, run the detector on it and append the
 * scaled mask as an H.264 picture. Matte time zero stands for the range's start, so a matte can be
 * read correctly only together with the range it was made for. Failures are worded with the
 * source's file name.
 */
#include "core/media/PersonMatte.h"

#include "core/media/DerivedMediaCache.h"
#include "core/media/internal/MediaWriting.h"
#include "platform/av/AssetReader.h"
#include "platform/av/AssetWriter.h"
#include "platform/foundation/CacheFolders.h"
#include "platform/foundation/SHA256.h"
#include "platform/vision/PersonMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ravelmoss {
namespace {

// The mask scaled to the matte's size (bilinear, pixel centres aligned):
// grey codes as the mask holds them, black where there is no mask.
image::PixelBuffer mattePicture(const std::optional<image::PixelBuffer>& mask, int width, int height)
{
    // A failed allocation comes back as a null picture, which write turns into a failure.
    auto picture = image::PixelBuffer::allocate(width, height, image::PixelFormat::grey8);
    if (!picture)
        return picture;
    if (!mask || mask->isNull() || mask->format() != image::PixelFormat::grey8) {
        for (int y = 0; y < height; ++y)
            std::memset(picture.row(0, y), 0, std::size_t(width));
        return picture;
    }
    const int mw = mask->width(), mh = mask->height();
    const double sx = double(mw) / width, sy = double(mh) / height;
    for (int y = 0; y < height; ++y) {
        // Half a pixel is added before scaling and taken off after, so that centres line up, and
        // the clamp repeats the edge pixels. With a mask 4 wide and a matte 8 wide, x = 1 falls at
        // 0.25, three parts pixel 0 to one part pixel 1, while x = 7 falls at 3.25 and is held at
        // 3.
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(mh - 1));
        const int y0 = int(fy), y1 = std::min(y0 + 1, mh - 1);
        const double wy = fy - y0;
        const std::uint8_t* top = mask->row(0, y0);
        const std::uint8_t* bottom = mask->row(0, y1);
        std::uint8_t* out = picture.row(0, y);
        for (int x = 0; x < width; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(mw - 1));
            const int x0 = int(fx), x1 = std::min(x0 + 1, mw - 1);
            const double wx = fx - x0;
            const double value = (top[x0] * (1 - wx) + top[x1] * wx) * (1 - wy) +
                                 (bottom[x0] * (1 - wx) + bottom[x1] * wx) * wy;
            // A weighted mean of byte codes stays within 0 to 255, so the rounded value fits.
            out[x] = std::uint8_t(std::lround(value));
        }
    }
    return picture;
}

} // namespace

// Half the width is rounded and then doubled, so the result is always even, from 2 to 8192. Were
// the height 360, a 1920 by 1080 picture would give half = 320 and a width of 640. A display size
// without a usable ratio gives 2.
int PersonMatte::width(const Size& displaySize)
{
    const double ratio = displaySize.width / std::max(displaySize.height, 1.0);
    const double half = std::round(double(height) * 0.5 * ratio);
    if (!std::isfinite(half) || half < 1)
        return 2;
    // The writer's largest picture: a wider matte could not be written.
    return 2 * int(std::min(half, 4096.0));
}

// Allows a fifth of a bit for each pixel of each frame. A rate below 1 or not finite counts as 1,
// so the result can't drop to zero.
std::int64_t PersonMatte::bitRate(double frameRate, int width)
{
    const double rate = std::isfinite(frameRate) ? std::max(frameRate, 1.0) : 1.0;
    return std::int64_t(rate * double(width) * double(height) * 0.2);
}

// Adds at least a second on either side, goes out to whole seconds and then cuts the result to the
// video track. A range from 2.3 to 5.6 s becomes 1 to 7 s, and so does one from 2.9 to 5.2 s, so
// small trims can share one matte.
TimeRange PersonMatte::widenedRange(const TimeRange& range, const LoadedMedia& source)
{
    const double start = range.start.seconds();
    const double end = range.end().seconds();
    if (!std::isfinite(start) || !std::isfinite(end))
        return TimeRange::invalid();
    const Time widenedStart = Time::fromSeconds(std::floor(start - 1.0), 600);
    const Time widenedEnd = Time::fromSeconds(std::ceil(end + 1.0), 600);
    const TimeRange& track = source.videoTimeRange;
    return TimeRange::fromStartEnd(Time::max(widenedStart, track.start), Time::min(widenedEnd, track.end()));
}

std::filesystem::path PersonMatte::cacheDirectory()
{
    return foundation::cacheFolder("Mattes");
}

// The file's size and modification time are part of the key, so a source replaced at the same path
// gets a new name. Changing any part of the key, or its order, leaves mattes already written
// unfound.
std::filesystem::path PersonMatte::cacheURL(const std::string& sourcePath, const TimeRange& range,
                                            const std::filesystem::path& folder)
{
    const FileIdentity identity = FileIdentity::of(sourcePath);
    const std::string key = "2|" + sourcePath + "|" + std::to_string(identity.size) + "|" +
                            cacheKeyNumber(identity.modificationTime) + "|" + cacheKeyNumber(range.start.seconds()) +
                            "|" + cacheKeyNumber(range.end().seconds());
    return folder / (foundation::sha256Hex(key) + ".mov");
}

Result<PersonMatte, MediaError> PersonMatte::make(const LoadedMediaRef& source, const TimeRange& range,
                                                  const std::optional<std::filesystem::path>& folder,
                                                  const vision::PersonMask& detector, const std::atomic<bool>* cancel)
{
    const std::filesystem::path directory = folder ? *folder : cacheDirectory();
    // Without a directory the target stays empty, instead of becoming a bare file name relative to
    // the working directory.
    const std::filesystem::path target = directory.empty() ? std::filesystem::path() : cacheURL(source->url, range, directory);
    auto made = makeDerivedFile(target, ".mov", source->id, [&](const std::filesystem::path& temporary) {
        // Checked here because the call to write reads the track's frame rate before write can
        // make its own check.
        if (!source->videoTrack)
            return std::optional<MediaError>(PersonMatteError::unreadable(source->fileName()));
        return write(*source, range, temporary, std::max(source->videoTrack->nominalFrameRate, 1.0), detector, cancel);
    });
    auto said = media::cacheFailureSaidOfSource(std::move(made), [&](std::string reason) {
        return PersonMatteError::writeFailed(source->fileName(), std::move(reason));
    });
    if (!said)
        return fail(said.error());
    // The range is kept with the media because readers need its start to turn source time into
    // matte time.
    return PersonMatte{*said, range};
}

// Gives nullopt once the movie is finished, otherwise the reason it isn't.
std::optional<MediaError> PersonMatte::write(const LoadedMedia& source, const TimeRange& range,
                                             const std::filesystem::path& output, double frameRate,
                                             const vision::PersonMask& detector, const std::atomic<bool>* cancel)
{
    const std::string name = source.fileName();
    if (!source.asset || !source.videoTrack)
        return PersonMatteError::unreadable(name);
    const auto notWritten = [&](const std::optional<av::AssetWriterError>& error) {
        return media::writerFailure(
            error, [&](std::string reason) { return PersonMatteError::writeFailed(name, std::move(reason)); });
    };

    auto reader = av::AssetReader::make(source.asset);
    // The detector takes any picture; the decoder's own 4:2:0 costs no
    // conversion here.
    const auto pixelFormat = source.isHDR ? image::PixelFormat::p010 : image::PixelFormat::nv12;
    auto added = reader->addOutput(av::AssetReaderOutput::track(source.asset, source.videoTrack->trackID, pixelFormat));
    if (!added)
        return PersonMatteError::unreadable(name);
    av::AssetReaderOutput* frames = *added;
    // The range has to be set before reading starts.
    reader->setTimeRange(range);

    const int matteWidth = width(source.displaySize);
    auto made = av::AssetWriter::make(output.string(), av::FileType::quickTimeMovie);
    if (!made)
        return notWritten(made.error());
    auto& writer = *made;
    av::VideoSettings settings;
    settings.codec = av::VideoCodec::h264;
    settings.width = matteWidth;
    settings.height = height;
    settings.averageBitRate = bitRate(frameRate, matteWidth);
    // The writer is told at most 240 frames a second, while the bit rate above follows the rate as
    // given.
    settings.expectedSourceFrameRate = int(std::lround(std::clamp(frameRate, 1.0, 240.0)));
    auto input = writer->addInput(settings);
    if (!input)
        return PersonMatteError::writeFailed(name);
    if (!reader->startReading())
        return PersonMatteError::unreadable(name);
    // A writer that can't start for a reason the user can act on (a full
    // disk, a cache folder that can't be written) says so of the matte;
    // otherwise it is the source that couldn't be read.
    if (auto started = writer->startWriting(); !started) {
        reader->cancelReading();
        if (media::whyNotWritten(started.error()).empty())
            return PersonMatteError::unreadable(name);
        return notWritten(started.error());
    }
    // The matte's time line starts at zero whatever the source range's start,
    // so matte time t is source time start + t.
    writer->startSession(Time::zero());

    const Time start = range.start, end = range.end();
    bool first = true;
    while (auto frame = frames->copyNextVideoFrame()) {
        // Polled once a frame, before the detector runs, so cancelling waits for one frame's work
        // at most.
        if (cancel && cancel->load()) {
            writer->cancelWriting();
            reader->cancelReading();
            return MediaError(av::AssetWriterError::cancelled);
        }
        const Time presented = frame->presentation.start;
        // The end is exclusive: for a range of 1 to 7 s, a frame presented at exactly 7 s is
        // skipped.
        if (!frame->buffer || presented < start || !(presented < end))
            continue;
        // Turned before detection, since the matte takes its proportions from the upright display
        // size.
        const auto upright = image::Image::fromPixelBuffer(frame->buffer).oriented(source.orientation);
        const auto picture = mattePicture(detector.subjectMask(upright), matteWidth, height);
        if (!picture) {
            writer->cancelWriting();
            return PersonMatteError::writeFailed(name);
        }
        // The first picture is shown from zero even when its frame starts a
        // little after the range does (the range began inside a frame): the
        // matte's time line then starts at zero like its clip's, and every
        // later picture keeps its source timing.
        const Time at = first ? Time::zero() : presented - start;
        // With a range from 1 s and frames at 1.02 and 1.06 s, the pictures go in at 0 and 0.06 s.
        first = false;
        if (!(*input)->append(picture, at)) {
            // The error is taken before cancelling, so that the reason given is the append's own.
            auto failure = notWritten(writer->error());
            writer->cancelWriting();
            return failure;
        }
    }
    // The loop ends the same way at the last frame and on a read failure. Without this check a
    // matte cut short would be finished as if whole.
    if (reader->status() == av::AssetReaderStatus::failed) {
        writer->cancelWriting();
        if (const auto failure = reader->error())
            return MediaError(*failure);
        return PersonMatteError::unreadable(name);
    }
    (*input)->markAsFinished();
    // Ends the matte at the range's full length, wherever its last picture began.
    writer->endSession(range.duration);
    if (!writer->finishWriting())
        return notWritten(writer->error());
    return std::nullopt;
}

} // namespace ravelmoss
