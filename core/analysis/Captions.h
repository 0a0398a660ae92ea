#pragma once

// Captions: the timed words of a transcript turned into short caption titles
// of one or two lines, each shown while its words are spoken, on free title
// rows over the clip or audio clip whose sound was transcribed. Pure
// computation on values, run on the caller's thread; nothing here fails.

#include "base/UUID.h"
#include "core/media/Transcript.h"
#include "core/model/Project.h"
#include "core/model/TextOverlay.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss::Captions {

struct Caption {
    std::vector<std::string> lines; // one or two
    double start = 0;               // media seconds: the first word's start
    double end = 0;                 // the last word's end, lengthened
    std::vector<double> wordStarts;

    bool operator==(const Caption&) const = default;
};

using Words = std::vector<Transcript::Word>;

// Dropped from captions: hesitations carry nothing a reader needs.
bool isFillerWord(const std::string& key);

// Length in user-perceived characters (grapheme clusters).
std::size_t characterCount(const std::string& text);

std::vector<Caption> captions(const Words& words, std::int64_t lineLength);
// Consecutive non-empty runs of words, as few as possible.
std::vector<Words> chunks(const Words& words, std::int64_t lineLength);
// One or two lines; none when no two-line split fits.
std::optional<std::vector<std::string>> lines(const Words& words, std::int64_t lineLength);

// Caption titles for an item's span, all on row 0. `origin` is the media time
// that source frame 0 stands for.
std::vector<TextOverlay> captionTitles(const Project& project, const Words& words, double origin,
                                       std::int64_t sourceStart, double rate, std::int64_t start,
                                       std::int64_t duration);

// Adds captions over the clip at `clipIndex` (none for a frozen or reversed
// clip) or over an audio clip, each on the row rowForNewTitle gives; returns
// the new titles in time order.
std::vector<TextOverlay> addCaptions(Project& project, const Words& words, double videoStart, std::size_t clipIndex);
std::vector<TextOverlay> addCaptions(Project& project, const Words& words, double audioStart, const UUID& audioClip);

} // namespace ravelmoss::Captions
