#pragma once

// The formats the fuzzer writes clean sources of: every sound and movie type
// the importer takes, each as an encoder and muxer of FFmpeg write it.

#include <string>
#include <vector>

namespace ravelmoss::mediafuzz {

// How a container says where its sound lies in time, which decides what the
// mutations can damage and what timing can be expected after the damage.
enum class Container {
    riff,  // WAV, AIFF, CAF: plain sample data after a header
    flac,  // frames numbered by their first sample
    mp3,   // frames with no times
    adts,  // frames with no times
    ogg,   // pages stating the time of their last sample (granule)
    isoMedia, // MP4, MOV, M4A: sample tables
};

struct Format {
    std::string name;      // as --formats names it
    std::string extension; // what the importer reads the type from
    std::string muxer;
    std::string audioEncoder;
    int sampleRate = 48000;
    Container container = Container::riff;
    bool video = false;  // H.264 pictures of 64 × 36 at 30 fps beside the sound
    bool piped = false;  // written through an output that can't seek back
    double pageSeconds = 0; // Ogg: the pages' length (0: the muxer's own)
    double seconds = 8;
    int channels = 2;
};

const std::vector<Format>& allFormats();
const Format* formatNamed(const std::string& name);

// Writes a clean source of the format carrying the beep pattern (and, for a
// movie, pictures whose grey level tells their frame); returns an empty
// string, or what failed. The encoders' own threads are used and ended.
std::string writeCleanSource(const Format& format, const std::string& path);

// The grey level (8-bit luma) of picture `index` of a clean movie.
int lumaOfFrame(int index);

} // namespace ravelmoss::mediafuzz
