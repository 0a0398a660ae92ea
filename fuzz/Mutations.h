#pragma once

// Seeded mutations of a clean source: bytes flipped, packets zeroed, dropped
// or repeated, Ogg pages and FLAC frames rewritten with their checksums made
// good, sample tables and headers changed, the file cut short.

#include "Formats.h"
#include "Layout.h"

#include <cstdint>
#include <random>
#include <string>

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
};

// Mutant `index` of a format: the same seed, format and index give the same
// mutant of the same clean source.
Mutant mutate(const Format& format, const Bytes& clean, const Layout& layout, std::uint64_t seed, int index);

} // namespace ravelmoss::mediafuzz
