#include "core/media/MediaImporter.h"

#include "base/ShownText.h"
#include "core/media/SoundTimesInWords.h"
#include "core/model/UnicodeText.h"
#include "platform/av/AudioDecoder.h"
#include "platform/av/AudioMixRenderer.h"
#include "platform/av/FrameSource.h"
#include "platform/av/StillImage.h"
#include "platform/av/StillPicture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace ravelmoss {

std::string LoadedMedia::fileName() const
{
    return std::filesystem::path(url).filename().string();
}

namespace MediaImporter {
namespace {

// The identifiers of the movie types this system opens.
constexpr const char* kOpenableMovies[] = {
    "com.apple.quicktime-movie", "public.mpeg-4", "com.apple.m4v-video", "public.3gpp", "public.3gpp2",
};

// Video types recognised but not opened: the user is told to convert them.
constexpr const char* kOtherVideoExtensions[] = {
    "avi", "mpg", "mpeg", "m1v", "m2v", "vob", "ts", "mts", "m2ts", "dv", "dif", "mkv", "webm",
    "flv", "f4v", "wmv", "asf", "ogv", "mxf", "rm", "rmvb", "divx",
};

// Still pictures this system reads (Qt's image readers and libheif, which
// decodes AVIF, AV1 in the same container, as well as HEIC).
constexpr const char* kImageExtensions[] = {
    "jpg", "jpeg", "jpe", "png", "gif", "bmp", "tif", "tiff", "heic", "heif", "avif", "webp",
};

std::string lowerExtension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.size() < 2)
        return {};
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension;
}

bool listed(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

const std::vector<std::string>& audioExtensions()
{
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all;
        for (const auto& type : av::Asset::audiovisualTypes())
            if (type.isAudio)
                all.insert(all.end(), type.extensions.begin(), type.extensions.end());
        return all;
    }();
    return extensions;
}

const std::vector<std::string>& movieExtensions()
{
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all;
        for (const auto& type : movieTypes())
            all.insert(all.end(), type.extensions.begin(), type.extensions.end());
        return all;
    }();
    return extensions;
}

// Pictures beyond this on a side are a damaged header, not a real movie.
constexpr double kLargestSide = 16384;
// Pictures that come more often than this, on average over the track, are
// a damaged timescale, not a real movie: the fastest footage cameras store
// holds a few hundred pictures a second (a phone's slow motion, 240), and a
// track whose timescale was restated as 2^31 - 1 showed its pictures in
// microseconds, a clip of no frame.
constexpr double kMostPicturesASecond = 1000;

double roundHalfAway(double value)
{
    return std::round(value); // std::round rounds halves away from zero
}

// Whether a sound track reads as sound where every reader and the export
// will read it. The header alone can't tell a whole track from one cut short
// (it still states the whole length), one whose every packet is damaged, or
// one whose timing is nonsense (a timescale of 0xFFFFFFFF): the sound is read
// at its start and over its last second (of the length its header states,
// or else its packets give). A sound file's track and a movie's are checked
// alike.
Result<Ok, av::AssetError> soundReads(const av::Asset& asset, const av::AssetTrack& sound)
{
    const int64_t end = av::audioFrame(sound.timeRange.end());
    if (auto readable = av::AudioDecoder::verify(asset.path(), asset.streamIndex(sound.trackID), end); !readable)
        return fail(readable.error() == av::AudioDecodeError::unsupportedCodec ? av::AssetError::noDecoder
                                                                              : av::AssetError::unreadable);
    return Ok{};
}

Result<LoadedMediaRef, MediaError> loadVideo(const std::string& path, const UUID& id)
{
    if (!listed(movieExtensions(), lowerExtension(path)))
        return fail(MediaError(MediaImportError::unsupportedFormat(path)));
    auto opened = av::Asset::open(path);
    if (!opened)
        return fail(MediaError(opened.error()));
    const auto& asset = *opened;
    const auto videoTracks = asset->tracks(av::MediaType::video);
    if (videoTracks.empty())
        return fail(MediaError(MediaImportError::noVideo(path)));
    const av::AssetTrack& video = *videoTracks.front();
    const Size natural = video.naturalSize;
    if (!(natural.width > 0 && natural.height > 0 && natural.width <= kLargestSide &&
          natural.height <= kLargestSide) ||
        !video.timeRange.isValid() || video.nominalFrameRate > kMostPicturesASecond)
        return fail(MediaError(av::AssetFailure{av::AssetError::unreadable, path}));
    // A track that gives no picture where every reader starts, its
    // presented start (none of its samples decodes, or its edit list
    // presents none of them), would fail every thumbnail, frame and export:
    // the file is damaged.
    if (auto pictures = av::FrameSource::yieldsAPicture(asset, video.trackID); !pictures) {
        const bool noDecoder = pictures.error() == av::FrameSourceError::noDecoder;
        return fail(MediaError(av::AssetFailure{noDecoder ? av::AssetError::noDecoder : av::AssetError::unreadable, path}));
    }

    LoadedMedia media;
    media.id = id;
    media.url = path;
    media.kind = MediaKind::video;
    media.asset = asset;
    media.videoTrack = video;
    media.videoTimeRange = video.timeRange;
    // Sound that can't be read would be refused by the waveform, captions
    // and every export, pictures and all: the movie opens with its pictures
    // alone, and says why (once, when it is added). A project saved with
    // that sound opens the same way, and exports its pictures.
    // Sound whose sample table alone shows it can't be read (placed past
    // the file's end) the file already left out.
    media.soundLeftOut = asset->soundLeftOut();
    if (const auto audioTracks = asset->tracks(av::MediaType::audio); !audioTracks.empty()) {
        if (auto readable = soundReads(*asset, *audioTracks.front()); readable) {
            media.audioTrack = *audioTracks.front();
            media.audioTimeRange = audioTracks.front()->timeRange;
        } else {
            media.soundLeftOut = readable.error();
        }
    }
    // Read as the generator's pictures read it, so that frames and
    // thumbnails turn alike.
    media.orientation = av::orientationOf(video.preferredTransform);
    media.displaySize = image::swapsAxes(media.orientation) ? Size{natural.height, natural.width} : natural;
    media.duration = video.timeRange.duration.seconds();
    media.isHDR = video.containsHDRVideo();
    return LoadedMediaRef(std::make_shared<const LoadedMedia>(std::move(media)));
}

// The picture averaged down to at most `side` pixels on a side: each pixel
// of the preview is the mean of the picture's pixels it covers.
image::PixelBuffer previewOf(const image::PixelBuffer& picture, int side)
{
    if (picture.format() != image::PixelFormat::rgba8 && picture.format() != image::PixelFormat::bgra8)
        return {};
    const int w = picture.width(), h = picture.height();
    const double scale = std::min(1.0, double(side) / std::max(w, h));
    const int pw = std::max(1, int(std::lround(w * scale))), ph = std::max(1, int(std::lround(h * scale)));
    image::PixelBuffer preview = image::PixelBuffer::allocate(pw, ph, picture.format(), picture.tags());
    if (!preview)
        return {};
    std::vector<std::uint32_t> sums(std::size_t(pw) * 4);
    for (int py = 0; py < ph; ++py) {
        const int y0 = int(std::int64_t(py) * h / ph), y1 = std::max(y0 + 1, int(std::int64_t(py + 1) * h / ph));
        std::fill(sums.begin(), sums.end(), 0);
        std::vector<std::uint32_t> counts(std::size_t(pw), 0);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = picture.row(0, y);
            for (int px = 0; px < pw; ++px) {
                const int x0 = int(std::int64_t(px) * w / pw), x1 = std::max(x0 + 1, int(std::int64_t(px + 1) * w / pw));
                for (int x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c)
                        sums[std::size_t(px) * 4 + c] += row[x * 4 + c];
                counts[std::size_t(px)] += std::uint32_t(x1 - x0);
            }
        }
        std::uint8_t* out = preview.row(0, py);
        for (int px = 0; px < pw; ++px)
            for (int c = 0; c < 4; ++c)
                out[px * 4 + c] = std::uint8_t((sums[std::size_t(px) * 4 + c] + counts[std::size_t(px)] / 2) /
                                               counts[std::size_t(px)]);
    }
    return preview;
}

// Halvings of a reduced read that still leave at least `side` pixels on
// the picture's longer side, for the preview.
int previewHalvings(const av::StillImageHeader& header, int side)
{
    const int longer = std::max(header.width, header.height);
    int halvings = 0;
    while (halvings < av::kStillImageHalvingsAtMost && ((longer + (2 << halvings) - 1) >> (halvings + 1)) >= side)
        ++halvings;
    return halvings;
}

Result<LoadedMediaRef, MediaError> loadImage(const std::string& path, const UUID& id)
{
    // The header and a reduced read for the preview: the whole picture is
    // read only when something draws it (av::stillPicture), so opening a
    // hundred photos neither holds them nor waits for them all to decode.
    const auto header = av::readStillImageHeader(path);
    if (!header)
        return fail(MediaError(MediaImportError::unreadableImage(path)));
    const auto reduced = av::readStillImage(path, previewHalvings(*header, LoadedMedia::previewSide));
    if (!reduced)
        return fail(MediaError(MediaImportError::unreadableImage(path)));
    // The read must be the picture the header describes, upright.
    const double aspect = double(header->width) / header->height;
    const double readAspect = double(reduced->width()) / reduced->height();
    if (std::abs(readAspect / aspect - 1) > 0.05 || reduced->width() > header->width)
        return fail(MediaError(MediaImportError::unreadableImage(path)));
    LoadedMedia media;
    media.id = id;
    media.url = path;
    media.kind = MediaKind::image;
    // The reader applies the file's orientation; the picture's extent starts
    // at the origin.
    media.image = image::Image::fromSupplier(av::stillPicture(path, *header));
    if (image::PixelBuffer preview = previewOf(*reduced, LoadedMedia::previewSide))
        media.preview = std::move(preview);
    media.displaySize = {double(header->width), double(header->height)};
    return LoadedMediaRef(std::make_shared<const LoadedMedia>(std::move(media)));
}

Result<LoadedMediaRef, MediaError> loadAudio(const std::string& path, const UUID& id)
{
    auto opened = av::Asset::open(path);
    if (!opened)
        return fail(MediaError(opened.error()));
    const auto& asset = *opened;
    const auto audioTracks = asset->tracks(av::MediaType::audio);
    if (audioTracks.empty())
        return fail(MediaError(MediaImportError::noAudio(path)));
    if (auto readable = soundReads(*asset, *audioTracks.front()); !readable)
        return fail(MediaError(av::AssetFailure{readable.error(), path}));
    LoadedMedia media;
    media.id = id;
    media.url = path;
    media.kind = MediaKind::audio;
    media.asset = asset;
    media.audioTrack = *audioTracks.front();
    media.audioTimeRange = audioTracks.front()->timeRange;
    media.duration = media.audioTimeRange.duration.seconds();
    return LoadedMediaRef(std::make_shared<const LoadedMedia>(std::move(media)));
}

} // namespace

const std::vector<av::MediaFileType>& movieTypes()
{
    static const std::vector<av::MediaFileType> types = [] {
        std::vector<av::MediaFileType> openable;
        for (const auto& type : av::Asset::audiovisualTypes())
            if (type.isMovie && std::find_if(std::begin(kOpenableMovies), std::end(kOpenableMovies), [&](const char* id) {
                                    return type.identifier == id;
                                }) != std::end(kOpenableMovies))
                openable.push_back(type);
        return openable;
    }();
    return types;
}

const std::vector<std::string>& importableExtensions()
{
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all = movieExtensions();
        all.insert(all.end(), std::begin(kImageExtensions), std::end(kImageExtensions));
        all.insert(all.end(), audioExtensions().begin(), audioExtensions().end());
        return all;
    }();
    return extensions;
}

std::optional<MediaKind> kind(const std::string& path)
{
    const std::string extension = lowerExtension(path);
    if (extension.empty())
        return std::nullopt;
    auto in = [&](const auto& list) {
        return std::find(std::begin(list), std::end(list), extension) != std::end(list);
    };
    if (listed(movieExtensions(), extension) || in(kOtherVideoExtensions))
        return MediaKind::video;
    if (in(kImageExtensions))
        return MediaKind::image;
    if (listed(audioExtensions(), extension))
        return MediaKind::audio;
    return std::nullopt;
}

Result<LoadedMediaRef, MediaError> load(const std::string& path, const UUID& id)
{
    const auto found = kind(path);
    if (!found)
        return fail(MediaError(MediaImportError::unsupported(path)));
    const FileIdentity file = FileIdentity::of(path);
    const auto opened = [&]() -> Result<LoadedMediaRef, MediaError> {
        switch (*found) {
        case MediaKind::video: return loadVideo(path, id);
        case MediaKind::image: return loadImage(path, id);
        case MediaKind::audio: return loadAudio(path, id);
        }
        return fail(MediaError(MediaImportError::unsupported(path)));
    }();
    if (!opened || !*opened)
        return opened;
    auto stamped = std::make_shared<LoadedMedia>(**opened);
    stamped->file = file;
    return LoadedMediaRef(std::move(stamped));
}

std::optional<std::string> notice(const LoadedMedia& media)
{
    const std::string sound = "The sound of \u201C" + showable(media.fileName()) + "\u201D";
    if (media.soundLeftOut) {
        const std::string why = *media.soundLeftOut == av::AssetError::noDecoder
            ? " uses a codec Ravelmoss can't decode"
            : " is damaged or incomplete and can't be read";
        return sound + why + ", so the video was added without it.";
    }
    if (const auto cut = media.asset ? media.asset->soundCut() : std::nullopt) {
        using Reason = av::Asset::SoundCut::Reason;
        const std::string at = clockTimeInWords(cut->at.seconds());
        std::string what;
        switch (cut->reason) {
        case Reason::codec: what = " is in another format"; break;
        case Reason::sampleRate: what = " has another sample rate"; break;
        case Reason::channels: what = " has another number of channels"; break;
        }
        return sound + " from " + at + " on" + what + " and can't be read, so the file was added up to " + at + ".";
    }
    return std::nullopt;
}

MediaItem makeItem(const LoadedMedia& media)
{
    MediaItem item;
    item.id = media.id;
    item.kind = media.kind;
    // A file name that is not UTF-8 is shown, and saved, in readable form;
    // the path keeps its bytes, with which the file is found again.
    item.displayName = readableText(media.fileName());
    item.path = media.url;
    // No file bookmarks on this system: the path finds the file.
    item.pixelWidth = std::int64_t(roundHalfAway(media.displaySize.width));
    item.pixelHeight = std::int64_t(roundHalfAway(media.displaySize.height));
    item.duration = media.duration;
    item.hasAudio = media.audioTrack.has_value();
    if (media.isHDR)
        item.isHDR = true;
    return item;
}

} // namespace MediaImporter
} // namespace ravelmoss
