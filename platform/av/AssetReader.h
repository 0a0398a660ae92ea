#pragma once

// Reads an asset's or a composition's media for a time range: a video
// track's frames, a video composition's frames drawn by its compositor, an
// audio track's samples or an audio mix's samples. Each output is pulled on
// its own thread (an export pumps video and sound concurrently); the reader
// holds the status they share and can be cancelled from any thread.

#include "base/Result.h"
#include "base/Time.h"
#include "platform/av/Asset.h"
#include "platform/av/AudioFormat.h"
#include "platform/av/AudioMix.h"
#include "platform/av/Composition.h"
#include "platform/av/VideoComposition.h"
#include "platform/av/VideoFrame.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss::av {

enum class AssetReaderError {
    unreadable,        // a source file can't be read or decoded where asked
    compositorFailed,  // the video composition's compositor failed or has none
    unsupportedOutput, // an output this reader can't give (format, track kind)
    cancelled,
};

std::string_view describe(AssetReaderError error);

enum class AssetReaderStatus { unknown, reading, completed, failed, cancelled };

// Samples of 48 kHz PCM, float or signed 16-bit, mono or stereo; `start` is
// the first frame in 48 kHz frames of the asset's or composition's time.
struct AudioSampleBuffer {
    PCMFormat format;
    int64_t start = 0;
    std::vector<float> floatSamples; // when the format is float32
    std::vector<int16_t> int16Samples; // when it is int16

    int64_t frames() const;
    Time presentationTime() const { return Time(start, kAudioSampleRate); }
};

class AssetReader;

class AssetReaderOutput {
public:
    // A video track's frames, converted to bgra8, nv12 or p010.
    static std::unique_ptr<AssetReaderOutput> track(std::shared_ptr<const Asset> asset, std::int32_t trackID,
                                                    image::PixelFormat format);
    // An audio track's samples at 48 kHz.
    static std::unique_ptr<AssetReaderOutput> track(std::shared_ptr<const Asset> asset, std::int32_t trackID,
                                                    PCMFormat format);
    // The composition's frames as its video composition draws them, one per
    // frame duration, converted to `format` when the compositor draws another.
    static std::unique_ptr<AssetReaderOutput> videoComposition(
        std::shared_ptr<const MutableComposition> composition,
        std::shared_ptr<const MutableVideoComposition> videoComposition, image::PixelFormat format);
    // The listed audio tracks of the composition mixed through `mix`.
    static std::unique_ptr<AssetReaderOutput> audioMix(std::shared_ptr<const MutableComposition> composition,
                                                       std::vector<std::int32_t> audioTrackIDs, AudioMix mix,
                                                       PCMFormat format);

    ~AssetReaderOutput();
    bool isVideo() const;

    // Before startReading, for an nv12 or p010 video output whose consumer
    // takes planar 4:2:0 as well (the asset writer): a frame that already is
    // planar 4:2:0 of that depth (a plain cut hands on its decoded picture)
    // is handed on as it is, not repacked on the CPU into the semi-planar
    // layout. So is RGB of that depth (bgra8 for nv12, rgbaHalf for p010),
    // which the consumer converts itself; a composition's compositor is told
    // it may draw such frames.
    void setHandsOnPlanarFourTwoZero(bool handsOn);

    // The next frame, or none at the end of the range (or once the reader has
    // failed or been cancelled). Video outputs only. One thread at a time.
    std::optional<VideoFrame> copyNextVideoFrame();
    // The next samples (up to 4096 frames), or none at the end. Audio outputs only.
    std::optional<AudioSampleBuffer> copyNextAudioSamples();

    // Reads another range from its start; for an output that has been read
    // to its end (random access, as backwards copying does chunk by chunk).
    void resetForReadingTimeRange(const TimeRange& range);

private:
    friend class AssetReader;
    struct State;
    explicit AssetReaderOutput(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class AssetReader {
public:
    // `duration` bounds the default range: the asset's or composition's.
    static std::unique_ptr<AssetReader> make(const std::shared_ptr<const Asset>& asset);
    static std::unique_ptr<AssetReader> make(const std::shared_ptr<const MutableComposition>& composition);
    ~AssetReader();

    // Before startReading; the whole asset or composition by default.
    void setTimeRange(const TimeRange& range);
    const TimeRange& timeRange() const;

    // Before startReading. The output lives as long as the reader.
    Result<AssetReaderOutput*, AssetReaderError> addOutput(std::unique_ptr<AssetReaderOutput> output);

    Result<Ok, AssetReaderError> startReading();
    // Any thread, any number of times: outputs give nothing more, a drawing
    // compositor is asked to cancel.
    void cancelReading();

    AssetReaderStatus status() const;
    std::optional<AssetReaderError> error() const;
    // What the user is told of the failure: the file that could not be read,
    // by name, when one was; empty while nothing failed.
    std::string errorDescription() const;
    // The file that couldn't be read, when that is why reading failed.
    std::string unreadablePath() const;

private:
    friend class AssetReaderOutput;
    struct State;
    explicit AssetReader(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace ravelmoss::av
