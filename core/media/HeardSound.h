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

    // A sudden rise of the low bands: time in seconds from the span's start
    // (a multiple of 1/20), strength 0.45…1.
    struct Beat {
        double time = 0;
        double strength = 0;
        bool operator==(const Beat&) const = default;
    };

    // Loudness 0…1 at `t` seconds, between the two frames around it; 0 beyond
    // the frames and for a time that is not finite.
    float level(double t) const;
    // The beats of the second up to and including the frame that holds `t`,
    // oldest first; sensitivity 0…1 lowers the threshold.
    std::vector<Beat> beat(double t, double sensitivity) const;

    bool operator==(const HeardSound&) const = default;
};

} // namespace ravelmoss

template <>
struct std::hash<ravelmoss::HeardSound::Request> {
    std::size_t operator()(const ravelmoss::HeardSound::Request& request) const noexcept;
};
