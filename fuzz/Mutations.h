#pragma once

// Seeded mutations of a clean source: bytes flipped, packets zeroed, dropped
// or repeated, Ogg pages and FLAC frames rewritten with their checksums made
// good (FLAC frames renumbered, runs of Ogg pages written twice, Ogg pages
// of another stream, a second stream chained after the first), sample
// tables and headers changed, the file cut short.

#include "Formats.h"
#include "Layout.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ravelmoss::mediafuzz {

// What can be asked of the sound after the damage.
enum class Timing {
    none,     // the container's own times or structure were changed
    stated,   // the container states where the sound after it lies: it must stay there
    unstated, // a stream with no times (raw ADTS, MP3) lost or gained data: it may close up
};

struct Mutant {
    Bytes bytes;
    std::string kind;   // the mutation's name
    std::string recipe; // what was changed, in words, with where
    Timing timing = Timing::none;
    double damageStart = 0, damageEnd = 0; // seconds of the source the damage touches
    // A movie's sound alone was damaged (its packets, or its track's
    // tables): its pictures are whole.
    bool soundOnly = false;
    // A second stream chained after the source, carrying the same beeps:
    // where its sound begins in the whole (seconds; -1: none), how long it
    // lasts, and whether the reading may end where it begins (a link in
    // another rate or channel count may be left out; one like the first
    // must be read).
    double linkStart = -1, linkSeconds = 0;
    bool linkMayBeLeftOut = false;
};

// A clean stream to chain after an Ogg source: the same beeps in another
// sample rate or channel count.
struct Link {
    std::string what; // "another rate", "another channel count"
    Bytes bytes;
    double seconds = 0; // its sound's length
};

// Mutant `index` of a format: the same seed, format and index give the same
// mutant of the same clean source (and links).
Mutant mutate(const Format& format, const Bytes& clean, const Layout& layout, const std::vector<Link>& links,
              std::uint64_t seed, int index);

} // namespace ravelmoss::mediafuzz
