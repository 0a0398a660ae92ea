#pragma once

// Small movies made at run time with FFmpeg's encoders. Each frame is a flat
// grey whose luma encodes the frame's index (lumaOfIndex), so a decoded frame
// tells which source frame it is; an optional bright block in the top-left
// corner of the stored picture shows which way up it came out.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::av::fixtures {

struct Movie {
    int width = 64;
    int height = 36;
    int frameRateNum = 30;
    int frameRateDen = 1;
    int frameCount = 30;
    std::string encoder = "libx264"; // or "libx265"
    std::string pixelFormat = "yuv420p";
    int bFrames = 0;
    int gop = 12;
    // Presentation times in units of 1/timescale; empty: constant rate.
    std::vector<long long> pts;
    int timescale = 0; // 0: frameRateNum (or the rate's own for 29.97)
    long long firstPts = 0;  // added to every presentation time
    // Preferred transform a, b, c, d (display matrix, translation derived).
    std::optional<std::array<int, 4>> transform;
    bool cornerMarker = false;
    // Luma of every frame in 8-bit code values instead of the index code.
    int flatLuma = 0;
    // Colour tags as FFmpeg names ("bt2020", "arib-std-b67", "bt2020nc").
    std::string primaries, transfer, matrix;
    // Codes over the full range (as some cameras and converters write them)
    // rather than the limited one. The codes written are the same (the luma
    // above, neutral chroma); they stand for a brighter picture.
    bool fullRange = false;
    bool audio = false; // 48 kHz stereo AAC beside the video
    std::string container = "mov";
    // The sample table before the samples (MP4/MOV "faststart"), as files
    // made for streaming have it; by default it comes last.
    bool indexFirst = false;
    // Noise over the left half of every picture (the right half keeps the
    // index code), so that frames take as many bytes as filmed ones do.
    bool grain = false;
    // The shape of a stored pixel, width to height (0:0: square, unstated),
    // as HDV and anamorphic DV files state it.
    int sampleAspectNum = 0, sampleAspectDen = 0;
};

// A sound file made with FFmpeg's encoders and muxers: "flac" into "flac",
// "libmp3lame" into "mp3", "aac" into "adts" (raw ADTS) or "ipod" (M4A),
// "libvorbis" into "ogg", "libopus" into "opus", "pcm_s16le" into "wav".
struct Sound {
    std::string encoder = "flac";
    std::string container = "flac";
    int sampleRate = 48000;
    int channels = 2;
    long long frames = 48000;
    // Each sample in -1…1; empty: a 1 kHz sine of amplitude 0.5 on every
    // channel, in phase from frame 0.
    std::function<double(long long frame, int channel)> sample;
    // The sound starts this many 1/48,000 s after time 0: an MP4 or M4A
    // gets an empty edit of that length first.
    long long startTicks = 0;
    // Written through an output that can't seek back, as an encoder writing
    // to a pipe writes it: a FLAC stream states no sample count, an MP3 has
    // no Xing header, a WAV keeps 0xFFFFFFFF for its sizes.
    bool piped = false;
    // A variable bit rate at this quality (LAME's -V 0…9) instead of a set
    // bit rate; -1 for the set rate.
    int quality = -1;
    // The set bit rate, in bits a second; 0 for 128 kbit/s a channel.
    int bitRate = 0;
    // Ogg pages of about this long (0: the muxer's own, a second).
    double pageSeconds = 0;
};

// Writes the sound; returns an empty string on success, else what failed.
std::string writeSound(const std::string& path, const Sound& sound);

// A second of a quiet tone, then noise, for Sound::sample at `rate`: an
// encoder at a variable bit rate spends few bits on the start and many on
// the rest, so that a length guessed from the bit rate of the first packets
// is far off.
double quietThenNoise(long long frame, int rate);

// Zeroes the payload of every packet of an AAC sound written by writeSound
// (raw ADTS, or the sample data of an M4A), headers kept: the container
// reads whole, and the decoder refuses every packet (a stereo stream's
// zeroed packet starts with an element it doesn't have). Returns an empty
// string on success, else what failed.
std::string spoilPackets(const std::string& path);

// Rewrites the sample rate that each frame header of a FLAC file states, from
// frame `fromFrame` on, to `rate` Hz (the header's CRC made good again). The
// stream's STREAMINFO keeps its rate. The file must have been written at a
// rate the frame headers state as 16 bits of Hz (one that is not a multiple
// of 10, such as 44,101 Hz). Returns an empty string on success, else what
// failed.
std::string restateFlacFrameRates(const std::string& path, int fromFrame, int rate);

// Zeroes the payload of `count` frames of a raw ADTS file from frame
// `first` on, headers kept, as spoilPackets does to all of them: the file
// reads whole, and the decoder refuses those packets of a stereo stream.
// Returns an empty string on success, else what failed.
std::string spoilAdtsFrames(const std::string& path, std::size_t first, std::size_t count);
// Sets the first byte of the payload of ADTS frame `index` to `value`, as
// one byte changed in a file leaves it. Returns an empty string on success,
// else what failed.
std::string setAdtsPayloadByte(const std::string& path, std::size_t index, std::uint8_t value);
// Adds `bytes` to the end of ADTS frame `index`, its header's length made to
// count them: data after the frame's sound, within its packet.
std::string appendToAdtsFrame(const std::string& path, std::size_t index, const std::vector<std::uint8_t>& bytes);

// Rewrites the header of FLAC frame `index` (counted from 0), its CRC made
// good again, as a damaged or crafted file holds it: the channel assignment
// (4 bits; 11 to 15 are reserved, no layout), or the number of samples it
// states, then written out as 16 bits after the frame number. Returns an
// empty string on success, else what failed.
std::string restateFlacChannels(const std::string& path, int index, int assignment);
std::string restateFlacBlockSize(const std::string& path, int index, int samples);

// Sets the granule position (the time, in samples, of its last sample) of
// the last page of an Ogg file, its CRC made good again. Returns an empty
// string on success, else what failed.
std::string restateLastOggGranule(const std::string& path, std::uint64_t granule);

// Writes each sound as an Ogg file of its own (Vorbis, Opus, FLAC or Speex
// in "ogg" or "opus") and puts them one after another in one file, as `cat`
// and stream recorders chain them: links, each with its own headers and its
// times starting again. Returns an empty string on success, else what
// failed.
std::string writeChainedSound(const std::string& path, const std::vector<Sound>& links);
// Puts the files `parts` one after another in the file `path`, as `cat`
// does; the same file twice chains two links of one serial.
std::string chainFiles(const std::string& path, const std::vector<std::string>& parts);

// Cuts a file down to `fraction` of its bytes, as an interrupted copy or
// download leaves it.
void cutShort(const std::string& path, double fraction);

// Writes the movie; returns an empty string on success, else what failed.
std::string write(const std::string& path, const Movie& movie);

// Copies the movie's packets from source frame `from` on (a time that need
// not be a key frame) into a new file, as a stream copy does: the packets
// from the key frame before are kept and an edit list hides them.
std::string trimCopy(const std::string& source, const std::string& path, int from, const Movie& movie);

// Adds a Dolby Vision configuration box (profile, base-layer compatibility
// id) to the HEVC sample entry of a QuickTime file whose movie box comes
// last, as the muxer writes it; the pictures stay plain HEVC.
std::string declareDolbyVision(const std::string& path, int profile, int compatibility);

// Rewrites every entry of the sample size table of the first track whose
// handler is `handler` ("vide", "soun") of an MP4 or QuickTime file to one
// byte, within the file: each sample still lies in the file, but none holds
// a picture or a sound any decoder can read. The file keeps its size.
std::string breakSampleSizes(const std::string& path, const char* handler = "vide");

// Writes `value` as coefficient `coefficient` (row by row: 0 a, 1 b, 3 c,
// 4 d, 6 and 7 the translation) of the first track header's matrix of an MP4
// or QuickTime file, within the file, as a crafted or damaged file holds it:
// 0x80000000 is -32768 in 16.16. Returns an empty string on success, else
// what failed.
std::string setTrackMatrix(const std::string& path, int coefficient, std::uint32_t value);

// Turns the edit list of the sound track of an MP4 or QuickTime file (whose
// movie box comes last, as the muxer writes it) into one empty edit as long
// as its first edit was: the samples stay in the file, and none of them is
// presented, as a track whose edit list holds only an empty edit.
std::string hideSound(const std::string& path);

// Writes `timescale` as the media timescale (the 'mdhd' box) of the sound
// track of an MP4 or QuickTime file, within the file. Returns an empty
// string on success, else what failed.
std::string setSoundTimescale(const std::string& path, std::uint32_t timescale);

// Gives the video track of an MP4 or QuickTime file (whose movie box comes
// last, as the muxer writes it) an edit list of one version-1 edit: its
// duration in the movie's timescale and its media time in the track's, 64
// bits each. Returns an empty string on success, else what failed.
std::string setVideoEdit(const std::string& path, std::uint64_t duration, std::uint64_t mediaTime);

// The 32-bit field `offset` bytes into the box found down `boxes` from the
// first track whose handler is `handler` ("vide", "soun") of an MP4 or
// QuickTime file ({"mdia", "minf", "stbl", "stsc"}, {"mdia", "mdhd"}…),
// counted from the box's first byte (its size): 12 is the entry count of
// most sample tables, 16 their first entry's first field. Reading gives
// none where the file has no such box or field; writing changes it within
// the file, as a damaged or crafted file holds it, and returns an empty
// string on success, else what failed.
std::optional<std::uint32_t> trackBoxField(const std::string& path, const char* handler,
                                           const std::vector<std::string>& boxes, std::size_t offset);
std::string setTrackBoxField(const std::string& path, const char* handler, const std::vector<std::string>& boxes,
                             std::size_t offset, std::uint32_t value);

// Gives sample `sample` (counted from 0) of the first track whose handler
// is `handler` ("vide", "soun") of an MP4 or QuickTime file (whose movie box
// comes last, as the muxer writes it) the duration `duration` in the
// track's timescale, its time-to-sample table split around it as a writer
// that timed that one sample so would write it: the samples after it lie
// later (or earlier) by the difference, their data where it was. Returns an
// empty string on success, else what failed.
std::string setSampleDuration(const std::string& path, const char* handler, std::uint32_t sample,
                              std::uint32_t duration);

// A still picture of `width` × `height` in the format its extension names
// (jpg, png, heic, avif): the left half kBandsLeft, the right half
// kBandsRight, and the top quarter of the rows kBandsTop over both, so that a
// picture read back shows its aspect and which way up it came out. Returns
// an empty string on success, else what failed.
std::string writeBands(const std::string& path, int width, int height);
inline constexpr std::array<int, 3> kBandsLeft{220, 30, 30}, kBandsRight{30, 40, 220}, kBandsTop{30, 200, 30};

// Luma of frame `index` in 8-bit code values, and the index a measured luma
// stands for.
int lumaOfIndex(int index);
int indexOfLuma(double luma);

// A fresh folder under the system's temporary folder, removed when the
// test program ends.
std::string temporaryFolder();

} // namespace ravelmoss::av::fixtures
