#pragma once

#include "base/Result.h"
#include "platform/av/AudioFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss::av {

enum class AudioDecodeError {
    unreadable,       // the file can't be opened or isn't media
    noAudioTrack,     // no audio stream at the asked index
    unsupportedCodec, // no decoder for the stream's codec
    damaged,          // reading or decoding failed part way
};

std::string_view describe(AudioDecodeError error);

// A stretch of a stream's sound that couldn't be read and is heard as
// silence, in 48 kHz frames of the stream's time.
struct LostSound {
    int64_t start = 0;
    int64_t length = 0;
    bool operator==(const LostSound&) const = default;
};

// Decodes one audio stream of a local file into interleaved float at 48 kHz,
// resampled and mixed down or up to the asked channel count. Positions are
// 48 kHz frames of the stream's own time: presentation time 0 is frame 0.
// The links of a chained Ogg file follow one another in that time, each
// where the ones before it end.
// One decoder belongs to one reading thread.
class AudioDecoder {
public:
    // streamIndex -1 takes the file's best audio stream; channels is 1 or 2.
    static Result<std::unique_ptr<AudioDecoder>, AudioDecodeError> open(const std::string& path, int streamIndex,
                                                                         int channels);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    int channels() const;
    int streamIndex() const;
    // The stream's native sample rate and channel count, before resampling.
    int sourceSampleRate() const;
    int sourceChannels() const;

    // Positions the decoder so that the next read starts exactly at `frame`
    // (a frame before the stream's first sample reads as silence up to it).
    Result<Ok, AudioDecodeError> seek(int64_t frame);

    // Appends up to maxFrames frames to `out`; returns how many, 0 at the end
    // of the stream. A stream that ends well short of the length its header
    // states, or whose packets give no sound at all, fails as damaged there.
    // Sound is placed at the times the container states: data lost before
    // a packet (refused by the decoder, or dropped by the demuxer) reads as
    // silence up to the packet's time, however long. Damaged packets with
    // nothing decodable after them to the end fail as damaged, but for the
    // last packet alone cut within, where the sound then ends.
    Result<int64_t, AudioDecodeError> read(std::vector<float>& out, int64_t maxFrames);

    // The stretches of more than a second heard as silence that reading has
    // passed so far, in order of time.
    const std::vector<LostSound>& lostSound() const;

    // The frame the next read starts at.
    int64_t position() const;

    // Whether the stream can be read as sound: it gives a first sample, its
    // sound reaches the length its header states (a file cut short keeps a
    // header that promises the whole), and its packets state the times their
    // sound lasts, but for a few. Reads the start and the last second.
    // Where the header states no length, `foundEnd` (a frame, 48 kHz) is the
    // end its asset found from its packets, which the sound must then reach
    // the same way; -1 checks the start alone.
    static Result<Ok, AudioDecodeError> verify(const std::string& path, int streamIndex, int64_t foundEnd = -1);

    // The whole stream from its first sample: convenience for offline work.
    static Result<AudioBuffer, AudioDecodeError> decodeAll(const std::string& path, int channels);

private:
    struct State;
    explicit AudioDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace ravelmoss::av
