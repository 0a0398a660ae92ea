#pragma once

// The fixture movies every test of this folder shares, written once per
// test program into a temporary folder.

#include "platform/av/tests/Fixtures.h"

#include <map>
#include <string>

struct AVFrame;

namespace ravelmoss::av::fixtures {

struct Library {
    std::string folder;
    std::map<std::string, std::string> paths; // name → file
    std::map<std::string, Movie> movies;      // name → how it was made

    const std::string& path(const std::string& name) const { return paths.at(name); }
    // Writes `movie` as `name` into the folder (once; failures fail the test).
    const std::string& add(const std::string& name, const Movie& movie, const std::string& extension = "mov");
};

// The shared library, made on first use: "plain" (30 fps, audio), "bframes",
// "trimmed" (from frame 5, an edit list), "late" (first frame at 1/3 s),
// "vfr" (jittered), "odd" (63×35, 4:4:4), "tenbit", "hlg" (HEVC Main 10),
// "portrait" (turned a quarter, corner marker), and the rates "r24", "r25",
// "r2997", "r30", "r60".
Library& library();

// Mean luma of the right half of a decoded frame, in 8-bit code values.
double meanLuma(const AVFrame* frame);
// The fixture index the frame shows.
int frameIndex(const AVFrame* frame);

} // namespace ravelmoss::av::fixtures
