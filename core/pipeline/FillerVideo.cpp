#include "core/pipeline/FillerVideo.h"

#include "base/ShownText.h"
#include "platform/av/AssetWriter.h"
#include "platform/foundation/CacheFolders.h"
#include "platform/image/PixelBuffer.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelmoss {

std::string FillerVideo::Failure::message() const
{
    const std::string where = folder.empty() ? std::string() : " in \u201C" + showable(folder.string()) + "\u201D";
    switch (error) {
    case Error::noVideoTrack: return "The movie written" + where + " has no video track.";
    case Error::noPixelBuffer: return "A picture of it could not be made.";
    case Error::writeFailed: return "It could not be written" + where + detail + ".";
    case Error::unreadable:
        return "It was written" + where + " but could not be opened." + (detail.empty() ? "" : " " + detail);
    }
    return "It could not be written" + where + ".";
}

namespace {

constexpr int side = 64;
constexpr int frames = 10;

// Whether an opened movie is the filler: anything else at its path (a file
// cut short, another movie) is written over.
std::optional<FillerVideo::Movie> asFiller(const std::shared_ptr<const av::Asset>& asset)
{
    const auto videos = asset->tracks(av::MediaType::video);
    if (videos.empty())
        return std::nullopt;
    const av::AssetTrack& track = *videos.front();
    if (track.naturalSize != Size{side, side} || track.timeRange.start != Time::zero()
        || track.timeRange.duration != Time(frames, 30))
        return std::nullopt;
    return FillerVideo::Movie{asset, track.trackID};
}

// The writer's reason as the end of "It could not be written in …": the
// writer's own sentences speak of "the movie" and of "its folder", which
// read as the user's export.
std::string because(av::AssetWriterError error)
{
    switch (error) {
    case av::AssetWriterError::diskFull: return " because the disk is full";
    case av::AssetWriterError::destinationUnwritable: return " because the folder can't be written to";
    case av::AssetWriterError::unsupportedSetting: return " with the settings it needs";
    case av::AssetWriterError::writeFailed:
    case av::AssetWriterError::cancelled: return {};
    }
    return {};
}

// A file this user wrote at `path`, not a link: in a folder others share
// (the temporary one) a movie or a link someone else left by that name is
// written over rather than shown.
bool isOwnFile(const std::filesystem::path& path)
{
    struct stat file {};
    return ::lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::getuid();
}

} // namespace

std::vector<std::filesystem::path> FillerVideo::fileURLs()
{
    std::vector<std::filesystem::path> places;
    if (auto folder = foundation::cacheFolder("Filler"); !folder.empty())
        places.push_back(folder / "Blank 64x64.mov");
    std::error_code ignored;
    auto folder = std::filesystem::temp_directory_path(ignored);
    if (folder.empty())
        folder = "/tmp";
    places.push_back(folder / ("RavelmossFiller-" + std::to_string(::getuid()) + ".mov"));
    return places;
}

Result<FillerVideo::Movie, FillerVideo::Failure> FillerVideo::movieAt(const std::filesystem::path& path)
{
    std::error_code error;
    if (isOwnFile(path))
        if (auto asset = av::Asset::open(path.string()))
            if (auto movie = asFiller(*asset))
                return *movie;
    std::filesystem::create_directories(path.parent_path(), error);
    return makeMovie(path);
}

Result<FillerVideo::Movie, FillerVideo::Failure> FillerVideo::makeMovie(const std::filesystem::path& path)
{
    const std::filesystem::path folder = path.parent_path();
    auto writer = av::AssetWriter::make(path.string(), av::FileType::quickTimeMovie);
    if (!writer)
        return fail(Failure{Error::writeFailed, because(writer.error()), folder});
    av::VideoSettings settings;
    settings.codec = av::VideoCodec::h264;
    settings.width = side;
    settings.height = side;
    settings.pictureConversion = av::PictureConversion::cpu;
    auto input = (*writer)->addInput(settings);
    if (!input)
        return fail(Failure{Error::writeFailed, because(input.error()), folder});
    if (auto started = (*writer)->startWriting(); !started)
        return fail(Failure{Error::writeFailed, because(started.error()), folder});
    (*writer)->startSession(Time::zero());
    for (int i = 0; i < frames; ++i) {
        auto picture = image::PixelBuffer::allocate(side, side, image::PixelFormat::bgra8);
        if (!picture) {
            (*writer)->cancelWriting();
            return fail(Failure{Error::noPixelBuffer, {}, folder});
        }
        for (int y = 0; y < side; ++y)
            std::memset(picture.row(0, y), 0, std::size_t(side) * 4);
        (void)(*input)->append(picture, Time(i, 30));
    }
    (*writer)->endSession(Time(frames, 30));
    if (auto finished = (*writer)->finishWriting(); !finished)
        return fail(Failure{Error::writeFailed, because(finished.error()), folder});
    auto asset = av::Asset::open(path.string());
    if (!asset)
        return fail(Failure{Error::unreadable, asset.error().message(), folder});
    auto videos = (*asset)->tracks(av::MediaType::video);
    if (videos.empty())
        return fail(Failure{Error::noVideoTrack, {}, folder});
    return Movie{*asset, videos.front()->trackID};
}

namespace {

// The process id in "RavelmossFiller-<digits>.mov", or absent for any other name.
std::optional<pid_t> oldMovieProcess(std::string_view name)
{
    constexpr std::string_view prefix = "RavelmossFiller-", suffix = ".mov";
    if (!name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return static_cast<pid_t>(std::stol(std::string(digits)));
}

} // namespace

int FillerVideo::sweepOldMovies(const std::filesystem::path& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return 0;
    const int at = ::dirfd(listing);
    const uid_t user = ::getuid();
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const auto process = oldMovieProcess(entry->d_name);
        // The movie without a cache folder is named after the user, not a process.
        if (!process || *process <= 0 || *process == pid_t(user) || *process == ::getpid())
            continue;
        struct stat file {};
        if (::fstatat(at, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode)
            || file.st_uid != user)
            continue;
        // A process that is still there (or belongs to someone else) may still read it.
        if (::kill(*process, 0) == 0 || errno == EPERM)
            continue;
        if (::unlinkat(at, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

Result<FillerVideo::Movie, FillerVideo::Failure> FillerVideo::track()
{
    // Held while writing, so that builds starting together share one movie.
    static std::mutex lock;
    static std::optional<Movie> made;
    static bool swept = false;
    std::lock_guard guard(lock);
    if (made)
        return *made;
    if (!swept) {
        swept = true;
        std::error_code ignored;
        if (const auto temporary = std::filesystem::temp_directory_path(ignored); !temporary.empty())
            sweepOldMovies(temporary);
    }
    std::optional<Failure> failure;
    for (const std::filesystem::path& path : fileURLs()) {
        auto movie = movieAt(path);
        if (movie) {
            made = *movie;
            return *movie;
        }
        failure = movie.error();
    }
    return fail(*failure);
}

} // namespace ravelmoss
