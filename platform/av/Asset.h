#pragma once

// A media file opened for reading: its tracks, their times, sizes, transforms
// and formats. Opening reads the container's header only; nothing is decoded.
// Assets are immutable and shared between threads.

#include "base/Geometry.h"
#include "base/Result.h"
#include "base/Time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::image {
enum class Orientation;
}

namespace ravelmoss::av {

enum class MediaType { video, audio };

// Colour description as the stream states it, in FFmpeg's enumeration values
// (kept numeric so that this header stays free of FFmpeg).
struct VideoFormat {
    std::string codec;       // FFmpeg's codec name: "h264", "hevc", "prores"…
    int bitDepth = 8;        // of the luma samples
    int chromaSubsampling = 420; // 420, 422 or 444 (400 for grey)
    int primaries = 2;       // AVColorPrimaries; 2 = unspecified
    int transfer = 2;        // AVColorTransferCharacteristic
    int matrix = 2;          // AVColorSpace
    bool fullRange = false;
    // The transfer is HLG or PQ.
    bool isHDR = false;
    bool operator==(const VideoFormat&) const = default;
};

struct AudioFormat {
    std::string codec;
    double sampleRate = 0;
    std::uint32_t channels = 0;
    bool operator==(const AudioFormat&) const = default;
};

class Asset;

struct AssetTrack {
    std::int32_t trackID = 0;
    MediaType mediaType = MediaType::video;
    // [first presented time, last presented time + its duration), in the
    // track's own timescale; edit lists already applied.
    TimeRange timeRange = TimeRange::zero();
    // Video only. The size the picture is shown at: its stored width times
    // the pixel aspect, by its stored height.
    Size naturalSize;
    // The width of a stored pixel over its height, as the stream states it
    // (1 when it says nothing): 4/3 for HDV's 1440 × 1080 shown as 1920 ×
    // 1080. Frames come out of the frame source already stretched by it.
    double pixelAspect = 1;
    // The transform the track asks to be shown with, as the file stores it.
    // What it means is orientationOf's to say, for every reader alike.
    AffineTransform preferredTransform;
    double nominalFrameRate = 0;
    VideoFormat videoFormat;
    // Audio only.
    AudioFormat audioFormat;

    // The high-dynamic-range characteristic of the platform's tracks.
    bool containsHDRVideo() const { return mediaType == MediaType::video && videoFormat.isHDR; }
};

// The one reading of a track's matrix, shared by everything that turns its
// pictures (the importer, the frames drawn, the generator's pictures): the
// coefficients a, b, c and d, each rounded to a whole number (halves away
// from zero), matched against the four turns and the four mirrors. Any other
// matrix (a 45° turn, a scale, a value no camera means, such as -32768)
// shows the picture as it is stored, upright.
image::Orientation orientationOf(const AffineTransform& preferredTransform);

// The matrix a file stores for `orientation` (y down, translation left
// out): the one orientationOf reads as it.
AffineTransform storedTransformOf(image::Orientation orientation);

enum class AssetError {
    missing,          // no file at the path
    notLocal,         // a URL or device rather than a local file
    notMedia,         // no container we know
    unsupportedContainer, // a container outside the accepted list
    unreadable,       // damaged or truncated beyond reading
    noDecoder,        // a codec this system can't decode
    zeroSize,         // a video track without a picture size
    dolbyVisionWithoutBaseLayer, // Dolby Vision that only a Dolby decoder can show
};

struct AssetFailure {
    AssetError error = AssetError::unreadable;
    std::string path;
    // What went wrong, with the file's name: for alerts and logs.
    std::string message() const;
    bool operator==(const AssetFailure&) const = default;
};

// A file type the importer accepts, with the extensions that name it.
struct MediaFileType {
    std::string identifier; // "public.mpeg-4"
    std::vector<std::string> extensions; // lower case, without the dot
    bool isMovie = false;   // a movie container (may also hold only sound)
    bool isAudio = false;   // a sound-only file type
};

class Asset {
public:
    // Opens a local file. Only the accepted containers (audiovisualTypes) and
    // the local file protocol are allowed, whatever the file's name says.
    // Any thread; blocks on the file.
    static Result<std::shared_ptr<const Asset>, AssetFailure> open(const std::string& path);

    // The containers this system opens: movies and sound files. The importer
    // offers exactly these.
    static const std::vector<MediaFileType>& audiovisualTypes();

    const std::string& path() const { return path_; }
    const std::vector<AssetTrack>& tracks() const { return tracks_; }
    std::vector<const AssetTrack*> tracks(MediaType type) const;
    const AssetTrack* track(std::int32_t trackID) const;
    // The longest track's end.
    Time duration() const;

    // Why the movie's sound was left out of tracks(), when its sample table
    // alone shows it can't be read (it places samples past the file's end,
    // or most of them past the track's own end, or FFmpeg can't read it at
    // all) while the pictures can: the movie opens with its pictures alone.
    // None when nothing was left out.
    std::optional<AssetError> soundLeftOut() const { return soundLeftOut_; }

    // Where the sound of a file of several streams one after another (an
    // Ogg file that a stream recorder or `cat` chained) stops being read:
    // the stream that begins there differs from the first in its codec,
    // sample rate or channel count, and it is left out with every stream
    // after it. The sound track ends there. None when all of it is read.
    struct SoundCut {
        enum class Reason { codec, sampleRate, channels };
        Time at = Time::zero(); // in the track's time
        Reason reason = Reason::codec;
        bool operator==(const SoundCut&) const = default;
    };
    std::optional<SoundCut> soundCut() const { return soundCut_; }

    // FFmpeg's stream index of a track (for the readers of this layer).
    int streamIndex(std::int32_t trackID) const;

    struct Private;
    const std::shared_ptr<Private>& privateState() const { return private_; }

private:
    Asset() = default;
    std::string path_;
    std::vector<AssetTrack> tracks_;
    std::vector<int> streamIndexes_;
    std::optional<AssetError> soundLeftOut_;
    std::optional<SoundCut> soundCut_;
    std::shared_ptr<Private> private_;
};

} // namespace ravelmoss::av
