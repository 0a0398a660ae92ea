#pragma once

#include "base/UUID.h"
#include "core/media/ClosedRange.h"
#include "core/media/Transcript.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace ravelmoss {

// The words and sound levels heard under one effect layer's span.
struct HeardSound {
    // Level frames per second.
    static constexpr double levelsPerSecond = 20.0;

    // What sounds during a span: a key of the media catalog's tables.
    struct Request {
        struct Part {
            UUID mediaID;
            ClosedRange source; // seconds of the media's own time
            double at = 0;      // where `source.lower` is heard, seconds from the span's start
            double rate = 1;    // seconds of media per second of span

            bool operator==(const Part&) const = default;
        };

        std::vector<Part> parts;
        double seconds = 0; // the span's length
        bool wantsWords = false;

        // Every number finite: a request with NaN never equals itself, so it
        // could never be found in a table.
        bool isFinite() const;

        bool operator==(const Request&) const = default;
    };

    // Times in seconds from the span's start, sorted by start.
    std::vector<Transcript::Word> words;
    // Frame k covers k/20 s to (k+1)/20 s of the span: band levels 0…1.
    std::vector<std::vector<float>> levels;

    bool operator==(const HeardSound&) const = default;
};

} // namespace ravelmoss

template <>
struct std::hash<ravelmoss::HeardSound::Request> {
    std::size_t operator()(const ravelmoss::HeardSound::Request& request) const noexcept;
};
