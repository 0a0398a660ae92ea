#pragma once

#include <cstddef>

namespace ravelmoss::foundation {

// One budget of threads and memory for everything that turns media into
// pictures and back: decoding, rendering and encoding draw from the same
// machine, so each asks here instead of sizing itself from the core count.
// Decoders take their frame threads from it, per-track frame caches their
// byte bounds, encoders their threads.
struct MediaBudget {
    int cores = 1;
    // Bytes of decoded frames held across all per-track caches.
    std::size_t decodedFrameBytes = 0;

    // The budget of the cores the calling thread may run on, measured now.
    static MediaBudget measure();
    // The process's budget, measured once.
    static const MediaBudget& shared();

    // Frame threads of one decoder, of pictures of `pictureBytes` as decoded
    // (0: unknown). Playback decodes ahead and profits from frame threading:
    // half the cores, and for pictures larger than a 1080p one at least two
    // from two cores up (one thread cannot decode UHD HEVC in real time); a
    // scrubbing decoder wants its first frame soon, and
    // every frame thread delays that first frame by one frame and holds one
    // more picture, so it gets one.
    int decodeThreads(bool scrubbing, std::size_t pictureBytes = 0) const;
    // Frame threads of a decoder that reads a movie once through (an export,
    // above all), of pictures of `pictureBytes` as decoded: half the cores,
    // but never more than four, and two for pictures larger than
    // a 1080p one of 8 or 10 bits, however many cores there are. Each frame thread
    // holds a picture in flight and a decoding context sized like it (some
    // 30 MB a thread for UHD, 13 for 1080p 10-bit HEVC) beside the encoder's
    // pictures; a plain 1080p export runs at over a hundred frames a second
    // and would wait for a decoder of two.
    int readingDecodeThreads(std::size_t pictureBytes) const;
    // A 1080p 10-bit 4:2:0 picture as decoders pad it, with room to spare:
    // a phone's HLG clip decodes at an HD export's pace.
    static constexpr std::size_t hdPictureBytes = std::size_t(8) << 20;

    // Threads of one encoder; rendering and decoding keep the rest.
    int encodeThreads() const;
    // Frame threads of one H.264 encoder of `width` × `height` pictures: one
    // a core (the encoder's own choice, one and a half a core, gains little
    // on a machine that also decodes and draws), but no more than
    // h264FrameThreadPixels allows. Each frame thread holds a picture being
    // coded and its reference copies, some 25 MB at 1080p and 40 MB at
    // UHD, so on a machine of many cores the frame threads alone would
    // outweigh the rest of an export: 1080p and larger pictures take at
    // most eight, smaller ones more, up to sixteen.
    int h264EncodeThreads(int width, int height) const;
    // Pixels of all frame threads' pictures together: eight 1080p ones.
    static constexpr std::size_t h264FrameThreadPixels = std::size_t(8) * 1920 * 1080;

    // Bytes one track's frame cache may hold. A scrubbing decoder serves
    // thumbnails, filmstrips and stills, which ask for each frame about once
    // and keep what they make: a few frames are enough to answer a repeat.
    std::size_t trackCacheBytes(bool scrubbing) const;
    // Bytes of decoded-picture memory kept idle for the next decoder.
    std::size_t idleFramePoolBytes() const;
    // Bytes of photos read from their files kept for the next frame that
    // draws them: two twelve-megapixel photos whole, or dozens reduced.
    std::size_t stillPictureBytes() const;
};

} // namespace ravelmoss::foundation
