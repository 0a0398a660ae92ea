#pragma once

#include <string>
#include <vector>

namespace ravelmoss {

// Timed words heard in a media file's sound.
struct Transcript {
    struct Word {
        std::string text;
        double start = 0; // seconds on the media's own time line
        double end = 0;

        bool operator==(const Word&) const = default;
    };

    std::vector<Word> words;

    bool operator==(const Transcript&) const = default;
};

} // namespace ravelmoss
