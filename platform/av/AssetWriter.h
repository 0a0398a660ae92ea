#pragma once

// Writes a movie or sound file: video from pixel buffers through libx264 or
// libx265, sound from 48 kHz PCM through AAC, into a QuickTime movie, an
// MPEG-4 file or an MPEG-4 sound file. The file is written under a temporary
// name in the destination folder and renamed into place only when it is
// complete, so a failed or cancelled write never leaves a partial file and
// never replaces an existing file of that name.

#include "base/Result.h"
#include "base/Time.h"
#include "platform/av/Asset.h"
#include "platform/av/AudioFormat.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ravelmoss::av {

enum class FileType {
    quickTimeMovie, // .mov
    mpeg4,          // .mp4
    m4a,            // MPEG-4 sound only
};

enum class VideoCodec { h264, hevc };

enum class VideoProfile {
    h264High,   // 8-bit 4:2:0 (grey pictures are written as 4:2:0 with neutral chroma)
    hevcMain,   // 8-bit 4:2:0
    hevcMain10, // 10-bit 4:2:0
};

// The colour tags written into the stream and the container. They also pick
// the matrix RGB pictures are converted to YCbCr with.
struct VideoColorProperties {
    image::ColorPrimaries primaries = image::ColorPrimaries::bt709;
    image::TransferFunction transfer = image::TransferFunction::bt709;
    image::YCbCrMatrix matrix = image::YCbCrMatrix::bt709;

    static VideoColorProperties bt709() { return {}; }
    static VideoColorProperties hlg()
    {
        return {image::ColorPrimaries::bt2020, image::TransferFunction::hlg, image::YCbCrMatrix::bt2020};
    }
    bool operator==(const VideoColorProperties&) const = default;
};

// How RGB pictures become YCbCr on their way to the encoder. Other pictures
// (YCbCr to scale or repack, grey mattes, RGB the GPU's output can't encode
// for the file) always convert on the CPU.
enum class PictureConversion {
    // The faster of the two on this machine: the first pictures are timed
    // both ways (a GPU is far faster than swscale; a software renderer is
    // slower than swscale's threads, as both take the encoder's cores). A GPU
    // conversion that fails (no device, a program that didn't compile) hands
    // over to the CPU.
    automatic,
    gpu, // through the image framework; a failure stops the write, so that it shows
    cpu, // with swscale, sliced across threads
};

struct VideoSettings {
    VideoCodec codec = VideoCodec::h264;
    int width = 0;
    int height = 0;
    int64_t averageBitRate = 0;       // bits per second; 0 leaves the encoder's constant quality
    int expectedSourceFrameRate = 0;  // frames per second the rate control plans for; 0: 30
    int maxKeyFrameInterval = 0;      // frames between key frames at most; 0: the encoder's choice
    std::optional<VideoProfile> profile; // none: High for H.264, Main for HEVC
    std::optional<VideoColorProperties> colorProperties; // none: untagged (RGB converted as BT.709)
    // The display matrix written with the track (a source's preferred transform).
    AffineTransform transform;
    PictureConversion pictureConversion = PictureConversion::automatic;

    bool operator==(const VideoSettings&) const = default;
};

struct AudioSettings {
    int sampleRate = kAudioSampleRate;
    int channels = 2;      // 1 or 2
    int64_t bitRate = 0;   // bits per second; 0: 128 kb/s per channel
    // A track whose first samples come after the session start begins there,
    // the time before them an empty edit of the file rather than encoded
    // silence: a sound derived from a source whose sound starts late (even
    // days late) keeps the source's time line at the cost of its own length.
    bool startsAtFirstSample = false;

    bool operator==(const AudioSettings&) const = default;
};

enum class AssetWriterError {
    destinationUnwritable, // the folder can't be written to, or the name is taken by a folder
    diskFull,              // the disk (or the file size limit) ran out while writing
    unsupportedSetting,    // a codec, size, profile or file type this writer can't make
    writeFailed,           // the encoder or the file failed for another reason
    cancelled,
};

std::string_view describe(AssetWriterError error);

enum class AssetWriterStatus { unknown, writing, completed, failed, cancelled };

class AssetWriter;

// One track of the file. Appending and readiness may be used from any one
// thread at a time per input; inputs of one writer run concurrently.
class AssetWriterInput {
public:
    bool isVideo() const;

    // True while the writer wants more from this input: an input that has run
    // more than a second ahead of the others waits for them, so the file
    // interleaves without holding much in memory. Advisory: an append is
    // never refused for it. Once the writer has stopped (failed, cancelled)
    // it reads true again, so that a pump loop goes on to an append, which
    // then fails, and ends.
    bool isReadyForMoreMediaData() const;

    // A picture shown from `presentationTime` (source time; the session start
    // is time zero of the file) until the next picture, or the session's end
    // for the last one. False when the writer has stopped or the picture
    // can't be encoded (the writer then reports why).
    bool append(const image::PixelBuffer& picture, const Time& presentationTime);

    // Interleaved 48 kHz samples whose first frame is at `buffer.start` 48 kHz
    // frames of source time. Mono and stereo are converted to the track's
    // channel count. A gap before a buffer is filled with silence, so the
    // track stays continuous from the session start.
    bool append(const AudioBuffer& buffer);
    bool append(std::span<const int16_t> interleaved, int channels, int64_t startFrame);

    void markAsFinished();

    // Calls `pull` on a serial queue of this input's own, named "label",
    // whenever the input is ready, until the input is marked finished; after
    // the writer stops it is called once more so that the caller sees it.
    void requestMediaDataWhenReady(const std::string& label, std::function<void()> pull);

    ~AssetWriterInput();

private:
    friend class AssetWriter;
    struct State;
    explicit AssetWriterInput(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class AssetWriter {
public:
    // Nothing touches the disk until startWriting.
    static Result<std::unique_ptr<AssetWriter>, AssetWriterError> make(const std::string& path, FileType type);
    ~AssetWriter();
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    // Before startWriting. The input lives as long as the writer.
    Result<AssetWriterInput*, AssetWriterError> addInput(const VideoSettings& settings);
    Result<AssetWriterInput*, AssetWriterError> addInput(const AudioSettings& settings);

    // Before startWriting. By default a finished file replaces one of the
    // same name (the user chose to). Otherwise nothing is ever replaced: when
    // the name is taken by then, the file takes the first free one of
    // "name 2.ext", "name 3.ext"…, and `path` says which.
    void setReplacesExistingFile(bool replaces);

    // Opens the encoders and the temporary file beside the destination.
    Result<Ok, AssetWriterError> startWriting();
    // Source time `time` becomes time zero of the file.
    void startSession(const Time& time);
    // The file ends here: the last picture lasts until this time.
    void endSession(const Time& time);

    // Marks every input finished, drains the encoders, completes the file and
    // renames it into place. Blocks; any thread but an input's pump queue.
    Result<Ok, AssetWriterError> finishWriting();
    // Any thread, any number of times: stops writing and removes the
    // temporary file; an existing file at the destination stays as it was.
    void cancelWriting();

    AssetWriterStatus status() const;
    std::optional<AssetWriterError> error() const;
    // What the user is told of the error: its description and, when known,
    // the system's reason in parentheses. Empty without an error.
    std::string errorDescription() const;
    // Where the file goes; once finishWriting has succeeded, where it went.
    const std::string& path() const;

private:
    friend class AssetWriterInput;
    struct State;
    explicit AssetWriter(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace ravelmoss::av
