#include "core/pipeline/FillerVideo.h"

#include "platform/av/AssetWriter.h"
#include "platform/image/PixelBuffer.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace ravelmoss {

std::string FillerVideo::Failure::message() const
{
    std::string text;
    switch (error) {
    case Error::noVideoTrack: text = "The filler movie has no video track."; break;
    case Error::noPixelBuffer: text = "A picture of the filler movie could not be made."; break;
    case Error::writeFailed: text = "The filler movie could not be written."; break;
    case Error::unreadable: text = "The filler movie could not be opened."; break;
    }
    return detail.empty() ? text : text + " " + detail;
}

std::filesystem::path FillerVideo::fileURL()
{
    std::error_code ignored;
    auto folder = std::filesystem::temp_directory_path(ignored);
    if (folder.empty())
        folder = "/tmp";
    return folder / ("RavelmossFiller-" + std::to_string(::getpid()) + ".mov");
}

Result<FillerVideo::Movie, FillerVideo::Failure> FillerVideo::makeMovie(const std::filesystem::path& path)
{
    constexpr int side = 64;
    constexpr int frames = 10;
    auto writer = av::AssetWriter::make(path.string(), av::FileType::quickTimeMovie);
    if (!writer)
        return fail(Failure{Error::writeFailed, std::string(av::describe(writer.error()))});
    av::VideoSettings settings;
    settings.codec = av::VideoCodec::h264;
    settings.width = side;
    settings.height = side;
    settings.pictureConversion = av::PictureConversion::cpu;
    auto input = (*writer)->addInput(settings);
    if (!input)
        return fail(Failure{Error::writeFailed, std::string(av::describe(input.error()))});
    if (auto started = (*writer)->startWriting(); !started)
        return fail(Failure{Error::writeFailed, std::string(av::describe(started.error()))});
    (*writer)->startSession(Time::zero());
    for (int i = 0; i < frames; ++i) {
        auto picture = image::PixelBuffer::allocate(side, side, image::PixelFormat::bgra8);
        if (!picture) {
            (*writer)->cancelWriting();
            return fail(Failure{Error::noPixelBuffer, {}});
        }
        for (int y = 0; y < side; ++y)
            std::memset(picture.row(0, y), 0, std::size_t(side) * 4);
        (void)(*input)->append(picture, Time(i, 30));
    }
    (*writer)->endSession(Time(frames, 30));
    if (auto finished = (*writer)->finishWriting(); !finished)
        return fail(Failure{Error::writeFailed, std::string(av::describe(finished.error()))});
    auto asset = av::Asset::open(path.string());
    if (!asset)
        return fail(Failure{Error::unreadable, asset.error().message()});
    auto videos = (*asset)->tracks(av::MediaType::video);
    if (videos.empty())
        return fail(Failure{Error::noVideoTrack, {}});
    return Movie{*asset, videos.front()->trackID};
}

Result<FillerVideo::Movie, FillerVideo::Failure> FillerVideo::track()
{
    // Held while writing, so that builds starting together share one movie.
    static std::mutex lock;
    static std::optional<Movie> made;
    std::lock_guard guard(lock);
    if (made)
        return *made;
    auto movie = makeMovie(fileURL());
    if (movie)
        made = *movie;
    return movie;
}

} // namespace ravelmoss
